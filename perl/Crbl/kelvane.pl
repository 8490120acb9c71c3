# Main script of the embedded interpreter. In the daemon it only loads the storage layer's
# binding, the command language and every assistant class; in the client it also parses and
# runs the command given on the command line.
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

use Crbl::sblapi;
use Crbl::CLI;
use Crbl::AllAssts;

our $status;

my $debug = 0;
while (@ARGV && $ARGV[0] =~ /^--(.*)$/s) {
    $debug = 1 if $1 eq "debug";
    shift @ARGV;
}

if ($progname eq "kelvane" || $progname eq "kelvanedbg") {
    my $cli = Crbl::CLI->new($debug);
    $status = $cli->parse(\@ARGV);
}

1;
