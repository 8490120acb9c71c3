# Hosts where Solaris MPxIO merges the paths of a LUN into one disk device. The MPLU cookie is
# that one device's path under /dev/dsk and its only SPLU cookie is the cookie itself, so path
# order, priority, rescan and unconfiguring need no host action. The flavour checks at start-up
# that MPxIO is enabled, reports the multipath driver's package version, lists the host's
# whole-disk devices and finds the file-system slice of a device.
package Crbl::SolarismpxioMpAssistant;

use strict;
use Crbl::MpAssistant;
use Crbl::Errors;
use Crbl::sblapi;
use Crbl::OsAssistant qw(shellQuote);

our @ISA = qw(Crbl::MpAssistant);

# The driver files that carry the mpxio-disable setting: the iSCSI initiator's and the FC port
# driver's from release 5.10 on, the multipath driver's on 5.9.
our $Iscsi_conf = "/kernel/drv/iscsi.conf";
our $Fp_conf = "/kernel/drv/fp.conf";
our $Vhci_conf = "/kernel/drv/scsi_vhci.conf";

# The package of the multipath driver, and its long listing.
our $Mpxio_package = "SUNWmdi";
our $Pkginfo_command = "pkginfo -l $Mpxio_package";

# The directory of the host's disk device nodes (block devices).
our $Dsk_dir = "/dev/dsk";

# A whole-disk device node: controller, target (hexadecimal, as MPxIO names a LUN by its
# world-wide name), disk and slice 2, anywhere in the entry.
our $Whole_disk_pattern = qr/c\d+t[0-9A-Fa-f]+d\d+s2/;

# The base module's object and capabilities, but MPxIO needs ALUA support on the system.
sub new {
    my ($proto) = @_;
    my $self = Crbl::MpAssistant::new($proto);
    $self->{capability_list}{$sblapi::eMpNeedsAluaSupport} = 1;
    return $self;
}

# Whether the file has a line that enables MPxIO globally (a per-port entry or a commented
# setting does not count). A file that cannot be opened has no such line.
sub _mpxioEnabledIn {
    my ($file) = @_;
    open(my $fh, '<', $file) or return 0;
    my $enabled = 0;
    while (my $line = <$fh>) {
        if ($line =~ /^\s*mpxio-disable\s*=\s*"no"/) {
            $enabled = 1;
            last;
        }
    }
    close($fh);
    return $enabled;
}

# Fails with CRBL_ERROR_NOT_FOUND when MPxIO is not enabled, which leaves the flavour out of
# the registry.
sub init {
    my ($self) = @_;
    my $release = Crbl::Assistant::host_release();
    chomp $release;
    # A release that cannot be read is not held against the host.
    return {RETVAL => CRBL_SUCCESS, error_string => ""} unless $release =~ /(\d+)\.(\d+)/;
    my ($major, $minor) = ($1, $2);
    if ($major == 5 && $minor >= 10) {
        return {RETVAL => CRBL_SUCCESS, error_string => ""}
            if _mpxioEnabledIn($Iscsi_conf) || _mpxioEnabledIn($Fp_conf);
        return {RETVAL => CRBL_ERROR_NOT_FOUND,
                error_string =>
                    "mpxio is not enabled.mpxio-disable not set in both iscsi.conf and fp.conf"};
    }
    if ($major == 5 && $minor == 9) {
        my $rh = $self->execute_and_cache($Pkginfo_command);
        if ($rh->{RETVAL} != CRBL_SUCCESS) {
            return {RETVAL => CRBL_ERROR_NOT_FOUND, error_string => "MPXIO is not installed"};
        }
        return {RETVAL => CRBL_SUCCESS, error_string => ""} if _mpxioEnabledIn($Vhci_conf);
        return {RETVAL => CRBL_ERROR_NOT_FOUND,
                error_string => "mpxio is not enabled in scsi_vhci.conf"};
    }
    return {RETVAL => CRBL_ERROR_NOT_FOUND,
            error_string => "MPxIO is not supported on this version of Solaris"};
}

sub deinit { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub getLibraryVersion {
    return {RETVAL => CRBL_SUCCESS, majorminor => "1.0", buildstring => 0, error_string => ""};
}

# The version of the multipath driver's package, "1.2,REV=3" giving 1.2 and REV=3.
sub getVersion {
    my ($self) = @_;
    my $rh = $self->execute_and_cache($Pkginfo_command);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    my ($majorminor, $buildstring, $printablestring) = ("", "", "");
    if ($rh->{error_string} =~ /VERSION:[ \t]*(.*)$/m) {
        my $value = $1;
        if ($value =~ /^([^,]*),(.*)$/) {
            ($majorminor, $buildstring, $printablestring) = ($1, $2, $value);
        }
    }
    return {RETVAL => CRBL_SUCCESS, majorminor => $majorminor, buildstring => $buildstring,
            printablestring => $printablestring, error_string => ""};
}

sub getType { return {RETVAL => CRBL_SUCCESS, type => "mpxio", error_string => ""}; }

sub isVersionOkay { return {RETVAL => CRBL_SUCCESS, okp => 1, error_string => ""}; }

# Whether MPxIO is on is decided by init.
sub checkConfig { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

# MPxIO presents one device per LUN: the cookie is the device.
sub getMpluCorrespondingDevice {
    my ($self, $mpluCookie) = @_;
    return {RETVAL => CRBL_SUCCESS, device => $mpluCookie, error_string => ""};
}

# Every whole-disk device node of the host, in the order ls lists them. The listing is run
# without the command runner and its status is not looked at: a directory that cannot be read
# simply holds no device.
sub getAllDevices {
    my ($self) = @_;
    my $output = `ls @{[shellQuote($Dsk_dir)]} 2>/dev/null`;
    $output = "" unless defined $output;
    my @devices = map { "$Dsk_dir/$_" } grep { /$Whole_disk_pattern/ } split(/\n/, $output);
    return {RETVAL => CRBL_SUCCESS, devices => \@devices, error_string => ""};
}

# The cookie of the LUN's one MPxIO device: exactly one device, a block-device path.
sub makeMpluCookie {
    my ($self, $devices) = @_;
    my @list = ref($devices) eq 'ARRAY' ? @$devices : ();
    unless (@list == 1 && defined $list[0] && index($list[0], "/dev/dsk") >= 0) {
        return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS,
                error_string => "Number of input devices not 1 or bad format"};
    }
    return {RETVAL => CRBL_SUCCESS, mpluCookie => $list[0], error_string => ""};
}

# MPxIO finds new paths by itself.
sub rescan { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

# MPxIO chooses the paths itself: there is no order to set, whatever the cookies.
sub changePathOrder {
    my ($self, $mpluCookie, $spluCookies) = @_;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

sub getDeviceForFileSystem {
    my ($self, $path) = @_;
    return $self->_efiSliceDevice($path);
}

1;
