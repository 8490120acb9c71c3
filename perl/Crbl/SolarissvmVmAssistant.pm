# The Solaris Volume Manager flavour of the volume-manager assistant: a disk group is a disk
# set administered with metaset, a host volume a metadevice of a set. This module holds the
# flavour's identity, version and capabilities; the operations it does not write itself are
# the base module's.
package Crbl::SolarissvmVmAssistant;

use strict;
use Crbl::VmAssistant;
use Crbl::SolarisSupport;
use Crbl::Errors;
use Crbl::sblapi;

our @ISA = qw(Crbl::VmAssistant Crbl::SolarisSupport);

use constant MEGABYTE => 1048576;
use constant SECTOR_SIZE => 512;

# The package whose version is the volume manager's.
our $Svm_package = "SUNWmdr";

sub new {
    my ($proto) = @_;
    my $self = $proto->SUPER::new();
    # Read once here; a successful reading stays in the object, a failed one is tried again
    # by the next getVersion.
    $self->getVersion();
    $self->{capability_list} = {
        $sblapi::eVmCanGetDgid => 0,
        $sblapi::eVmCanResetDgid => 1,
        $sblapi::eVmCanAdaptToResizedLun => 0,
        $sblapi::eVmCanAddLunToDiskGroup => 1,
        $sblapi::eVmCanFreezeDiskGroup => 0,
        $sblapi::eVmNeedsDeviceConfigInfoForDgIdReset => 0,
        $sblapi::eVmCanAvoidResetDgIdIfNoConflict => 0,
        $sblapi::eVmCanFabricateDg => 0,
        $sblapi::eVmHasHostVolNameRestriction => 1,
        $sblapi::eVmCanImportWithoutRename => 1,
        $sblapi::eVmCanHaveCommonHostVolNamespace => 0,
        $sblapi::eVmDgSupportMirroringLvol => 0,
    };
    return $self;
}

# Nothing to set up or tear down, and nothing on the host to check before the flavour is used.
sub init { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub deinit { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub checkConfig { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub getLibraryVersion {
    return {RETVAL => CRBL_SUCCESS, majorminor => "1.0", buildstring => "", error_string => ""};
}

# The version of the volume manager's package; a failing package query is the answer.
sub getVersion {
    my ($self) = @_;
    my $rh = $self->_get_pkginfo($Svm_package);
    return {%$rh} if $rh->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, majorminor => $rh->{majorminor},
            buildstring => $rh->{buildstring}, printablestring => $rh->{printablestring},
            error_string => ""};
}

sub getType { return {RETVAL => CRBL_SUCCESS, type => "svm", error_string => ""}; }

# Every installed version is supported.
sub isVersionOkay { return {RETVAL => CRBL_SUCCESS, okp => 1, error_string => ""}; }

sub isPathNamesCheckNeeded { return {RETVAL => CRBL_SUCCESS, answer => 0, error_string => ""}; }

sub isDgConfigInRestoreCheckNeeded {
    return {RETVAL => CRBL_SUCCESS, answer => 0, error_string => ""};
}

# Disks need no preparation of their own before they join a disk set: the disk is not touched.
sub initDisk { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

1;
