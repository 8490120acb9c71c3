# The host's software iSCSI initiator: whether it is there, how many initiator names it has and
# what they are. Every storage system counts as mapped, under any target id, without a reboot;
# nothing is ever mapped on the host. The override file's reading and the splitting of a name
# listing are plain functions that the hardware iSCSI flavour uses as well.
package Crbl::SolarisiscsiHbaAssistant;

use strict;
use Crbl::HbaAssistant;
use Crbl::Errors;
use Crbl::sblapi;

our @ISA = qw(Crbl::HbaAssistant);

# The Solaris iSCSI administration command, found through the search path.
our $Iscsiadm = "iscsiadm";

# The adapter override file: lines of key = value, '#' comments. It applies to both iSCSI
# flavours alike.
our $Sys_config_file = $sblapi::CRBL_CONFIG_FILE . ".override";
our $Config_file = $Sys_config_file;
our $Param_type = "use-adapter-type";
our $Param_device = "use-adapter-device";
our $Param_count = "use-adapter-count";
our $My_type = "iscsi";

# Ports found on the listing or set by the override.
our $Adapter_count = 0;

# Canned inputs of unit-test mode (relative to the working directory).
our $Unittest_dir = "test/Corbel/Unittest/Assistant/HbaAssistant";
our $Unittest_config_file = "$Unittest_dir/iscsi_kelvane.conf.override";
our $Unittest_iname_file = "$Unittest_dir/iscsi_iscsi_iname_output.input";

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

# Usable where the initiator answers for its node: a host without the initiator service leaves
# the flavour out.
sub checkConfig {
    my ($self) = @_;
    unless ($^O =~ /solaris/i) {
        return {RETVAL => CRBL_ERROR_NOT_SUPPORTED,
                error_string => "SolarisiscsiHbaAssistant: host OS is not Solaris.\n"};
    }
    my $rh = $self->execute("$Iscsiadm list initiator-node");
    if ($rh->{RETVAL} != CRBL_SUCCESS) {
        return {RETVAL => $rh->{RETVAL},
                error_string => "SolarisiscsiHbaAssistant: initiator name could not be obtained.\n"};
    }
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

sub _enableUnittest {
    my ($self) = @_;
    $self->_enterUnittestMode();
    $Config_file = $Unittest_config_file;
}

sub _resetUnittest {
    my ($self) = @_;
    $self->_leaveUnittestMode();
    $Config_file = $Sys_config_file;
}

# The command whose output lists the initiator names, one per line.
sub _inameCommand {
    my ($self) = @_;
    my $source = $self->_inUnittestMode() ? "/bin/cat $Unittest_iname_file"
                                          : "$Iscsiadm list initiator-node";
    return $source . q{|grep "Initiator node name:"|awk '{print $4}'};
}

# The port count an override file sets: the configured count (1 when none is given) when the
# file names an adapter device of the iSCSI type, else 0; a file that cannot be read sets none.
# A plain function.
sub _overrideCount {
    my ($file) = @_;
    open(my $fh, '<', $file) or return 0;
    my %values;
    while (my $line = <$fh>) {
        chomp $line;
        next if $line =~ /^\s*#/;
        my @fields = split(/\s*=\s*/, $line);
        next unless @fields == 2;
        my ($key, $value) = @fields;
        $key =~ s/^\s+//;
        $value =~ s/\s+$//;
        $values{$key} = $value;
    }
    close($fh);
    return 0 unless defined $values{$Param_type} && defined $values{$Param_device}
        && $values{$Param_type} eq $My_type;
    return 1 unless defined $values{$Param_count};
    # A count that is no number reads as 0, as the interface would read it.
    return $values{$Param_count} =~ /^\s*\+?(\d+)/ ? int($1) : 0;
}

# The initiator names of a name listing, one per run of non-blank characters, in order. A plain
# function.
sub _listedNames {
    my ($output) = @_;
    $output = "" unless defined $output;
    $output =~ s/\n\z//;
    return split(' ', $output);
}

# Sets $Adapter_count from the override file: the configured count when the file names an
# adapter of this type, else 0.
sub _checkConfigFile {
    my ($self) = @_;
    $Adapter_count = _overrideCount($self->_inUnittestMode() ? $Unittest_config_file
                                                             : $Config_file);
}

# (failed command result or undef, name table or undef). Without an override the table maps
# the ports 0, 1, ... to the initiator names in listing order and $Adapter_count counts them;
# with an override there is no table and the count is the configured one.
sub _setupHbaConfig {
    my ($self) = @_;
    $self->_checkConfigFile();
    my $rh = $self->execute_and_cache($self->_inameCommand());
    return ($rh, undef) if $rh->{RETVAL} != CRBL_SUCCESS;
    return (undef, undef) if $Adapter_count != 0;
    my %table;
    my @names = _listedNames($rh->{error_string});
    @table{0 .. $#names} = @names;
    $Adapter_count = scalar @names;
    return (undef, \%table);
}

sub getHbaType {
    my ($self) = @_;
    my ($failed) = $self->_setupHbaConfig();
    my $count = $Adapter_count;
    $Adapter_count = 0;
    if ($failed) {
        return {RETVAL => CRBL_SUCCESS, hbaType => $sblapi::CRBL_HBA_DOWN, hbaCount => 0,
                error_string => "iscsi initiator name not found"};
    }
    return {RETVAL => CRBL_SUCCESS, hbaType => $sblapi::CRBL_HBA_ISCSI, hbaCount => $count,
            error_string => ""};
}

sub getEndpointId {
    my ($self, $hbaPortNum) = @_;
    unless (defined $hbaPortNum && $hbaPortNum =~ /^\s*[-+]?\d+\s*$/) {
        return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS,
                error_string => "SolarisiscsiHbaAssistant: the port number is not an integer.\n"};
    }
    $hbaPortNum = int($hbaPortNum);
    if ($self->_wantUnittestMode($hbaPortNum)) {
        $self->_enableUnittest();
        return {RETVAL => CRBL_SUCCESS, hostEptId => -1, error_string => ""};
    }
    my (undef, $table) = $self->_setupHbaConfig();
    if ($Adapter_count <= $hbaPortNum) {
        return {RETVAL => CRBL_ERROR_DEVICE_NOT_FOUND,
                error_string => "SolarisiscsiHbaAssistant: NIC $hbaPortNum not configured.\n"};
    }
    if ($table && exists $table->{$hbaPortNum}) {
        return {RETVAL => CRBL_SUCCESS, hostEptId => $table->{$hbaPortNum}, error_string => ""};
    }
    # A negative port, an overridden count without names, or a failed listing.
    return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR, error_string => ""};
}

sub checkFilerMapped {
    my ($self, $hbaPortNum, $filerEptId) = @_;
    return {RETVAL => CRBL_SUCCESS, isMapped => 1, isRebootRequired => 0,
            targetId => $sblapi::CRBL_ANY_TARGET_ID, error_string => ""};
}

sub mapFiler {
    my ($self, $hbaPortNum, $filerEptId, $targetIdRequested) = @_;
    return {RETVAL => CRBL_SUCCESS, isRebootRequired => 0, targetIdMapped => $targetIdRequested,
            error_string => ""};
}

1;
