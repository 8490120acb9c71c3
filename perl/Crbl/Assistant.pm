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
    print "Asst $inst$type func $func\n" if defined $ENV{CORBEL_TRACE_ASSISTANT_COMMANDS};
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
    print "  Executing \'$cmd\', ...\n" if defined $ENV{CORBEL_TRACE_ASSISTANT_COMMANDS};
    $self->log_command_execution($cmd, 0);
    my $output = `$cmd 2>&1`;
    $output = "" unless defined $output;
    $rh->{error_string} = $output;
    $rh->{RETVAL} = $? ? CRBL_ERROR_ASSISTANT_PROGRAM : CRBL_SUCCESS;
    $self->log_command_execution("Output:\n" . $output, 0);
    print "  ... returned $rh->{RETVAL}, string $rh->{error_string} exit code $?\n"
        if defined $ENV{CORBEL_TRACE_ASSISTANT_COMMANDS};
    return $rh;
}

# execute_nord(command): as execute, but only standard output is captured.
sub execute_nord {
    my ($self, $cmd) = @_;
    my $rh = {RETVAL => CRBL_SUCCESS, error_string => ""};
    $self->log_command_execution($cmd, 1);
    my $output = `$cmd`;
    $output = "" unless defined $output;
    $rh->{error_string} = $output;
    $rh->{RETVAL} = CRBL_ERROR_ASSISTANT_PROGRAM if $?;
    print "  Execute \'$cmd\', return $rh->{RETVAL}, string $rh->{error_string}\n"
        if defined $ENV{CORBEL_TRACE_ASSISTANT_COMMANDS};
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
    print "  Executing $cmd, ...\n" if defined $ENV{CORBEL_TRACE_ASSISTANT_COMMANDS};
    $self->log_command_execution($cmd, 0);
    system($cmd);
    $rh->{error_string} = $?;
    $rh->{RETVAL} = $? ? CRBL_ERROR_ASSISTANT_PROGRAM : CRBL_SUCCESS;
    $self->log_command_execution("Output(Background):\n" . $rh->{error_string}, 0);
    print "  ... returned $rh->{RETVAL}, string $rh->{error_string} exit code $?\n"
        if defined $ENV{CORBEL_TRACE_ASSISTANT_COMMANDS};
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
