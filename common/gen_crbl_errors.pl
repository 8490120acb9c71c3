#!/usr/bin/perl
# Writes the native status-code header and the Perl module Crbl::Errors from the one table of
# status codes, so that native code and the Perl assistants can never disagree on a code.
#
#   gen_crbl_errors.pl TABLE HEADER PERLMODULE
use strict;
use warnings;

die "usage: $0 TABLE HEADER PERLMODULE\n" unless @ARGV == 3;
my ($table, $header, $module) = @ARGV;

my %kinds = (component => [], module => [], error => []);
my %seen;
open(my $in, '<', $table) or die "$table: $!\n";
while (my $line = <$in>) {
    chomp $line;
    next if $line =~ /^\s*(#|$)/;
    my ($kind, $name, $value) = $line =~ /^(\w+)\s+([A-Z][A-Z0-9_]*)\s+(-?\d+)\s*$/
        or die "$table:$.: not KIND NAME VALUE: $line\n";
    exists $kinds{$kind} or die "$table:$.: unknown kind '$kind'\n";
    die "$table:$.: $name defined twice\n" if $seen{$name}++;
    die "$table:$.: $value is not a 32-bit value\n" if $value > 2147483647 || $value < -2147483648;
    push @{$kinds{$kind}}, [$name, $value];
}
close($in);
die "$table: no status codes\n" unless @{$kinds{error}};

sub write_file {
    my ($path, $text) = @_;
    # Rewrite only when the text changed, so that dependants are not rebuilt needlessly.
    if (open(my $old, '<', $path)) {
        local $/;
        my $prev = <$old>;
        close($old);
        return if defined $prev && $prev eq $text;
    }
    my $tmp = "$path.tmp$$";
    open(my $out, '>', $tmp) or die "$tmp: $!\n";
    print $out $text or die "$tmp: $!\n";
    close($out) or die "$tmp: $!\n";
    rename($tmp, $path) or die "$path: $!\n";
}

sub enum_body {
    my ($list) = @_;
    return join('', map { "    $_->[0] = $_->[1],\n" } @$list);
}

my $h = <<"END";
/* Generated from crbl_errors.tbl by gen_crbl_errors.pl: do not edit. */
#ifndef CRBL_ERRORS_H
#define CRBL_ERRORS_H

/* Components: the first part of a layered status code and the component of a trace line. */
enum crbl_component {
${\ enum_body($kinds{component})}};

/* Storage-layer modules: the second part of a layered code of component CRBL_SBL and the
   module number of the storage layer's trace lines. */
enum sbl_module {
${\ enum_body($kinds{module})}};

/* Status codes shared by native code and the Perl module Crbl::Errors; 0 is success. */
enum crbl_error {
${\ enum_body($kinds{error})}};

/* A layered code: component * 100000 + module * 1000 + sub-error (a plain code below 1000). */
#define CRBL_LAYERED_CODE(component, module, suberror) \\
    ((int)(component) * 100000 + (int)(module) * 1000 + (int)(suberror))

/* The plain code inside a layered one (remainder with the sign of the code). Callers compare
   sub-errors, not whole codes, when they test for a kind of failure. */
#define CRBL_SUBERROR(code) ((int)(code) % 1000)

#endif /* CRBL_ERRORS_H */
END
$h =~ s/,\n\}/\n}/g;

my @errors = @{$kinds{error}};
my $pm = "package Crbl::Errors;\n" . "require Exporter;\n" . "\@ISA     = (Exporter);\n" . "\n";
$pm .= "use constant $_->[0] => $_->[1];\n" for @errors;
$pm .= "our \@EXPORT=qw(" . join(' ', map { $_->[0] } @errors) . ");\n";
$pm .= "\n1;\n";

write_file($header, $h);
write_file($module, $pm);
