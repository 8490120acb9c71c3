# Base class of every Perl assistant: the per-process flavour objects, running host commands
# with their output captured, the cache of command results and the capability lists.
package Crbl::Assistant;

use strict;
use Crbl::SblCommon;
use Crbl::Errors;
# The storage layer's binding is loaded by the daemon's main script before this module; the
# client (which has no native part of it) does without, and the trace below then stays off.
use Time::HiRes;

our @ISA = qw(Crbl::SblCommon);

# Trace lines give the time since this module was loaded.
my $loaded_at = Time::HiRes::time();

# One object per kind and flavour, for the life of the interpreter.
my %assistants;

# Results of execute_and_cache, by the exact command text.
my %execution_cache;

# Answers of read-only host queries kept for the rest of one command. A command runs in a
# process of its own (a child daemon), so the answers die with it; an answer found in another
# process than the one that kept it is dropped, but for the host's release. What is kept:
# - "device": a disk's label listing (prtvtoc), the file-system type of a slice (fstyp) and
#   the swap devices (swap -l), which only this command changes while it uses the disks;
# - "host": uname and the loaded modules (modinfo, also through grep and awk), which no other
#   command changes;
# - "diskset": the listing of all disk sets, of one set and of its metadevices, and never for
#   the calls that decide whether a name is free or a set or volume exists, which ask the host
#   each time. Another command may change a set at any time, so a listing stands only while
#   the storage layer holds the lock that orders disk-set changes ($DiskSetsOrdered), or else
#   while this process has done nothing outside itself since it was read but ask the host
#   read-only questions: no host command that may change anything, and on the native side
#   ($NativeSteps) no storage call, program or device command. A read-only question changes
#   nothing another command sees; between two such asks the listing differs from a fresh one
#   only by another command's change made in between, and the command acts as it would had
#   that change come just after the second ask, which today's asks cannot see either.
# A command that only makes directories (a mount point) changes none of them, though it is a
# step outside the process. Any other host command may change what they said and drops them,
# the host's release and modules only when it is not one of the disk, file-system and disk-set
# commands that leave them alone, and of the device answers only those of the disks it names
# when it names any (a label written, a file system made, a disk taken into a set or offline
# changes that disk and no other; a command naming no disk, a rescan, may change them all); the
# storage layer drops the device and disk-set answers when it changes a LUN under the host's
# devices. Either side moves $AnswersEpoch on.
our $AnswersEpoch = 0;
our $DiskSetsOrdered = 0;
our $NativeSteps = 0;
my $perl_steps = 0;
my %answers;
my ($answers_pid, $answers_epoch, $answers_ordered) = ($$, 0, 0);

# Where the steps outside the process stand: a disk-set listing read at one mark stands while
# the mark is the same.
sub _stepsMark {
    return (defined $NativeSteps ? $NativeSteps : 0) . ":" . $perl_steps;
}

# note_outside_step([command]): a program run or a device read here without execute (which
# counts its own) was a step outside the process, unless it was the given command and that is a
# read-only query.
sub note_outside_step {
    my ($cmd) = @_;
    $perl_steps++ unless defined $cmd && defined _queryKind($cmd);
}

# The programs a pipeline of a read-only query may run. metaset and metastat are read-only only
# as "-s SET" (or bare); anything else of theirs changes disk sets. swap only lists with -l,
# iscsiadm with list, iscli with -i or -t.
my %ReadOnlyPrograms = map { $_ => 1 } qw(prtvtoc fstyp uname modinfo prtdiag grep egrep awk cat
    ls wc pkginfo df metaset metastat swap iscsiadm iscli);
my $Quoted = qr{(?:'[^']*'|[\w./-]+)};

# Programs that change disks, file systems or disk sets but neither load nor unload modules;
# luxadm only as it takes a device path offline (the driver stays loaded).
my %LeavesModules = map { $_ => 1 } qw(format fdisk newfs fsck mount umount lockfs swap echo
    metaset metainit metaclear metarename metaimport metadb luxadm);

# _queryKind(command): "device", "host", "diskset" or "" (a query that is not kept), or undef for
# a command that may change something.
sub _queryKind {
    my ($cmd) = @_;
    return undef unless defined $cmd;
    (my $plain = $cmd) =~ s{\s+2>(?:&1|/dev/null)}{}g;
    # Quoted words are operands (paths, set names, awk programs that only print); outside
    # them anything but a plain pipeline (redirections to files, lists, substitutions) may
    # write.
    my @quoted = $plain =~ /'([^']*)'/g;
    return undef if grep { /[>`]|system|getline/ } @quoted;
    (my $bare = $plain) =~ s/'[^']*'/''/g;
    # A double-quoted word that the shell expands nothing in (a grep pattern) is an operand too.
    $bare =~ s/"[^"\$`\\!]*"/''/g;
    return undef if $bare =~ /[;&<>`\$\n"\\]/;
    my @stages = split(/\|/, $bare);
    foreach my $stage (@stages) {
        my @words = split(' ', $stage);
        return undef unless @words;
        (my $program = $words[0]) =~ s{.*/}{};
        return undef unless $ReadOnlyPrograms{$program};
        return undef if $program =~ /^meta/ && $stage !~ /^\s*\S+(?:\s+-s\s+$Quoted)?\s*$/;
        return undef if $program eq "swap" && $stage !~ /^\s*\S+\s+-l\s*$/;
        # The initiators' listings only read.
        return undef if $program eq "iscsiadm" && $stage !~ /^\s*\S+\s+list(?:\s|$)/;
        return undef if $program eq "iscli" && $stage !~ /^\s*\S+\s+(?:-i|-t\s+$Quoted)\s*$/;
    }
    return "device"
        if $plain =~ m{^(?:prtvtoc (?:-h )?'/dev/rdsk/[^']+'|fstyp '/dev/r?dsk/[^']+'|swap -l)$};
    return "host" if $plain =~ m{^(?:/usr/bin/)?uname(?: -[a-z])?$}
        || ($stages[0] =~ m{^\s*(?:/usr/s?bin/)?(?:modinfo|prtdiag)\s*$}
            && !grep { !/^\s*(?:grep|awk)\s/ } @stages[1 .. $#stages]);
    return "diskset" if $plain =~ m{^(?:metaset(?: -s '[^']*')?|metastat -s '[^']*')$};
    return "";
}

# A disk's name in a device path or command ("c1t0d0" of /dev/rdsk/c1t0d0s2, a target being
# digits or a WWN in upper-case hexadecimal).
my $DiskName = qr{c\d+t[0-9A-F]+d\d+};

# The disks a command names, each once.
sub _disksNamed {
    my ($cmd) = @_;
    my %seen;
    return grep { !$seen{$_}++ } ($cmd =~ /($DiskName)/g);
}

# Drops the kept answers that a change may have touched (all of them unless keepHost; of the
# device answers only those of the given disks when any are given), and tells the storage
# layer, whose own device answers go too.
sub forget_host_answers {
    my ($keepHost, @disks) = @_;
    _dropAnswers($keepHost, @disks);
    $AnswersEpoch++;
    $answers_epoch = $AnswersEpoch;
}

sub _dropAnswers {
    my ($keepHost, @disks) = @_;
    unless ($keepHost) {
        %answers = ();
        return;
    }
    my %changed = map { $_ => 1 } @disks;
    foreach my $key (keys %answers) {
        my $kind = $answers{$key}{kind};
        next if $kind eq "host";
        # A device answer of other disks only stands; one that names no disk (the swap
        # devices) may list a changed disk.
        if (@disks && $kind eq "device") {
            my @named = _disksNamed($key);
            next if @named && !grep { $changed{$_} } @named;
        }
        delete $answers{$key};
    }
}

# Whether every program of the command is one that leaves the modules alone.
sub _leavesModules {
    my ($cmd) = @_;
    (my $bare = $cmd) =~ s/'[^']*'/''/g;
    return 0 if $bare =~ /[;&`\$\n]/;
    foreach my $stage (split(/\|/, $bare)) {
        my ($program) = split(' ', $stage);
        return 0 unless defined $program;
        $program =~ s{.*/}{};
        return 0 unless $LeavesModules{$program};
        return 0 if $program eq "luxadm" && $stage !~ /^\s*\S+\s+-e\s+offline\s/;
    }
    return 1;
}

# The kept answers that still hold: none from another process or from before a change; no
# disk-set answer once the lock that orders disk-set changes has been let go.
sub _heldAnswers {
    if ($answers_pid != $$) {
        # The host's release changes only with a reboot, which ends the daemon as well: a
        # child keeps the release its parent asked for.
        my $release = $answers{"uname -r"};
        %answers = ();
        $answers{"uname -r"} = $release if defined $release;
        ($answers_pid, $answers_epoch) = ($$, $AnswersEpoch);
    } elsif ($answers_epoch != $AnswersEpoch) {
        # The storage layer changed what lies under the devices.
        _dropAnswers(1);
        $answers_epoch = $AnswersEpoch;
    }
    if ($answers_ordered && !$DiskSetsOrdered) {
        delete $answers{$_} for grep { $answers{$_}{kind} eq "diskset" } keys %answers;
    }
    $answers_ordered = $DiskSetsOrdered;
    unless ($DiskSetsOrdered) {
        my $mark = _stepsMark();
        delete $answers{$_}
            for grep { $answers{$_}{kind} eq "diskset" && $answers{$_}{mark} ne $mark }
            keys %answers;
    }
    return \%answers;
}

# execute_query(command): as execute, but the answer of a query that may be kept is asked once
# per command and handed out again (a copy) until something changes it.
sub execute_query {
    my ($self, $cmd) = @_;
    my $kind = _queryKind($cmd);
    my $held = _heldAnswers();
    my $keep = defined $kind && $kind ne "";
    return {%{$held->{$cmd}{result}}} if $keep && exists $held->{$cmd};
    my $rh = $self->execute($cmd);
    # A disk-set listing that fails says the set is not there: never kept.
    $held->{$cmd} = {kind => $kind, result => {%$rh}, mark => _stepsMark()}
        if $keep && ($kind ne "diskset" || $rh->{RETVAL} == CRBL_SUCCESS);
    return $rh;
}

# host_release(): the host's release as "uname -r" prints it, line end included ("" when it
# cannot be read), kept with the other answers of the host. Run straight through the shell
# without the command trace: the flavours ask for it while they register.
sub host_release {
    my $held = _heldAnswers();
    my $kept = $held->{"uname -r"};
    return $kept->{result}{error_string} if defined $kept && $kept->{result}{RETVAL} == CRBL_SUCCESS;
    my $release = `uname -r`;
    return "" unless defined $release;
    $held->{"uname -r"} = {kind => "host", result => {RETVAL => CRBL_SUCCESS,
                                                      error_string => $release}}
        if $? == 0;
    return $release;
}

# A disk-set listing asked afresh (whether a name is free) is kept under its words, replacing
# the one kept before, or drops it when it failed: a later ask never gets an older answer than
# an earlier one.
sub _refreshListing {
    my ($cmd, $rh) = @_;
    my $kind = _queryKind($cmd);
    return unless defined $kind && $kind eq "diskset";
    my $held = _heldAnswers();
    if ($rh->{RETVAL} == CRBL_SUCCESS) {
        $held->{$cmd} = {kind => "diskset", result => {%$rh}, mark => _stepsMark()};
    } else {
        delete $held->{$cmd};
    }
}

# Whether the command only makes directories (a mount point): plain "mkdir", its options and
# quoted operands. A new directory changes no disk's label or file-system type, no swap device,
# module or disk set.
sub _onlyMakesDirectories {
    my ($cmd) = @_;
    (my $bare = $cmd) =~ s/'[^']*'/''/g;
    return $bare =~ m{^\s*(?:/usr/bin/|/bin/)?mkdir(?:\s+-p)?(?:\s+'')+\s*$};
}

# After a command that is no read-only query, nothing kept may stand that it may have changed,
# and it is a step outside the process.
sub _afterCommand {
    my ($cmd) = @_;
    return if defined _queryKind($cmd);
    if (_onlyMakesDirectories($cmd)) {
        $perl_steps++;
        return;
    }
    my $leaves = _leavesModules($cmd);
    # Only a command that leaves the modules alone is one of the disk commands whose named
    # disks are all it changes.
    forget_host_answers($leaves, $leaves ? _disksNamed($cmd) : ());
    $perl_steps++;
}

# With CORBEL_TRACE_ASSISTANT_COMMANDS set, the calls of the flavours and the commands they run
# are shown on standard output, each line at once: a process that ends without Perl's own
# clean-up (a daemon's _exit) would lose what is still buffered, and the next command run
# (whose fork flushes) may never come when an answer was kept.
sub _showTrace {
    my ($text) = @_;
    return unless defined $ENV{CORBEL_TRACE_ASSISTANT_COMMANDS};
    local $| = 1;
    print $text;
}

# Lookup(kind, flavour, method): the flavour object, created on first use. The method name
# serves the trace line only.
sub Lookup {
    my ($kind, $flavour, $func) = @_;
    my $type = ucfirst($kind);
    my $inst = ucfirst($flavour);
    my $key = $inst . $type;
    unless (defined $assistants{$key}) {
        my $package = "Crbl::${inst}${type}Assistant";
        (my $file = "$package.pm") =~ s{::}{/}g;
        require $file;
        my $object = eval { $package->new() };
        if ($@ || !defined $object) {
            # Nothing is cached: the next call tries again.
            print "ERROR ---- " . ($@ || "$package->new returned nothing") . "\n";
        } else {
            $assistants{$key} = $object;
        }
    }
    _showTrace("Asst $inst$type func $func\n");
    return $assistants{$key};
}

# Writes the text to the trace log at the verbose level (component CRBL_ASSTLIB).
sub log_command_execution {
    my ($self, $text, $subcomponent) = @_;
    return unless $sblapi::g_traceEnabled
        && defined $sblapi::g_traceLevel && defined $sblapi::CRBL_VERBOSE_LEVEL
        && $sblapi::g_traceLevel >= $sblapi::CRBL_VERBOSE_LEVEL;
    # The trace call takes a format: a '%' of the command must reach it doubled.
    (my $escaped = $text) =~ s/%/%%/g;
    sblapi::CrblTrace($sblapi::CRBL_VERBOSE_LEVEL, $sblapi::CRBL_ASSTLIB, $subcomponent,
        sprintf("ASSISTANT EXECUTION (at %.6f): %s", Time::HiRes::time() - $loaded_at,
            $escaped));
}

# execute(command): runs the command through the shell, standard error joined to standard
# output; the output is the result's error_string, on success as well.
sub execute {
    my ($self, $cmd) = @_;
    my $rh = {RETVAL => CRBL_SUCCESS, error_string => ""};
    _showTrace("  Executing \'$cmd\', ...\n");
    $self->log_command_execution($cmd, 0);
    my $output = `$cmd 2>&1`;
    _afterCommand($cmd);
    $output = "" unless defined $output;
    $rh->{error_string} = $output;
    $rh->{RETVAL} = $? ? CRBL_ERROR_ASSISTANT_PROGRAM : CRBL_SUCCESS;
    _refreshListing($cmd, $rh);
    $self->log_command_execution("Output:\n" . $output, 0);
    _showTrace("  ... returned $rh->{RETVAL}, string $rh->{error_string} exit code $?\n");
    return $rh;
}

# execute_nord(command): as execute, but only standard output is captured.
sub execute_nord {
    my ($self, $cmd) = @_;
    my $rh = {RETVAL => CRBL_SUCCESS, error_string => ""};
    $self->log_command_execution($cmd, 1);
    my $output = `$cmd`;
    _afterCommand($cmd);
    $output = "" unless defined $output;
    $rh->{error_string} = $output;
    $rh->{RETVAL} = CRBL_ERROR_ASSISTANT_PROGRAM if $?;
    _showTrace("  Execute \'$cmd\', return $rh->{RETVAL}, string $rh->{error_string}\n");
    return $rh;
}

# execute_and_cache(command): a successful result is kept and handed out again; a failed
# command runs again on the next call.
sub execute_and_cache {
    my ($self, $cmd) = @_;
    return $execution_cache{$cmd} if exists $execution_cache{$cmd};
    my $rh = $self->execute($cmd);
    $execution_cache{$cmd} = $rh if $rh->{RETVAL} == CRBL_SUCCESS;
    return $rh;
}

sub invalidate_execution_cache {
    my ($self, $cmd) = @_;
    delete $execution_cache{$cmd};
}

# execute_in_background(command): the output goes to the process's own standard output;
# error_string is the wait status.
sub execute_in_background {
    my ($self, $cmd) = @_;
    my $rh = {RETVAL => CRBL_SUCCESS, error_string => ""};
    _showTrace("  Executing $cmd, ...\n");
    $self->log_command_execution($cmd, 0);
    system($cmd);
    _afterCommand($cmd);
    $rh->{error_string} = $?;
    $rh->{RETVAL} = $? ? CRBL_ERROR_ASSISTANT_PROGRAM : CRBL_SUCCESS;
    $self->log_command_execution("Output(Background):\n" . $rh->{error_string}, 0);
    _showTrace("  ... returned $rh->{RETVAL}, string $rh->{error_string} exit code $?\n");
    return $rh;
}

sub hasCapability {
    my ($self, $capability) = @_;
    my $list = $self->{capability_list} || {};
    my $rh = {error_string => ""};
    if (defined $capability && exists $list->{$capability}) {
        $rh->{RETVAL} = CRBL_SUCCESS;
        $rh->{hasCap} = $list->{$capability};
    } else {
        $rh->{RETVAL} = CRBL_ERROR_NOT_FOUND;
        $rh->{hasCap} = undef;
    }
    return $rh;
}

sub getProperty {
    my ($self, $property) = @_;
    my $list = $self->{property_list} || {};
    my $rh = {error_string => "", value => 0};
    if (defined $property && exists $list->{$property}) {
        $rh->{RETVAL} = CRBL_SUCCESS;
        $rh->{value} = $list->{$property};
    } else {
        $rh->{RETVAL} = CRBL_ERROR_NOT_FOUND;
    }
    return $rh;
}

1;
