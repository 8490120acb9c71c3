# Script side of the command-line client's binding. The native package cliapic is booted by
# the statement below; every native name (functions, tied variables, read-only constants) is
# then made visible under the package cliapi as well. Nothing is exported: scripts use
# qualified names (cliapi::crbl_command_cli, $cliapi::SNAP_SHOW).
#
# The daemon loads this module too but registers no such package: the boot statement is then
# a bare word that does nothing, and every name of the package stays undefined.

package cliapi;
require Exporter;
require DynaLoader;
@ISA = qw(Exporter DynaLoader);
package cliapic;
boot_cliapi;
package cliapi;
@EXPORT = qw( );

# ---------- Object base: field access of tied records ----------

sub TIEHASH {
    my ($classname, $obj) = @_;
    return bless $obj, $classname;
}

sub CLEAR { }

sub FIRSTKEY { }

sub NEXTKEY { }

sub FETCH {
    my ($self, $field) = @_;
    my $member_func = "swig_${field}_get";
    $self->$member_func();
}

sub STORE {
    my ($self, $field, $newval) = @_;
    my $member_func = "swig_${field}_set";
    $self->$member_func($newval);
}

sub this {
    my $ptr = shift;
    return tied(%$ptr);
}

# ---------- Functions, then variables and constants, under both names ----------

for my $name (sort keys %cliapic::) {
    next if $name =~ /::$/ || $name eq 'boot_cliapi' || $name eq 'BEGIN';
    no strict 'refs';
    if (defined &{"cliapic::$name"}) {
        *{"cliapi::$name"} = \&{"cliapic::$name"};
    }
}
for my $name (sort keys %cliapic::) {
    next if $name =~ /::$/ || $name eq 'boot_cliapi' || $name eq 'BEGIN';
    no strict 'refs';
    *{"cliapi::$name"} = \${"cliapic::$name"} if defined ${"cliapic::$name"} || $name =~ /^g_/;
}

1;
