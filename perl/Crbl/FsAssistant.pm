# Base class of the file-system assistants: a body for every operation of the file-system
# interface. Operations a flavour must write print a "NOT IMPLEMENTED" line and refuse; the
# identity cookies are refused silently (no flavour supports them); mount options pass
# through unchanged.
package Crbl::FsAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

# Operations a flavour is expected to define, with their out-value keys.
my %unimplemented = (
    init                  => [],
    deinit                => [],
    getLibraryVersion     => [qw(majorminor buildstring)],
    getVersion            => [qw(majorminor buildstring printablestring)],
    getType               => [qw(type)],
    isVersionOkay         => [qw(okp)],
    checkConfig           => [],
    freezeFileSystem      => [qw(freeze_cookie)],
    makeFileSystem        => [],
    needsFsckAfterRestore => [qw(needsFsck)],
    thawFileSystem        => [],
);

# The identity-cookie operations and their out-value keys.
my %cookie_operations = (
    getFileSystemCookie                => 'fileSystemCookie',
    setFileSystemCookie                => 'generatedFileSystemCookie',
    getFileSystemCookiePrintableString => 'printString',
    makeFileSystemCookie               => 'newFsCookie',
    getMountEntryDevice                => 'mountEntryDevice',
);

sub new {
    my ($class) = @_;
    # No capability list: every capability query answers CRBL_ERROR_NOT_FOUND.
    return Crbl::SblCommon::new($class);
}

foreach my $method (keys %unimplemented) {
    no strict 'refs';
    *{"Crbl::FsAssistant::$method"} = sub {
        print STDERR "This function FsAssistant::$method NOT IMPLEMENTED!!!\n";
        my $rh = {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""};
        $rh->{$_} = 0 foreach @{$unimplemented{$method}};
        return $rh;
    };
}

foreach my $method (keys %cookie_operations) {
    no strict 'refs';
    *{"Crbl::FsAssistant::$method"} = sub {
        return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, $cookie_operations{$method} => 0,
                error_string => ""};
    };
}

# replaceInOptions(oldDevName, newDevName, oldMountOptions): no option names a device here.
sub replaceInOptions {
    my ($self, $oldDevName, $newDevName, $oldMountOptions) = @_;
    return {RETVAL => CRBL_SUCCESS,
            newMountOptions => defined $oldMountOptions ? $oldMountOptions : "",
            error_string => ""};
}

# getDefaultMountOptions(mntPoint, devName): a new mount entry gets no options of its own.
sub getDefaultMountOptions {
    return {RETVAL => CRBL_SUCCESS, mountOptions => "", error_string => ""};
}

1;
