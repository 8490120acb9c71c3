# Interim Solaris operating-system flavour: its object and capability list only,
# until its operations are built.
package Crbl::SolarisOsAssistant;

use strict;
use Crbl::OsAssistant;
use Crbl::Errors;
our @ISA = qw(Crbl::OsAssistant);

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    $self->{capability_list} = {};
    return $self;
}

# Interim: the text is accepted and nothing more is logged.
sub logError {
    my ($self, $level, $message) = @_;
    return {RETVAL => CRBL_SUCCESS};
}

1;
