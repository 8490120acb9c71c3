# Base class of the Perl HBA assistants: a body for every operation of the HBA interface, so
# that a flavour overrides only what it implements, and the unit-test switch the flavours share.
package Crbl::HbaAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;
use Crbl::sblapi;

our @ISA = qw(Crbl::Assistant);

# A port number at or below this asks a flavour to switch to unit-test mode.
use constant unittestTrigger => -128;

# Unit-test mode belongs to the module: once a flavour enters it, every HBA flavour object of
# the interpreter sees it until it is left again.
our $unittest_mode = 0;

sub new {
    my ($proto) = @_;
    my $class = ref($proto) || $proto;
    my $self = bless {}, $class;
    $self->{capability_list} = {$sblapi::eTransportCanHandleDroppedSessions => 1};
    return $self;
}

sub _wantUnittestMode {
    my ($self, $value) = @_;
    return (defined $value && $value <= unittestTrigger) ? 1 : 0;
}

sub _enterUnittestMode { $unittest_mode = 1; }

sub _leaveUnittestMode { $unittest_mode = 0; }

sub _inUnittestMode { return $unittest_mode; }

# The answer of an operation the flavour does not implement: a line on standard error, "not
# supported" and every out-value 0.
sub _notImplemented {
    my ($self, $method, @out_keys) = @_;
    print STDERR "This function HbaAssistant::$method NOT IMPLEMENTED!!!\n";
    my $rh = {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""};
    $rh->{$_} = 0 foreach @out_keys;
    return $rh;
}

sub init { return $_[0]->_notImplemented('init'); }

sub deinit { return $_[0]->_notImplemented('deinit'); }

sub getLibraryVersion {
    return $_[0]->_notImplemented('getLibraryVersion', qw(majorminor buildstring));
}

sub getVersion {
    return $_[0]->_notImplemented('getVersion', qw(majorminor buildstring printablestring));
}

sub getType { return $_[0]->_notImplemented('getType', qw(type)); }

sub isVersionOkay { return $_[0]->_notImplemented('isVersionOkay', qw(okp)); }

sub checkConfig { return $_[0]->_notImplemented('checkConfig'); }

sub checkFilerMapped {
    return $_[0]->_notImplemented('checkFilerMapped', qw(isMapped isRebootRequired targetId));
}

sub getEndpointId { return $_[0]->_notImplemented('getEndpointId', qw(hostEptId)); }

sub getHbaType { return $_[0]->_notImplemented('getHbaType', qw(hbaType hbaCount)); }

sub mapFiler {
    return $_[0]->_notImplemented('mapFiler', qw(isRebootRequired targetIdMapped));
}

# Not supported by default, quietly: the storage layer then numbers the controllers itself
# and takes its own list as accepted.
sub getControllers {
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED,
            error_string => "This functionality is not supported."};
}

sub checkControllers {
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED,
            error_string => "This functionality is not supported."};
}

sub getOsDevNames {
    return {RETVAL => CRBL_SUCCESS, osDevNames => "", error_string => ""};
}

sub areDroppedSessionsPresent {
    return {RETVAL => CRBL_SUCCESS, HBAHasDroppedSessions => 0, error_string => ""};
}

sub getHostidListForNodeNames {
    return {RETVAL => CRBL_SUCCESS, HostidList => [], error_string => ""};
}

1;
