# The nfs flavour of the file-system assistant, for file systems mounted over NFS version 3.
# It does no host work: always usable, no capability, freeze and thaw are no-ops, and file
# systems are not made here. The nfs4 flavour borrows every method but getType.
package Crbl::NfsFsAssistant;

use strict;
use Crbl::FsAssistant;
use Crbl::Errors;

our @ISA = qw(Crbl::FsAssistant);

# The methods that Crbl::Nfs4FsAssistant takes over as they are.
our @SharedMethods = qw(new init deinit getLibraryVersion getVersion isVersionOkay checkConfig
                        freezeFileSystem thawFileSystem needsFsckAfterRestore makeFileSystem);

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    # Every capability listed with 0: each query succeeds and answers false.
    $self->{capability_list} = {
        map { $_ => 0 } ($sblapi::eFsCanResizeMountedFs, $sblapi::eFsCanResizeUnmountedFs,
                         $sblapi::eFsCanFreeze, $sblapi::eFsCanCreate, $sblapi::eFsSupportsId,
                         $sblapi::eFsCanConnect, $sblapi::eFsCannotFreezeRecursiveMounts)
    };
    return $self;
}

sub _success {
    my (%out) = @_;
    return {RETVAL => CRBL_SUCCESS, error_string => "", %out};
}

sub init { return _success() }

sub deinit { return _success() }

sub getLibraryVersion { return _success(majorminor => "1.0", buildstring => "1.0") }

# The numbers 0 reach the native caller as empty texts.
sub getVersion { return _success(majorminor => "1.0", buildstring => 0, printablestring => 0) }

sub getType { return _success(type => "nfs") }

sub isVersionOkay { return _success(okp => 1) }

sub checkConfig { return _success() }

# Nothing to suspend on the client side; the cookie 0 reaches the caller as an empty text.
sub freezeFileSystem { return _success(freeze_cookie => 0) }

sub thawFileSystem { return _success() }

sub needsFsckAfterRestore { return _success(needsFsck => 0) }

sub makeFileSystem { return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""} }

1;
