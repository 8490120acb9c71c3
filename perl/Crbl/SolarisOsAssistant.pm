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

# The release as "uname -r" prints it, without the command trace.
sub _unameRelease { return Crbl::Assistant::host_release() }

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

# ----- Mount table and file-system mounts

# The table of mounted file systems is the base module's $Crbl::OsAssistant::MountTableFile;
# the persistent table is $MountEntryFile, its backup that path with "." and the base module's
# $BackupExt, moved to $TmpDir after a restore.

our $OwnEntryMarker = "#The following entry has been added by Tessaly (KVX)";

sub _mountTable { return $Crbl::OsAssistant::MountTableFile }
sub _backupFile { return $MountEntryFile . "." . $Crbl::OsAssistant::BackupExt }

# A fixed path of the module as a command word: written as it is when it needs no quoting,
# so that the command lines read as the host's own.
sub _pathWord {
    my ($path) = @_;
    return $path =~ m{^[\w/.+,:=-]+$} ? $path : shellQuote($path);
}

sub _device { return Crbl::OsAssistant::_operand($_[0]) }

# _canonicalMountPoint(mntPoint): (the canonical path) or (undef, a failure hash). A control
# character (a line end above all) has no place in a mount point: the tables are read line by
# line and field by field, and path resolution is not meant for such names.
sub _canonicalMountPoint {
    my ($self, $mntPoint) = @_;
    return (undef, Crbl::OsAssistant::_fail(CRBL_ERROR_INVALID_ARGUMENTS,
        "Invalid mount point \"$mntPoint\": it holds a control character"))
        if defined $mntPoint && $mntPoint =~ /[\x00-\x1f\x7f]/;
    my $rh = $self->canonicalizePath($mntPoint);
    return (undef, {RETVAL => $rh->{RETVAL}, error_string => $rh->{error_string}})
        if $rh->{RETVAL} != CRBL_SUCCESS;
    return ($rh->{absolutePath});
}

# _resolveSlice(routine, device): the slice that the device routine names, or the device as
# given when the routine does not resolve it.
sub _resolveSlice {
    my ($self, $routine, $device) = @_;
    return $device unless defined $device && $self->can($routine);
    my $rh = $self->$routine($device);
    return (ref($rh) eq 'HASH' && $rh->{RETVAL} == CRBL_SUCCESS && defined $rh->{DEVNAME}
            && $rh->{DEVNAME} ne "") ? $rh->{DEVNAME} : $device;
}

# _differsOnNodes(command, pattern, status, text, outs): undef when the lines of the command's
# output that match the pattern are the same on every cluster node, else the failure hash
# (status, text and the out-values given). A check that cannot be made fails the same way.
sub _differsOnNodes {
    my ($self, $command, $pattern, $status, $text, @outs) = @_;
    my ($differ, $failure) =
        $self->_remoteValue("checkUniformityOnNodes", $command, [_clusterNodeList()], $pattern);
    return {%$failure, @outs} if $failure;
    return $differ ? {RETVAL => $status, error_string => $text, @outs} : undef;
}

# _mountedEntry(test): the fields (special, mount point, type, options, time) of the first
# line of the table of mounted file systems for which test(fields) is true; () when none is,
# undef when the table cannot be read.
sub _mountedEntry {
    my ($test) = @_;
    my $lines = Crbl::OsAssistant::_readTableLines(_mountTable());
    return undef unless $lines;
    for my $line (@$lines) {
        my @fields = Crbl::OsAssistant::_tableFields($line, 4);
        return \@fields if @fields >= 2 && $test->(@fields);
    }
    return [];
}

# _persistentEntry(test): as _mountedEntry, for the persistent table (seven fields); comment
# lines are never offered to the test.
sub _persistentEntry {
    my ($test) = @_;
    my $lines = Crbl::OsAssistant::_readTableLines($MountEntryFile);
    return [] unless $lines;
    for my $line (@$lines) {
        next if $line =~ /^#/;
        my @fields = Crbl::OsAssistant::_tableFields($line, 7);
        return \@fields if @fields && $test->(@fields);
    }
    return [];
}

# Mount options as a persistent entry or the mount command takes them: without the cluster
# file system's own options (each with one comma after it) when the mount is on this node only.
sub _localOptions {
    my ($options) = @_;
    for my $word ("cluster", "crw", "mntlock=VCS") {
        $options =~ s/\Q$word\E,?//;
    }
    return $options;
}

# The raw twin of a block device: the first "dsk" becomes "rdsk", then the first "dmp" "rdmp".
sub _rawDevice {
    my ($device) = @_;
    $device =~ s/dsk/rdsk/;
    $device =~ s/dmp/rdmp/;
    return $device;
}

# createMountEntry(mntPoint, devName, fsType, options, persist, sharedOperation): adds this
# system's entry, marker line first. persist is not used.
sub createMountEntry {
    my ($self, $mntPoint, $devName, $fsType, $options, $persist, $sharedOperation) = @_;
    my ($mountPoint, $failure) = $self->_canonicalMountPoint($mntPoint);
    return $failure if $failure;
    my $device = $self->_resolveSlice("_get_mntdev_for_raw_fs", $devName);
    $options = "" unless defined $options;
    $options =~ s/\s*-o\s*//;
    $options = _localOptions($options) unless $sharedOperation;
    $options =~ s/^\s+|\s+$//g;
    $options = "-" if $options eq "";
    my $type = lc(defined $fsType ? $fsType : "");
    # One line per entry, fields split at white space by the host: a value that would split
    # or end the line would write an entry the host reads differently (or a second entry).
    # The mount point too: "/mnt/kv data" would be read as mount point "/mnt/kv" of type
    # "data".
    for my $check (["device", $device, qr/\s/], ["file-system type", $type, qr/\s/],
                   ["mount options", $options, qr/\s/], ["mount point", $mountPoint, qr/\s/]) {
        my ($what, $value, $bad) = @$check;
        return Crbl::OsAssistant::_fail(CRBL_ERROR_INVALID_ARGUMENTS,
            "The $what \"$value\" cannot be written to $MountEntryFile")
            if !defined $value || $value eq "" || $value =~ $bad;
    }
    my $at_boot = $sharedOperation ? "no" : "yes";
    my $check_device = $device =~ m{^/dev/} ? _rawDevice($device) : "-";
    my $entry = $OwnEntryMarker . "\n"
        . join("\t", $device, $check_device, $mountPoint, $type, "-", $at_boot, $options) . "\n";
    if ($sharedOperation) {
        my $rh = $self->_remoteResult("remoteEditFile", $MountEntryFile, [_clusterNodeList()],
                                      $entry, 0);
        return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
        return {RETVAL => CRBL_SUCCESS, error_string => ""};
    }
    my $lines = Crbl::OsAssistant::_readTableLines($MountEntryFile) || [];
    my $text = join("", @$lines);
    # An old last line without its line end would run into the marker.
    $text .= "\n" if $text ne "" && $text !~ /\n\z/;
    $failure = Crbl::OsAssistant::_replaceFile($MountEntryFile, $text . $entry);
    return $failure if $failure;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# destroyMountEntry(mntPoint, devName, sharedOperation): removes the lines of the device (after
# optional blanks), up to and including this system's first entry for it. mntPoint is not used.
sub destroyMountEntry {
    my ($self, $mntPoint, $devName, $sharedOperation) = @_;
    return Crbl::OsAssistant::_fail(CRBL_ERROR_INVALID_ARGUMENTS,
        "No device given to remove from $MountEntryFile")
        if !defined $devName || $devName eq "";
    return $self->_removeOnNodes('^\s*' . quotemeta($devName) . '\s.*\n') if $sharedOperation;
    return Crbl::OsAssistant::_removeTableEntries($MountEntryFile,
        sub { Crbl::OsAssistant::_lineNamesDevice($_[0], $devName, 1) });
}

# destroyMountEntryByMountPoint(mntPoint, sharedOperation): the same for the lines that hold
# the mount point (as given) between white space, in any field.
sub destroyMountEntryByMountPoint {
    my ($self, $mntPoint, $sharedOperation) = @_;
    return Crbl::OsAssistant::_fail(CRBL_ERROR_INVALID_ARGUMENTS,
        "No mount point given to remove from $MountEntryFile")
        if !defined $mntPoint || $mntPoint eq "";
    return $self->_removeOnNodes('[^#]\S+\s+\S+\s+' . quotemeta($mntPoint) . '\s.*\n')
        if $sharedOperation;
    return Crbl::OsAssistant::_removeTableEntries($MountEntryFile,
        sub { Crbl::OsAssistant::_lineNamesMountPoint($_[0], $mntPoint) });
}

sub _removeOnNodes {
    my ($self, $pattern) = @_;
    my $rh = $self->_remoteResult("remoteEditFile", $MountEntryFile, [_clusterNodeList()],
                                  $pattern, 1);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# getFileSystemMountEntryDevice(mntPoint, sharedOperation): the device of the persistent entry
# whose mount point is exactly the canonical one.
sub getFileSystemMountEntryDevice {
    my ($self, $mntPoint, $sharedOperation) = @_;
    my @none = (specialPath => "", isPersistent => 0);
    my ($mountPoint, $failure) = $self->_canonicalMountPoint($mntPoint);
    return {%$failure, @none} if $failure;
    if ($sharedOperation) {
        my $differ = $self->_differsOnNodes("$Cat " . _pathWord($MountEntryFile),
            '^[^#]\S+\s+\S+\s+' . quotemeta($mountPoint) . '\s+',
            CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM,
            "File system attributes in /etc/vfstab is not same across cluster", @none);
        return $differ if $differ;
    }
    my $entry = _persistentEntry(sub {
        length($_[0]) >= 2 && defined $_[2] && $_[2] eq $mountPoint });
    return {RETVAL => CRBL_SUCCESS, specialPath => $entry->[0], isPersistent => 1,
            error_string => ""}
        if @$entry;
    return {RETVAL => CRBL_ERROR_NOT_FOUND, error_string => "", @none};
}

# getMountEntryPoint(special_device_name, sharedOperation): the mount point of the first
# persistent entry of the device (as given).
sub getMountEntryPoint {
    my ($self, $device, $sharedOperation) = @_;
    my @none = (mount_point => "");
    $device = "" unless defined $device;
    if ($sharedOperation) {
        my $differ = $self->_differsOnNodes("$Cat " . _pathWord($MountEntryFile),
            '^' . quotemeta($device) . '\s+\S+\s+\S+', CRBL_ERROR_NOT_FOUND,
            "File system device name in /etc/vfstab is not same across cluster", @none);
        return $differ if $differ;
    }
    my $entry = _persistentEntry(sub { $device ne "" && $_[0] eq $device });
    return {RETVAL => CRBL_SUCCESS, mount_point => defined $entry->[2] ? $entry->[2] : "",
            error_string => ""}
        if @$entry;
    return {RETVAL => CRBL_ERROR_NOT_FOUND, error_string => "", @none};
}

sub backupMountEntryFile {
    my ($self) = @_;
    my $rh = $self->execute("cp -f " . _pathWord($MountEntryFile) . " " . _pathWord(_backupFile()));
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# restoreMountEntryFile(): the backup becomes the table again and is then put aside in $TmpDir,
# so that it is restored once only.
sub restoreMountEntryFile {
    my ($self) = @_;
    my $copy = $self->execute("cp -f " . _pathWord(_backupFile()) . " " . _pathWord($MountEntryFile));
    $self->execute("mv " . _pathWord(_backupFile()) . " " . _pathWord($TmpDir));
    return $copy if $copy->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# getFileSystemDevice(mntPoint, sharedOperation): what is mounted on the mount point.
sub getFileSystemDevice {
    my ($self, $mntPoint, $sharedOperation) = @_;
    my @none = (specialPath => "");
    my ($mountPoint, $failure) = $self->_canonicalMountPoint($mntPoint);
    return {%$failure, @none} if $failure;
    if ($sharedOperation) {
        my $differ = $self->_differsOnNodes("$Cat " . _pathWord(_mountTable()),
            '^\S+\s+' . quotemeta($mountPoint) . '\s+', CRBL_ERROR_NOT_FOUND,
            "File system attributes in /etc/mnttab is not same across cluster", @none);
        return $differ if $differ;
    }
    my $entry = _mountedEntry(sub { $_[1] eq $mountPoint });
    return {RETVAL => CRBL_ERROR_NOT_FOUND, error_string => "Could not open mount table.", @none}
        unless $entry;
    return {RETVAL => CRBL_SUCCESS, specialPath => $entry->[0], error_string => ""} if @$entry;
    return {RETVAL => CRBL_ERROR_NOT_FOUND, error_string => "", @none};
}

# getFileSystemMountOptions(mntPoint, sharedOperation): type and options of the mount, the
# options without the device number the kernel adds.
sub getFileSystemMountOptions {
    my ($self, $mntPoint, $sharedOperation) = @_;
    my @none = (fsType => "", mountOptions => "");
    my ($mountPoint, $failure) = $self->_canonicalMountPoint($mntPoint);
    return {%$failure, @none} if $failure;
    if ($sharedOperation) {
        my $differ = $self->_differsOnNodes("$Cat " . _pathWord(_mountTable()),
            '^\S+\s+' . quotemeta($mountPoint) . '\s+\S+\s+\S+dev=',
            CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM,
            "File system attributes in /etc/mnttab is not same across cluster", @none);
        return $differ if $differ;
    }
    my $entry = _mountedEntry(sub { $_[1] eq $mountPoint });
    return {RETVAL => CRBL_ERROR_NOT_FOUND, error_string => "Could not open mount table.", @none}
        unless $entry;
    return {RETVAL => CRBL_ERROR_NOT_FOUND, error_string => "", @none} unless @$entry;
    my $type = defined $entry->[2] ? $entry->[2] : "";
    $type = "VxFS" if $type eq "vxfs";
    my $options = defined $entry->[3] ? $entry->[3] : "";
    $options =~ s/,dev=[0-9a-fA-F]*//;
    return {RETVAL => CRBL_SUCCESS, fsType => $type, mountOptions => $options, error_string => ""};
}

# getMountPoint(special_device_name, sharedOperation): where the device (or the mounted slice
# of its disk) is mounted.
sub getMountPoint {
    my ($self, $device, $sharedOperation) = @_;
    my @none = (mount_point => "");
    $device = $self->_resolveSlice("_check_raw_fs_existence", $device);
    $device = "" unless defined $device;
    if ($sharedOperation) {
        my $differ = $self->_differsOnNodes("$Cat " . _pathWord(_mountTable()),
            '^' . quotemeta($device) . '\s+\S+', CRBL_ERROR_NOT_MOUNTED_FILESYSTEM,
            "Device attributes in /etc/mnttab is not same across cluster", @none);
        return $differ if $differ;
    }
    my $entry = _mountedEntry(sub { $device ne "" && $_[0] eq $device });
    return {RETVAL => CRBL_SUCCESS, mount_point => $entry->[1], error_string => ""}
        if $entry && @$entry;
    return {RETVAL => CRBL_ERROR_NOT_MOUNTED_FILESYSTEM, error_string => "", @none};
}

# isBootDev(rawDevName): whether the device is mounted on "/". The table of mounted file
# systems names block devices: a raw name that is not found there is looked up again by its
# block twin, so that the root disk is not taken for a free one.
sub isBootDev {
    my ($self, $rawDevName) = @_;
    my $rh = $self->getMountPoint($rawDevName, 0);
    if ($rh->{RETVAL} == CRBL_ERROR_NOT_MOUNTED_FILESYSTEM && defined $rawDevName) {
        (my $block = $rawDevName) =~ s{/rdsk/}{/dsk/};
        (my $dmp_block = $block) =~ s{/rdmp/}{/dmp/};
        $rh = $self->getMountPoint($dmp_block, 0) if $dmp_block ne $rawDevName;
    }
    return {RETVAL => CRBL_SUCCESS, isBootDev => 0, error_string => ""}
        if $rh->{RETVAL} == CRBL_ERROR_NOT_MOUNTED_FILESYSTEM;
    return {RETVAL => $rh->{RETVAL}, isBootDev => 0, error_string => $rh->{error_string}}
        if $rh->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, isBootDev => ($rh->{mount_point} eq "/" ? 1 : 0),
            error_string => ""};
}

# isDeviceMountedViaNfs(device_name): whether a remote resource (host:path) of an NFS type
# (nfs, nfs4) is mounted on the path given.
sub isDeviceMountedViaNfs {
    my ($self, $name) = @_;
    my $lines = Crbl::OsAssistant::_readTableLines(_mountTable());
    return {RETVAL => CRBL_ERROR_NOT_FOUND, mounted => 0,
            error_string => "Could not open mount table."}
        unless $lines;
    my $mounted = 0;
    for my $line (@$lines) {
        my @fields = Crbl::OsAssistant::_tableFields($line, 4);
        next unless @fields >= 3 && defined $name;
        if ($fields[0] =~ /[^\s:]:./ && $fields[1] eq $name && $fields[2] =~ /^nfs/) {
            $mounted = 1;
            last;
        }
    }
    return {RETVAL => CRBL_SUCCESS, mounted => $mounted, error_string => ""};
}

# getAllMounts(): the mount points of every mount of a remote resource (one with a colon).
sub getAllMounts {
    my ($self) = @_;
    my $rh = $self->execute("mount |awk '\$3 ~ /[:alnum:]*:/ {print \$1}' ");
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, mntPoint => [split(/\n/, $rh->{error_string})],
            error_string => ""};
}

# mountFileSystem(mntPoint, devName, fsType, options, sharedOperation): mounts here, or as a
# cluster file system on every node.
sub mountFileSystem {
    my ($self, $mntPoint, $devName, $fsType, $options, $sharedOperation) = @_;
    my ($mountPoint, $failure) = $self->_canonicalMountPoint($mntPoint);
    return $failure if $failure;
    my $type = defined $fsType ? $fsType : "";
    $type = "vxfs" if $type eq "VxFS";
    $devName = "" unless defined $devName;
    return $self->_mountOnNodes($mountPoint, $devName) if $sharedOperation;

    my $command = "mount -F " . shellQuote($type) . " ";
    if (defined $options && $options ne "") {
        # Options given with their own "-o" are not passed on at all.
        my $had_dash_o = index($options, "-o") >= 0;
        my $rest = _localOptions($options);
        $command .= "-o " . shellQuoteWords($rest) . " "
            if !$had_dash_o && shellQuoteWords($rest) ne "";
    }
    my $device = $self->_resolveSlice("_get_mntdev_for_raw_fs", $devName);
    $command .= _device($device) . " " . shellQuote($mountPoint);
    my $rh = $self->execute($command);
    return {RETVAL => CRBL_ERROR_NOT_MOUNTED_FILESYSTEM, error_string => $rh->{error_string}}
        if $rh->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# The cluster file system's mount: the volume (the device's last component) of the disk group
# (the one before it) is registered once for the cluster, then mounted on each node.
sub _mountOnNodes {
    my ($self, $mountPoint, $devName) = @_;
    my ($volume, $group) = ("", "");
    if ($devName =~ m{^(.*)/([^/]*)$}) {
        $volume = $2;
        (my $parent = $1) =~ s{/+$}{};
        ($group) = $parent =~ m{([^/]*)$};
    }
    return {RETVAL => CRBL_ERROR_NOT_MOUNTED_FILESYSTEM,
            error_string => "Device name $devName invalid"}
        if !defined $group || $group eq "" || $volume eq "";
    my $last = $self->execute("/opt/VRTS/bin/cfsmntadm add " . shellQuote($group) . " "
        . shellQuote($volume) . " " . shellQuote($mountPoint) . " all=rw");
    return {RETVAL => CRBL_ERROR_NOT_MOUNTED_FILESYSTEM, error_string => $last->{error_string}}
        if $last->{RETVAL} != CRBL_SUCCESS
        && index($last->{error_string}, "already registered with the cluster configuration") < 0;
    for my $node (_clusterNodeList()) {
        $last = $self->_remoteResult("remoteExecCommand",
            "/opt/VRTS/bin/cfsmount " . shellQuote($mountPoint), $node, 0, "root");
    }
    my $differ = $self->_differsOnNodes("/usr/sbin/mount", '^' . quotemeta($mountPoint) . '\s+',
        CRBL_ERROR_NOT_MOUNTED_FILESYSTEM, $last->{error_string});
    return $differ if $differ;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# unmountFileSystem(mntPoint, devName, sharedOperation): unmounts here, or the cluster file
# system on every node. Never forced: a file system in use stays mounted and the caller gets
# CRBL_ERROR_BUSY with umount's own words. devName is not used.
sub unmountFileSystem {
    my ($self, $mntPoint, $devName, $sharedOperation) = @_;
    my ($mountPoint, $failure) = $self->_canonicalMountPoint($mntPoint);
    return $failure if $failure;
    my $pwd = $self->execute("pwd");
    return {RETVAL => CRBL_ERROR_INVALID_CMD, error_string => $pwd->{error_string}}
        if $pwd->{RETVAL} != CRBL_SUCCESS;
    (my $current = $pwd->{error_string}) =~ s/\n\z//;
    return {RETVAL => CRBL_ERROR_BUSY,
            error_string => "cd out of the Mount Point and try command once again"}
        if $current eq $mountPoint;

    my $deciding;
    if ($sharedOperation) {
        my $word = shellQuote($mountPoint);
        # Only the removal from the cluster configuration decides the outcome.
        $self->execute("/opt/VRTS/bin/cfsumount $word");
        $deciding = $self->execute("/opt/VRTS/bin/cfsmntadm delete $word");
        $deciding = undef
            if index($deciding->{error_string}, "not present in cluster-configuration") >= 0;
    } else {
        my $entry = _mountedEntry(sub { $_[1] eq $mountPoint });
        # A table that cannot be read tells nothing: umount itself decides then.
        $entry = [undef, $mountPoint, "", ""] unless $entry;
        return {RETVAL => CRBL_SUCCESS, error_string => ""} unless @$entry;
        my $type = defined $entry->[2] ? $entry->[2] : "";
        my $options = defined $entry->[3] ? $entry->[3] : "";
        my $unlock = ($type eq "vxfs" && index($options, "mntlock=VCS") >= 0)
            ? "-o mntunlock=VCS " : "";
        $deciding = $self->execute("umount $unlock" . shellQuote($mountPoint) . " 2>&1");
    }
    return {RETVAL => CRBL_ERROR_BUSY, error_string => $deciding->{error_string}}
        if $deciding && $deciding->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# fsck(devName, fsType, fsckOptions): checks and repairs without asking.
sub fsck {
    my ($self, $devName, $fsType, $fsckOptions) = @_;
    my $type = defined $fsType ? $fsType : "";
    $type = "vxfs" if $type eq "VxFS";
    my $device = $self->_resolveSlice("_get_mntdev_for_raw_fs", $devName);
    my $options = shellQuoteWords($fsckOptions);
    return $self->execute("fsck -y -F " . shellQuote($type) . " "
                          . ($options ne "" ? "$options " : "") . _device($device));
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
    # The machine's description changes only with the machine: asked once per command.
    my $rh = $self->execute_query("prtdiag | grep SVGA | grep VMware");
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

# ----- Devices, slices and disk labels

# Fcntl's file-type tests, for telling device nodes from plain files (isSwapDev).
use Fcntl qw(S_ISBLK S_ISCHR);

# The tests that pick slices of a disk from the fields of a "prtvtoc -h" line: every slice, and
# the slices that have a mount directory (the seventh field).
my $AllSlicesProgram = sub { defined $_[0] && $_[0] =~ /[0-7]/ };
my $MountedSlicesProgram = sub { defined $_[6] && $_[6] =~ m{^/} };

# The query that tells whether the Emulex lpfc driver is loaded.
my $LpfcQuery = "/usr/sbin/modinfo | grep lpfc | grep -i emulex";

# The keystrokes written to format, by label state and purpose, with format's mode: expert
# mode ("-e") is the one that offers the EFI label that new LUNs get.
my %LabelScripts = (
    unlabelled_new => ["-e", "label\n1\nyes\np\nm\n1\n\n\n\n\n\n\n\n\n\ny\nq\nq\n"],
    unlabelled_old => ["-s", "label\nyes\nquit\n"],
    labelled_new => ["-e", "type\n0\n\n\n\n\nl\n1\nyes\np\nm\n1\n\n\n\n\n\n\n\n\n\ny\nq\nq\n"],
    labelled_old => ["-s", "type\n0\np\nm\n1\n\n\n\n\n\n\n\n\n\nMyPart\ny\n\nq\nquit\n"],
);

sub _okHash { return {RETVAL => CRBL_SUCCESS, error_string => "", @_} }

sub _succeededWithOutput {
    my ($rh) = @_;
    return $rh->{RETVAL} == CRBL_SUCCESS && $rh->{error_string} ne "";
}

# Whether a value given as a number is exactly that number (a text that is no number is not).
sub _isNumber {
    my ($value, $number) = @_;
    return defined $value && $value =~ /^\s*[-+]?\d+\s*$/ && $value == $number;
}

# The whole-disk name (c…t…d…, without the slice) of a device named under dev/dsk/ or
# dev/vx/dmp/, or undef. A raw name under /dev/rdsk has none, and neither has a name without a
# slice number 0 to 7.
sub _diskOfDevice {
    my ($device) = @_;
    return undef unless defined $device && $device =~ /c\w+t\w+d\d+s[0-7]/;
    return $device =~ m{dev/(?:dsk|vx/dmp)/(c\w+t\w+d\d+)s[0-7]} ? $1 : undef;
}

# The slices ("s0", "s6", ...) that a test picks from the disk's table of contents, in the
# listed order; none when the listing fails or prints nothing. The listing is the disk's label,
# asked once per command whoever reads it.
sub _listSlices {
    my ($self, $disk, $program) = @_;
    my $rh = $self->execute_query("prtvtoc -h " . shellQuote("/dev/rdsk/${disk}s2"));
    return () if $rh->{RETVAL} != CRBL_SUCCESS;
    my @slices;
    foreach my $line (split(/\n/, $rh->{error_string})) {
        my @fields = split(' ', $line);
        push @slices, "s" . $fields[0] if @fields && $program->(@fields);
    }
    return @slices;
}

# _get_mntdev_for_raw_fs(device): the slice of the disk that holds a file system, tried with
# fstyp: the name itself first, then each listed slice in place of the name's "s2". Never a
# failure for the caller: CRBL_ERROR_NOT_SUPPORTED hands the name back unchanged.
sub _get_mntdev_for_raw_fs {
    my ($self, $device) = @_;
    my $unchanged = {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => "", DEVNAME => $device};
    my $disk = _diskOfDevice($device);
    return $unchanged unless defined $disk;
    my @slices = $self->_listSlices($disk, $AllSlicesProgram);
    return $unchanged unless @slices;
    my $fstyp = sub { $self->execute_query("fstyp " . Crbl::OsAssistant::_operand($_[0])) };
    return _okHash(DEVNAME => $device) if $fstyp->($device)->{RETVAL} == CRBL_SUCCESS;
    for my $slice (@slices) {
        next if index($device, $slice) >= 0;
        (my $candidate = $device) =~ s/s2/$slice/;
        return _okHash(DEVNAME => $candidate) if $fstyp->($candidate)->{RETVAL} == CRBL_SUCCESS;
    }
    return $unchanged;
}

# _check_raw_fs_existence(device): the slice of the disk that is mounted, in place of the
# name's "s2"; CRBL_ERROR_NOT_SUPPORTED with the name unchanged when none is found. With more
# than one mounted slice the first listed is taken: all of them in place of "s2" would make a
# name that no mount table holds.
sub _check_raw_fs_existence {
    my ($self, $device) = @_;
    my $unchanged = {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => "", DEVNAME => $device};
    my $disk = _diskOfDevice($device);
    return $unchanged unless defined $disk;
    my ($slice) = $self->_listSlices($disk, $MountedSlicesProgram);
    return $unchanged unless defined $slice;
    (my $mounted = $device) =~ s/s2/$slice/;
    return _okHash(DEVNAME => $mounted);
}

# _isDiskSetDataSlice(device): whether the slice is slice 0 of a disk laid out as the volume
# manager lays out a drive it takes into a disk set: slice 7 (the state-database replica) first
# and slice 0 (the data) right after it, no other slice but the label's own (2, the whole disk;
# 8, boot or reserved) before them. A file system there was made on a metadevice over the slice
# (a concatenation begins at its first slice's start), not on the raw device; the drive may have
# left its set since (a removal that failed after the host side went), and the volume managers
# answer for a drive still in a set.
sub _isDiskSetDataSlice {
    my ($self, $device) = @_;
    return 0 unless defined $device && $device =~ /s0$/;
    my $disk = _diskOfDevice($device);
    return 0 unless defined $disk;
    my %extent;
    $self->_listSlices($disk, sub {
        $extent{$_[0]} = [$_[3], $_[4]]
            if @_ >= 5 && $_[0] =~ /^\d+$/ && $_[3] =~ /^\d+$/ && $_[4] =~ /^\d+$/;
        return 0;
    });
    my ($replica, $data) = @extent{7, 0};
    return 0 unless $replica && $data && $replica->[1] > 0;
    return 0 unless $data->[0] == $replica->[0] + $replica->[1];
    for my $slice (keys %extent) {
        next if $slice == 0 || $slice == 7 || $slice == 2 || $slice == 8;
        return 0 if $extent{$slice}[0] < $data->[0];
    }
    return 1;
}

sub hasFileSystem {
    my ($self, $devName) = @_;
    my $resolved = $self->_get_mntdev_for_raw_fs($devName);
    my $device = $resolved->{RETVAL} == CRBL_SUCCESS ? $resolved->{DEVNAME} : $devName;
    my $rh = $self->execute_query("fstyp " . Crbl::OsAssistant::_operand($device));
    if ($rh->{RETVAL} == CRBL_SUCCESS) {
        return _okHash(answer => 0) if $self->_isDiskSetDataSlice($device);
        return _okHash(answer => 1);
    }
    return _okHash(answer => 0) if $rh->{error_string} =~ /Unknown_fstyp/i;
    return {%$rh, answer => 0};
}

# prepareLunForUse(pathname, isLuncreation): writes a label on the whole disk through format's
# menus. The dialogue is written to format's standard input; its output is not read.
sub prepareLunForUse {
    my ($self, $pathname, $isLuncreation) = @_;
    my $disk = (defined $pathname && $pathname =~ m{dev/(?:dsk|vx/dmp)/(c\w+t\w+d\d+)s2})
        ? $1 : undef;
    return Crbl::OsAssistant::_fail(CRBL_ERROR_NOT_VOLMGR_PATH,
        "Pathname " . (defined $pathname ? $pathname : "")
        . " not of the format /dev/dsk/cNtNdNs2")
        unless defined $disk;
    my $vtoc = $self->execute("prtvtoc " . shellQuote("/dev/rdsk/${disk}s2"));
    my $labelled = index($vtoc->{error_string}, "Unable to read") < 0;
    my $new = _isNumber($isLuncreation, 1);
    my ($mode, $script) = @{$LabelScripts{($labelled ? "labelled" : "unlabelled")
                                          . ($new ? "_new" : "_old")}};

    # On x86 the disk needs an fdisk partition before format can label it; "y" accepts the
    # default one over the whole disk.
    my $processor = $self->execute_query("uname -p");
    $self->execute("echo y|fdisk " . shellQuote("/dev/rdsk/${disk}p0"))
        if index($processor->{error_string}, "i386") >= 0;

    my $shown = "format $mode -d $disk";
    my $command = "format $mode -d " . shellQuote($disk) . " 2>/dev/null";
    $self->log_command_execution($command, 0);
    # A format that ends before it has read the whole script must not end the daemon with
    # SIGPIPE: the failed write then shows as the command's failure.
    local $SIG{PIPE} = 'IGNORE';
    my $pipe;
    unless (open($pipe, '|-', $command)) {
        return Crbl::OsAssistant::_fail(CRBL_ERROR_ASSISTANT_PROGRAM,
            "'$shown' invocation failed: $!");
    }
    print $pipe $script;
    # close waits for format; $! stays 0 when the command merely ended with a non-zero status.
    $! = 0;
    my $closed = close($pipe);
    # The disk's label may have changed: what was kept of it, or of the disk sets, is gone.
    Crbl::Assistant::forget_host_answers(1, $disk);
    Crbl::Assistant::note_outside_step();
    unless ($closed) {
        my $error = $! ? "$!" : "";
        return Crbl::OsAssistant::_fail(CRBL_ERROR_ASSISTANT_PROGRAM,
            "'$shown' execution failed: $error");
    }
    return _okHash();
}

# getFormatForEfi(vmType, useEfiLabel): "sliced" for an EFI-labelled disk of the "vxvm"
# volume manager; otherwise no value, which the caller receives as an empty text.
sub getFormatForEfi {
    my ($self, $vmType, $useEfiLabel) = @_;
    my $sliced = defined $vmType && $vmType eq "vxvm" && _isNumber($useEfiLabel, 1);
    return _okHash(format => ($sliced ? "sliced" : undef));
}

sub getAllDiscoveredDevices {
    my ($self) = @_;
    my $rh = $self->execute("ls /dev/dsk/*s2");
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    my @devices = grep { $_ ne "" } split(/\n/, $rh->{error_string});
    return {RETVAL => CRBL_SUCCESS, devices => \@devices, error_string => $rh->{error_string}};
}

# Whether two stat results name the same device. Device nodes compare by the device they
# stand for, so that a block device and its raw twin match; anything else must be the same
# file: two plain files would otherwise both count as device number 0 and match.
sub _sameDevice {
    my ($one, $other) = @_;
    my $isDevice = sub { S_ISBLK($_[0][2]) || S_ISCHR($_[0][2]) };
    return $one->[6] == $other->[6] if $isDevice->($one) && $isDevice->($other);
    return !$isDevice->($one) && !$isDevice->($other)
        && $one->[0] == $other->[0] && $one->[1] == $other->[1];
}

# isSwapDev(rawDevName): 1 when "swap -l" lists the device, by device number.
sub isSwapDev {
    my ($self, $rawDevName) = @_;
    my $rh = $self->execute_query("swap -l");
    my @wanted = (defined $rawDevName && $rawDevName ne "") ? stat($rawDevName) : ();
    if ($rh->{RETVAL} == CRBL_SUCCESS && @wanted) {
        for my $line (split(/\n/, $rh->{error_string})) {
            next if $line =~ /^swapfile\s*dev/;
            my ($listed) = split(' ', $line);
            next unless defined $listed;
            my @found = stat($listed);
            return _okHash(isSwapDev => 1) if @found && _sameDevice(\@wanted, \@found);
        }
    }
    return _okHash(isSwapDev => 0);
}

# removeDeviceNode(pathname): takes the device offline, except under the Emulex driver, which
# does that itself.
sub removeDeviceNode {
    my ($self, $pathname) = @_;
    return _okHash() if _succeededWithOutput($self->execute_query($LpfcQuery));
    (my $raw = defined $pathname ? $pathname : "") =~ s/dsk/rdsk/;
    $self->execute("luxadm -e offline " . Crbl::OsAssistant::_operand($raw));
    return _okHash();
}

# ----- LUN discovery and preparation

use Fcntl qw(O_WRONLY O_CREAT O_EXCL);

# Where the unit-test mode reads its copies of sd.conf ("sd.conf"), of the raw device
# directory ("rdsk") and of format's disk listing ("format.out").
our $UnittestDir = "test/Corbel/Unittest/Assistant/OsAssistant";

# The form of the sd.conf entries of the loaded adapter driver, detected once per process
# ({prefix, parent}: the text an entry begins with, the pattern of the parents recognised).
our $SdConfEntryForm;

# The reserve count last given to getLunIdCounts.
our $ReserveCount = 0;

# Drivers whose entries name a fixed parent, in the order they are looked for.
my @FixedParentDrivers = (
    [$LpfcQuery, "lpfc"],
    ["/usr/sbin/modinfo | grep qla4 | grep -i qlogic", "qla4xxx"],
    ["/usr/sbin/modinfo | grep qlc ", "qlc"],
);

sub _lunIdReady { return Crbl::OsAssistant::_binding('CRBL_LUN_ID_READY', 0) }
sub _lunIdInUse { return Crbl::OsAssistant::_binding('CRBL_LUN_ID_IN_USE', 1) }
sub _lunIdPrepNeeded { return Crbl::OsAssistant::_binding('CRBL_LUN_ID_OS_PREP_NEEDED', 2) }

# A command run straight through the shell, without the command trace: (output, whether it
# ended with status 0).
sub _shell {
    my ($command) = @_;
    my $output = `$command`;
    my $status = $?;
    Crbl::Assistant::note_outside_step($command);
    return (defined $output ? $output : "", $status == 0 ? 1 : 0);
}

# The host's release as "uname -r" prints it, and whether changes of sd.conf need a reboot
# there (5.8 and 5.9).
sub _release {
    my ($output) = _shell(Crbl::OsAssistant::_operand($Uname) . " -r 2>&1");
    return $output;
}
sub _isRebootRelease { return _release() =~ /5.[89]/ ? 1 : 0 }

sub _sdConfPath {
    my ($self) = @_;
    return $self->_isUnittestMode ? "$UnittestDir/sd.conf" : $Sys_sd_conf;
}

sub _deviceDir {
    my ($self) = @_;
    return $self->_isUnittestMode ? "$UnittestDir/rdsk" : $Device_dir;
}

sub _lunKey { return "t" . (0 + $_[0]) . "d" . (0 + $_[1]) }

sub _targetMatches {
    my ($wanted, $target) = @_;
    return $wanted == Crbl::OsAssistant::_binding('CRBL_ANY_TARGET_ID', -1) || $target == $wanted;
}

# The names in a directory, or undef when it cannot be read.
sub _namesIn {
    my ($dir) = @_;
    my $dh;
    opendir($dh, $dir) or return undef;
    my @names = grep { $_ ne "." && $_ ne ".." } readdir($dh);
    closedir($dh);
    return \@names;
}

# A new file made for this process alone: created exclusively (a file, link or pipe already
# standing under the name is never opened) and readable by the owner only. Undef on failure.
sub _createExclusive {
    my ($path) = @_;
    my $fh;
    return sysopen($fh, $path, O_WRONLY | O_CREAT | O_EXCL, 0600) ? $fh : undef;
}

# _get_sd_conf_entry(): the entry form of the loaded adapter driver. The software iSCSI
# initiator needs no entries (CRBL_ERROR_NOT_SUPPORTED); neither that answer nor a failure is
# remembered, so that the next call looks again.
sub _get_sd_conf_entry {
    my ($self) = @_;
    return _okHash(%$SdConfEntryForm) if $SdConfEntryForm;
    for my $driver (@FixedParentDrivers) {
        my ($query, $parent) = @$driver;
        next unless _succeededWithOutput($self->execute_query($query));
        $SdConfEntryForm = {prefix => qq{name="sd" parent="$parent"}, parent => qr/\Q$parent\E/};
        return _okHash(%$SdConfEntryForm);
    }
    if (_succeededWithOutput(
            $self->execute_query("/usr/sbin/modinfo | grep qla2 | grep -i qlogic"))) {
        my $modules = $self->execute_query(q{/usr/sbin/modinfo | awk '{print $6}' | grep -i qla2});
        my ($module) = split(/\n/, $modules->{error_string});
        # The module name goes into sd.conf between double quotes: only a plain word may.
        if ($modules->{RETVAL} == CRBL_SUCCESS && defined $module && $module =~ /^[\w.-]+$/) {
            $SdConfEntryForm = {prefix => qq{name="sd" parent="$module"}, parent => qr/qla2\d{3}/};
            return _okHash(%$SdConfEntryForm);
        }
    }
    return Crbl::OsAssistant::_fail(CRBL_ERROR_NOT_SUPPORTED,
        "The software iSCSI initiator needs no sd.conf entries")
        if $self->execute("iscsiadm list initiator-node")->{RETVAL} == CRBL_SUCCESS;
    return Crbl::OsAssistant::_fail(CRBL_ERROR_NOT_FOUND, "Unknown HBA type");
}

# The target and LUN id of an entry line of the driver, or an empty list.
sub _parseSdConfEntry {
    my ($line, $parent) = @_;
    return () unless $line =~ /^[ \t]*name="sd"[ \t]+parent="$parent"[ \t]+target=(\d+)[ \t]+
                                lun=(\d+)[ \t]*;[ \t]*\n?\z/x;
    return (0 + $1, 0 + $2);
}

# _get_prepared_luns(targetId): the LUN-id keys of the target that have an sd.conf entry, each
# with its number of device nodes, and the count of prepared ids.
sub _get_prepared_luns {
    my ($self, $targetId) = @_;
    my $path = $self->_sdConfPath;
    my $fh;
    open($fh, '<', $path)
        or return Crbl::OsAssistant::_fail(CRBL_ERROR_FILE_ERROR, "cannot open $path\n");
    my $form = $self->_get_sd_conf_entry;
    my (%keys, $count);
    if ($form->{RETVAL} == CRBL_ERROR_NOT_SUPPORTED) {
        # The software iSCSI initiator sees every id without entries.
        %keys = ("t65535d0" => 0);
        $count = $Solaris_max_lun_id + 1 - $ReserveCount;
    } elsif ($form->{RETVAL} != CRBL_SUCCESS) {
        close($fh);
        return Crbl::OsAssistant::_fail(CRBL_ERROR_NOT_FOUND, "Unable to determine HBA type\n");
    } else {
        while (my $line = <$fh>) {
            my ($target, $lun) = _parseSdConfEntry($line, $form->{parent});
            $keys{_lunKey($target, $lun)} = 0
                if defined $target && _targetMatches($targetId, $target);
        }
        $count = scalar keys %keys;
    }
    close($fh);
    my $dir = $self->_deviceDir;
    my $names = _namesIn($dir)
        or return Crbl::OsAssistant::_fail(CRBL_ERROR_FILE_ERROR, "cannot open $dir\n");
    for my $key (keys %keys) {
        $keys{$key} = scalar grep { index($_, $key . "s") >= 0 } @$names;
    }
    return _okHash(keys => \%keys, count => $count);
}

# format's disk listing as a list of lines, or a failure hash. format reads its dialogue from
# one scratch file and writes to another; both are made new here, owner-only, before the
# shell's redirections open them, so that no file placed in /tmp beforehand (a link to
# another file, say) is read or written in their place.
sub _formatListing {
    my ($self) = @_;
    my $out;
    if ($self->_isUnittestMode) {
        $out = "$UnittestDir/format.out";
    } else {
        my $n = int(rand(10000));
        my $in = "$TmpDir/KVfmtin$$" . "_$n";
        $out = "$TmpDir/KVfmtout$$" . "_$n";
        my $fh = _createExclusive($in)
            or return Crbl::OsAssistant::_fail(CRBL_ERROR_INTERNAL_ERROR, "Could not open file $in");
        my $written = print $fh "^D\n";
        unless (close($fh) && $written) {
            unlink($in);
            return Crbl::OsAssistant::_fail(CRBL_ERROR_INTERNAL_ERROR, "Could not open file $in");
        }
        my $ofh = _createExclusive($out);
        unless ($ofh) {
            unlink($in);
            return Crbl::OsAssistant::_fail(CRBL_ERROR_INTERNAL_ERROR, "Could not open file $out");
        }
        close($ofh);
        $self->execute("format < " . Crbl::OsAssistant::_operand($in) . " > "
                       . Crbl::OsAssistant::_operand($out));
        unlink($in);
    }
    my $fh;
    unless (open($fh, '<', $out)) {
        unlink($out) unless $self->_isUnittestMode;
        return Crbl::OsAssistant::_fail(CRBL_ERROR_INTERNAL_ERROR, "Could not open file $out");
    }
    my @lines = <$fh>;
    close($fh);
    unlink($out) unless $self->_isUnittestMode;
    return \@lines;
}

# Whether an opened or unopenable disk counts as in use: a disk that opens counts unless it
# cannot be read and format called it unlabelled; one that does not open counts unless the
# error says that no device stands behind the name.
sub _diskIsActive {
    my ($path, $unlabelled) = @_;
    my $fh;
    if (sysopen($fh, $path, O_RDONLY | O_NONBLOCK)) {
        my $buffer;
        my $read = sysread($fh, $buffer, 512);
        close($fh);
        return ($unlabelled && !$read) ? 0 : 1;
    }
    my $errno = $! + 0;
    return ($errno == ENODEV || $errno == ENXIO || $errno == ENOENT) ? 0 : 1;
}

# _get_active_luns(targetId): the LUN-id keys of the target's disks that the host has now.
sub _get_active_luns {
    my ($self, $targetId) = @_;
    my $listing = $self->_formatListing;
    return $listing if ref($listing) eq 'HASH';
    return Crbl::OsAssistant::_fail(CRBL_ERROR_NOT_SUPPORTED, "Could not execute format")
        if @$listing < 4;
    my %unlabelled;
    for my $line (@$listing) {
        $unlabelled{$1 . "s2"} = 1 if $line =~ /(c\d+t\d+d\d+)\s*<drive/;
    }
    my $dir = $self->_deviceDir;
    my $names = _namesIn($dir)
        or return Crbl::OsAssistant::_fail(CRBL_ERROR_FILE_ERROR, "cannot read device list\n");
    my %active;
    for my $name (sort @$names) {
        next unless $name =~ /t(\d+)d(\d+).*s2/;
        my $key = _lunKey($1, $2);
        next if $active{$key} || !_targetMatches($targetId, $1);
        $active{$key} = 1 if _diskIsActive("$dir/$name", $unlabelled{$name});
    }
    return _okHash(keys => \%active);
}

# Prepared and active ids of a target together: {prepared (key => nodes), preparedCount,
# active (key => 1)}, or the first failure.
sub _lunIds {
    my ($self, $targetId) = @_;
    my $prepared = $self->_get_prepared_luns($targetId);
    return $prepared if $prepared->{RETVAL} != CRBL_SUCCESS;
    my $active = $self->_get_active_luns($targetId);
    return $active if $active->{RETVAL} != CRBL_SUCCESS;
    return _okHash(prepared => $prepared->{keys}, preparedCount => $prepared->{count},
                   active => $active->{keys});
}

# The pending-update marker: the boot time written beside sd.conf when it changes on a
# release that needs a reboot for it. Outside such releases, and in the unit-test mode, the
# steps do nothing.
sub _markerInUse {
    my ($self) = @_;
    return !$self->_isUnittestMode && _isRebootRelease();
}

sub _markPendingUpdate {
    my ($self) = @_;
    return _okHash() unless $self->_markerInUse;
    return $self->execute($Get_boot_time . " >" . Crbl::OsAssistant::_operand($Boot_file));
}

sub _unmarkPendingUpdate {
    my ($self) = @_;
    return _okHash() unless $self->_markerInUse;
    return $self->execute($Rm . " -f " . Crbl::OsAssistant::_operand($Boot_file));
}

# {RETVAL, error_string, pending}: pending 1 when the host has not rebooted since sd.conf
# was changed.
sub _checkPendingUpdate {
    my ($self) = @_;
    return _okHash(pending => 0) unless $self->_markerInUse;
    my $now = $self->execute($Get_boot_time);
    return {%$now, pending => 0} if $now->{RETVAL} != CRBL_SUCCESS;
    return _okHash(pending => 0) unless -e $Boot_file;
    my $marker = $self->execute($Cat . " " . Crbl::OsAssistant::_operand($Boot_file));
    return {%$marker, pending => 0} if $marker->{RETVAL} != CRBL_SUCCESS;
    return _okHash(pending => ($marker->{error_string} eq $now->{error_string} ? 1 : 0));
}

sub getLunIdCounts {
    my ($self, $targetId, $reserveCount) = @_;
    # The Solaris Fibre Channel stack sees every LUN without sd.conf entries. The three
    # drivers are looked for in one listing of the loaded modules, line by line as grep would
    # (whatever the listing's own status, as in a pipeline).
    my @modules = split(/\n/, $self->execute_query("/usr/sbin/modinfo")->{error_string});
    my $sunFc = sub { my ($name) = @_; grep { /SunFC/ && /\Q$name\E/ } @modules };
    if (($sunFc->("qlc") || $sunFc->("emlxs")) && !grep { /lpfc/ } @modules) {
        return _okHash(inUseCount => 0,
                       availCount => Crbl::OsAssistant::_binding('CRBL_UNLIMITED_LUN_IDS', -1),
                       isRebootRequired => 0);
    }
    $ReserveCount = (defined $reserveCount && $reserveCount ne "") ? 0 + $reserveCount : 0;
    my $ids = $self->_lunIds($targetId);
    return {RETVAL => $ids->{RETVAL}, error_string => $ids->{error_string}, isRebootRequired => 0}
        if $ids->{RETVAL} != CRBL_SUCCESS;
    my $check = $self->_checkPendingUpdate;
    my $inUse = scalar keys %{$ids->{active}};
    my $available = $ids->{preparedCount} - $inUse;
    return {RETVAL => $check->{RETVAL}, error_string => $check->{error_string},
            isRebootRequired => $check->{pending}, inUseCount => $inUse,
            availCount => ($available > 0 ? $available : 0)};
}

sub getMaxSupportedLunId {
    return _okHash(maxSupported => $Solaris_max_lun_id);
}

sub getNextLunReadyOnHost {
    my ($self, $targetId, $lastLunId) = @_;
    if ($self->_wantUnittestMode($targetId)) {
        $self->_setUnittestMode;
        return _okHash(lunId => -1, idState => _lunIdInUse(), isRebootRequired => 0);
    }
    my $ids = $self->_lunIds($targetId);
    return {RETVAL => $ids->{RETVAL}, error_string => $ids->{error_string}}
        if $ids->{RETVAL} != CRBL_SUCCESS;
    my ($prepared, $active) = ($ids->{prepared}, $ids->{active});
    my $lunId = (defined $lastLunId ? $lastLunId : 0) + 1;
    my $state;
    while (1) {
        my $key = _lunKey($targetId, $lunId);
        if (!exists $prepared->{$key}) {
            $state = _lunIdPrepNeeded();
            last;
        }
        unless ($active->{$key}) {
            $state = $prepared->{$key} > 0 ? _lunIdReady() : _lunIdPrepNeeded();
            last;
        }
        $lunId++;
    }
    my $reboot = ($state == _lunIdPrepNeeded() && _isRebootRelease()) ? 1 : 0;
    return _okHash(lunId => $lunId, idState => $state, isRebootRequired => $reboot);
}

sub checkLunReadyOnHost {
    my ($self, $targetId, $lunId) = @_;
    my $ids = $self->_lunIds($targetId);
    return {RETVAL => $ids->{RETVAL}, error_string => $ids->{error_string}}
        if $ids->{RETVAL} != CRBL_SUCCESS;
    my $key = _lunKey($targetId, $lunId);
    my $state = !exists $ids->{prepared}{$key} ? _lunIdPrepNeeded()
              : $ids->{active}{$key} ? _lunIdInUse()
              : $ids->{prepared}{$key} > 0 ? _lunIdReady()
              : _lunIdPrepNeeded();
    my $reboot = ($state == _lunIdPrepNeeded() && _isRebootRelease()) ? 1 : 0;
    return _okHash(idState => $state, isRebootRequired => $reboot);
}

# The text of sd.conf with entries for the target inserted in order of target and LUN id:
# among the target's own entries just before the first one with a higher LUN id (after the
# lines in front of that entry); for a target without entries, after an empty line, in
# front of the lines that precede the next higher target's first entry, or at the end.
# next is the first id to write, need the number of free ids still wanted; a run of ids
# that already have entries is stepped over, its free ids counting towards need.
sub _insertSdConfEntries {
    my ($lines, $form, $targetId, $next, $need, $prepared, $active) = @_;
    my $entry = sub { "$form->{prefix} target=$targetId lun=$_[0];\n" };
    my $hasEntry = sub { exists $prepared->{_lunKey($targetId, $_[0])} };
    my ($text, @held, $previous) = ("");
    my $finished = $need <= 0;
    for my $line (@$lines) {
        if ($finished) {
            $text .= $line;
            next;
        }
        my ($target, $lun) = _parseSdConfEntry($line, $form->{parent});
        unless (defined $target) {
            push @held, $line;
            next;
        }
        if ($target > $targetId || ($target == $targetId && $lun > $next)) {
            if ($target == $targetId) {
                $text .= join("", @held);
                @held = ();
            }
            $text .= "\n"
                if $target != $targetId && !(defined $previous && $previous == $targetId);
            while (1) {
                $text .= $entry->($next);
                $next++;
                $need--;
                if ($hasEntry->($next)) {
                    while ($hasEntry->($next)) {
                        $need-- unless $active->{_lunKey($targetId, $next)};
                        $next++;
                    }
                    last;
                }
                last if $need <= 0;
            }
            $finished = $need <= 0;
        }
        $text .= join("", @held) . $line;
        @held = ();
        $previous = $target;
    }
    unless ($finished) {
        $text .= "\n" unless defined $previous && $previous == $targetId;
        while ($need > 0) {
            $text .= $entry->($next);
            $next++;
            $need--;
        }
    }
    return $text . join("", @held);
}

# _ensure_lun_ids_available(targetId, first, count): makes sure count free ids from first on
# have sd.conf entries. {RETVAL, error_string, added}.
#
# sd.conf is never written in place: the new text goes to a new file beside it, which is
# renamed over sd.conf as the very last step, so that any failure before leaves sd.conf as it
# was and a reader never sees half a file.
sub _ensure_lun_ids_available {
    my ($self, $targetId, $first, $count) = @_;
    my $fail = \&Crbl::OsAssistant::_fail;
    my $ids = $self->_lunIds($targetId);
    return $ids if $ids->{RETVAL} != CRBL_SUCCESS;
    my ($prepared, $active) = ($ids->{prepared}, $ids->{active});
    my $key = sub { _lunKey($targetId, $_[0]) };
    return $fail->(CRBL_ERROR_BUSY, "requested LUN ID already in use")
        if $active->{$key->($first)} && exists $prepared->{$key->($first)};
    my ($free, $next) = (0, $first);
    while ($free < $count && exists $prepared->{$key->($next)}) {
        $free++ unless $active->{$key->($next)};
        $next++;
    }
    return _okHash(added => 0) if $free >= $count;
    my $need = $count - $free;
    $next++ while exists $prepared->{$key->($next)};

    # The entry form first: without it nothing could be inserted, and no backup is wanted.
    my $form = $self->_get_sd_conf_entry;
    return $fail->(CRBL_ERROR_NOT_FOUND, "Unable to determine HBA type\n")
        if $form->{RETVAL} != CRBL_SUCCESS;

    my $path = $self->_sdConfPath;
    my $backup = $path . ".CADMOS." . strftime("%m%d_%H%M%S", localtime());
    my (undef, $copied) = _shell(join(" ", map { Crbl::OsAssistant::_operand($_) }
                                          $Cp, $path, $backup) . " 2>&1");
    return $fail->(CRBL_ERROR_FILE_ERROR, "cannot create backup copy of $path\n") unless $copied;

    my $newPath = "$path.new.$$";
    my $out = _createExclusive($newPath)
        or return $fail->(CRBL_ERROR_FILE_ERROR, "cannot open temp copy of $path\n");
    my $abandon = sub {
        close($out);
        unlink($newPath);
        return $fail->(@_);
    };
    my $in;
    open($in, '<', $path) or return $abandon->(CRBL_ERROR_FILE_ERROR, "cannot open $path\n");
    my @lines = <$in>;
    my @mode = stat($in);
    close($in);
    # A last line without its line end would run into the entries appended after it.
    $lines[-1] .= "\n" if @lines && $lines[-1] !~ /\n\z/;
    my $text = _insertSdConfEntries(\@lines, $form, $targetId, $next, $need, $prepared, $active);
    my $written = print $out $text;
    unless (close($out) && $written) {
        my $error = "$!";
        unlink($newPath);
        return $fail->(CRBL_ERROR_FILE_ERROR, "cannot write temp copy of $path: $error\n");
    }
    # The new file is made owner-only; sd.conf keeps its own mode and owner.
    if (@mode) {
        chmod($mode[2] & 07777, $newPath);
        chown($mode[4], $mode[5], $newPath);
    }
    my $marked = $self->_markPendingUpdate;
    if ($marked->{RETVAL} != CRBL_SUCCESS) {
        unlink($newPath);
        return {RETVAL => $marked->{RETVAL}, error_string => $marked->{error_string}};
    }
    unless (rename($newPath, $path)) {
        unlink($newPath);
        $self->_unmarkPendingUpdate;
        return $fail->(CRBL_ERROR_FILE_ERROR, "cannot overwrite $path\n");
    }
    return _okHash(added => 1);
}

# prepareHostForLun(targetId, lunIdRequested, lunIdCount): the interface gives this operation
# no error text; the texts stay in the result hash.
sub prepareHostForLun {
    my ($self, $targetId, $lunIdRequested, $lunIdCount) = @_;
    return {RETVAL => CRBL_ERROR_INVALID_NAME,
            error_string => "CRBL_ANY_LUN_ID not allowed to prepareHostForLun",
            lunIdUsed => 0, isRebootRequired => 0}
        if _isNumber($lunIdRequested, Crbl::OsAssistant::_binding('CRBL_ANY_LUN_ID', -1));
    my $ensured = $self->_ensure_lun_ids_available($targetId, $lunIdRequested, $lunIdCount);
    return {RETVAL => $ensured->{RETVAL}, error_string => $ensured->{error_string},
            lunIdUsed => 0, isRebootRequired => 0}
        if $ensured->{RETVAL} != CRBL_SUCCESS;
    # 5.8 reads sd.conf only at boot.
    return _okHash(lunIdUsed => $lunIdRequested, isRebootRequired => $ensured->{added})
        if index(_release(), "5.8") >= 0;
    my $update = $self->_isUnittestMode ? "echo" : $Sys_update_drv . " -f sd";
    return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR, error_string => "cannot update sd driver\n",
            lunIdUsed => 0, isRebootRequired => 0}
        if $self->execute($update)->{RETVAL} != CRBL_SUCCESS;
    return _okHash(lunIdUsed => $lunIdRequested, isRebootRequired => 0);
}

# rescanLuns(hbaFlags, lunidList, hostidList): "devfsadm -Cv" makes the links of new disks;
# the answer lists the whole-disk links it reports.
sub rescanLuns {
    my ($self, $hbaFlags, $lunidList, $hostidList) = @_;
    my $rh = $self->execute("devfsadm -Cv");
    return {RETVAL => $rh->{RETVAL}, array => [], error_string => $rh->{error_string}}
        if $rh->{RETVAL} != CRBL_SUCCESS;
    my @links;
    while ($rh->{error_string}
           =~ m{devfsadm\[\d+\]: verbose: symlink (/dev/dsk/c\d+t\d+d\d+s2)(?!\w)}g) {
        push @links, $1;
    }
    return {RETVAL => CRBL_SUCCESS, array => \@links, error_string => $rh->{error_string}};
}

# The fourth fields of the lines of a listing that hold a text.
sub _fourthFields {
    my ($listing, $text) = @_;
    return map { my $f = (split(' ', $_))[3]; defined $f ? ($f) : () }
           grep { index($_, $text) >= 0 } split(/\n/, $listing);
}

# Whether the Emulex command can be run: from the first PATH directory named for the vendor's
# tool set when there is one, else from any PATH directory.
sub _hbacmdPresent {
    my @dirs = split(/:/, defined $ENV{PATH} ? $ENV{PATH} : "");
    my ($vendor) = grep { index($_, "HBAnyware") >= 0 } @dirs;
    return -e "$vendor/$HBACMD" ? 1 : 0 if defined $vendor;
    return (grep { $_ ne "" && -x "$_/$HBACMD" } @dirs) ? 1 : 0;
}

# Forced discovery under the Emulex lpfc driver: rescan every remote port seen by each adapter
# port. Drivers before 6.20 find new LUNs themselves.
sub _forceLpfcDiscovery {
    my ($self) = @_;
    my $driver = $self->execute_query($LpfcQuery);
    return _okHash() unless _succeededWithOutput($driver);
    if ($driver->{error_string} =~ /(\d+)\.(\d+)/) {
        return _okHash() if $1 < 6 || ($1 == 6 && $2 < 20);
        return Crbl::OsAssistant::_fail(CRBL_ERROR_NOT_FOUND,
            "hbacmd not found, lun discovery may fail for LPFC")
            unless _hbacmdPresent();
    }
    my ($adapters) = _shell("$HBACMD list");
    my @ports = _fourthFields($adapters, "Port WWN");
    my %own = map { (lc($_) => 1) } @ports;
    my $last = _okHash();
    for my $port (@ports) {
        my ($nodes) = _shell("$HBACMD allnodelist " . shellQuote($port));
        for my $target (_fourthFields($nodes, "Port WWN")) {
            next if $own{lc($target)};
            $last = $self->execute("$HBACMD rescanluns " . shellQuote($port) . " "
                                   . shellQuote($target));
        }
    }
    return $last;
}

# forceDiscovery(osDevices): "lpfc", or the attachment points to configure as the Fibre
# Channel adapter flavour names them ("c2 c3 ").
sub forceDiscovery {
    my ($self, $osDevices) = @_;
    $osDevices = "" unless defined $osDevices;
    return $self->_forceLpfcDiscovery if $osDevices eq "lpfc";
    my @points = grep { length } split(/\s+/, $osDevices);
    # Without attachment points cfgadm would only fail on its usage; a word beginning with
    # "-" would be read as one of its options (-f forces).
    return Crbl::OsAssistant::_fail(CRBL_ERROR_INVALID_ARGUMENTS,
        "No attachment points given to discover devices on")
        unless @points;
    my @options = grep { /^-/ } @points;
    return Crbl::OsAssistant::_fail(CRBL_ERROR_INVALID_ARGUMENTS,
        "Not an attachment point: $options[0]")
        if @options;
    if (Crbl::OsAssistant::_binding('g_disableOsStackClearance', 0)) {
        my $listing = $self->execute("cfgadm -alo show_SCSI_LUN");
        return $listing if $listing->{RETVAL} != CRBL_SUCCESS;
        my %unusable;
        for my $line (grep { /unusable/i } split(/\n/, $listing->{error_string})) {
            my ($point) = split(' ', $line);
            next unless defined $point;
            $point =~ s/,.*//s;
            $unusable{$point} = 1 if $point ne "" && $point !~ /^-/;
        }
        for my $point (sort keys %unusable) {
            $self->execute("cfgadm -c unconfigure -o unusable_SCSI_LUN " . shellQuote($point));
        }
    }
    return $self->execute("cfgadm -c configure " . shellQuoteWords($osDevices) . " 2>/dev/null");
}

# reconfigDevices(is_virtual): in a virtual guest, configures the first unconfigured disk.
sub reconfigDevices {
    my ($self, $is_virtual) = @_;
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""} unless $is_virtual;
    my $listing = $self->execute("cfgadm -al -s " . shellQuote("select=type(disk)"));
    return $listing if $listing->{RETVAL} != CRBL_SUCCESS;
    my @points = map { /^(\S+)/ ? ($1) : () }
                 grep { index($_, "unconfigured") >= 0 } split(/\n/, $listing->{error_string});
    # With none listed the command runs without an attachment point, and its failure is the
    # answer.
    my $configured = $self->execute("cfgadm -c configure"
                                    . (@points ? " " . shellQuote($points[0]) : ""));
    return $configured if $configured->{RETVAL} != CRBL_SUCCESS;
    return _okHash();
}

# forceUnDiscovery(is_virtual, osDevices): in a virtual guest, removes the disk's attachment.
sub forceUnDiscovery {
    my ($self, $is_virtual, $osDevices) = @_;
    my $name = lc(defined $osDevices ? $osDevices : "");
    my ($disk) = $name =~ m{dev/(?:dsk|vx/dmp)/(c\d+t\w+d\d+)s2};
    return Crbl::OsAssistant::_fail(CRBL_ERROR_NOT_FOUND, "Invalid Physical Device Name")
        unless defined $disk;
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""} unless $is_virtual;
    my ($controller) = $disk =~ /^c(\d+)t/;
    my $point = shellQuote("c${controller}::dsk/$disk");
    $self->execute("cfgadm -fyx remove_device $point 2>/dev/null");
    return $self->execute("cfgadm -f -c unconfigure $point 2>/dev/null");
}

# updateHbaDevice(): under the Emulex driver the disk driver re-reads its configuration.
sub updateHbaDevice {
    my ($self) = @_;
    $self->execute("update_drv -f sd")
        if $self->execute_query($LpfcQuery)->{RETVAL} == CRBL_SUCCESS;
    return _okHash();
}

1;
