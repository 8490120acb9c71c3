# Main script of the embedded interpreter. In the daemon it only loads the storage layer's
# binding, the command language and every assistant class; in the client it loads the command
# language alone and parses and runs the command given on the command line: the client sends
# its commands to the daemon and has no native part of the binding, and compiling the binding,
# the assistant classes and the modules they use was most of its start-up. Whatever else a
# client's command reaches, the store's require loads when it is first used.
BEGIN {
    $::executable_path = shift @ARGV;
    if ($::executable_path =~ m{^(.*)/([^/]*)$}) {
        ($dir, $progname) = ($1, $2);
    } else {
        ($dir, $progname) = ("", $::executable_path);
    }

    # Developer sandbox: modules come from the sandbox the program was started from.
    if ($progname eq "verera") {
        my $origdir = `/bin/pwd`;
        die $origdir if $?;
        chomp $origdir;
        chdir("$dir/../..") or die "Can't find top of sandbox";
        my $top = `/bin/pwd`;
        chomp $top;
        die "Verera must be run from a developer sandbox - " . $top . " isn't one"
            unless -d "$top/perl/Crbl";
        chdir($origdir) or die "Can't chdir to original directory!!";
        for (@INC) {
            s{^.*?(/Perl5/[^/]+/INSTALL_DIR)}{$top$1};
        }
        my $uname = `uname -a`;
        my $platform = "";
        $platform = "sparc" if $uname =~ /SunOS/;
        $platform = "parisc" if $uname =~ /HP-UX/;
        $platform = "aix32" if $uname =~ /AIX/;
        $platform = "ix86" if $uname =~ /86.*linux/i;
        $platform = "i86pc" if $uname =~ /i86pc/i;
        push @INC, "$top/perl/$platform", "$top/perl";
    }

    if (defined $ENV{CORBEL_PERL_CODE_COVERAGE} && $ENV{CORBEL_PERL_CODE_COVERAGE} eq "1") {
        require Devel::Coverage;
        Devel::Coverage->import();
    }
}

BEGIN {
    $::client = $progname eq "kelvane" || $progname eq "kelvanedbg";
    require Crbl::sblapi unless $::client;
}
use Crbl::CLI;
BEGIN { require Crbl::AllAssts unless $::client; }

our $status;

my $debug = 0;
while (@ARGV && $ARGV[0] =~ /^--(.*)$/s) {
    $debug = 1 if $1 eq "debug";
    shift @ARGV;
}

if ($::client) {
    my $cli = Crbl::CLI->new($debug);
    $status = $cli->parse(\@ARGV);
}

1;
