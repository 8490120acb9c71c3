# The ufs flavour of the file-system assistant: its identity, its capabilities, whether this
# host's release can use it, the freeze and thaw of a mounted file system (a write lock that a
# watchdog lifts by itself after the caller's time-out) and the making of new file systems.
#
# Every mount point and device reaches the shell as one quoted word, in the commands run here
# and in the watchdog script alike.
package Crbl::UfsFsAssistant;

use strict;
use Crbl::FsAssistant;
use Crbl::SolarisSupport;
use Crbl::OsAssistant qw(shellQuote);
use Crbl::Errors;
use Fcntl qw(O_WRONLY O_CREAT O_EXCL);
use POSIX ();

our @ISA = qw(Crbl::FsAssistant Crbl::SolarisSupport);

# The oldest minor release of the OS (5.<minor>) on which the flavour registers.
my $OldestMinorRelease = 9;

# Where the watchdog scripts are written, and how many numbered names are tried after the
# first when a name is taken.
our $TmpDir = "/tmp";
our $MaxWatchdogNames = 100;

# The comment of the write lock, shown by lockfs to whoever looks at a frozen file system.
our $LockComment = "Locked by kelvane.";

# The watchdog script of each frozen mount point (as given to freezeFileSystem), for the life
# of the interpreter.
our %thawScripts;

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    $self->{capability_list} = {
        $sblapi::eFsCanResizeMountedFs          => 1,
        $sblapi::eFsCanResizeUnmountedFs        => 1,
        $sblapi::eFsCanFreeze                   => 1,
        $sblapi::eFsCanCreate                   => 1,
        $sblapi::eFsSupportsId                  => 0,
        $sblapi::eFsCanConnect                  => 1,
        $sblapi::eFsCannotFreezeRecursiveMounts => 1,
    };
    return $self;
}

# The release as uname prints it, line end included, without the command trace.
sub _os_release { return Crbl::Assistant::host_release() }

sub _success {
    my (%out) = @_;
    return {RETVAL => CRBL_SUCCESS, error_string => "", %out};
}

sub init { return _success() }

sub deinit { return _success() }

sub getLibraryVersion { return _success(majorminor => "1.0", buildstring => "") }

sub getVersion {
    my $release = _os_release();
    chomp $release;
    return _success(majorminor => $release, buildstring => "", printablestring => $release);
}

sub getType { return _success(type => "ufs") }

sub isVersionOkay { return _success(okp => 1) }

# A restored UFS file system is mounted without a check.
sub needsFsckAfterRestore { return _success(needsFsck => 0) }

# checkConfig: the digits after the first separator of the release (5.10 gives 10) are the
# minor release; a missing or empty one counts as 0.
sub checkConfig {
    my $minor = 0;
    if (_os_release() =~ /[0-9]*.([0-9]*)/) {
        $minor = $1 eq "" ? 0 : $1;
    }
    if ($minor < $OldestMinorRelease) {
        return {RETVAL => CRBL_ERROR_INITIALIZATION_ERROR,
                error_string => "UfsFsAssistant: Host OS version is less than 9."};
    }
    return _success();
}

# ---------- Freeze and thaw ----------

# The seconds since the epoch that name a watchdog script.
sub _now { return time() }

# A mount point or device that lockfs or newfs would read as an option is refused.
sub _badOperand {
    my ($what, $value) = @_;
    return undef if defined $value && $value ne "" && $value !~ /^-/;
    return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS,
            error_string => "Invalid $what \"" . (defined $value ? $value : "") . "\""};
}

# _watchdogName(pathname, seconds, n): the script's name, "<tmp>/kvx<mount point with every
# "/" as "_">-<seconds>.sh"; the n-th alternative, for a name already taken, has "-<n>" before
# ".sh".
sub _watchdogName {
    my ($pathname, $seconds, $n) = @_;
    (my $flat = $pathname) =~ s{/}{_}g;
    return "$TmpDir/kvx$flat-$seconds" . ($n ? "-$n" : "") . ".sh";
}

# _writeWatchdog(pathname, timeout): (the script's path) or (undef, the reason it could not be
# written). The script waits the time-out, then lifts the lock.
#
# /tmp is writable by everyone: the script is made as a new file that only its owner can read
# and write, never opened where a file or link of that name already stands (another user's
# link would otherwise have the daemon write, and later run, a file of that user's choosing).
# A name that is taken gets a numbered one instead.
sub _writeWatchdog {
    my ($pathname, $timeout) = @_;
    my $seconds = _now();
    my ($fh, $path);
    for my $n (0 .. $MaxWatchdogNames) {
        my $candidate = _watchdogName($pathname, $seconds, $n);
        if (sysopen($fh, $candidate, O_WRONLY | O_CREAT | O_EXCL, 0600)) {
            $path = $candidate;
            last;
        }
        return (undef, "$candidate: $!") unless $! + 0 == POSIX::EEXIST();
    }
    return (undef, "every name like " . _watchdogName($pathname, $seconds, 0) . " is taken")
        unless defined $path;
    my $script = "sleep $timeout\nlockfs -u " . shellQuote($pathname) . "\n";
    my $written = print {$fh} $script;
    my $error = "$!";
    unless (close($fh) && $written) {
        $error = "$!" if $written;
        unlink($path);
        return (undef, "$path: $error");
    }
    return ($path);
}

# Starts the watchdog in the background, detached from the daemon's own input and output.
sub _startWatchdog {
    my ($self, $path) = @_;
    system("/bin/sh " . shellQuote($path) . " </dev/null >/dev/null 2>&1 &");
    Crbl::Assistant::note_outside_step();
}

# freezeFileSystem(pathname, timeout): write-locks and flushes the mounted file system; the
# cookie is the mount point. The watchdog is written before the lock is taken: a lock without
# its watchdog would stay until someone lifts it by hand, so a freeze that cannot have one
# fails without locking anything.
sub freezeFileSystem {
    my ($self, $pathname, $timeout) = @_;
    my $bad = _badOperand("mount point", $pathname);
    return $bad if $bad;
    $timeout = (defined $timeout && $timeout =~ /^\s*(-?\d+)/) ? $1 + 0 : 0;
    $timeout = 0 if $timeout < 0;
    my ($script, $why) = _writeWatchdog($pathname, $timeout);
    return {RETVAL => CRBL_ERROR_FS_FREEZE_FAILED,
            error_string => "Could not freeze $pathname: could not write the watchdog script $why"}
        unless defined $script;
    $thawScripts{$pathname} = $script;

    my $mount_point = shellQuote($pathname);
    my $ret = $self->execute("lockfs -w -c " . shellQuote($LockComment) . " $mount_point");
    if ($ret->{RETVAL} != CRBL_SUCCESS) {
        $self->execute("lockfs -u $mount_point");
        return {RETVAL => CRBL_ERROR_FS_FREEZE_FAILED,
                error_string => "Could not lock $pathname: $ret->{error_string}"};
    }
    $ret = $self->execute("lockfs -f $mount_point");
    if ($ret->{RETVAL} != CRBL_SUCCESS) {
        $self->execute("lockfs -u $mount_point");
        return {RETVAL => CRBL_ERROR_FS_FREEZE_FAILED,
                error_string => "Could not freeze $pathname: $ret->{error_string}"};
    }
    $self->_startWatchdog($script);
    return {RETVAL => CRBL_SUCCESS, freeze_cookie => $pathname, error_string => ""};
}

# thawFileSystem(pathname, freeze_cookie): lifts the lock and stops the mount point's
# watchdog. The cookie is not used.
sub thawFileSystem {
    my ($self, $pathname, $freeze_cookie) = @_;
    my $bad = _badOperand("mount point", $pathname);
    return $bad if $bad;
    my $ret = $self->execute("lockfs -u " . shellQuote($pathname));
    if (exists $thawScripts{$pathname}) {
        my $script = delete $thawScripts{$pathname};
        my $ps = $self->execute("ps -ef");
        # The script's path is looked for as plain text. No grep runs here, so no line needs
        # to be left out for being grep's own (which would also drop a watchdog whose mount
        # point holds that word).
        for my $line (split(/\n/, $ps->{error_string})) {
            next unless index($line, $script) >= 0;
            my $pid = (split(' ', $line))[1];
            next unless defined $pid && $pid =~ /^\d+$/;
            # Ending the pending sleep makes the watchdog lift the lock at once and exit.
            $self->execute("pkill -9 -P $pid");
        }
        unlink($script);
    }
    return {RETVAL => CRBL_ERROR_FS_THAW_FAILED,
            error_string => "Could not unfreeze $pathname. Please unfreeze it manually using "
                . "'lockfs': $ret->{error_string}"}
        if $ret->{RETVAL} != CRBL_SUCCESS;
    return _success();
}

# ---------- Making file systems ----------

# makeFileSystem(devName, options): newfs on the device, its question answered yes. The
# options are not used.
sub makeFileSystem {
    my ($self, $devName, $options) = @_;
    my $bad = _badOperand("device", $devName);
    return $bad if $bad;
    return $self->execute("echo y | newfs " . shellQuote($devName));
}

1;
