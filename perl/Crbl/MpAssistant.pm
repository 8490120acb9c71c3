# Base class of the Perl multipath assistants: a body for every operation of the multipath
# interface. Most working defaults read an MPLU cookie as one device path or as device paths
# separated by commas; the EFI slice lookup serves the Solaris flavours' file-system devices.
package Crbl::MpAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;
use Crbl::sblapi;
use Crbl::OsAssistant qw(shellQuote);

our @ISA = qw(Crbl::Assistant);

sub new {
    my ($proto) = @_;
    my $class = ref($proto) || $proto;
    my $self = bless {}, $class;
    $self->{capability_list} = {
        $sblapi::eMpCanSafelyConfigureClones => 1,
        $sblapi::eMpNeedRescanAfterSingleLunRemoval => 0,
        $sblapi::eMpCanSupportPersistentMountWithUUId => 0,
        $sblapi::eMpNeedsAluaSupport => 0,
        $sblapi::eMpDatasetNeedOsDeviceList => 0,
        $sblapi::eMpNeedsMpathDeviceForPrepPathRemoval => 0,
    };
    return $self;
}

# The answer of an operation the flavour does not implement: a line on standard error, "not
# supported" and every out-value 0. The getVersion line has always carried two blanks.
sub _notImplemented {
    my ($self, $method, $out, $gap) = @_;
    $gap = " " unless defined $gap;
    print STDERR "This function MpAssistant::$method${gap}NOT IMPLEMENTED!!!\n";
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => "", %{$out || {}}};
}

sub init { return $_[0]->_notImplemented('init'); }

sub deinit { return $_[0]->_notImplemented('deinit'); }

sub getLibraryVersion {
    return $_[0]->_notImplemented('getLibraryVersion', {majorminor => 0, buildstring => 0});
}

sub getVersion {
    return $_[0]->_notImplemented('getVersion',
        {majorminor => 0, buildstring => 0, printablestring => 0}, "  ");
}

sub getType { return $_[0]->_notImplemented('getType', {type => 0}); }

sub isVersionOkay { return $_[0]->_notImplemented('isVersionOkay', {okp => 0}); }

sub checkConfig { return $_[0]->_notImplemented('checkConfig'); }

# Perl-only; no native operation calls it.
sub doSpScsiIoctl { return $_[0]->_notImplemented('doSpScsiIoctl', {err_no => ""}); }

sub spGetVizizAttr {
    return $_[0]->_notImplemented('spGetVizizAttr',
        {lunName => 0, filerName => 0, lunState => 0});
}

sub getAllDevices { return $_[0]->_notImplemented('getAllDevices', {devices => 0}); }

sub changePathOrder { return $_[0]->_notImplemented('changePathOrder'); }

# The elements of a cookie of paths separated by commas, the blanks around each comma dropped.
sub _cookiePaths {
    my ($cookie) = @_;
    return () unless defined $cookie;
    return split(/\s*,\s*/, $cookie);
}

# Whether the two cookies name the same device: equal texts once a leading "/dev/" is gone, or
# every path of the shorter list (the first one's on a tie) occurs in the other.
sub compareMpluCookie {
    my ($self, $mpluCookie1, $mpluCookie2) = @_;
    my @cookies = map { defined $_ ? $_ : "" } ($mpluCookie1, $mpluCookie2);
    s{^\s*/dev/}{} foreach @cookies;
    return {RETVAL => CRBL_SUCCESS, match => 1, error_string => ""}
        if $cookies[0] eq $cookies[1];
    my @lists = map { [map { s{/dev/}{}r } _cookiePaths($_)] } @cookies;
    my ($candidate, $other) = @{$lists[1]} < @{$lists[0]} ? @lists[1, 0] : @lists[0, 1];
    my %present = map { $_ => 1 } @$other;
    my $match = 1;
    foreach my $path (@$candidate) {
        unless ($present{$path}) {
            $match = 0;
            last;
        }
    }
    return {RETVAL => CRBL_SUCCESS, match => $match, error_string => ""};
}

sub getMpluCorrespondingDevice {
    my ($self, $mpluCookie) = @_;
    return {RETVAL => CRBL_SUCCESS, device => $mpluCookie, error_string => ""};
}

sub getSpluCorrespondingDevice {
    my ($self, $SpluCookie) = @_;
    return {RETVAL => CRBL_SUCCESS, device => $SpluCookie, error_string => ""};
}

sub getAssociatedDevices {
    my ($self, $mpluCookie) = @_;
    my @devices = defined $mpluCookie ? split(/,/, $mpluCookie) : ();
    return {RETVAL => CRBL_SUCCESS, devices => \@devices, error_string => ""};
}

sub getSplus {
    my ($self, $mpluCookie) = @_;
    return {RETVAL => CRBL_SUCCESS, splus => [$mpluCookie], error_string => ""};
}

sub makeMpluCookie {
    my ($self, $devices) = @_;
    my @list = ref($devices) eq 'ARRAY' ? @$devices : ();
    unless (@list == 1) {
        return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS,
                error_string => "Number of input devices not 1"};
    }
    return {RETVAL => CRBL_SUCCESS, mpluCookie => $list[0], error_string => ""};
}

# The path devices to take away with the LUN: the SPLU cookies, as the flavour makes them.
sub prepPathRemoval {
    my ($self, $mpluCookie) = @_;
    my $rh = $self->getSplus($mpluCookie);
    return {RETVAL => $rh->{RETVAL}, devicesToRemove => $rh->{splus},
            error_string => $rh->{error_string}};
}

sub unconfigureMpluDevice {
    my ($self, $mpluCookie, $callDiskUnsetup) = @_;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

sub isPartitionDevice {
    my ($self, $mpluCookie) = @_;
    return {RETVAL => CRBL_SUCCESS, answer => 0, error_string => ""};
}

sub checkAlternatePaths {
    my ($self, $failedDevices) = @_;
    return {RETVAL => CRBL_SUCCESS, deviceList => [], error_string => ""};
}

sub getDeviceForFileSystem {
    my ($self, $path) = @_;
    return {RETVAL => CRBL_SUCCESS, device => $path, error_string => ""};
}

sub rescan { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub SetPathPriorityForLuns { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

# No Solaris flavour keeps a device cache: nothing to delete.
sub deleteFromCache { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

# The device of a LUN's whole-disk path that holds its file system: on an EFI label the slice
# that starts at the first usable sector (34) with the usr tag (4), else the path itself. The
# label listing is parsed whatever its status: a failing listing matches no slice. A block
# node's label is read through its raw node, as every other reader of the label names it, so
# that the command reads the disk's label once.
sub _efiSliceDevice {
    my ($self, $path) = @_;
    $path = "" unless defined $path;
    (my $labelled = $path) =~ s{^/dev/dsk/}{/dev/rdsk/};
    my $rh = $self->execute_query("prtvtoc -h " . shellQuote($labelled));
    my $slice;
    foreach my $line (split(/\n/, $rh->{error_string})) {
        $line =~ s/^\s+//;
        my @fields = split(/\s+/, $line);
        next unless @fields >= 4 && $fields[3] eq "34" && $fields[1] eq "4";
        $slice = substr($fields[0], 0, 1);
        last;
    }
    my $device = $path;
    if (defined $slice) {
        ($device = $path) =~ s/s2|s6//gi;
        $device .= "s" . $slice;
    }
    return {RETVAL => CRBL_SUCCESS, device => $device, error_string => ""};
}

1;
