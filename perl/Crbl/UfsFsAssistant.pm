# Interim UFS file-system flavour: its object and capability list only,
# until its operations are built.
package Crbl::UfsFsAssistant;

use strict;
use Crbl::FsAssistant;
use Crbl::SolarisSupport;
our @ISA = qw(Crbl::FsAssistant Crbl::SolarisSupport);

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    $self->{capability_list} = {};
    return $self;
}

1;
