# Interim Solaris software iSCSI HBA flavour: its object and capability list only,
# until its operations are built.
package Crbl::SolarisiscsiHbaAssistant;

use strict;
use Crbl::HbaAssistant;

our @ISA = qw(Crbl::HbaAssistant);

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    $self->{capability_list} = {};
    return $self;
}

1;
