# Base module of the operating-system assistants. Every operation of the OS interface has a
# body here (a real routine, a fixed answer or a "NOT IMPLEMENTED" notice), so that a flavour
# module writes only what its operating system needs. The real routines here are the host
# path and directory operations, the removal of persistent mount entries, host identity,
# network, reachability and the system log.
#
# Every value that comes from a caller or from a host listing reaches the shell through
# shellQuote (one word) or shellQuoteWords (option lists, one word per option): no path,
# name or message can change the command it is part of.
package Crbl::OsAssistant;

use strict;
require Crbl::Assistant;
use Crbl::Errors;
use diagnostics;
use Cwd ();
use File::Basename qw(fileparse basename);
use File::Spec;
use File::Spec::Functions qw(catfile);
use File::Path ();
use Net::Domain ();
use Net::Ping;
use IO::Socket;
use IO::Interface qw(:flags);
use POSIX ();
use Socket ();
use Fcntl ();
use IO::Handle ();

our @ISA = qw(Crbl::Assistant);
our @EXPORT_OK = qw(shellQuote shellQuoteWords);

# Suffix of the persistent mount table's backup.
our $BackupExt = "kvx";

# The table of mounted file systems, read before a directory tree is removed (a variable so
# that the check can be shown on a table of one's own).
our $MountTableFile = "/etc/mnttab";

# Symbolic links followed while one path is made canonical before the chain counts as a
# loop; the kernel gives up on far shorter chains, so no real path comes near it.
our $MaxLinksFollowed = 64;

# Reachability: attempts, the wait for each answer (seconds) and the pause between attempts.
our $PingAttempts = 5;
our $PingWait = 5;
our $PingPause = 3;

# ---------- Shell quoting ----------

# shellQuote(text): the text as one single-quoted shell word (undefined gives the empty word).
# A plain function, not a method.
sub shellQuote {
    my ($text) = @_;
    $text = "" unless defined $text;
    $text =~ s/'/'\\''/g;
    return "'" . $text . "'";
}

# shellQuoteWords(text): an option list split at white space, each word quoted on its own,
# joined by single blanks ("" when there is no word).
sub shellQuoteWords {
    my ($text) = @_;
    $text = "" unless defined $text;
    return join(" ", map { shellQuote($_) } grep { length } split(/\s+/, $text));
}

# A path as the operand of a command: quoted, and kept from being read as an option when it
# begins with "-" (callers give absolute paths; a relative one gets "./" in front).
sub _operand {
    my ($path) = @_;
    $path = "" unless defined $path;
    $path = "./" . $path if $path =~ /^-/;
    return shellQuote($path);
}

# ---------- Result hashes ----------

sub _fail {
    my ($status, $text, %out) = @_;
    return {RETVAL => $status, error_string => $text, %out};
}

# A value of the script binding, or the number it has everywhere when the binding does not
# define it (a program that runs the modules without the native package).
sub _binding {
    my ($name, $fallback) = @_;
    no strict 'refs';
    my $value = ${"sblapi::$name"};
    return defined $value ? $value : $fallback;
}

# The out-values of a fixed answer: a fresh list for every list out-value, so that no caller
# sees another caller's list.
sub _answer {
    my ($status, $outs) = @_;
    my %rh = (RETVAL => $status, error_string => "");
    my @pairs = @$outs;
    while (my ($key, $value) = splice(@pairs, 0, 2)) {
        $rh{$key} = ref($value) eq 'ARRAY' ? [@$value] : $value;
    }
    return \%rh;
}

# ---------- Object ----------

sub new {
    my ($class) = @_;
    return bless {}, ref($class) || $class;
}

# ---------- Defaults ----------

# Operations a flavour is expected to write: each says so on standard error and answers
# CRBL_ERROR_NOT_SUPPORTED with its out-values 0. The third column marks the notices that
# carry two blanks before "NOT IMPLEMENTED!!!".
my @not_implemented = (
    [init => []],
    [deinit => []],
    [getLibraryVersion => [majorminor => 0, buildstring => 0]],
    [getVersion => [majorminor => 0, buildstring => 0, printablestring => 0], 1],
    [getType => [type => 0]],
    [isVersionOkay => [okp => 0]],
    [checkConfig => []],
    [getFileSystemDevice => [specialPath => 0]],
    [getFileSystemMountOptions => [fsType => 0, mountOptions => 0]],
    [getMountPoint => [mount_point => 0]],
    [mountFileSystem => []],
    [unmountFileSystem => []],
    [isBootDev => [isBootDev => 0]],
    [isSwapDev => [isSwapDev => 0]],
    [fsck => []],
    [rescanLuns => [array => []], 1],
    [prepareLunForUse => [], 1],
    [getAllDiscoveredDevices => [devices => 0]],
    [removeDeviceNode => [], 1],
    [createMountEntry => []],
    [getFileSystemMountEntryDevice => [specialPath => 0, isPersistent => 0]],
    [getMountEntryPoint => [mount_point => 0]],
    [verifyMountTableFormat => [hasBadEntries => 0, badEntries => 0]],
    [backupMountEntryFile => []],
    [restoreMountEntryFile => []],
    [setClusterNodeList => []],
    [isDeviceMountedViaNfs => [mounted => 0]],
    [getAllMounts => [mntPoint => 0]],
);

# Operations this system does not offer: no notice, CRBL_ERROR_NOT_SUPPORTED.
my @silently_unsupported = (
    [hasFileSystem => [answer => 0]],
    [createPartition => [partitionSize => 0, partitionDevName => ""]],
    [disableMountEntry => [nEntriesDisabled => 0]],
    [enableMountEntry => [nEntriesEnabled => 0]],
    [getBaseDevice => [devName => ""]],
    [isPartition => [answer => 0]],
    [getPartitionNames => [partitionNames => []]],
    [forceDiscovery => []],
    [reconfigDevices => []],
    [forceUnDiscovery => []],
    [getOSUID => [os_uid => ""]],
);

# Fixed successful answers that depend neither on the arguments nor on the binding.
my @fixed_answers = (
    [refreshLunInfo => []],
    [isDeviceInUse => []],
    [updateHbaDevice => []],
    [hasMultipleMounts => [answer => 0, mountEntryDevices => []]],
    [getFormatForEfi => [format => ""]],
    [getIgroupOsType => [igroupOsType => "default"]],
    [getLunOsType => [lunOsType => "image"]],
);

{
    no strict 'refs';
    for my $entry (@not_implemented) {
        my ($name, $outs, $two_blanks) = @$entry;
        my $line = "This function OsAssistant::" . $name . ($two_blanks ? "  " : " ")
            . "NOT IMPLEMENTED!!!\n";
        *{$name} = sub {
            print STDERR $line;
            return _answer(CRBL_ERROR_NOT_SUPPORTED, $outs);
        };
    }
    for my $entry (@silently_unsupported) {
        my ($name, $outs) = @$entry;
        *{$name} = sub { return _answer(CRBL_ERROR_NOT_SUPPORTED, $outs) };
    }
    for my $entry (@fixed_answers) {
        my ($name, $outs) = @$entry;
        *{$name} = sub { return _answer(CRBL_SUCCESS, $outs) };
    }
}

sub getVirtualEnvironment {
    print STDERR "This function OsAssistant::getVirtualEnvironment NOT IMPLEMENTED!!!\n";
    return _answer(CRBL_SUCCESS, [isVirtual => 0, virtualOsType => "", os_name => "",
                                  os_version => "", os_arch => ""]);
}

sub isDevicePresent {
    print STDERR "This function OsAssistant::isDevicePresent always returns TRUE!!!\n";
    return _answer(CRBL_SUCCESS, [isDevicePresent => 1]);
}

sub getPersistentMountFile {
    my ($self) = @_;
    return _answer(CRBL_SUCCESS, [mountFile => $self->{system_mount_file}]);
}

sub checkLunReadyOnHost {
    return _answer(CRBL_SUCCESS, [idState => _binding('CRBL_LUN_ID_READY', 0),
                                  isRebootRequired => 0]);
}

sub getNextLunReadyOnHost {
    my ($self, $targetId, $lastLunId) = @_;
    if (defined $targetId && $targetId < 0) {
        return _answer(CRBL_SUCCESS, [lunId => -1, idState => _binding('CRBL_LUN_ID_IN_USE', 1),
                                      isRebootRequired => 0]);
    }
    return _answer(CRBL_SUCCESS, [lunId => ($lastLunId || 0) + 1,
                                  idState => _binding('CRBL_LUN_ID_READY', 0),
                                  isRebootRequired => 0]);
}

sub prepareHostForLun {
    my ($self, $targetId, $lunIdRequested, $lunIdCount) = @_;
    return _answer(CRBL_SUCCESS, [lunIdUsed => $lunIdRequested, isRebootRequired => 0]);
}

sub getLunIdCounts {
    return _answer(CRBL_SUCCESS, [inUseCount => 0,
                                  availCount => _binding('CRBL_UNLIMITED_LUN_IDS', -1),
                                  isRebootRequired => 0]);
}

sub getMaxSupportedLunId {
    return _answer(CRBL_SUCCESS, [maxSupported => _binding('CRBL_UNLIMITED_LUN_IDS', -1)]);
}

# ---------- Unit-test mode ----------

my $unittest_mode = 0;

# A target id of -1 or less asks for the unit-test mode; the interface never passes one.
sub _wantUnittestMode {
    my ($self, $value) = @_;
    return (defined $value && $value <= -1) ? 1 : 0;
}

sub _isUnittestMode { return $unittest_mode }
sub _setUnittestMode { $unittest_mode = 1 }
sub _clearUnittestMode { $unittest_mode = 0 }

# ---------- Cluster-wide functions ----------

# _remoteValue(function, arguments): calls a function of Crbl::RemoteExecutionAssistant with
# the object first and gives (its result, undef), or (undef, a failure hash). The package is
# loaded on first use and may be absent from the program; neither its absence nor a failure
# inside it ends the caller.
sub _remoteValue {
    my ($self, $function, @args) = @_;
    my $qualified = "Crbl::RemoteExecutionAssistant::" . $function;
    my $code = do { no strict 'refs'; defined &{$qualified} ? \&{$qualified} : undef };
    unless ($code) {
        eval { require Crbl::RemoteExecutionAssistant; 1 };
        $code = do { no strict 'refs'; defined &{$qualified} ? \&{$qualified} : undef };
        return (undef, _fail(CRBL_ERROR_NOT_SUPPORTED,
            "Cluster-wide operations are not available: $qualified is not defined"))
            unless $code;
    }
    my $result = eval { $code->($self, @args) };
    if ($@) {
        (my $error = $@) =~ s/\s+$//;
        return (undef, _fail(CRBL_ERROR_INTERNAL_ERROR, "$qualified failed: $error"));
    }
    return ($result, undef);
}

# _remoteResult(function, arguments): as _remoteValue, for the functions that answer a
# result hash (remoteExecCommand, remoteEditFile); anything else is a failure.
sub _remoteResult {
    my ($self, $function, @args) = @_;
    my ($result, $failure) = $self->_remoteValue($function, @args);
    return $failure if $failure;
    return _fail(CRBL_ERROR_INTERNAL_ERROR,
        "Crbl::RemoteExecutionAssistant::$function returned no result hash")
        unless ref($result) eq 'HASH' && defined $result->{RETVAL};
    $result->{error_string} = "" unless defined $result->{error_string};
    return $result;
}

# ---------- Host paths and directories ----------

# _physicalDir(path): the physical path of an existing directory (every link resolved), or
# undef. realpath(3) underneath: the process's current directory is never changed, which
# matters because every thread of the daemon shares it.
sub _physicalDir {
    my ($dir) = @_;
    my $physical = Cwd::abs_path($dir);
    return (defined $physical && -d $physical) ? $physical : undef;
}

# _getAbsPath(path): {RETVAL, error_string, absolutePath}. Existing directories on the way
# become their physical paths, a symbolic link in the last existing component is followed,
# components that do not exist yet are kept as written.
sub _getAbsPath {
    my ($self, $path) = @_;
    return _fail(CRBL_ERROR_FILE_ERROR, "Attempted to canonicalize empty path")
        if !defined $path || $path eq "";
    # \z and /s: a name may end in a line end, which "$" and "." would pass over.
    $path =~ s{(?<=.)/\z}{}s;
    my ($name, $dir) = fileparse($path);
    # The parent is tested without its final "/", so that a plain file standing there is
    # seen as one ("/" itself stays "/").
    (my $parent = $dir) =~ s{(?<=.)/\z}{}s;
    unless (-e $parent) {
        # Each step must shorten the path, or a name fileparse cannot split would recurse
        # for ever.
        return _fail(CRBL_ERROR_FILE_ERROR, "Cannot canonicalize $path")
            if length($dir) >= length($path);
        my $resolved = $self->_getAbsPath($dir);
        return $resolved if $resolved->{RETVAL} != CRBL_SUCCESS;
        return {RETVAL => CRBL_SUCCESS, error_string => "",
                absolutePath => catfile($resolved->{absolutePath}, $name)};
    }
    return _fail(CRBL_ERROR_FILE_ERROR, "Parent path $dir exists but is not a directory")
        unless -d $parent;
    my $links = 0;
    while (1) {
        my $physical = _physicalDir($dir);
        return _fail(CRBL_ERROR_FILE_ERROR, "Can't chdir to $dir") unless defined $physical;
        my $full = catfile($physical, $name);
        if ($name ne "" && -l $full) {
            return _fail(CRBL_ERROR_FILE_ERROR,
                "Too many levels of symbolic links in $path (a link loop?)")
                if ++$links > $MaxLinksFollowed;
            my $target = readlink($full);
            return _fail(CRBL_ERROR_FILE_ERROR, "Can't read symbolic link $full: $!")
                unless defined $target;
            # A relative target counts from the link's own directory.
            ($name, $dir) = fileparse($target);
            $dir = catfile($physical, $dir) unless File::Spec->file_name_is_absolute($dir);
            next;
        }
        if ($name eq "." || $name eq "..") {
            my $up = _physicalDir($full);
            return {RETVAL => CRBL_SUCCESS, error_string => "", absolutePath => $up}
                if defined $up;
        }
        return {RETVAL => CRBL_SUCCESS, error_string => "", absolutePath => $full};
    }
}

# canonicalizePath(path): resolves without changing the process's current directory, since
# the daemon's other threads rely on it while this runs.
sub canonicalizePath {
    my ($self, $path) = @_;
    my $rh = $self->_getAbsPath($path);
    return {RETVAL => $rh->{RETVAL}, error_string => $rh->{error_string},
            absolutePath => defined $rh->{absolutePath} ? $rh->{absolutePath} : ""};
}

sub testFileExists {
    my ($self, $path) = @_;
    my $exists = (defined $path && (-e $path || -l $path)) ? 1 : 0;
    return {RETVAL => CRBL_SUCCESS, fileExists => $exists, error_string => ""};
}

# directoryOkForMount(path): fit when it is an empty directory. The path is made canonical
# the same way as canonicalizePath, without a change of directory.
sub directoryOkForMount {
    my ($self, $path) = @_;
    my $canonical = $self->_getAbsPath($path);
    return {RETVAL => $canonical->{RETVAL}, error_string => $canonical->{error_string}}
        if $canonical->{RETVAL} != CRBL_SUCCESS;
    my $dir = $canonical->{absolutePath};
    return {RETVAL => CRBL_SUCCESS, okp => 0, reason => "$dir is not a directory",
            error_string => ""}
        unless -d $dir;
    my $dh;
    unless (opendir($dh, $dir)) {
        return {RETVAL => CRBL_SUCCESS, okp => 0, reason => "opendir failed, errno was $!",
                error_string => ""};
    }
    my @entries = readdir($dh);
    closedir($dh);
    return {RETVAL => CRBL_SUCCESS, okp => (@entries == 2 ? 1 : 0), reason => "",
            error_string => ""};
}

# pathNameAvailable(path, requireSuperDirectories, sharedOperation): whether the path can be
# made. The flag sharedOperation is not used. No answer carries error text.
sub pathNameAvailable {
    my ($self, $path, $requireSuperDirectories, $sharedOperation) = @_;
    return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS, pathAvailP => 0,
            pathToFirstNonexistentDirectory => 0}
        if !defined $path || $path eq "";
    if (-e $path || -l $path) {
        return {RETVAL => CRBL_SUCCESS, pathAvailP => 0, pathToFirstNonexistentDirectory => 0}
            if -d $path;
        return {RETVAL => CRBL_ERROR_FILE_ERROR, pathAvailP => 0,
                pathToFirstNonexistentDirectory => 0}
            if -f $path;
        # A device node or a dangling link: as if nothing stood there.
    }
    my $parent;
    my $slash = rindex($path, "/");
    if ($slash > 0) {
        $parent = substr($path, 0, $slash);
    } elsif ($slash == 0) {
        $parent = "/";
    } else {
        # A relative name without any "/" lies in the current directory.
        $parent = ".";
    }
    return {RETVAL => CRBL_SUCCESS, pathAvailP => 1, pathToFirstNonexistentDirectory => $path}
        if -d $parent;
    return {RETVAL => CRBL_ERROR_FILE_ERROR, pathAvailP => 0,
            pathToFirstNonexistentDirectory => 0}
        if -e $parent;
    return {RETVAL => CRBL_SUCCESS, pathAvailP => ($requireSuperDirectories ? 0 : 1),
            pathToFirstNonexistentDirectory => $parent};
}

# getFirstNonExistentDirectory(path): the first prefix of the path (with its final "/") that
# is not a directory, or "" when every one is.
sub getFirstNonExistentDirectory {
    my ($self, $path) = @_;
    return _fail(CRBL_ERROR_INVALID_ARGUMENTS, "Attempted to look up an empty path",
                 answer => "")
        if !defined $path || $path eq "";
    my $prefix = "";
    for my $component (split(m{/+}, $path)) {
        $prefix .= $component . "/";
        (my $without_slash = $prefix) =~ s{/$}{};
        if ($without_slash ne "" && -f $without_slash) {
            return _fail(CRBL_ERROR_FILE_ERROR, "A file exists at $prefix", answer => $prefix);
        }
        return {RETVAL => CRBL_SUCCESS, answer => $prefix, error_string => ""} unless -d $prefix;
    }
    return {RETVAL => CRBL_SUCCESS, answer => "", error_string => ""};
}

sub mkdir {
    my ($self, $dirName, $make_parent_dirs) = @_;
    my $command = "mkdir " . ($make_parent_dirs ? "-p " : "") . _operand($dirName);
    return $self->execute($command);
}

# _mountedFileSystems(): the mount points of the table of mounted file systems, or a
# failure hash. Fields are separated by tabs (special, mount point, type, options, time),
# so a mount point may hold blanks; a table written with other white space still reads.
sub _mountedFileSystems {
    my ($self) = @_;
    my $fh;
    unless (open($fh, '<', $MountTableFile)) {
        return _fail(CRBL_ERROR_FILE_ERROR,
            "Can't read the mount table $MountTableFile to check for mounted file systems: $!");
    }
    my @mount_points;
    while (my $line = <$fh>) {
        chomp($line);
        next if $line =~ /^\s*(#|$)/;
        my @fields = $line =~ /\t/ ? split(/\t/, $line) : split(' ', $line);
        push @mount_points, $fields[1] if defined $fields[1] && $fields[1] ne "";
    }
    close($fh);
    return \@mount_points;
}

# _checkRemovable(dirName): undef when the tree may be removed, else a failure hash.
#
# Callers remove a mount point right after an unmount whose failure they do not look at. If
# that unmount failed, "rm -rf" would delete the mounted file system's data. So the root
# directory, and any directory at or below which a file system is still mounted, is refused.
# The directory is made canonical first, so that a link or ".." does not hide a mount.
sub _checkRemovable {
    my ($self, $dirName) = @_;
    return _fail(CRBL_ERROR_INVALID_ARGUMENTS, "No directory given to remove")
        if !defined $dirName || $dirName eq "";
    my $canonical = $self->_getAbsPath($dirName);
    return $canonical if $canonical->{RETVAL} != CRBL_SUCCESS;
    my @candidates = (File::Spec->canonpath($canonical->{absolutePath}),
                      File::Spec->canonpath(File::Spec->rel2abs($dirName)));
    for my $dir (@candidates) {
        return _fail(CRBL_ERROR_INVALID_ARGUMENTS,
            "Refusing to remove $dirName: it is the root directory")
            if $dir eq "/";
    }
    my $mount_points = $self->_mountedFileSystems();
    return $mount_points if ref($mount_points) eq 'HASH';
    for my $mount_point (@$mount_points) {
        my $mp = File::Spec->canonpath($mount_point);
        for my $dir (@candidates) {
            if ($mp eq $dir || index($mp, $dir . "/") == 0) {
                return _fail(CRBL_ERROR_BUSY,
                    "Refusing to remove $dirName: a file system is mounted on $mount_point");
            }
        }
    }
    return undef;
}

# rmdir(dirName, sharedOperation): removes the whole tree, here only (the flavour runs it on
# the cluster's nodes when asked to).
sub rmdir {
    my ($self, $dirName, $sharedOperation) = @_;
    my $refused = $self->_checkRemovable($dirName);
    return $refused if $refused;
    return $self->execute("rm -rf " . _operand($dirName));
}

# ----- Mount table and file-system mounts

# The persistent mount table of the systems that answer with the base routines.
our $FstabFile = "/etc/fstab";

# Temporary names tried beside a table that is being rewritten before giving up.
our $MaxTemporaryNames = 100;

# _tableFields(line, count): the fields of a mount-table line. Lines this system writes, and
# the table of mounted file systems, separate their fields by tabs, so that a mount point may
# hold blanks; a line whose tabs do not give count fields is split at any white space.
sub _tableFields {
    my ($line, $count) = @_;
    (my $text = defined $line ? $line : "") =~ s/\r?\n\z//;
    if ($text =~ /\t/) {
        (my $trimmed = $text) =~ s/^[ \t]+//;
        my @fields = split(/\t+/, $trimmed);
        return @fields if @fields >= $count;
    }
    return split(' ', $text);
}

# _readTableLines(path): a reference to the file's lines (line ends kept), or undef when it
# cannot be read.
sub _readTableLines {
    my ($path) = @_;
    my $fh;
    open($fh, '<', $path) or return undef;
    my @lines = <$fh>;
    close($fh);
    return \@lines;
}

# _replaceFile(path, text): gives the file the text as its whole content, or a failure hash.
#
# The text goes to a new file beside the table, which then takes the table's place by a rename:
# a crash or a full file system part-way leaves the old table whole instead of a truncated one
# that the host reads at boot. The new file keeps the old one's mode and owner; a table that
# is a symbolic link is replaced where the link points.
sub _replaceFile {
    my ($path, $text) = @_;
    my $target = $path;
    if (-l $path) {
        my $resolved = Cwd::abs_path($path);
        $target = $resolved if defined $resolved;
    }
    my @old = stat($target);
    my $mode = @old ? ($old[2] & 07777) : 0644;
    my ($name, $dir) = fileparse($target);
    my ($fh, $temporary);
    for my $n (1 .. $MaxTemporaryNames) {
        my $candidate = catfile($dir, ".$name.kvtmp.$$.$n");
        if (sysopen($fh, $candidate, Fcntl::O_WRONLY() | Fcntl::O_CREAT() | Fcntl::O_EXCL(),
                    0600)) {
            $temporary = $candidate;
            last;
        }
        return _fail(CRBL_ERROR_FILE_ERROR, "Could not rewrite $path: $candidate: $!")
            unless $! + 0 == POSIX::EEXIST();
    }
    return _fail(CRBL_ERROR_FILE_ERROR, "Could not rewrite $path: no free temporary name")
        unless defined $temporary;
    my $written = (print {$fh} $text) && $fh->flush && $fh->sync;
    my $error = $written ? "" : "$!";
    $written = close($fh) && $written;
    $error = "$!" if !$written && $error eq "";
    if ($written) {
        chmod($mode, $temporary);
        chown($old[4], $old[5], $temporary) if @old;
        return undef if rename($temporary, $target);
        $error = "$!";
    }
    unlink($temporary);
    return _fail(CRBL_ERROR_FILE_ERROR, "Could not rewrite $path: $error");
}

# _removeTableEntries(path, matches): deletes every line for which matches(line) is true, up to
# and including the first one that this system added (the line directly before it is its
# marker, which goes with it). An unreadable table counts as one without such lines.
sub _removeTableEntries {
    my ($path, $matches) = @_;
    my $lines = _readTableLines($path);
    return {RETVAL => CRBL_SUCCESS, error_string => ""} unless $lines;
    my @kept;
    my $removed = 0;
    my $previous_kept = 0;
    for my $i (0 .. $#$lines) {
        my $line = $lines->[$i];
        unless ($matches->($line)) {
            push @kept, $line;
            $previous_kept = 1;
            next;
        }
        $removed++;
        if ($previous_kept && _isOwnMarker($lines->[$i - 1])) {
            pop @kept;
            push @kept, @{$lines}[$i + 1 .. $#$lines];
            last;
        }
        $previous_kept = 0;
    }
    if ($removed) {
        my $failure = _replaceFile($path, join("", @kept));
        return $failure if $failure;
    }
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# An entry is this system's own when the comment directly before it names the product.
sub _isOwnMarker {
    my ($line) = @_;
    return $line =~ /^#/ && index($line, "Tessaly") >= 0;
}

# The device written as one word followed by white space, anywhere in the line (the base rule),
# or only after leading blanks (anchored). Plain text: no character of the device is special.
sub _lineNamesDevice {
    my ($line, $device, $anchored) = @_;
    (my $text = $line) =~ s/\n?\z/\n/;
    return $anchored ? ($text =~ /^[ \t]*\Q$device\E\s/) : ($text =~ /\Q$device\E\s/);
}

# The mount point with white space on both sides, in any field.
sub _lineNamesMountPoint {
    my ($line, $mountPoint) = @_;
    (my $text = $line) =~ s/\n?\z/\n/;
    return $text =~ /\s\Q$mountPoint\E\s/;
}

# destroyMountEntry(mntPoint, devName, sharedOperation): removes the lines that name the device
# from the persistent table, here only.
sub destroyMountEntry {
    my ($self, $mntPoint, $devName, $sharedOperation) = @_;
    return _fail(CRBL_ERROR_INVALID_ARGUMENTS, "No device given to remove from $FstabFile")
        if !defined $devName || $devName eq "";
    return _removeTableEntries($FstabFile, sub { _lineNamesDevice($_[0], $devName, 0) });
}

# destroyMountEntryByMountPoint(mntPoint, sharedOperation): the same, by mount point (as given,
# not made canonical).
sub destroyMountEntryByMountPoint {
    my ($self, $mntPoint, $sharedOperation) = @_;
    return _fail(CRBL_ERROR_INVALID_ARGUMENTS, "No mount point given to remove from $FstabFile")
        if !defined $mntPoint || $mntPoint eq "";
    return _removeTableEntries($FstabFile, sub { _lineNamesMountPoint($_[0], $mntPoint) });
}

# getMountPointForPhysicalDevice(deviceName): where the device is mounted, on this node.
sub getMountPointForPhysicalDevice {
    my ($self, $deviceName) = @_;
    my $rh = $self->getMountPoint($deviceName, 0);
    return {RETVAL => $rh->{RETVAL},
            mountPoint => defined $rh->{mount_point} ? $rh->{mount_point} : "",
            error_string => defined $rh->{error_string} ? $rh->{error_string} : ""};
}

# ---------- Host identity, network and environment ----------

sub getOsInfo {
    my ($self) = @_;
    my @texts;
    for my $command ("uname", "uname -v", "uname -r") {
        my $rh = $self->execute_query($command);
        return {RETVAL => CRBL_ERROR_INVALID_CMD, osName => "", osVersion => "", osRelease => ""}
            if $rh->{RETVAL} != CRBL_SUCCESS;
        (my $text = $rh->{error_string}) =~ s/\n$//;
        push @texts, $text;
    }
    return {RETVAL => CRBL_SUCCESS, osName => $texts[0], osVersion => $texts[1],
            osRelease => $texts[2]};
}

sub isOsCompatible {
    my ($self, $osName) = @_;
    my $info = $self->getOsInfo();
    return {RETVAL => CRBL_ERROR_INVALID_CMD, isCompatible => 0, hostOsName => ""}
        if $info->{RETVAL} != CRBL_SUCCESS;
    my $same = (defined $osName && $osName eq $info->{osName}) ? 1 : 0;
    return {RETVAL => CRBL_SUCCESS, isCompatible => $same, hostOsName => $info->{osName}};
}

sub getLocalHostname {
    my ($self) = @_;
    my $name = Net::Domain::hostfqdn();
    return {RETVAL => CRBL_SUCCESS, hostname => defined $name ? $name : "", error_string => ""};
}

# _listInterfaces(): the interfaces that are up and running, not loopback, with an address,
# in the listed order: a reference to a list of [name, primary address], or a failure hash.
sub _listInterfaces {
    my ($self) = @_;
    my $socket = IO::Socket::INET->new(Proto => 'udp');
    return _fail(CRBL_ERROR_INTERNAL_ERROR,
        "Can't open a socket to list the network interfaces: $!")
        unless $socket;
    my @kept;
    for my $interface ($socket->if_list) {
        my $flags = $socket->if_flags($interface);
        next unless defined $flags;
        next unless ($flags & IFF_UP) && ($flags & IFF_RUNNING) && !($flags & IFF_LOOPBACK);
        my $address = $socket->if_addr($interface);
        next unless defined $address && $address ne "" && $address ne "0.0.0.0";
        push @kept, [$interface, $address];
    }
    close($socket);
    return \@kept;
}

sub getHostNetworkAddresses {
    my ($self) = @_;
    my $interfaces = $self->_listInterfaces();
    return {%$interfaces, netAddrs => [], netInterfaces => []} if ref($interfaces) eq 'HASH';
    my (@addresses, @names);
    for my $entry (@$interfaces) {
        my ($interface) = @$entry;
        my $rh = $self->execute("ifconfig " . shellQuote($interface));
        next if $rh->{RETVAL} != CRBL_SUCCESS;
        # "inet" must be followed by a blank: inet6 lines do not count.
        for my $line (split(/\n/, $rh->{error_string})) {
            if ($line =~ /^\s*inet\s+(?:addr:)?\s*(\S+)/) {
                push @addresses, $1;
                push @names, $interface;
            }
        }
    }
    unless (@addresses) {
        for my $entry (@$interfaces) {
            push @names, $entry->[0];
            push @addresses, $entry->[1];
        }
    }
    return {RETVAL => CRBL_SUCCESS, netAddrs => \@addresses, netInterfaces => \@names,
            error_string => ""};
}

# _newPinger(sourceAddr): an ICMP pinger that sends from the source address, or a failure
# hash (ICMP needs root; the address must be one the pinger can use).
sub _newPinger {
    my ($self, $sourceAddr) = @_;
    my $pinger = eval { Net::Ping->new("icmp", $PingWait) };
    unless ($pinger) {
        (my $error = $@ || "no pinger") =~ s/ at \S+ line \d+.*//s;
        return _fail(CRBL_ERROR_NO_PERMISSION, "Can't create an ICMP pinger: $error");
    }
    if (defined $sourceAddr && $sourceAddr ne "") {
        # Net::Ping only warns about an address it cannot resolve and then sends from any
        # address: resolve it here so that the echo request leaves from sourceAddr or not at all.
        return _fail(CRBL_ERROR_INVALID_ARGUMENTS, "Invalid source address $sourceAddr")
            unless defined Socket::inet_aton($sourceAddr);
        my $bound = eval { local $SIG{__WARN__} = sub { }; $pinger->bind($sourceAddr) };
        return _fail(CRBL_ERROR_INVALID_ARGUMENTS, "Can't use source address $sourceAddr")
            unless $bound;
    }
    return $pinger;
}

sub ping {
    my ($self, $sourceAddr, $dest) = @_;
    my $not_found = _fail(CRBL_ERROR_NOT_FOUND, "host not found or IP error", alive => 0);
    return $not_found if !defined $dest || $dest eq "";
    my $pinger = $self->_newPinger($sourceAddr);
    return {%$pinger, alive => 0} if ref($pinger) eq 'HASH';
    my $alive = 0;
    for my $attempt (1 .. $PingAttempts) {
        # In scalar context the answer is 1 (reached), 0 (no answer) or undefined (the name
        # does not resolve); Net::Ping's own warnings would reach the daemon's error output.
        my $answer = eval { local $SIG{__WARN__} = sub { }; scalar $pinger->ping($dest, $PingWait) };
        if ($@) {
            (my $error = $@) =~ s/ at \S+ line \d+.*//s;
            $pinger->close();
            my $status = $error =~ /bind/ ? CRBL_ERROR_INVALID_ARGUMENTS
                       : $error =~ /socket/ ? CRBL_ERROR_NO_PERMISSION
                       : CRBL_ERROR_INTERNAL_ERROR;
            return _fail($status, "Can't ping $dest from $sourceAddr: $error", alive => 0);
        }
        unless (defined $answer) {
            $pinger->close();
            return $not_found;
        }
        if ($answer) {
            $alive = 1;
            last;
        }
        $self->execute("sleep " . $PingPause);
    }
    $pinger->close();
    return {RETVAL => CRBL_SUCCESS, alive => $alive, error_string => ""};
}

sub getNisUserDomain {
    my ($self, $username) = @_;
    my $none = {RETVAL => CRBL_ERROR_NOT_FOUND, nisdomain => ""};
    return $none if !defined $username || $username eq "root";
    # A name beginning with "-" would be read by ypmatch as an option; no user is named so.
    return $none if $username eq "" || $username =~ /^-/;
    my $rh = $self->execute("ypmatch " . shellQuote($username) . " passwd.byname");
    return $none if $rh->{RETVAL} != CRBL_SUCCESS;
    $rh = $self->execute("domainname");
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, nisdomain => ""}
        if $rh->{RETVAL} != CRBL_SUCCESS;
    (my $domain = $rh->{error_string}) =~ s/\n$//;
    return {RETVAL => CRBL_SUCCESS, nisdomain => $domain};
}

# logError(priority, string): one line in the system log, tagged with the program's name and
# the process id. The tag and the message are one word each.
sub logError {
    my ($self, $priority, $string) = @_;
    my $program = (defined $main::progname && $main::progname ne "")
        ? $main::progname : basename($0);
    # getpid itself: child daemons are forked by native code.
    my $tag = $program . "[" . POSIX::getpid() . "]";
    $string = "" unless defined $string;
    # logger reads a leading "-" word as an option ("-f FILE" would copy a whole file into
    # the log): a blank in front keeps such a message a message.
    $string = " " . $string if $string =~ /^-/;
    return $self->execute("logger -p " . shellQuote($priority) . " -t " . shellQuote($tag)
                          . " " . shellQuote($string));
}

1;
