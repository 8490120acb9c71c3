# iSCSI host bus adapters of the qla4xxx driver, managed with the adapter's command-line tool.
# Besides the adapters' initiator names (the override file, the name table and the port count
# work as in the software iSCSI flavour, with the adapter listing in place of the initiator's)
# the flavour knows the targets each adapter is bound to: the storage systems' iSCSI names and
# the target ids under which an adapter presents them. Those name the remote endpoints the host
# sees and tell the storage layer under which target id a storage system is reachable through
# a controller. Nothing is ever bound on the host.
#
# Every value taken from a listing or an argument reaches the shell as one quoted word and is
# looked for in listings as plain text.
package Crbl::SolarishwiscsiHbaAssistant;

use strict;
use Crbl::HbaAssistant;
use Crbl::SolarisiscsiHbaAssistant ();
use Crbl::Errors;
use Crbl::sblapi;
use Crbl::OsAssistant qw(shellQuote);

our @ISA = qw(Crbl::HbaAssistant);

# The adapter tool, the adapter driver's name in the device instance file, that file (lines
# of a quoted physical device path, an instance number and a quoted driver name), and the
# lister of the disk device nodes with their directory.
our $iscli = "/usr/bin/iscli";
our $My_driver = "qla4xxx";
our $Path_to_inst = "/etc/path_to_inst";
our $Ls = "/bin/ls";
our $Dsk_dir = "/dev/dsk";

# The override file and its keys are the software flavour's: an override of the iSCSI type
# sets the port count of both flavours.
our $Sys_config_file = $Crbl::SolarisiscsiHbaAssistant::Sys_config_file;
our $Config_file = $Sys_config_file;
our $Param_type = $Crbl::SolarisiscsiHbaAssistant::Param_type;
our $Param_device = $Crbl::SolarisiscsiHbaAssistant::Param_device;
our $Param_count = $Crbl::SolarisiscsiHbaAssistant::Param_count;
our $My_type = "iscsi";

# Ports found on the adapter listing or set by the override.
our $Adapter_count = 0;

# The target id answered for a storage system that no binding of the controller names.
our $Unbound_target_id = 127;

# Remote endpoints are asked for as the port numbers -1 to -127; -128 and below are the
# unit-test switch.
use constant maxRemoteEndpoints => 127;

# A target id crosses the interface as an unsigned 16-bit number.
use constant maxTargetId => 65535;

# Canned inputs of unit-test mode (relative to the working directory).
our $Unittest_dir = "test/Corbel/Unittest/Assistant/HbaAssistant";
our $Unittest_config_file = "$Unittest_dir/iscsi_kelvane.conf.override";
our $Unittest_adapter_file = "$Unittest_dir/iscli_-i_output.input";
our $Unittest_ls_file = "$Unittest_dir/ls_dev_dsk_output.input";

# The identity and life cycle are the software initiator flavour's: both flavours answer alike.
*new = \&Crbl::SolarisiscsiHbaAssistant::new;
*init = \&Crbl::SolarisiscsiHbaAssistant::init;
*deinit = \&Crbl::SolarisiscsiHbaAssistant::deinit;
*getLibraryVersion = \&Crbl::SolarisiscsiHbaAssistant::getLibraryVersion;
*getVersion = \&Crbl::SolarisiscsiHbaAssistant::getVersion;

sub getType { return {RETVAL => CRBL_SUCCESS, type => $My_type, error_string => ""}; }

*isVersionOkay = \&Crbl::SolarisiscsiHbaAssistant::isVersionOkay;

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

# (status, index of the last line matching the pattern or -1, reference to all lines with
# their line ends). The status is -1 when the file cannot be opened. Callers build the pattern
# from plain text (\Q...\E). A plain function.
sub _read_file {
    my ($file, $pattern) = @_;
    open(my $fh, '<', $file) or return (-1, -1, []);
    my @lines = <$fh>;
    close($fh);
    my $last = -1;
    for my $i (0 .. $#lines) {
        $last = $i if defined $pattern && $lines[$i] =~ $pattern;
    }
    return (0, $last, \@lines);
}

# Whether the value is a whole number in decimal digits, as a port number must be.
sub _isInteger {
    my ($value) = @_;
    return defined $value && !ref $value && $value =~ /^\s*[-+]?\d+\s*$/;
}

sub _notAnInteger {
    return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS,
            error_string => "SolarishwiscsiHbaAssistant: the port number is not an integer.\n"};
}

# The command whose output lists the adapters' initiator names, one per line.
sub _inameCommand {
    my ($self) = @_;
    my $source = $self->_inUnittestMode() ? "/bin/cat " . shellQuote($Unittest_adapter_file) . " "
                                          : "$iscli -i ";
    return $source . q{|grep "iSCSI Name:"|awk '{print $3}'};
}

# Sets $Adapter_count from the override file: the configured count when the file names an
# adapter of the iSCSI type, else 0.
sub _checkConfigFile {
    my ($self) = @_;
    $Adapter_count = Crbl::SolarisiscsiHbaAssistant::_overrideCount(
        $self->_inUnittestMode() ? $Unittest_config_file : $Config_file);
}

# (failed command result or undef, name table or undef), as in the software flavour: without
# an override the table maps the ports 0, 1, ... to the adapters' initiator names in listing
# order and $Adapter_count counts them; with an override there is no table.
sub _setupHbaConfig {
    my ($self) = @_;
    $self->_checkConfigFile();
    my $rh = $self->execute_and_cache($self->_inameCommand());
    return ($rh, undef) if $rh->{RETVAL} != CRBL_SUCCESS;
    return (undef, undef) if $Adapter_count != 0;
    my %table;
    my @names = Crbl::SolarisiscsiHbaAssistant::_listedNames($rh->{error_string});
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

# The adapters' instance numbers, one line (line end included) per device instance line that
# mentions the driver, in file order; the storage layer reads each as a decimal number. A
# failing listing answers the shell's raw wait status.
sub getControllers {
    my ($self) = @_;
    my $command = "grep " . shellQuote($My_driver) . " " . shellQuote($Path_to_inst)
        . q{ | awk '{print $2;}'};
    my @lines = `$command`;
    my $status = $?;
    Crbl::Assistant::note_outside_step($command);
    if ($status != 0) {
        return {RETVAL => $status, error_string => join(" ", @lines), controllers => [],
                wwpns => []};
    }
    return {RETVAL => CRBL_SUCCESS, controllers => \@lines, wwpns => [], error_string => ""};
}

# The third field of every line of the controller's target listing that holds the key, in
# listing order (an empty text for a line without one); none when the listing fails or
# prints nothing.
sub _targetFields {
    my ($self, $cntlr, $key) = @_;
    my $rh = $self->execute("$iscli -t " . shellQuote($cntlr)
        . qq{  | grep "$key" | awk '{print \$3}'});
    return () if $rh->{RETVAL} != CRBL_SUCCESS || $rh->{error_string} eq "";
    my @lines = split(/\n/, $rh->{error_string}, -1);
    pop @lines if @lines && $lines[-1] eq "";
    return @lines;
}

# (status, text, reference to the bindings): every target of every controller, in controller
# order and within a controller in listing order, as {iqn, cntlr, tgt}. A controller whose
# target listing is empty ends the scan.
sub _get_bindings {
    my ($self) = @_;
    my $rh = $self->getControllers();
    my @controllers = ref $rh->{controllers} eq 'ARRAY' ? @{$rh->{controllers}} : ();
    my @bindings;
    foreach my $line (@controllers) {
        (my $cntlr = $line) =~ s/\n\z//;
        my @names = $self->_targetFields($cntlr, "TGT_iSCSI_Name");
        last unless @names;
        my @ids = $self->_targetFields($cntlr, "TGT_Target_ID");
        last unless @ids;
        # Names and ids pair by position: an id line that gives no target id still takes the
        # position of its name.
        for my $i (0 .. $#ids) {
            my $name = $names[$i];
            next unless defined $name && $name =~ /\S/;
            next unless $ids[$i] =~ /(\d+)\(/;
            my $tgt = $1;
            # A target id the interface cannot carry names no target.
            (my $digits = $tgt) =~ s/^0+(?=\d)//;
            next if length($digits) > length(maxTargetId) || $digits > maxTargetId;
            push @bindings, {iqn => $name, cntlr => $cntlr, tgt => $tgt};
        }
    }
    return (CRBL_SUCCESS, "", \@bindings) if @bindings;
    return (CRBL_ERROR_NOT_FOUND, "No Hardware Iscsi Adapters Found", []);
}

# (count of adapters, status): the adapter listing's lines that hold an initiator name.
sub _get_hba_count {
    my ($self) = @_;
    my ($output, $status);
    if ($self->_inUnittestMode()) {
        my ($read, undef, $lines) = _read_file($Unittest_adapter_file);
        ($output, $status) = (join("", @$lines), $read);
    } else {
        $output = `$iscli -i 2>&1`;
        $status = $?;
        Crbl::Assistant::note_outside_step("$iscli -i 2>&1");
    }
    $output = "" unless defined $output;
    my $count = grep { index($_, "iSCSI Name:") >= 0 } split(/\n/, $output);
    return ($count, $status);
}

# (status) of the long listing of the disk device nodes.
sub _list_device_nodes {
    my ($self) = @_;
    if ($self->_inUnittestMode()) {
        my ($read) = _read_file($Unittest_ls_file);
        return $read;
    }
    my $command = "$Ls -l " . shellQuote($Dsk_dir) . " 2>&1";
    my $output = `$command`;
    my $status = $?;
    Crbl::Assistant::note_outside_step($command);
    return $status;
}

# Port numbers from 0 up are the adapters' own ports, by position in the adapter listing;
# -1, -2, ... name the remote endpoints, the bound targets in binding order.
sub getEndpointId {
    my ($self, $hbaPortNum) = @_;
    return _notAnInteger() unless _isInteger($hbaPortNum);
    $hbaPortNum = int($hbaPortNum);
    if ($self->_wantUnittestMode($hbaPortNum)) {
        # The storage layer's probe of remote endpoints counts down until a call fails: it
        # reaches these numbers only after every nameable binding answered, and must stop.
        my (undef, undef, $bindings) = $self->_get_bindings();
        if (@$bindings >= maxRemoteEndpoints) {
            my $index = -$hbaPortNum - 1;
            return {RETVAL => CRBL_ERROR_INVALID_CMD,
                    error_string => "no remote IQN number $index"};
        }
        $self->_enableUnittest();
        return {RETVAL => CRBL_SUCCESS, hostEptId => -1, error_string => ""};
    }
    if ($hbaPortNum < 0) {
        my $index = -$hbaPortNum - 1;
        my ($status, $text, $bindings) = $self->_get_bindings();
        return {RETVAL => $status, error_string => $text} if $status != CRBL_SUCCESS;
        if ($index < @$bindings) {
            return {RETVAL => CRBL_SUCCESS, hostEptId => $bindings->[$index]{iqn},
                    error_string => ""};
        }
        return {RETVAL => CRBL_ERROR_INVALID_CMD, error_string => "no remote IQN number $index"};
    }
    my (undef, $table) = $self->_setupHbaConfig();
    if ($Adapter_count <= $hbaPortNum) {
        return {RETVAL => CRBL_ERROR_DEVICE_NOT_FOUND,
                error_string => "SolarishwiscsiHbaAssistant: NIC $hbaPortNum not configured.\n"};
    }
    if ($table && exists $table->{$hbaPortNum}) {
        return {RETVAL => CRBL_SUCCESS, hostEptId => $table->{$hbaPortNum}, error_string => ""};
    }
    # An overridden count without names, or a failed listing.
    return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR, error_string => ""};
}

# Whether the storage system's target (filerEptId, its iSCSI name) is bound on the controller
# hbaPortNum, and under which target id. A target bound on the controller needs no reboot: its
# disk device nodes come with the next rescan of new LUNs.
sub checkFilerMapped {
    my ($self, $hbaPortNum, $filerEptId) = @_;
    return _notAnInteger() unless _isInteger($hbaPortNum);
    $hbaPortNum = int($hbaPortNum);
    my (undef, $countStatus) = $self->_get_hba_count();
    if ($countStatus != 0) {
        return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR,
                error_string => "cannot get HBA count\n"};
    }
    my ($status, $text, $bindings) = $self->_get_bindings();
    return {RETVAL => $status, error_string => $text} if $status != CRBL_SUCCESS;
    my $bound;
    foreach my $binding (@$bindings) {
        next unless defined $filerEptId && $binding->{iqn} eq $filerEptId;
        next unless $binding->{cntlr} =~ /^\s*\+?(\d+)\s*$/ && $1 == $hbaPortNum;
        $bound = $binding;  # the last one counts
    }
    unless ($bound) {
        return {RETVAL => CRBL_SUCCESS, isMapped => 0, isRebootRequired => 1,
                targetId => $Unbound_target_id, error_string => ""};
    }
    my $cntlr = $bound->{cntlr};
    my $instance = qr/\Q$cntlr\E "\Q$My_type\E"/;
    my ($read, $last) = _read_file($Path_to_inst, $instance);
    if ($read != 0) {
        return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR,
                error_string => "cannot read $Path_to_inst\n"};
    }
    if ($last < 0) {
        return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR,
                error_string => "no physical name for $My_type$cntlr\n"};
    }
    if ($self->_list_device_nodes() != 0) {
        return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR,
                error_string => "cannot look up device files\n"};
    }
    return {RETVAL => CRBL_SUCCESS, isMapped => 1, isRebootRequired => 0,
            targetId => $bound->{tgt}, error_string => ""};
}

# Nothing is bound on the host: the requested target id is the one answered.
sub mapFiler {
    my ($self, $hbaPortNum, $filerEptId, $targetIdRequested) = @_;
    return {RETVAL => CRBL_SUCCESS, isRebootRequired => 0, targetIdMapped => $targetIdRequested,
            error_string => ""};
}

1;
