# Interim base class of the multipath assistants: the assistant framework only, until the
# multipath assistant classes themselves are built.
package Crbl::MpAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

# No Solaris flavour keeps a device cache: nothing to delete.
sub deleteFromCache {
    my ($self) = @_;
    return {RETVAL => CRBL_SUCCESS, error_string => ""};
}

1;
