# Interim base class of the file-system assistants: the assistant framework only, until the
# file-system assistant classes themselves are built.
package Crbl::FsAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

1;
