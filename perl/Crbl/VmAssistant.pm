# Base class of the Perl volume-manager assistants: a body for every operation of the
# volume-manager interface, so that a flavour writes only what its volume manager can do. It
# holds the name checks, the disk-group name availability test that works through a flavour's
# own disk-group queries, a generic resize increment, the key/value text records a flavour may
# keep its configuration informations in, a few silent fixed answers and, for the rest, a
# default that reports on standard error and answers "not supported".
package Crbl::VmAssistant;

use strict;
require Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

# A disk-group or host-volume name: no slash, blank, asterisk or question mark anywhere, and
# no full stop in front. Anything else, punctuation and non-ASCII bytes included, may stand in
# a name.
my $Valid_name = qr/^[^\/ *?.][^\/ *?]*$/;

sub new {
    my ($proto) = @_;
    my $class = ref($proto) || $proto;
    my $self = bless {}, $class;
    $self->{validDgName} = $Valid_name;
    $self->{validHvName} = $Valid_name;
    return $self;
}

sub _nameMatches {
    my ($name, $pattern) = @_;
    return (defined $name && defined $pattern && $name =~ $pattern) ? 1 : 0;
}

sub isDiskGroupNameValid {
    my ($self, $dgName) = @_;
    return {RETVAL => CRBL_SUCCESS, valid => _nameMatches($dgName, $self->{validDgName}),
            error_string => ""};
}

sub isHostVolNameValid {
    my ($self, $hvName) = @_;
    return {RETVAL => CRBL_SUCCESS, valid => _nameMatches($hvName, $self->{validHvName}),
            error_string => ""};
}

# A name is free when nobody reserved it (exact text, case counts) and the flavour knows no
# disk group of that name, imported or exported. The flavour's failures pass through as they
# are. Host-volume reservations do not concern disk-group names.
sub diskGroupNameAvailable {
    my ($self, $newDgName, $reservedDgNames, $reservedHvNames) = @_;
    $newDgName = "" unless defined $newDgName;
    foreach my $reserved (ref($reservedDgNames) eq 'ARRAY' ? @$reservedDgNames : ()) {
        if (defined $reserved && $reserved eq $newDgName) {
            return {RETVAL => CRBL_SUCCESS, nameAvail => 0, error_string => ""};
        }
    }
    my $rh = $self->hasDiskGroup($newDgName);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    unless ($rh->{hasDG}) {
        $rh = $self->hasDiskGroupCheckExported($newDgName);
        return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    }
    return {RETVAL => CRBL_SUCCESS, nameAvail => ($rh->{hasDG} ? 0 : 1), error_string => ""};
}

# For a flavour that allocates LUN space in units (lunUnitSize) and needs lunOverhead more for
# an added LUN: the smallest whole number of units that holds the increment, one unit at least.
# Sizes arrive as decimal text and must go back as exact integers.
sub lunIncrementForDgResize {
    my ($self, $dgName, $dgSizeIncrement, $addLun) = @_;
    my ($unit, $overhead) = ($self->{lunUnitSize}, $self->{lunOverhead});
    # A unit of 0 cannot divide anything: it counts as no unit declared.
    unless (defined $unit && defined $overhead && $unit > 0) {
        return $self->_notImplemented('lunIncrementForDgResize', {lunSizeIncrement => 0});
    }
    # The last byte's unit, found with the remainder: no division, so no floating point.
    my $bytes = defined $dgSizeIncrement ? $dgSizeIncrement : 0;
    my $last = $bytes > 0 ? $bytes - 1 : 0;
    my $increment = $last - $last % $unit + $unit;
    $increment += $overhead if $addLun;
    return {RETVAL => CRBL_SUCCESS, lunSizeIncrement => $increment, error_string => ""};
}

# One key/value record: the key line, the value's length in characters, the value. The length
# lets a value hold line ends.
sub _print_keyvalue {
    my ($self, $key, $value) = @_;
    $key = "" unless defined $key;
    $value = "" unless defined $value;
    return sprintf("_KVXKey: %s\nValue length:%11d\n%s\n", $key, length($value), $value);
}

# The value of the first record of the key in a text of records, or undef. The key is plain
# text, not a pattern.
sub _lookupPhonyHash {
    my ($self, $text, $key) = @_;
    return undef unless defined $text && defined $key;
    return undef unless $text =~ /Key: \Q$key\E\nValue length:\s*(\d+)\n/;
    my ($start, $length) = ($+[0], $1);
    return substr($text, $start, $length);
}

# Stores values->[i] under keys->[i] in the hash; lists of different lengths store nothing.
sub _arraysToHash {
    my ($self, $keys, $values, $hash) = @_;
    my @k = ref($keys) eq 'ARRAY' ? @$keys : ();
    my @v = ref($values) eq 'ARRAY' ? @$values : ();
    return {RETVAL => CRBL_ERROR_BAD_PARAM} unless @k == @v && ref($hash) eq 'HASH';
    @{$hash}{@k} = @v;
    return {RETVAL => CRBL_SUCCESS};
}

# Fixed answers, given silently.

sub getDiskGroupFormat {
    return {RETVAL => CRBL_SUCCESS, format => "", error_string => ""};
}

sub freezeDiskGroup {
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, freeze_cookie => "", error_string => ""};
}

sub thawDiskGroup {
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""};
}

sub makeDefaultDiskGroupConfigInfo {
    return {RETVAL => CRBL_SUCCESS, configInfo => "", error_string => ""};
}

sub initDiskWithConfigInfo {
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""};
}

# The number 0, not a text: the caller receives an empty text.
sub getDeviceConfigInfo {
    return {RETVAL => CRBL_SUCCESS, deviceConfigInfo => 0, error_string => ""};
}

sub deviceConfigInfoOkForConnect {
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""};
}

sub hasDiskGroupCheckExported {
    return {RETVAL => CRBL_SUCCESS, hasDG => 0, error_string => ""};
}

sub checkDiskTypeAndLunSize {
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# The answer of an operation the flavour does not implement: one line on standard error, "not
# supported", the given out-values and an empty error text.
sub _notImplemented {
    my ($self, $method, $out, $line) = @_;
    $line = "This function VmAssistant::$method NOT IMPLEMENTED!!!" unless defined $line;
    print STDERR $line, "\n";
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => "", %{$out || {}}};
}

# Every other operation, with its out-values: each answers 0 (the numeric ones, which the
# bridge reads even from a failure, must be present). Two lines have always read differently.
my %Odd_line = (
    getVersion => "This function VmAssistant::getVersion  NOT IMPLEMENTED!!!",
    renameDiskGroup => "This function VmAssistant::renameDiskGroup NOT IMPLEMENTED!!!!",
);
my @Not_implemented = (
    [init => []],
    [deinit => []],
    [getLibraryVersion => [qw(majorminor buildstring)]],
    [getVersion => [qw(majorminor buildstring printablestring)]],
    [getType => [qw(type)]],
    [isVersionOkay => [qw(okp)]],
    [checkConfig => []],
    [getDiskGroupNames => [qw(array)]],
    [getLvmVersion => [qw(lvm_version)]],
    [isDgConfigInRestoreCheckNeeded => [qw(answer)]],
    [isPathNamesCheckNeeded => [qw(answer)]],
    [getAllVmDisks => [qw(mpluCookies)]],
    [getDiskGroupIdOnDisk => [qw(dgidCookie)]],
    [getDgcfgbackupInfo => [qw(dgcfgInfo)]],
    [initDisk => []],
    [checkDiskGroupConfigInfo => [qw(match)]],
    [configInfoHasCapability => [qw(hasCap)]],
    [dgSize => [qw(dgSize)]],
    [getDiskGroupConfigInfo => [qw(configInfo)]],
    [getDiskDiskGroup => [qw(dgName)]],
    [getDiskGroupDisks => [qw(mpluCookieList)]],
    [getDiskGroupId => [qw(dgidCookie)]],
    [getDiskGroupStatus => [qw(status)]],
    [getHostVolNames => [qw(array)]],
    [getLongDiskGroupName => [qw(outputName)]],
    [getShortDiskGroupName => [qw(dgName)]],
    [hasDiskGroup => [qw(hasDG)]],
    [isDiskGroupExclusive => [qw(exclusive)]],
    [isDiskGroupRoot => [qw(isDiskGroupRoot)]],
    [isSharedDiskGroup => [qw(isShared)]],
    [lunSizeForDgCreation => [qw(lunSize)]],
    [activateDiskGroup => []],
    [addDiskGroupDisk => []],
    [createDiskGroup => []],
    [deactivateDiskGroup => []],
    [deleteDiskGroup => []],
    [deportDiskGroup => []],
    [exclusiveActivateDiskGroup => []],
    [fabricateDiskGroup => []],
    [handleDgActivateIfReboot => []],
    [vmConfFilePristine => [qw(pristine)]],
    [getDeviceNameFromDeviceConfig => [qw(deviceName)]],
    [importDiskGroup => []],
    [renameDiskGroup => []],
    [lunResized => []],
    [getHostVolDisks => [qw(array)]],
    [getHostVolStatus => [qw(status)]],
    [getLongHostVolName => [qw(outputName)]],
    [getShortHostVolName => [qw(dgName hvName)]],
    [hasHostVol => [qw(hasHV)]],
    [hostVolNameAvailable => [qw(nameAvail)]],
    [isHostVolResizable => [qw(valid)]],
    [generateHostVolName => [qw(outputName)]],
    [createHostVol => []],
    [deleteHostVol => []],
    [resizeHostVol => []],
    [stopHostVol => []],
    [startHostVol => []],
    [checkDiskgroupMirroringLvol => [qw(running)]],
);
my %Empty_text_out = (generateHostVolName => 1);

foreach my $entry (@Not_implemented) {
    my ($method, $keys) = @$entry;
    my %out = map { $_ => ($Empty_text_out{$method} ? "" : 0) } @$keys;
    my $line = $Odd_line{$method};
    no strict 'refs';
    *{"Crbl::VmAssistant::$method"} = sub {
        return $_[0]->_notImplemented($method, \%out, $line);
    };
}

1;
