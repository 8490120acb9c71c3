# Interim base class of the cluster assistants: the assistant framework only, until the
# cluster assistant classes themselves are built.
package Crbl::ClusterAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

1;
