# Interim Solaris native multipath flavour: its object and capability list only,
# until its operations are built.
package Crbl::SolarisnullMpAssistant;

use strict;
use Crbl::MpAssistant;

our @ISA = qw(Crbl::MpAssistant);

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    $self->{capability_list} = {};
    return $self;
}

1;
