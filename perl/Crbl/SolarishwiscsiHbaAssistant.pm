# iSCSI host bus adapters of the qla4xxx driver, managed with the adapter's command-line tool:
# the flavour's identity and its start-up check. Its port, target and controller queries are
# still the base module's answers.
package Crbl::SolarishwiscsiHbaAssistant;

use strict;
use Crbl::HbaAssistant;
use Crbl::Errors;
use Crbl::sblapi;

our @ISA = qw(Crbl::HbaAssistant);

# The adapter tool, the adapter driver's name in the device instance file, that file, and the
# lister of the disk device nodes.
our $iscli = "/usr/bin/iscli";
our $My_driver = "qla4xxx";
our $Path_to_inst = "/etc/path_to_inst";
our $Ls = "/bin/ls";
our $My_type = "iscsi";

sub new {
    my ($proto) = @_;
    my $class = ref($proto) || $proto;
    my $self = bless {}, $class;
    $self->{capability_list} = {$sblapi::eTransportCanHandleDroppedSessions => 1};
    return $self;
}

sub init { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub deinit { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub getLibraryVersion {
    return {RETVAL => CRBL_SUCCESS, majorminor => 0, buildstring => 0, error_string => ""};
}

sub getVersion {
    return {RETVAL => CRBL_SUCCESS, majorminor => 0, buildstring => 0, printablestring => 0,
            error_string => ""};
}

sub getType { return {RETVAL => CRBL_SUCCESS, type => $My_type, error_string => ""}; }

sub isVersionOkay { return {RETVAL => CRBL_SUCCESS, okp => 1, error_string => ""}; }

# Usable where the adapter tool is present and its adapter listing runs. The listing ends in a
# pipeline, so only a failure of its last command fails the check.
sub checkConfig {
    my ($self) = @_;
    unless ($^O =~ /solaris/i) {
        return {RETVAL => CRBL_ERROR_NOT_SUPPORTED,
                error_string => "SolarisHwiscsiHbaAssistant: host OS is not Solaris.\n"};
    }
    unless (-r $iscli) {
        return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR,
                error_string => "SolarisHwiscsiHbaAssistant: $iscli not found.\n"};
    }
    my $rh = $self->execute($iscli . q{ -i |grep "iSCSI Name:" | awk '{print $3}'});
    if ($rh->{RETVAL} != CRBL_SUCCESS) {
        return {RETVAL => $rh->{RETVAL},
                error_string =>
                    "SolarisHwiscsiHbaAssistant: initiator name could not be obtained.\n"};
    }
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

1;
