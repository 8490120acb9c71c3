# The nfs4 flavour of the file-system assistant, for file systems mounted over NFS version 4:
# the nfs flavour's answers under its own type name.
package Crbl::Nfs4FsAssistant;

use strict;
use Crbl::FsAssistant;
use Crbl::NfsFsAssistant;
use Crbl::Errors;

our @ISA = qw(Crbl::FsAssistant);

foreach my $method (@Crbl::NfsFsAssistant::SharedMethods) {
    no strict 'refs';
    *{"Crbl::Nfs4FsAssistant::$method"} = \&{"Crbl::NfsFsAssistant::$method"};
}

sub getType { return {RETVAL => CRBL_SUCCESS, type => "nfs4", error_string => ""} }

1;
