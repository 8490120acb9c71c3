# Minimal code-coverage hook of the interpreter's coverage mode. The mode runs the interpreter
# under a debugger that does nothing; this module only has to load there without changing
# what the scripts do. It gathers nothing.
package Devel::Coverage;

use strict;
use Devel::Coverage::Utils;
use Devel::Coverage::prefs;

our $VERSION = '0.01';

sub import { }

1;
