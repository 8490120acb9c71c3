# Interim base class of the volume-manager assistants: the assistant framework only, until the
# volume-manager assistant classes themselves are built.
package Crbl::VmAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

1;
