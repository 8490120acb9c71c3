# The Solaris Volume Manager flavour of the volume-manager assistant: a disk group is a disk
# set administered with metaset, a host volume a metadevice "dN" of a set, built over slice 0
# of every disk of the set. The storage layer names a disk by its MPLU cookie; this flavour
# accepts the raw-disk form /dev/dsk/<disk>s2 and hands the volume manager the bare disk name.
# The operations it does not write itself are the base module's.
#
# Every set, host-volume, host and disk name reaches the shell as one quoted word, and names
# are looked for in command output as plain text. Host volumes are stopped only in this
# process's memory (@hostvolstatus): the volume manager has no such state, and a set may be
# deported only once each of its host volumes was stopped here.
package Crbl::SolarissvmVmAssistant;

use strict;
use Crbl::VmAssistant;
use Crbl::SolarisSupport;
use Crbl::Errors;
use Crbl::sblapi;
use Crbl::OsAssistant qw(shellQuote);

our @ISA = qw(Crbl::VmAssistant Crbl::SolarisSupport);

use constant MEGABYTE => 1048576;
use constant SECTOR_SIZE => 512;

# The package whose version is the volume manager's.
our $Svm_package = "SUNWmdr";

sub new {
    my ($proto) = @_;
    my $self = $proto->SUPER::new();
    # Read once here; a successful reading stays in the object, a failed one is tried again
    # by the next getVersion.
    $self->getVersion();
    $self->{capability_list} = {
        $sblapi::eVmCanGetDgid => 0,
        $sblapi::eVmCanResetDgid => 1,
        $sblapi::eVmCanAdaptToResizedLun => 0,
        $sblapi::eVmCanAddLunToDiskGroup => 1,
        $sblapi::eVmCanFreezeDiskGroup => 0,
        $sblapi::eVmNeedsDeviceConfigInfoForDgIdReset => 0,
        $sblapi::eVmCanAvoidResetDgIdIfNoConflict => 0,
        $sblapi::eVmCanFabricateDg => 0,
        $sblapi::eVmHasHostVolNameRestriction => 1,
        $sblapi::eVmCanImportWithoutRename => 1,
        $sblapi::eVmCanHaveCommonHostVolNamespace => 0,
        $sblapi::eVmDgSupportMirroringLvol => 0,
    };
    return $self;
}

# Nothing to set up or tear down, and nothing on the host to check before the flavour is used.
sub init { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub deinit { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub checkConfig { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub getLibraryVersion {
    return {RETVAL => CRBL_SUCCESS, majorminor => "1.0", buildstring => "", error_string => ""};
}

# The version of the volume manager's package; a failing package query is the answer.
sub getVersion {
    my ($self) = @_;
    my $rh = $self->_get_pkginfo($Svm_package);
    return {%$rh} if $rh->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, majorminor => $rh->{majorminor},
            buildstring => $rh->{buildstring}, printablestring => $rh->{printablestring},
            error_string => ""};
}

sub getType { return {RETVAL => CRBL_SUCCESS, type => "svm", error_string => ""}; }

# Every installed version is supported.
sub isVersionOkay { return {RETVAL => CRBL_SUCCESS, okp => 1, error_string => ""}; }

sub isPathNamesCheckNeeded { return {RETVAL => CRBL_SUCCESS, answer => 0, error_string => ""}; }

sub isDgConfigInRestoreCheckNeeded {
    return {RETVAL => CRBL_SUCCESS, answer => 0, error_string => ""};
}

# Disks need no preparation of their own before they join a disk set: the disk is not touched.
sub initDisk { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

# ---------- Disks and commands ----------

# A disk name as the volume manager takes it: controller, target and disk numbers in
# upper-case hexadecimal (MPxIO names a LUN's target by its world-wide name).
my $Disk_name = qr/c[0-9A-F]+t[0-9A-F]+d[0-9A-F]+/;

# The metadevices this process has stopped, each as set name, "_", host-volume name. Entries
# are only ever added: a start does not take a mark back, and the list lasts as long as the
# process (a forked daemon starts with its parent's marks and keeps its own from then on).
our @hostvolstatus;

sub _ok { return {RETVAL => CRBL_SUCCESS, error_string => "", @_}; }

sub _fail {
    my ($status, $text, %out) = @_;
    return {RETVAL => $status, error_string => defined $text ? $text : "", %out};
}

# The answer of an operation whose cookie the conversion refused.
sub _refused {
    my ($conv) = @_;
    return _fail($conv->{RETVAL}, $conv->{error_string});
}

# A command's status, with its output as the error text only when it failed.
sub _statusOf {
    my ($rh) = @_;
    return {RETVAL => $rh->{RETVAL},
            error_string => $rh->{RETVAL} == CRBL_SUCCESS ? "" : $rh->{error_string}};
}

# The output of a listing whose exit status does not count: a failing one reads as empty.
# The listing of a command, or nothing when it fails. With kept, a disk-set listing asked before
# in this command may answer (see Crbl::Assistant::execute_query): never for a listing that
# decides whether a name is free.
sub _listingText {
    my ($self, $cmd, $kept) = @_;
    my $rh = $kept ? $self->execute_query($cmd) : $self->execute($cmd);
    return $rh->{RETVAL} == CRBL_SUCCESS ? $rh->{error_string} : "";
}

sub _lines {
    my ($text) = @_;
    return split(/\n/, defined $text ? $text : "");
}

# The words of a line, separated by runs of blanks and tabs; leading blanks begin no word.
sub _words {
    my ($line) = @_;
    $line =~ s/^[ \t]+//;
    return split(/[ \t]+/, $line);
}

sub _metaset {
    my ($set, @rest) = @_;
    return join(" ", "metaset -s", shellQuote($set), @rest);
}

# A host-volume name stands on the command line where the volume-manager commands also read
# options; one that begins with "-" would be taken as one ("-a" clears every metadevice of
# the set), so no such name is handed to them. Undefined when every name is usable.
sub _optionLikeName {
    my (@names) = @_;
    foreach my $name (@names) {
        next unless defined $name && $name =~ /^-/;
        return _fail(CRBL_ERROR_INVALID_NAME,
            "Host volume name $name is not a metadevice name");
    }
    return undef;
}

# Cookie to disk name: the first "/dev/dsk/<disk>s2" anywhere in the cookie, so that of a
# cookie listing several paths separated by commas the first of that form counts.
sub _mpluCookieToSvmDevice {
    my ($self, $mpluCookie) = @_;
    $mpluCookie = "" unless defined $mpluCookie;
    if ($mpluCookie =~ m{/dev/dsk/($Disk_name)s2}) {
        return {RETVAL => CRBL_SUCCESS, device => $1, error_string => ""};
    }
    return {RETVAL => CRBL_ERROR_NOT_VOLMGR_PATH, device => "",
            error_string => "$mpluCookie not in proper /dev/dsk/cNtNdNsN format, where N is "
                . "a string of digits and alphabets."};
}

# The host's name, for the host entry of a set; a failing command is the caller's answer.
sub _hostName {
    my ($self) = @_;
    my $rh = $self->execute("hostname");
    return ($rh, undef) if $rh->{RETVAL} != CRBL_SUCCESS;
    (my $host = $rh->{error_string}) =~ s/\n\z//;
    return (undef, $host);
}

# On a host without the cluster framework's package a set is switched to automatic
# take-over, so that it comes up with the host. Answers the failing switch, or undef.
sub _autoTakeOver {
    my ($self, $dgName) = @_;
    return undef if $self->execute("pkginfo SUNWscr")->{RETVAL} == CRBL_SUCCESS;
    my $rh = $self->execute(_metaset($dgName, "-A", "enable"));
    return $rh->{RETVAL} == CRBL_SUCCESS ? undef : $rh;
}

# ---------- Disk-set names ----------

sub getLongDiskGroupName {
    my ($self, $dgName) = @_;
    $dgName = "" unless defined $dgName;
    return _ok(outputName => "/dev/md/" . $dgName);
}

# Everything after the first "/dev/md/": of a host-volume path that is the set name, "/dsk/"
# and the metadevice.
sub getShortDiskGroupName {
    my ($self, $dgPathname) = @_;
    $dgPathname = "" unless defined $dgPathname;
    my $at = index($dgPathname, "/dev/md/");
    return _fail(CRBL_ERROR_NOT_VOLMGR_PATH, "", dgName => "") if $at < 0;
    return _ok(dgName => substr($dgPathname, $at + length("/dev/md/")));
}

# ---------- Disk-set queries ----------

# metaset -s SET: its exit status says whether the set exists, its output lists the set. With
# kept, as for _listingText.
sub _setListing {
    my ($self, $dgName, $kept) = @_;
    return $kept ? $self->execute_query(_metaset($dgName)) : $self->execute(_metaset($dgName));
}

# Exists when metaset accepts the name; any refusal, whatever the reason, means no such set.
sub hasDiskGroup {
    my ($self, $dgName) = @_;
    my $rh = $self->_setListing($dgName);
    return _ok(hasDG => $rh->{RETVAL} == CRBL_SUCCESS ? 1 : 0);
}

# The fourth word of each "Set name = NAME, Set number = N" line, without its comma.
sub getDiskGroupNames {
    my ($self) = @_;
    my $pieces = "";
    foreach my $line (_lines($self->_listingText("metaset"))) {
        next unless index($line, "Set name = ") >= 0;
        my $word = (_words($line))[3];
        $word = "" unless defined $word;
        $word =~ tr/,/ /;
        $pieces .= $word . "\n";
    }
    return _ok(array => [split(/ \n/, $pieces)]);
}

# The cookies of the disks of a set listing: drive lines that show "/dev/dsk/" paths, or else
# drive lines that begin with a bare disk name.
sub _cookiesOfListing {
    my ($text) = @_;
    my @lines = _lines($text);
    my @cookies;
    foreach my $line (@lines) {
        next unless index($line, "/dev/dsk/") >= 0;
        my $first = (_words($line))[0];
        push @cookies, $first . "s2" if defined $first;
    }
    return @cookies if @cookies;
    foreach my $line (@lines) {
        next unless $line =~ /^c[0-9A-F]*t[0-9A-F]/;
        push @cookies, "/dev/dsk/" . (_words($line))[0] . "s2";
    }
    return @cookies;
}

sub getDiskGroupDisks {
    my ($self, $dgName) = @_;
    # One run answers both whether the set exists and what it holds.
    my $rh = $self->_setListing($dgName, 1);
    return _fail(CRBL_ERROR_NOT_FOUND, "", mpluCookieList => [])
        if $rh->{RETVAL} != CRBL_SUCCESS;
    return _ok(mpluCookieList => [_cookiesOfListing($rh->{error_string})]);
}

# Every disk name anywhere in the listing of all sets, as bare names, duplicates kept.
sub getAllVmDisks {
    my ($self) = @_;
    my $rh = $self->execute("metaset");
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    my @disks = $rh->{error_string} =~ /($Disk_name)/g;
    return _ok(mpluCookies => \@disks);
}

# The set whose part of the listing names the disk. The disk's name must stand as a whole
# name: c1t2d1 is not found in a line of c1t2d10.
sub getDiskDiskGroup {
    my ($self, $mpluCookie) = @_;
    $mpluCookie = "" unless defined $mpluCookie;
    my $conv = $self->_mpluCookieToSvmDevice($mpluCookie);
    if ($conv->{RETVAL} != CRBL_SUCCESS) {
        return _fail(CRBL_ERROR_NOT_FOUND,
            "$mpluCookie does not belong to any imported disk group", dgName => "");
    }
    my $disk = $conv->{device};
    my ($set, $found) = ("", "");
    foreach my $line (_lines($self->_listingText("metaset", 1))) {
        if (index($line, "Set name") >= 0) {
            $set = (_words($line))[3];
            $set = "" unless defined $set;
        }
        $found .= $set . "\n" if $line =~ /(?<![0-9A-Za-z])\Q$disk\E(?![0-9A-F])/;
    }
    $found =~ tr/,/ /;
    $found =~ s/\n\z//;
    chop $found;
    return _fail(CRBL_ERROR_NOT_FOUND, "$mpluCookie does not belong to any disk group.",
        dgName => "") if $found eq "";
    return _ok(dgName => $found);
}

# A set with one host lists its drive header three lines below the host header; with more
# hosts it stands further down, and only then is the set shared.
sub isSharedDiskGroup {
    my ($self, $dgName) = @_;
    my ($number, $host, $emitted) = (0, 0, "");
    foreach my $line (_lines($self->_listingText(_metaset($dgName), 1))) {
        $number++;
        $host = $number if index($line, "Host") >= 0;
        $emitted .= ($number - $host > 3 ? "1" : "0") . "\n" if index($line, "Drive") >= 0;
    }
    $emitted =~ s/\n\z//;
    return _ok(isShared => $emitted eq "1" ? 1 : 0);
}

sub isDiskGroupExclusive {
    my ($self, $dgName) = @_;
    my $rh = $self->isSharedDiskGroup($dgName);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    return _ok(exclusive => $rh->{isShared} ? 0 : 1);
}

sub isDiskGroupRoot { return _ok(isDiskGroupRoot => 0); }

sub getDiskGroupId {
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, dgidCookie => "", error_string => ""};
}

# ---------- Sizes ----------

# The bytes of a slice as its disk label gives them: the sector count of partition 0's line.
# A failing prtvtoc, or a line without a number, counts 0.
sub _sectorsToBytes {
    my ($self, $slicePath) = @_;
    my $text = $self->execute("prtvtoc " . shellQuote($slicePath))->{error_string};
    foreach my $line (_lines($text)) {
        next unless $line =~ /^ {7}0/;
        my $count = (_words($line))[4];
        return (defined $count && $count =~ /^(\d+)/) ? $1 * SECTOR_SIZE : 0;
    }
    return 0;
}

# What host volumes can use: slice 0 of every disk of the set.
sub dgSize {
    my ($self, $dgName) = @_;
    my $rh = $self->getDiskGroupDisks($dgName);
    return {RETVAL => CRBL_ERROR_NOT_FOUND, dgSize => 0} if $rh->{RETVAL} != CRBL_SUCCESS;
    my $bytes = 0;
    foreach my $cookie (@{$rh->{mpluCookieList}}) {
        my $conv = $self->_mpluCookieToSvmDevice($cookie);
        next if $conv->{RETVAL} != CRBL_SUCCESS;
        $bytes += $self->_sectorsToBytes("/dev/dsk/" . $conv->{device} . "s0");
    }
    return {RETVAL => CRBL_SUCCESS, dgSize => $bytes};
}

# Sizes travel as unsigned 64-bit numbers: a decimal text beyond the largest one is no size.
use constant MAX_SIZE_TEXT => "18446744073709551615";

sub _fitsSize {
    my ($text) = @_;
    (my $digits = $text) =~ s/^0+(?=\d)//;
    return length($digits) < length(MAX_SIZE_TEXT)
        || (length($digits) == length(MAX_SIZE_TEXT) && $digits le MAX_SIZE_TEXT);
}

# Adds the set's records to a share, unless the sum would not fit in a size: an answer that
# wrapped or turned to floating point would make a LUN of some other size.
sub _withRecords {
    my ($share) = @_;
    return undef if $share > ~0 - 8 * MEGABYTE;
    return $share + 8 * MEGABYTE;
}

# Room for the set's own records on every LUN: 8 MB beyond each LUN's share. Sizes arrive as
# decimal text and go back exact, so the share is rounded up with the remainder, not with
# floating point.
sub lunSizeForDgCreation {
    my ($self, $dgSize, $numLuns) = @_;
    $dgSize = 0 unless defined $dgSize && $dgSize =~ /^\d+$/;
    $numLuns = 0 unless defined $numLuns && $numLuns =~ /^\d+$/;
    # No LUN to share the size: nothing to divide by.
    return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS, lunSize => 0}
        if $numLuns == 0 || !_fitsSize($dgSize) || !_fitsSize($numLuns);
    my $rest = $dgSize % $numLuns;
    my $share = ($dgSize - $rest) / $numLuns + ($rest ? 1 : 0);
    my $lunSize = _withRecords($share);
    return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS, lunSize => 0} unless defined $lunSize;
    return {RETVAL => CRBL_SUCCESS, lunSize => $lunSize};
}

# Growing the set by a LUN or by growing its LUNs needs the same 8 MB of records more.
sub lunIncrementForDgResize {
    my ($self, $dgName, $dgSizeIncrement, $addLun) = @_;
    $dgSizeIncrement = 0 unless defined $dgSizeIncrement && $dgSizeIncrement =~ /^\d+$/;
    my $increment = _fitsSize($dgSizeIncrement) ? _withRecords($dgSizeIncrement) : undef;
    return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS, lunSizeIncrement => 0}
        unless defined $increment;
    return {RETVAL => CRBL_SUCCESS, lunSizeIncrement => $increment};
}

# ---------- Configuration information: nothing is recorded ----------

sub getDiskGroupConfigInfo { return _ok(configInfo => ""); }

sub checkDiskGroupConfigInfo {
    my ($self, $old, $new) = @_;
    $old = "" unless defined $old;
    $new = "" unless defined $new;
    return _ok(match => $old eq $new ? 1 : 0);
}

sub configInfoHasCapability { return {RETVAL => CRBL_SUCCESS, hasCap => 1}; }

# ---------- Host volumes ----------

# "d" and a number up to 8191; leading zeros are allowed.
sub isHostVolNameValid {
    my ($self, $hvName) = @_;
    my $valid = (defined $hvName && $hvName =~ /^d0*([0-9]+)\z/ && length($1) <= 4
                 && $1 <= 8191) ? 1 : 0;
    return _ok(valid => $valid);
}

# The name is handed out even when it is beyond what the volume manager accepts.
sub generateHostVolName {
    my ($self, $count) = @_;
    $count = 0 unless defined $count && $count =~ /^-?\d+$/;
    my $name = "d" . $count;
    # A negative count makes no metadevice name either.
    return _fail(CRBL_ERROR_INVALID_NAME, "", outputName => $name)
        if $count >= 8192 || $count < 0;
    return _ok(outputName => $name);
}

sub getLongHostVolName {
    my ($self, $dgName, $hvName) = @_;
    $dgName = "" unless defined $dgName;
    $hvName = "" unless defined $hvName;
    return _ok(outputName => "/dev/md/" . $dgName . "/dsk/" . $hvName);
}

# The set is what stands between the first "/dev/md/" and the last "/dsk/" after it: a raw
# device (/rdsk/) or a metadevice of no set is no host volume of this flavour.
sub getShortHostVolName {
    my ($self, $hvPathName) = @_;
    $hvPathName = "" unless defined $hvPathName;
    my $at = index($hvPathName, "/dev/md/");
    my $rest = $at < 0 ? "" : substr($hvPathName, $at + length("/dev/md/"));
    my $dsk = $at < 0 ? -1 : rindex($rest, "/dsk/");
    if ($dsk < 0) {
        return {RETVAL => CRBL_ERROR_NOT_VOLMGR_PATH, dgName => "", hvName => "",
                error_string => ""};
    }
    return {RETVAL => CRBL_SUCCESS, dgName => substr($rest, 0, $dsk),
            hvName => substr($rest, $dsk + length("/dsk/"))};
}

# The metadevices of a set; with kept, as for _listingText.
sub _metastat {
    my ($self, $dgName, $kept) = @_;
    my $cmd = "metastat -s " . shellQuote($dgName);
    return $kept ? $self->execute_query($cmd) : $self->execute($cmd);
}

# metastat -s SET heads every metadevice with "SET/NAME:".
sub hasHostVol {
    my ($self, $dgName, $hvName) = @_;
    $dgName = "" unless defined $dgName;
    $hvName = "" unless defined $hvName;
    my $rh = $self->_metastat($dgName);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    return _ok(hasHV => index($rh->{error_string}, "$dgName/$hvName:") >= 0 ? 1 : 0);
}

# Every metadevice the listing heads a block with, submirrors and hot-spare pools included.
sub getHostVolNames {
    my ($self, $dgName) = @_;
    $dgName = "" unless defined $dgName;
    return _fail(CRBL_ERROR_NOT_FOUND, "")
        unless $self->_setListing($dgName, 1)->{RETVAL} == CRBL_SUCCESS;
    my $rh = $self->_metastat($dgName, 1);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    my $prefix = $dgName . "/";
    my @names;
    foreach my $line (_lines($rh->{error_string})) {
        next unless substr($line, 0, length($prefix)) eq $prefix;
        my ($run) = substr($line, length($prefix)) =~ /^([^ \t]*)/;
        chop $run;
        push @names, $run;
    }
    return _ok(array => \@names);
}

# Reserved names are not consulted; a failing listing counts as a free name.
sub hostVolNameAvailable {
    my ($self, $dgName, $newHvName) = @_;
    return _ok(nameAvail => 1) unless $self->hasDiskGroup($dgName)->{hasDG};
    my $rh = $self->hasHostVol($dgName, $newHvName);
    return _ok(nameAvail => ($rh->{RETVAL} == CRBL_SUCCESS && $rh->{hasHV}) ? 0 : 1);
}

sub isHostVolResizable { return _ok(valid => 1); }

sub _stopMark {
    my ($dgName, $hvName) = @_;
    return (defined $dgName ? $dgName : "") . "_" . (defined $hvName ? $hvName : "");
}

sub _isStopped {
    my ($mark) = @_;
    return scalar grep { $_ eq $mark } @hostvolstatus;
}

sub getHostVolStatus {
    my ($self, $dgName, $hvName) = @_;
    my $status = _isStopped(_stopMark($dgName, $hvName))
        ? $sblapi::HOSTVOL_UNAVAIL : $sblapi::HOSTVOL_AVAIL;
    return _ok(status => $status);
}

# The metadevice, a concatenation of one-slice stripes over slice 0 of every disk of the set,
# in the order the set lists them (the cookies of getDiskGroupDisks, when the caller has them
# already). Also the default host volume of a new set.
sub _buildHostVol {
    my ($self, $dgName, $hvName, $cookies) = @_;
    my $refused = _optionLikeName($hvName);
    return $refused if $refused;
    $cookies = $self->getDiskGroupDisks($dgName)->{mpluCookieList} unless $cookies;
    my @disks;
    foreach my $cookie (@$cookies) {
        my $conv = $self->_mpluCookieToSvmDevice($cookie);
        return _refused($conv) if $conv->{RETVAL} != CRBL_SUCCESS;
        push @disks, $conv->{device};
    }
    my $cmd = join(" ", "metainit -s", shellQuote($dgName), shellQuote($hvName),
        scalar(@disks), map { "1 " . shellQuote($_ . "s0") } @disks);
    return _statusOf($self->execute($cmd));
}

# The size asked for is not used: the host volume takes all of every disk's slice 0.
sub createHostVol {
    my ($self, $dgName, $hvName, $volsize) = @_;
    return $self->_buildHostVol($dgName, $hvName);
}

# metaclear's own result, its output included on success.
sub deleteHostVol {
    my ($self, $dgName, $hvName) = @_;
    my $refused = _optionLikeName($hvName);
    return $refused if $refused;
    return $self->execute("metaclear -s " . shellQuote($dgName) . " " . shellQuote($hvName));
}

# Only marks the host volume stopped in this process; the metadevice stays usable.
sub stopHostVol {
    my ($self, $dgName, $hvName) = @_;
    my $rh = $self->hasHostVol($dgName, $hvName);
    return _fail(CRBL_ERROR_NOT_FOUND, "") unless $rh->{RETVAL} == CRBL_SUCCESS && $rh->{hasHV};
    push @hostvolstatus, _stopMark($dgName, $hvName);
    return _ok();
}

# Checks existence only; the stop mark stays.
sub startHostVol {
    my ($self, $dgName, $hvName) = @_;
    my $rh = $self->hasHostVol($dgName, $hvName);
    return _fail(CRBL_ERROR_NOT_FOUND, "") unless $rh->{RETVAL} == CRBL_SUCCESS && $rh->{hasHV};
    return _ok();
}

# ---------- Disk-set life cycle ----------

sub activateDiskGroup { return _ok(); }

sub exclusiveActivateDiskGroup { return _ok(); }

sub deactivateDiskGroup { return _ok(); }

sub addDiskGroupDisk {
    my ($self, $dgName, $mpluCookie) = @_;
    my $conv = $self->_mpluCookieToSvmDevice($mpluCookie);
    return _refused($conv) if $conv->{RETVAL} != CRBL_SUCCESS;
    return _statusOf($self->execute(_metaset($dgName, "-a", shellQuote($conv->{device}))));
}

# A set of this host alone over the disks; with only a disk group asked for (no host volume,
# no file system) it gets a default host volume over all its disks. After the host entry is
# made, a failure takes the entry back.
sub createDiskGroup {
    my ($self, $dgName, $mpluCookieList, $fsOption, $dgOption, $hvOption) = @_;
    my (@disks, @bad);
    foreach my $cookie (ref($mpluCookieList) eq 'ARRAY' ? @$mpluCookieList : ()) {
        my $conv = $self->_mpluCookieToSvmDevice($cookie);
        if ($conv->{RETVAL} == CRBL_SUCCESS) {
            push @disks, $conv->{device};
        } else {
            push @bad, defined $cookie ? $cookie : "";
        }
    }
    if (@bad) {
        return _fail(CRBL_ERROR_NOT_VOLMGR_PATH,
            "Entries in mpluCookieList (@bad) not in  /dev/dsk format ");
    }
    my ($failed, $host) = $self->_hostName();
    return $failed if $failed;
    my $rh = $self->execute(_metaset($dgName, "-a", "-h", shellQuote($host)));
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;

    my $step = $self->_autoTakeOver($dgName);
    unless ($step) {
        $rh = $self->execute(_metaset($dgName, "-a", map { shellQuote($_) } @disks));
        $step = $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    }
    if (!$step && $dgOption && !$hvOption && !$fsOption) {
        my $cookies = $self->getDiskGroupDisks($dgName)->{mpluCookieList};
        my $hvName = $self->generateHostVolName(scalar @$cookies)->{outputName};
        $rh = $self->_buildHostVol($dgName, $hvName, $cookies);
        # A disk the set lists in a form that is no disk path: nothing more was run.
        return $rh if $rh->{RETVAL} == CRBL_ERROR_NOT_VOLMGR_PATH;
        $step = $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    }
    return $rh unless $step;

    my $undo = $self->execute(_metaset($dgName, "-d", "-h", shellQuote($host)));
    return $step if $undo->{RETVAL} == CRBL_SUCCESS;
    $dgName = "" unless defined $dgName;
    return _fail($undo->{RETVAL},
        "Cleanup of disk group $dgName failed. Please delete disk group $dgName");
}

# The renames of an import, each chain of renames run from its end, so that no host volume
# gets a name another one of the lists still carries. Answers a failure, or undef.
sub _renameHostVols {
    my ($self, $dgName, $oldNames, $newNames) = @_;
    my @old = @$oldNames;
    my @new = @$newNames;
    while (@old) {
        if ($old[-1] eq $new[-1]) {
            pop @old;
            pop @new;
            next;
        }
        my @chain;
        my %recorded;
        my $current = $#old;
        while (1) {
            my ($next) = grep { $old[$_] eq $new[$current] } 0 .. $#old;
            last unless defined $next;
            return _fail(CRBL_ERROR_INVALID_ARGUMENTS, "Loop found in host volume names.")
                if $recorded{$current}++;
            push @chain, $current;
            $current = $next;
        }
        push @chain, $current;
        foreach my $at (reverse @chain) {
            my $rh = $self->execute(join(" ", "metarename -s", shellQuote($dgName),
                shellQuote($old[$at]), shellQuote($new[$at])));
            return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
        }
        foreach my $at (sort { $b <=> $a } @chain) {
            splice(@old, $at, 1);
            splice(@new, $at, 1);
        }
    }
    return undef;
}

# Imports the set that the first disk carries under the name dgName, then renames its host
# volumes old_hvnames[i] to new_hvnames[i]. The checks of the rename lists come after the
# import: a set refused there stays imported.
sub importDiskGroup {
    my ($self, $dgName, $serviceConfigInfo, $inputMpluCookies, $deviceConfigInfos, $reset_dgid,
        $old_hvnames, $new_hvnames) = @_;
    my @old = map { defined $_ ? $_ : "" } (ref($old_hvnames) eq 'ARRAY' ? @$old_hvnames : ());
    my @new = map { defined $_ ? $_ : "" } (ref($new_hvnames) eq 'ARRAY' ? @$new_hvnames : ());
    my $refused = _optionLikeName(@old, @new);
    return $refused if $refused;
    my $first = ref($inputMpluCookies) eq 'ARRAY' ? $inputMpluCookies->[0] : undef;
    my $conv = $self->_mpluCookieToSvmDevice($first);
    return _refused($conv) if $conv->{RETVAL} != CRBL_SUCCESS;
    my $disk = shellQuote($conv->{device});

    my $rh = $self->execute("metaimport -r " . $disk);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    $rh = $self->execute("metaimport -s " . shellQuote($dgName) . " " . $disk);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    $rh = $self->_autoTakeOver($dgName);
    return $rh if $rh;

    if (@old != @new) {
        my ($numoldhvs, $numnewhvs) = (scalar @old, scalar @new);
        return _fail(CRBL_ERROR_INVALID_ARGUMENTS,
            "Number of old($numoldhvs) and new($numnewhvs) host volumes do not match.");
    }
    my %seen;
    if (grep { $seen{$_}++ } @new) {
        return _fail(CRBL_ERROR_INVALID_ARGUMENTS,
            "More than one host volumes cannot be renamed to the same name.");
    }
    $rh = $self->_renameHostVols($dgName, \@old, \@new);
    return $rh if $rh;
    return _ok();
}

# Releases the set from this host once every host volume of it was stopped in this process;
# automatic take-over is switched off first, or the host would take the set back.
sub deportDiskGroup {
    my ($self, $dgName) = @_;
    $dgName = "" unless defined $dgName;
    my $rh = $self->getHostVolNames($dgName);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    foreach my $vol (@{$rh->{array}}) {
        return _fail(CRBL_ERROR_VOLUME_MGR_ERROR, "Host volume $vol not stopped")
            unless _isStopped(_stopMark($dgName, $vol));
    }
    my $listing = lc($self->_listingText(_metaset($dgName), 1));
    if (index($listing, "yes (auto)") >= 0) {
        $rh = $self->execute(_metaset($dgName, "-A", "disable"));
        return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    }
    foreach my $option ("-r", "-P") {
        $rh = $self->execute(_metaset($dgName, $option));
        return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    }
    return _ok();
}

# Takes every disk out of the set by force, then the host entry, which removes the set.
sub deleteDiskGroup {
    my ($self, $dgName) = @_;
    my @disks;
    foreach my $cookie (@{$self->getDiskGroupDisks($dgName)->{mpluCookieList}}) {
        my $conv = $self->_mpluCookieToSvmDevice($cookie);
        push @disks, $conv->{device} if $conv->{RETVAL} == CRBL_SUCCESS;
    }
    my ($failed, $host) = $self->_hostName();
    return $failed if $failed;
    my $rh = $self->execute(_metaset($dgName, "-d", "-f", map { shellQuote($_) } @disks));
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    return _statusOf($self->execute(_metaset($dgName, "-d", "-h", shellQuote($host))));
}

1;
