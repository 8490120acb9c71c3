# Interim NFS file-system flavour: its object and capability list only,
# until its operations are built.
package Crbl::NfsFsAssistant;

use strict;
use Crbl::FsAssistant;

our @ISA = qw(Crbl::FsAssistant);

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    $self->{capability_list} = {};
    return $self;
}

1;
