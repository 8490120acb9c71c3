# MPxIO check: answers 1 through the exit status when the Fibre Channel driver has
# multipathing switched on, 0 otherwise. Works run as a program (the host's /bin/sh form) and
# sourced with the function called by name.
kvxMpxioEnabled() {
    if grep '^[ 	]*mpxio-disable[ 	]*=[ 	]*"no"' /kernel/drv/fp.conf >/dev/null 2>&1; then
        return 1
    fi
    return 0
}

case "$0" in
*/mpxio.sh | mpxio.sh)
    kvxMpxioEnabled
    exit $?
    ;;
esac
