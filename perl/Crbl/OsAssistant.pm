# Interim base class of the operating-system assistants: the assistant framework only, until the
# operating-system assistant classes themselves are built.
package Crbl::OsAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;
use diagnostics;
our @ISA = qw(Crbl::Assistant);

1;
