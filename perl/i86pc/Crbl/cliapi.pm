# Interim shadow module of the client's script binding: it boots the native package cliapic
# where a program registers it and declares the package cliapi. In the daemon, which registers
# no such package, the boot statement is a bare word that does nothing.
package cliapi;
require Exporter;
require DynaLoader;
@ISA = qw(Exporter DynaLoader);
package cliapic;
boot_cliapi;
package cliapi;
@EXPORT = qw( );
1;
