# Hosts where Solaris MPxIO merges the paths of a LUN into one disk device: the flavour's
# identity and its start-up check that MPxIO is enabled. Its device and cookie operations are
# still the base module's.
package Crbl::SolarismpxioMpAssistant;

use strict;
use Crbl::MpAssistant;
use Crbl::Errors;
use Crbl::sblapi;

our @ISA = qw(Crbl::MpAssistant);

# The driver files that carry the mpxio-disable setting: the iSCSI initiator's and the FC port
# driver's from release 5.10 on, the multipath driver's on 5.9.
our $Iscsi_conf = "/kernel/drv/iscsi.conf";
our $Fp_conf = "/kernel/drv/fp.conf";
our $Vhci_conf = "/kernel/drv/scsi_vhci.conf";

# The package of the multipath driver, and its long listing.
our $Mpxio_package = "SUNWmdi";
our $Pkginfo_command = "pkginfo -l $Mpxio_package";

sub new {
    my ($proto) = @_;
    my $class = ref($proto) || $proto;
    my $self = bless {}, $class;
    $self->{capability_list} = {
        $sblapi::eMpCanSafelyConfigureClones => 1,
        $sblapi::eMpNeedRescanAfterSingleLunRemoval => 0,
        $sblapi::eMpCanSupportPersistentMountWithUUId => 0,
        $sblapi::eMpNeedsAluaSupport => 1,
        $sblapi::eMpDatasetNeedOsDeviceList => 0,
        $sblapi::eMpNeedsMpathDeviceForPrepPathRemoval => 0,
    };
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
    my $release = `uname -r`;
    $release = "" unless defined $release;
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

1;
