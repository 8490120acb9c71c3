# Store check, evaluated after the bootstrap: every module of the store loads through the
# store's require, the standard library's run-time loads find their modules in the store too,
# and nothing comes from the disk. Sets $main::store_check_failures to the failures found.
{
    my $table = $main::_module_lookup;
    my %before = %INC;
    my @failures;
    for my $name (sort keys %{$table->{lookup}}) {
        eval { require $name; 1 } or push @failures, "$name: $@";
    }

    # Modules the standard library loads only when a function is called.
    my @runtime = (
        ['Config (heavy part)', sub { my $c = Config::myconfig(); $Config::Config{ccflags} }],
        ['Carp', sub { Carp::longmess("store check") }],
        ['Data::Dumper', sub {
            local $Data::Dumper::Useqq = 1;
            Data::Dumper->new([{a => [1, "x\n"]}])->Indent(1)->Dump;
        }],
        ['B::Deparse', sub { B::Deparse->new->coderef2text(sub { my $x = shift; $x + 1 }) }],
        ['File::Temp', sub {
            my ($fh, $name) = File::Temp::tempfile(UNLINK => 1);
            my $dir = File::Temp->newdir();
            File::Path::make_path("$dir/a/b");
            File::Path::remove_tree("$dir/a");
            close($fh);
            unlink($name);
        }],
        ['POSIX', sub {
            POSIX::strftime("%Y", localtime);
            POSIX::strerror(2);
            POSIX::floor(1.5);
        }],
        ['Socket', sub { Socket::inet_ntoa(Socket::inet_aton("127.0.0.1")) }],
        ['IO', sub {
            my $fh = IO::File->new_tmpfile or die "new_tmpfile: $!";
            $fh->autoflush(1);
            IO::Select->new($fh)->count;
            FileHandle->new;
            IO::Socket::INET->new;
        }],
        ['Cwd and File::Spec', sub {
            File::Spec->catfile(Cwd::getcwd(), "x");
            Cwd::abs_path(".");
            File::Basename::basename("/a/b");
        }],
        ['bytes', sub { bytes::length("\x{100}") }],
        ['Exporter tags', sub {
            eval "package __store_check; use POSIX qw(:errno_h); 1" or die $@;
        }],
        ['Time::HiRes and List::Util', sub {
            Time::HiRes::time();
            List::Util::first(sub { $_ > 1 }, 1, 2);
            Scalar::Util::blessed(bless {}, 'x');
        }],
        ['Text::ParseWords', sub { Text::ParseWords::shellwords("a 'b c'") }],
        ['IO::Interface', sub { IO::Interface::IFF_UP() }],
        ['Term::ReadKey', sub { Term::ReadKey->can('ReadMode') or die "no ReadMode" }],
    );
    for my $case (@runtime) {
        my ($what, $code) = @$case;
        eval { $code->(); 1 } or push @failures, "$what: $@";
    }

    # Configuration files read with "do" (Net/libnet.cfg) are data, not modules.
    for my $file (grep { /\.p[lm]$/ } sort keys %INC) {
        push @failures, "$file was loaded from the disk ($INC{$file})" unless exists $before{$file};
    }
    print STDERR "$_\n" for @failures;
    $main::store_check_failures = scalar @failures;
}
1;
