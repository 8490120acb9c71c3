# The ufs flavour of the file-system assistant: its identity, its capabilities and whether this
# host's release can use it. Freezing, thawing and making file systems keep the base bodies
# for now.
package Crbl::UfsFsAssistant;

use strict;
use Crbl::FsAssistant;
use Crbl::SolarisSupport;
use Crbl::Errors;

our @ISA = qw(Crbl::FsAssistant Crbl::SolarisSupport);

# The oldest minor release of the OS (5.<minor>) on which the flavour registers.
my $OldestMinorRelease = 9;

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

# The release as uname prints it, line end included; run straight through the shell, without
# the command trace.
sub _os_release {
    my $text = `uname -r`;
    return defined $text ? $text : "";
}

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

1;
