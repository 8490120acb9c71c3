# The Solaris flavour of the operating-system assistant: its object and capability list, its
# identity and version, the cluster node list for operations on every node, and the Solaris
# answers on host identity. What it does not write itself, the base module answers.
package Crbl::SolarisOsAssistant;

use strict;
require Crbl::OsAssistant;
use Crbl::OsAssistant qw(shellQuote shellQuoteWords);
use Crbl::Errors;
use POSIX qw(strftime ENODEV ENXIO ENOENT);
use Fcntl qw(O_RDONLY O_NONBLOCK);

our @ISA = qw(Crbl::OsAssistant);

# Fixed paths and names of the host.
our $Cat = "/usr/bin/cat";
our $Cp = "/bin/cp";
our $Mv = "/usr/bin/mv";
our $Rm = "/bin/rm";
our $Uname = "/usr/bin/uname";
our $Device_dir = "/dev/rdsk";
our $Get_boot_time = "/bin/who -b";
our $Sys_sd_conf = "/kernel/drv/sd.conf";
our $Boot_file = "/kernel/drv/sd.conf.CADMOS.BOOT_TIME";
our $Sys_update_drv = "/usr/sbin/update_drv";
our $HBACMD = "hbacmd";
our $Solaris_max_lun_id = 4096;
our $MountEntryFile = "/etc/vfstab";
our $TmpDir = "/tmp";
our $VMWARE_CHECKVM = "/usr/sbin/vmware-checkvm";

# The release description whose first line names the system (a variable so that it can be
# read from a copy).
our $ReleaseFile = "/etc/release";

# Capabilities: the binding's name, its number everywhere, and this flavour's answer.
my @capabilities = (
    [eOsCanAvoidLunPrepare => 1, 0],
    [eOsCanKeepDeviceNames => 2, 1],
    [eOsCanTrustRescanLunsCompletion => 3, 1],
    [eOsCanHandleFilerFailover => 4, 0],
    [eOsCanSupportPersistentMountWithoutPartition => 5, 1],
    [eOsCanSupportSFRACCluster => 6, 1],
    [eOsCanHaveStaleDeviceEntries => 7, 0],
    [eOsCanHandleMultipleTransportsSimultaneously => 8, 1],
    [eOsUsesProcScsiInterfaceForScanning => 9, 0],
    [eOsCanHaveCyclicMultipathingDependency => 10, 0],
    [eOsNeedRefreshLunInfo => 11, 0],
    [eOsNeedDiscoveryBeforePerformingPELT => 12, 0],
    [eOsNeedDiscoveryAfterLunDeletion => 13, 0],
    [eOsNeedMpDeviceTranslation => 14, 1],
    [eFsMountPointMultiLine => 15, 0],
);

# The cluster's nodes, for the operations that act on every node: only ever added to, for
# the life of the interpreter (a set: the order of the calls is not kept).
our %ClusterNodes;

sub new {
    my ($class) = @_;
    my %list = map { (Crbl::OsAssistant::_binding($_->[0], $_->[1]) => $_->[2]) } @capabilities;
    return bless {capability_list => \%list, system_mount_file => $MountEntryFile},
        ref($class) || $class;
}

# ---------- Identity and version ----------

sub init { return {RETVAL => CRBL_SUCCESS, error_string => ""} }
sub deinit { return {RETVAL => CRBL_SUCCESS, error_string => ""} }
sub checkConfig { return {RETVAL => CRBL_SUCCESS, error_string => ""} }

sub getLibraryVersion {
    return {RETVAL => CRBL_SUCCESS, majorminor => "1.0", buildstring => "", error_string => ""};
}

# The release as "uname -r" prints it, run straight through the shell without the command
# trace.
sub _unameRelease {
    my $release = `uname -r`;
    return defined $release ? $release : "";
}

sub getVersion {
    my ($self) = @_;
    return {RETVAL => CRBL_SUCCESS, majorminor => _unameRelease(), buildstring => 0,
            printablestring => "1.0", error_string => ""};
}

sub getType {
    return {RETVAL => CRBL_SUCCESS, type => "solaris", error_string => ""};
}

# Releases from 5.8 on are supported.
sub isVersionOkay {
    my ($self) = @_;
    my $okp = 0;
    if (_unameRelease() =~ /(\d+)\.(\d+)/) {
        $okp = ($1 > 5 || ($1 == 5 && $2 >= 8)) ? 1 : 0;
    }
    return {RETVAL => CRBL_SUCCESS, okp => $okp, error_string => ""};
}

# ---------- Cluster nodes ----------

sub setClusterNodeList {
    my ($self, $master, $slaveList) = @_;
    my @names = ($master, ref($slaveList) eq 'ARRAY' ? @$slaveList : ());
    for my $name (@names) {
        $ClusterNodes{$name} = 1 if defined $name && $name ne "";
    }
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

sub _clusterNodeList {
    return sort keys %ClusterNodes;
}

# ---------- Paths and directories ----------

# rmdir(dirName, sharedOperation): removes the tree here, or on every cluster node in turn;
# the answer is that of the last node. The mount check guards the cluster-wide removal too,
# against this host's table (the nodes share their mounts).
sub rmdir {
    my ($self, $dirName, $sharedOperation) = @_;
    return $self->SUPER::rmdir($dirName, 0) unless $sharedOperation;
    my $refused = $self->_checkRemovable($dirName);
    return $refused if $refused;
    my $command = "rm -rf " . Crbl::OsAssistant::_operand($dirName);
    my $rh = {RETVAL => CRBL_SUCCESS, error_string => ""};
    for my $node (_clusterNodeList()) {
        $rh = $self->_remoteResult("remoteExecCommand", $command, $node, 0, "root");
    }
    return $rh;
}

# ---------- Host identity and environment ----------

sub getOSUID {
    my ($self) = @_;
    my $rh = $self->execute("/usr/sbin/smbios | grep UUID");
    return {RETVAL => $rh->{RETVAL}, os_uid => "", error_string => $rh->{error_string}}
        if $rh->{RETVAL} != CRBL_SUCCESS;
    my @pieces = split(/: /, $rh->{error_string});
    my $uid = defined $pieces[1] ? $pieces[1] : "";
    # Only the line that held the first ": " counts.
    $uid =~ s/\n.*//s;
    return {RETVAL => CRBL_SUCCESS, os_uid => $uid, error_string => ""};
}

sub getVirtualEnvironment {
    my ($self) = @_;
    my $fh;
    unless (open($fh, '<', $ReleaseFile)) {
        return {RETVAL => CRBL_ERROR_NOT_FOUND, isVirtual => 0, virtualOsType => "",
                os_name => "", os_version => "", os_arch => ""};
    }
    my $line = <$fh>;
    close($fh);
    $line = "" unless defined $line;
    chomp($line);
    $line =~ s/^\s+//;
    my @words = split(/ /, $line);
    my %release = (os_name => defined $words[0] ? $words[0] : "",
                   os_version => defined $words[1] ? $words[1] : "",
                   os_arch => "");
    $release{os_arch} = "32" if $line =~ /X86/;
    $release{os_arch} = "64" if $line =~ /SPARC/;

    if (-x $VMWARE_CHECKVM) {
        my $rh = $self->execute($VMWARE_CHECKVM);
        return {RETVAL => CRBL_SUCCESS, isVirtual => 1, virtualOsType => "VMware",
                error_string => "", %release}
            if $rh->{RETVAL} == CRBL_SUCCESS;
        return {RETVAL => $rh->{RETVAL}, isVirtual => 0, virtualOsType => "",
                error_string => "", %release};
    }
    my $rh = $self->execute("prtdiag | grep SVGA | grep VMware");
    return {RETVAL => $rh->{RETVAL}, isVirtual => 0, virtualOsType => "",
            error_string => $rh->{error_string}, %release}
        if $rh->{RETVAL} != CRBL_SUCCESS;
    my $guest = $rh->{error_string} ne "";
    return {RETVAL => CRBL_SUCCESS, isVirtual => ($guest ? 1 : 0),
            virtualOsType => ($guest ? "VMware" : ""), error_string => "", %release};
}

sub getIgroupOsType {
    return {RETVAL => CRBL_SUCCESS, igroupOsType => "solaris", error_string => ""};
}

sub getLunOsType {
    return {RETVAL => CRBL_SUCCESS, lunOsType => "solaris", error_string => ""};
}

1;
