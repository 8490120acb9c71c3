# Root class of the assistant objects: a blessed hash that carries its name.
package Crbl::SblCommon;

use strict;
require Exporter;
our @ISA = qw(Exporter);

# new(class or object, name): an empty hash blessed into the class (the object's class when
# called on an object), holding the name. Flavour constructors pass no name.
sub new {
    my ($proto, $name) = @_;
    my $class = ref($proto) || $proto;
    my $self = {};
    bless $self, $class;
    $self->{name} = $name;
    return $self;
}

sub name {
    my ($self) = @_;
    return $self->{name};
}

sub setName {
    my ($self, $name) = @_;
    $self->{name} = $name;
}

sub errmsg {
    my ($self, $text) = @_;
    print STDERR "ERROR: " . $text . "\n";
}

1;
