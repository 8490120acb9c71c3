# Hosts without multipathing software: every path of a LUN is a disk device of its own. The
# MPLU cookie is the LUN's path devices joined by commas, its SPLU cookies are those devices,
# and no path setting needs any host action.
package Crbl::SolarisnullMpAssistant;

use strict;
use Crbl::MpAssistant;
use Crbl::Errors;
use Crbl::sblapi;

our @ISA = qw(Crbl::MpAssistant);

# The object and its capabilities are the base module's.

sub init { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub deinit { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

sub getLibraryVersion {
    return {RETVAL => CRBL_SUCCESS, majorminor => "1.0", buildstring => 0, error_string => ""};
}

# There is no multipathing software to have a version.
sub getVersion {
    return {RETVAL => CRBL_SUCCESS, majorminor => 0, buildstring => "", printablestring => "",
            error_string => ""};
}

sub getType { return {RETVAL => CRBL_SUCCESS, type => "none", error_string => ""}; }

sub isVersionOkay { return {RETVAL => CRBL_SUCCESS, okp => 1, error_string => ""}; }

sub checkConfig { return {RETVAL => CRBL_SUCCESS, error_string => ""}; }

# Every whole-disk device of /dev/dsk whose name starts with c, with its full path. With no such
# entry the listing fails, and so does the call.
sub getAllDevices {
    my ($self) = @_;
    my $rh = $self->execute("ls -1 /dev/dsk/c*s2");
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    return {RETVAL => CRBL_SUCCESS, devices => [split(/\n/, $rh->{error_string})],
            error_string => ""};
}

# A path device has no order to change; the call only checks that it names one.
sub changePathOrder {
    my ($self, $mpluCookie, $spluCookies) = @_;
    my $count = ref($spluCookies) eq 'ARRAY' ? scalar @$spluCookies : 0;
    unless ($count == 1) {
        return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS,
                error_string => "Number of SPLU cookies not 1"};
    }
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

# The path devices in the given order, joined by commas; only the first is checked to be a
# disk device path.
sub makeMpluCookie {
    my ($self, $devices) = @_;
    my @list = ref($devices) eq 'ARRAY' ? @$devices : ();
    unless (@list && defined $list[0] && index($list[0], "/dev/dsk") >= 0) {
        return {RETVAL => CRBL_ERROR_INVALID_ARGUMENTS, error_string => "Bad format"};
    }
    return {RETVAL => CRBL_SUCCESS, mpluCookie => join(",", map { defined $_ ? $_ : "" } @list),
            error_string => ""};
}

sub getSplus {
    my ($self, $mpluCookie) = @_;
    return {RETVAL => CRBL_SUCCESS, splus => [Crbl::MpAssistant::_cookiePaths($mpluCookie)],
            error_string => ""};
}

sub getDeviceForFileSystem {
    my ($self, $path) = @_;
    return $self->_efiSliceDevice($path);
}

1;
