# Interim command-language parser of the client: the constructor and the parse entry only,
# until the command language itself is built. In the daemon it is compiled and never run.
package Crbl::CLI;

use strict;
use Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

# new(class, debug flag)
sub new {
    my ($class, $debug) = @_;
    my $self = Crbl::SblCommon::new($class, "CLI");
    $self->{debug} = $debug ? 1 : 0;
    return $self;
}

# parse(reference to the argument list): the command's exit status.
sub parse {
    my ($self, $args) = @_;
    print STDERR "The command language is not available in this build.\n";
    return CRBL_ERROR_NOT_SUPPORTED;
}

1;
