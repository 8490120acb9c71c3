# Interim base class of the HBA assistants: the assistant framework only, until the
# HBA assistant classes themselves are built.
package Crbl::HbaAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

1;
