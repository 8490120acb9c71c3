# Interim Solaris volume-manager flavour: its object and capability list only,
# until its operations are built.
package Crbl::SolarissvmVmAssistant;

use strict;
use Crbl::VmAssistant;
use Crbl::SolarisSupport;
our @ISA = qw(Crbl::VmAssistant Crbl::SolarisSupport);

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    $self->{capability_list} = {};
    return $self;
}

1;
