# Interim Sun cluster flavour: its object and capability list only,
# until its operations are built.
package Crbl::SunClusterAssistant;

use strict;
use Crbl::ClusterAssistant;

our @ISA = qw(Crbl::ClusterAssistant);

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    $self->{capability_list} = {};
    return $self;
}

1;
