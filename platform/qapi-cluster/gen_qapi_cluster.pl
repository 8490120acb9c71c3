#!/usr/bin/perl
# Generates the typed cluster-mode bindings from the call tables (calls/<family>.tbl): the
# records (QapiTypeDefs.h/.cpp), per family the request and response classes
# (QapiFields_<family>.h) and the interface class with one member per call
# (QapiIf_<family>.h/.cpp). The table format is described in README.md of this folder.
#
# Usage: gen_qapi_cluster.pl OUTDIR STAMPFILE TABLE...
# Files whose text does not change are left alone, so a table edit rebuilds only what it
# touches. Any error in a table stops the build with the file and line.
use strict;
use warnings;
use File::Basename qw(basename);

my ($outdir, $stamp, @tables) = @ARGV;
die "usage: $0 OUTDIR STAMPFILE TABLE...\n" unless defined $stamp && @tables;

my %records;      # name -> { file, line, fields => [...] }
my @recordOrder;  # names in table order
my %calls;        # wire -> { file, line, family, in => [...], out => [...], request, response }
my %families;     # family -> [ call wire names in order ]
my $errors = 0;

sub fail {
    my ($where, $msg) = @_;
    print STDERR "$where: $msg\n";
    $errors++;
}

sub dashes { my $n = shift; $n =~ tr/_/-/; return $n; }

# One field: NAME TYPE... -> { name, kind, type, item, secret }
sub parseField {
    my ($where, $name, @type) = @_;
    return fail($where, "field name '$name' must be lower case letters, digits and '_'")
        unless $name =~ /^[a-z][a-z0-9_]*$/;
    my %f = (name => $name, wire => dashes($name), where => $where);
    my $t = shift @type // '';
    if ($t eq 'string') {
        $f{kind} = 'string';
        if (@type && $type[0] eq '+secret') { $f{secret} = 1; shift @type; }
    } elsif ($t eq 'bool' || $t eq 'int32' || $t eq 'int64') {
        $f{kind} = $t;
    } elsif ($t eq 'record') {
        $f{kind} = 'record';
        $f{type} = shift @type;
    } elsif ($t eq 'list') {
        my $of = shift @type // '';
        if ($of eq 'string') {
            $f{kind} = 'textlist';
            $f{item} = shift @type;
            return fail($where, "list string needs an item element name")
                unless defined $f{item} && $f{item} =~ /^[a-z][a-z0-9_-]*$/;
            $f{item} = dashes($f{item});
        } else {
            $f{kind} = 'list';
            $f{type} = $of;
        }
    } else {
        return fail($where, "unknown type '$t' (string, bool, int32, int64, record T, list T, "
                    . "list string ITEM)");
    }
    if (defined $f{type} || $f{kind} eq 'record' || $f{kind} eq 'list') {
        return fail($where, "record type name missing or malformed")
            unless defined $f{type} && $f{type} =~ /^[a-z][a-z0-9_]*$/;
    }
    return fail($where, "unexpected words after the type: @type") if @type;
    return \%f;
}

for my $table (@tables) {
    my $family = basename($table);
    $family =~ s/\.tbl$//;
    unless ($family =~ /^[a-z][a-z0-9_]*$/) {
        fail($table, "family file name must be lower case letters, digits and '_'");
        next;
    }
    $families{$family} //= [];
    open(my $fh, '<', $table) or die "$table: $!\n";
    my $current;  # { kind => record|call, ref }
    while (my $line = <$fh>) {
        my $where = "$table:$.";
        $line =~ s/#.*//;
        $line =~ s/^\s+|\s+$//g;
        next if $line eq '';
        my @w = split /\s+/, $line;
        if ($w[0] eq 'record') {
            my $name = $w[1] // '';
            if ($name !~ /^[a-z][a-z0-9_]*$/ || @w != 2) {
                fail($where, "record line: 'record NAME'");
                $current = undef;
                next;
            }
            if (my $old = $records{$name}) {
                fail($where, "record $name defined twice: first at $old->{file}:$old->{line}");
                $current = undef;
                next;
            }
            $records{$name} = { name => $name, file => $table, line => $., fields => [] };
            push @recordOrder, $name;
            $current = { kind => 'record', ref => $records{$name} };
        } elsif ($w[0] eq 'call') {
            my $wire = $w[1] // '';
            if ($wire !~ /^[a-z][a-z0-9]*(-[a-z0-9]+)*$/) {
                fail($where, "call line: 'call WIRE-NAME [+request] [+response]'");
                $current = undef;
                next;
            }
            if (my $old = $calls{$wire}) {
                fail($where, "call $wire defined twice: first at $old->{file}:$old->{line}");
                $current = undef;
                next;
            }
            my %c = (wire => $wire, file => $table, line => $., family => $family,
                     in => [], out => [], request => 0, response => 0);
            for my $flag (@w[2 .. $#w]) {
                if ($flag eq '+request') { $c{request} = 1; }
                elsif ($flag eq '+response') { $c{response} = 1; }
                else { fail($where, "unknown call flag '$flag'"); }
            }
            $calls{$wire} = \%c;
            push @{ $families{$family} }, $wire;
            $current = { kind => 'call', ref => \%c };
        } elsif (!$current) {
            fail($where, "field outside a record or call");
        } elsif ($current->{kind} eq 'record') {
            my $f = parseField($where, @w) or next;
            my $rec = $current->{ref};
            if (grep { $_->{name} eq $f->{name} } @{ $rec->{fields} }) {
                fail($where, "field $f->{name} twice in record $rec->{name}");
                next;
            }
            push @{ $rec->{fields} }, $f;
        } else {
            my $dir = shift @w;
            unless (defined $dir && ($dir eq 'in' || $dir eq 'out')) {
                fail($where, "call field line: 'in|out NAME TYPE'");
                next;
            }
            my $f = parseField($where, @w) or next;
            my $c = $current->{ref};
            if (grep { $_->{name} eq $f->{name} } @{ $c->{$dir} }) {
                fail($where, "field $f->{name} twice among the '$dir' fields of $c->{wire}");
                next;
            }
            push @{ $c->{$dir} }, $f;
        }
    }
    close $fh;
}

# References and completeness.
for my $owner ((map { $records{$_} } @recordOrder), (map { $calls{$_} } sort keys %calls)) {
    for my $f (@{ $owner->{fields} // [] }, @{ $owner->{in} // [] }, @{ $owner->{out} // [] }) {
        next unless $f->{kind} eq 'record' || $f->{kind} eq 'list';
        fail($f->{where}, "unknown record type $f->{type}") unless $records{$f->{type}};
    }
}
for my $wire (sort keys %calls) {
    my $c = $calls{$wire};
    $c->{hasRequest} = @{ $c->{in} } || $c->{request};
    $c->{hasResponse} = @{ $c->{out} } || $c->{response};
    fail("$c->{file}:$c->{line}", "call $wire has neither fields nor +request/+response")
        unless $c->{hasRequest} || $c->{hasResponse};
}
exit 1 if $errors;

# Records in an order where each one follows the records it holds.
my @sorted;
my %state;  # 1 visiting, 2 done
sub visit {
    my ($name, @path) = @_;
    return if ($state{$name} // 0) == 2;
    if (($state{$name} // 0) == 1) {
        fail("$records{$name}{file}:$records{$name}{line}",
             "records hold each other: " . join(' -> ', @path, $name));
        return;
    }
    $state{$name} = 1;
    for my $f (@{ $records{$name}{fields} }) {
        visit($f->{type}, @path, $name) if $f->{kind} eq 'record' || $f->{kind} eq 'list';
    }
    $state{$name} = 2;
    push @sorted, $name;
}
visit($_) for @recordOrder;
exit 1 if $errors;

# ---- C++ text of one class ----

my %cppType = (string => 'std::string', bool => 'bool', int32 => 'int32_t', int64 => 'int64_t');

sub typeRef {
    my $f = shift;
    return "QapiNS_filer::QapiTypeDefs::$f->{type}";
}

sub memberDecl {
    my $f = shift;
    my $k = $f->{kind};
    return "QapiValue<$cppType{$k}> m_$f->{name};" if $cppType{$k};
    return "QapiValue<" . typeRef($f) . "> m_$f->{name};" if $k eq 'record';
    return "QapiList<" . typeRef($f) . "> m_$f->{name};" if $k eq 'list';
    return "QapiList<std::string> m_$f->{name};";
}

sub accessors {
    my $f = shift;
    my ($n, $k) = ($f->{name}, $f->{kind});
    my @a;
    if ($k eq 'string') {
        push @a, "void set_$n(const std::string& v) { m_$n.set(v); }",
                 "void set_$n(const char* v) {",
                 "    if (v != nullptr)",
                 "        m_$n.set(v);",
                 "    else",
                 "        m_$n.reset();",
                 "}",
                 "bool get_$n(std::string& v) const { return m_$n.get(v); }";
    } elsif ($k eq 'bool') {
        push @a, "void set_$n(bool v) { m_$n.set(v); }",
                 "void set_$n(const char*) = delete;  // a truth value, not a text",
                 "bool get_$n(bool& v) const { return m_$n.get(v); }";
    } elsif ($k eq 'int32' || $k eq 'int64') {
        my $t = $cppType{$k};
        push @a, "void set_$n($t v) { m_$n.set(v); }",
                 "bool get_$n($t& v) const { return m_$n.get(v); }";
    } elsif ($k eq 'record') {
        my $t = typeRef($f);
        push @a, "void set_$n(const $t& v) { m_$n.set(v); }",
                 "bool get_$n($t& v) const { return m_$n.get(v); }";
    } elsif ($k eq 'list') {
        my $t = typeRef($f);
        push @a, "void set_$n(int count, const $t* array) { m_$n.set(count, array); }",
                 "void set_$n(const std::vector<$t>& v) { m_$n.set(v); }",
                 "bool get_$n(int& count, const $t*& array) const { return m_$n.get(count, array); }",
                 "bool get_$n(std::vector<$t>& v) const { return m_$n.get(v); }";
    } else {
        push @a, "void set_$n(const std::vector<std::string>& v) { m_$n.set(v); }",
                 "bool get_$n(std::vector<std::string>& v) const { return m_$n.get(v); }";
    }
    return @a;
}

sub writeLine {
    my $f = shift;
    my ($n, $w, $k) = ($f->{name}, $f->{wire}, $f->{kind});
    my $put;
    if ($k eq 'string') {
        my $secret = $f->{secret} ? 'true' : 'false';
        $put = "qapifield::putText(parent, \"$w\", m_$n.value, $secret, forTrace);";
    } elsif ($k eq 'bool') { $put = "qapifield::putBool(parent, \"$w\", m_$n.value);"; }
    elsif ($k eq 'int32') { $put = "qapifield::putInt32(parent, \"$w\", m_$n.value);"; }
    elsif ($k eq 'int64') { $put = "qapifield::putInt64(parent, \"$w\", m_$n.value);"; }
    elsif ($k eq 'record') { $put = "qapifield::putRecord(parent, \"$w\", m_$n.value, forTrace);"; }
    elsif ($k eq 'list') { $put = "qapifield::putList(parent, \"$w\", m_$n.items, forTrace);"; }
    else { $put = "qapifield::putTextList(parent, \"$w\", \"$f->{item}\", m_$n.items);"; }
    return ("if (m_$n.present) $put");
}

sub readLine {
    my $f = shift;
    my ($n, $w, $k) = ($f->{name}, $f->{wire}, $f->{kind});
    return "qapifield::readText(elem, \"$w\", m_$n);" if $k eq 'string';
    return "qapifield::readBool(elem, \"$w\", m_$n);" if $k eq 'bool';
    return "qapifield::readInt32(elem, \"$w\", m_$n);" if $k eq 'int32';
    return "qapifield::readInt64(elem, \"$w\", m_$n);" if $k eq 'int64';
    return "qapifield::readRecord(elem, \"$w\", m_$n);" if $k eq 'record';
    return "qapifield::readList(elem, \"$w\", m_$n);" if $k eq 'list';
    return "qapifield::readTextList(elem, \"$w\", \"$f->{item}\", m_$n);";
}

sub indent {
    my ($n, @lines) = @_;
    my $pad = ' ' x $n;
    return map { $_ eq '' ? '' : "$pad$_" } @lines;
}

# Declaration of a class; its out-of-line members go to @$defs with the qualifier given.
sub classText {
    my ($class, $element, $qualified, $fields, $defs) = @_;
    my @h = ("class $class : public QapiFieldType {", "  public:",
             "    $class() : QapiFieldType(\"$element\") {}",
             "    void clear() override;",
             "    void writeFields(qa_elem_t* parent, bool forTrace) const override;",
             "    void readFields(qa_elem_t* elem) override;");
    for my $f (@$fields) {
        push @h, '', indent(4, accessors($f));
    }
    if (@$fields) {
        push @h, '', "  private:", indent(4, map { memberDecl($_) } @$fields);
    }
    push @h, "};", '';
    my $unusedP = @$fields ? 'parent' : '/*parent*/';
    my $unusedT = (grep { $_->{kind} =~ /^(string|record|list)$/ } @$fields) ? 'forTrace' : '/*forTrace*/';
    my $unusedE = @$fields ? 'elem' : '/*elem*/';
    push @$defs,
        "void $qualified\::clear() {", indent(4, map { "m_$_->{name}.reset();" } @$fields), "}", '',
        "void $qualified\::writeFields(qa_elem_t* $unusedP, bool $unusedT) const {",
        indent(4, map { writeLine($_) } @$fields), "}", '',
        "void $qualified\::readFields(qa_elem_t* $unusedE) {",
        indent(4, map { readLine($_) } @$fields), "}", '';
    return @h;
}

my $banner = "// Generated by platform/qapi-cluster/gen_qapi_cluster.pl from calls/*.tbl; do not edit.";

sub emit {
    my ($name, @lines) = @_;
    my $text = join("\n", @lines) . "\n";
    my $path = "$outdir/$name";
    if (open(my $in, '<', $path)) {
        local $/;
        my $old = <$in>;
        close $in;
        return if defined $old && $old eq $text;
    }
    open(my $out, '>', "$path.tmp") or die "$path.tmp: $!\n";
    print $out $text;
    close $out or die "$path.tmp: $!\n";
    rename("$path.tmp", $path) or die "$path: $!\n";
}

mkdir $outdir unless -d $outdir;

# Records.
{
    my (@h, @defs);
    for my $name (@sorted) {
        my $r = $records{$name};
        push @h, classText($name, dashes($name), "QapiTypeDefs::$name", $r->{fields}, \@defs);
    }
    emit('QapiTypeDefs.h', $banner,
         "// The records of every family, in namespace QapiNS_filer::QapiTypeDefs.",
         "#pragma once", '', '#include <stdint.h>', '', '#include <string>', '#include <vector>',
         '', '#include "platform/qapi-cluster/QapiFieldType.h"', '',
         'namespace QapiNS_filer {', 'namespace QapiTypeDefs {', '', @h,
         '}  // namespace QapiTypeDefs', '}  // namespace QapiNS_filer');
    emit('QapiTypeDefs.cpp', $banner, '#include "qapi_cluster/QapiTypeDefs.h"', '',
         'namespace QapiNS_filer {', '', @defs, '}  // namespace QapiNS_filer');
}

# Families.
for my $family (sort keys %families) {
    my (@h, @defs, @ifDecl, @ifDefs);
    for my $wire (@{ $families{$family} }) {
        my $c = $calls{$wire};
        (my $id = $wire) =~ tr/-/_/;
        my @args;
        if ($c->{hasRequest}) {
            push @h, classText("${id}_Request", $wire, "QapiFields_$family\::${id}_Request",
                               $c->{in}, \@defs);
            push @args, "const QapiFields_$family\::${id}_Request& request";
        }
        if ($c->{hasResponse}) {
            push @h, classText("${id}_Response", 'results', "QapiFields_$family\::${id}_Response",
                               $c->{out}, \@defs);
            push @args, "QapiFields_$family\::${id}_Response& response";
        }
        my $sig = join(', ', @args);
        push @ifDecl, "    // \"$wire\"", "    apiResult qapi_$id($sig);";
        my $req = $c->{hasRequest} ? '&request' : 'nullptr';
        my $resp = $c->{hasResponse} ? '&response' : 'nullptr';
        push @ifDefs, "apiResult QapiIf_$family\::qapi_$id($sig) {",
                      "    return invoke(\"$wire\", $req, $resp);", "}", '';
    }
    emit("QapiFields_$family.h", $banner,
         "// Requests and responses of the $family family, in namespace QapiNS_filer::QapiFields_$family.",
         '#pragma once', '', '#include <stdint.h>', '', '#include <string>', '#include <vector>', '',
         '#include "platform/qapi-cluster/QapiFieldType.h"', '#include "qapi_cluster/QapiTypeDefs.h"',
         '', 'namespace QapiNS_filer {', "namespace QapiFields_$family {", '', @h,
         "}  // namespace QapiFields_$family", '}  // namespace QapiNS_filer');
    emit("QapiIf_$family.h", $banner, "// The calls of the $family family.", '#pragma once', '',
         '#include "platform/qapi-cluster/QapiInterface.h"', "#include \"qapi_cluster/QapiFields_$family.h\"",
         '', 'namespace QapiNS_filer {', '',
         "class QapiIf_$family : public QapiInterface {", '  public:',
         "    QapiIf_$family(QapiServerConnection* connection, bool flag, void* extra1, void* extra2)",
         '        : QapiInterface(connection, flag, extra1, extra2) {}', '', @ifDecl, '};', '',
         '}  // namespace QapiNS_filer');
    emit("QapiIf_$family.cpp", $banner, "#include \"qapi_cluster/QapiIf_$family.h\"", '',
         'namespace QapiNS_filer {', '', @defs, @ifDefs, '}  // namespace QapiNS_filer');
}

open(my $st, '>', $stamp) or die "$stamp: $!\n";
print $st join("\n", sort keys %families), "\n";
close $st;
