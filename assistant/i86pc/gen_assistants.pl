#!/usr/bin/perl
# Writes the native side of the six assistant kinds from the one signature table, so that the
# interfaces, the bridge functions into the Perl flavour objects, the native flavour classes and
# the Perl signature table FuncHash can never disagree on a parameter:
#
#   <Kind>.h, <Kind>.cpp              the kind's abstract class, its registry and flavour table
#   <Flavour><Kind>.h, .cpp           each flavour's class: the conversions around its bridge
#   <kind>_<flavour>_bridge.h, .cpp   the bridge functions crbl_<kind>_<flavour>_<operation>
#                                     (declarations only for a native flavour)
#   assistant_caller_table.cpp        operations by kind and name, for the test caller
#   FuncHash.pm                       the signature table for the scripts
#
#   gen_assistants.pl TABLE OUTDIR FUNCHASH
use strict;
use warnings;
use Data::Dumper;

die "usage: $0 TABLE OUTDIR FUNCHASH\n" unless @ARGV == 3;
my ($table, $outdir, $funchash) = @ARGV;

my %types = map { $_ => 1 } qw(text bool int uint ushort ll ull list cookie);
my (@kinds, %kind, %seen);
open(my $in, '<', $table) or die "$table: $!\n";
my $op;
while (my $line = <$in>) {
    chomp $line;
    next if $line =~ /^\s*(#|$)/;
    my @w = split ' ', $line;
    if ($w[0] eq 'kind') {
        my ($k, $class, $prefixVar, @flavours) = @w[1 .. $#w];
        die "$table:$.: kind $k listed twice\n" if $kind{$k};
        my @fl;
        for my $f ($prefixVar, @flavours) {
            my ($name, $cls, $native) = split /:/, $f;
            push @fl, {name => $name, class => $cls, native => (defined $native && $native eq 'native')};
        }
        $kind{$k} = {name => $k, class => $class, flavours => \@fl, ops => []};
        push @kinds, $k;
    } elsif ($w[0] eq 'op') {
        my ($k, $slot, $name, $err) = @w[1 .. 4];
        die "$table:$.: unknown kind $k\n" unless $kind{$k};
        die "$table:$.: $k $name listed twice\n" if $seen{"$k/$name"}++;
        die "$table:$.: slot $slot out of order\n" unless $slot == @{$kind{$k}{ops}};
        die "$table:$.: expected err or noerr\n" unless $err =~ /^(err|noerr)$/;
        $op = {name => $name, err => $err eq 'err', params => []};
        push @{$kind{$k}{ops}}, $op;
    } elsif ($w[0] eq 'in' || $w[0] eq 'out') {
        die "$table:$.: parameter outside an operation\n" unless $op;
        my ($dir, $name, $type, @flags) = @w;
        my ($base, $enum) = split /:/, $type, 2;
        die "$table:$.: unknown type $type\n" unless $types{$base} || ($base eq 'enum' && $enum);
        my %flags = map { $_ => 1 } @flags;
        die "$table:$.: out-values are never const\n" if $dir eq 'out' && $flags{const};
        push @{$op->{params}}, {dir => $dir, name => $name, type => $base, enum => $enum,
                                const => $flags{const} // 0, ptr => $flags{ptr} // 0};
    } else {
        die "$table:$.: cannot read: $line\n";
    }
}
close($in);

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

my $banner = "// Generated from assistant_signatures.tbl by gen_assistants.pl: do not edit.\n";

sub is_numeric_out { my ($p) = @_; return $p->{type} =~ /^(int|uint|ushort|ll|ull|enum)$/ }

my %scalar_c = (int => 'int', uint => 'unsigned int', ushort => 'unsigned short',
                ll => 'long long', ull => 'unsigned long long');

# The interface's parameter as the native class declares it.
sub iface_param {
    my ($p) = @_;
    my $t = $p->{type};
    my $n = $p->{name};
    if ($p->{dir} eq 'in') {
        return "const std::string& $n" if $t eq 'text';
        return "bool $n" if $t eq 'bool';
        return ($p->{const} ? 'const ' : '') . "StringList& $n" if $t eq 'list';
        return "void* $n" if $t eq 'cookie';
        return "$p->{enum} $n" if $t eq 'enum';
        return "$scalar_c{$t} $n";
    }
    return "std::string& $n" if $t eq 'text';
    return "bool& $n" if $t eq 'bool';
    return "StringList& $n" if $t eq 'list';
    return "void*& $n" if $t eq 'cookie';
    my $c = $t eq 'enum' ? $p->{enum} : $scalar_c{$t};
    return $p->{ptr} ? "$c* $n" : "$c& $n";
}

# The bridge function's parameter.
sub bridge_param {
    my ($p) = @_;
    my $t = $p->{type};
    my $n = $p->{name};
    if ($p->{dir} eq 'in') {
        return "const char* $n" if $t eq 'text';
        return "crbl_bool_t $n" if $t eq 'bool';
        return ($p->{const} ? 'const ' : '') . "string_array* $n" if $t eq 'list';
        return "void* $n" if $t eq 'cookie';
        return "$p->{enum} $n" if $t eq 'enum';
        return "$scalar_c{$t} $n";
    }
    return "char** $n" if $t eq 'text';
    return "crbl_bool_t* $n" if $t eq 'bool';
    return "string_array** $n" if $t eq 'list';
    return "void** $n" if $t eq 'cookie';
    return "$p->{enum}* $n" if $t eq 'enum';
    return "$scalar_c{$t}* $n";
}

sub ins  { my ($op) = @_; return grep { $_->{dir} eq 'in' } @{$op->{params}} }
sub outs { my ($op) = @_; return grep { $_->{dir} eq 'out' } @{$op->{params}} }

sub iface_signature {
    my ($op) = @_;
    my @p = map { iface_param($_) } @{$op->{params}};
    push @p, 'std::string& error_string' if $op->{err};
    return join(', ', @p);
}

sub bridge_signature {
    my ($op) = @_;
    my @p = map { bridge_param($_) } @{$op->{params}};
    push @p, 'char** error_string' if $op->{err};
    return @p ? join(', ', @p) : 'void';
}

sub lifecycle_ops {
    return ({name => 'init', err => 1, params => []}, {name => 'deinit', err => 1, params => []},
            {name => 'checkConfig', err => 1, params => []});
}

# ----- the kind's class -------------------------------------------------------------------------
for my $k (@kinds) {
    my $K = $kind{$k};
    my $C = $K->{class};
    my $decls = join('', map { "    virtual int $_->{name}(" . iface_signature($_) . ") = 0;\n" } @{$K->{ops}});
    my $fl_includes = join('', map { "#include \"assistant/i86pc/$_->{class}.h\"\n" } @{$K->{flavours}});
    my $fl_table = join('', map { "    {&$_->{class}::initFlavour, &$_->{class}::deinitFlavour},\n" } @{$K->{flavours}});
    my $nfl = @{$K->{flavours}};
    my $hook = $k eq 'os' ? 'crbl_os_registry_changed' : 'nullptr';
    my $hookdecl = $k eq 'os' ? "// Keeps the assertion handler's error log on the one OS assistant (assistant_hooks.cpp).\nvoid crbl_os_registry_changed();\n\n" : '';
    write_file("$outdir/$C.h", <<"END");
$banner// The $k assistant kind: the abstract interface its flavours implement, and the registry of
// their single instances.
#pragma once

#include <list>
#include <string>

#include "assistant/i86pc/assistant_types.h"

class Operation;

class $C {
public:
    explicit $C(const std::string& flavorName);
    $C(const $C&) = delete;
    $C& operator=(const $C&) = delete;

$decls
    virtual ~$C() = 0;

    // The flavour name: the key of getAssistant.
    const std::string& getName() const { return m_flavorName; }

    // Creates the registry and registers every usable flavour in table order: 0, 2, 4, 6
    // (no usable flavour) or a failing flavour's status.
    static int initAssistants(Operation* op);
    // De-initialises every flavour and deletes the registry: 0 or the first failure.
    static int deinitAssistants(Operation* op);
    // A copy of the registry, in registry order.
    static std::list<$C*> getAssistants();
    // The first registered flavour of exactly this name, or null.
    static $C* getAssistant(const std::string& name);
    static void addAssistant($C* assistant);
    static void removeAssistant($C* assistant);

    // The registry: null until initAssistants, and again after deinitAssistants. It does not
    // own the instances; each flavour's single does.
    static std::list<$C*>* assistantList;

private:
    const std::string m_flavorName;
};
END
    write_file("$outdir/$C.cpp", <<"END");
$banner#include "assistant/i86pc/$C.h"

#include "assistant/i86pc/assistant_registry.h"
$fl_includes
std::list<$C*>* $C\::assistantList = nullptr;

${hookdecl}namespace {

const AssistantFlavourEntry kFlavours[] = {
$fl_table};

const AssistantKindInfo kKind = {"$C", kFlavours, $nfl, $hook};

}  // namespace

$C\::$C(const std::string& flavorName) : m_flavorName(flavorName) {}

$C\::~$C() = default;

int $C\::initAssistants(Operation* op) {
    return AssistantRegistry<$C>::initAssistants(kKind, assistantList, op);
}

int $C\::deinitAssistants(Operation* op) {
    return AssistantRegistry<$C>::deinitAssistants(kKind, assistantList, op);
}

std::list<$C*> $C\::getAssistants() {
    return AssistantRegistry<$C>::getAssistants(assistantList);
}

$C* $C\::getAssistant(const std::string& name) {
    return AssistantRegistry<$C>::getAssistant(assistantList, name);
}

void $C\::addAssistant($C* assistant) {
    AssistantRegistry<$C>::addAssistant(kKind, assistantList, assistant);
}

void $C\::removeAssistant($C* assistant) {
    AssistantRegistry<$C>::removeAssistant(kKind, assistantList, assistant);
}
END
}

# ----- bridge functions ------------------------------------------------------------------------
sub bridge_in_expr {
    my ($p) = @_;
    my ($t, $n) = ($p->{type}, $p->{name});
    return "crbl_in_text($n)" if $t eq 'text';
    return "crbl_in_text($n != nullptr ? static_cast<const char*>($n) : \"\")" if $t eq 'cookie';
    return "crbl_in_list($n)" if $t eq 'list';
    return "crbl_in_int($n)" if $t eq 'bool' || $t eq 'int';
    return "crbl_in_int64($n)" if $t eq 'll';
    return "crbl_in_uint64($n)" if $t eq 'ull';
    return "crbl_in_uint(static_cast<unsigned long long>($n))";    # ushort, uint, enum
}

sub bridge_out_expr {
    my ($p) = @_;
    my ($t, $n) = ($p->{type}, $p->{name});
    return "crbl_out_text(\"$n\", $n)" if $t eq 'text';
    return "crbl_out_cookie(\"$n\", reinterpret_cast<char**>($n))" if $t eq 'cookie';
    return "crbl_out_list(\"$n\", $n)" if $t eq 'list';
    return "crbl_out_bool(\"$n\", $n)" if $t eq 'bool';
    return "crbl_out_int(\"$n\", &${n}_value)" if $t eq 'enum';
    return "crbl_out_int(\"$n\", $n)" if $t eq 'int';
    return "crbl_out_uint(\"$n\", $n)" if $t eq 'uint';
    return "crbl_out_ushort(\"$n\", $n)" if $t eq 'ushort';
    return "crbl_out_int64(\"$n\", $n)" if $t eq 'll';
    return "crbl_out_uint64(\"$n\", $n)";
}

sub bridge_body {
    my ($k, $f, $op) = @_;
    my @in = ins($op);
    my @out = outs($op);
    my $b = '';
    my @enums = grep { $_->{type} eq 'enum' } @out;
    $b .= "    int $_->{name}_value = 0;\n" for @enums;
    $b .= @in ? "    const crbl_bridge_in bridge_in[] = {" . join(', ', map { bridge_in_expr($_) } @in) . "};\n" : '';
    $b .= @out ? "    const crbl_bridge_out bridge_out[] = {" . join(', ', map { bridge_out_expr($_) } @out) . "};\n" : '';
    my $call = "crbl_bridge_call(\"$k\", \"$f\", \"$op->{name}\", " . (@in ? 'bridge_in' : 'nullptr') . ', ' . scalar(@in) . ', '
        . (@out ? 'bridge_out' : 'nullptr') . ', ' . scalar(@out) . ', ' . ($op->{err} ? 'error_string' : 'nullptr') . ')';
    if (@enums) {
        $b .= "    int bridge_status = $call;\n";
        $b .= "    *$_->{name} = static_cast<$_->{enum}>($_->{name}_value);\n" for @enums;
        $b .= "    return bridge_status;\n";
    } else {
        $b .= "    return $call;\n";
    }
    return $b;
}

for my $k (@kinds) {
    my $K = $kind{$k};
    for my $F (@{$K->{flavours}}) {
        my $f = $F->{name};
        my $pre = "crbl_${k}_${f}_";
        my @all = ((lifecycle_ops())[0, 1], @{$K->{ops}});
        my $decls = join('', map { "int $pre$_->{name}(" . bridge_signature($_) . ");\n" } @all);
        write_file("$outdir/${k}_${f}_bridge.h", <<"END");
$banner// The $f flavour's functions of the $k kind: one per operation, plus init and deinit (its
// initialiser and de-initialiser call them) and the release functions for the texts and lists
// they hand out.
#pragma once

#include "assistant/common/assist_util.h"
#include "assistant/i86pc/assistant_types.h"

$decls
// Frees a text one of the functions above handed out (error texts included); 0.
int ${pre}releaseString(char* string);
// Frees a list one of the functions above handed out; 0.
int ${pre}releaseStringArray(string_array* oldArray);
END
        next if $F->{native};
        my $defs = '';
        for my $op (@all) {
            $defs .= "\nint $pre$op->{name}(" . bridge_signature($op) . ") {\n" . bridge_body($k, $f, $op) . "}\n";
        }
        write_file("$outdir/${k}_${f}_bridge.cpp", <<"END");
$banner#include "assistant/i86pc/${k}_${f}_bridge.h"

#include <stdlib.h>

#include "assistant/bridge/assist_bridge.h"
$defs
int ${pre}releaseString(char* string) {
    free(string);
    return 0;
}

int ${pre}releaseStringArray(string_array* oldArray) {
    if (oldArray != nullptr) string_array_free(oldArray);
    return 0;
}
END
    }
}

# ----- flavour classes -------------------------------------------------------------------------
sub wrapper_body {
    my ($pre, $op) = @_;
    my @in = ins($op);
    my @out = outs($op);
    my $b = '';
    my @args;
    my @inlists = grep { $_->{type} eq 'list' } @in;
    for my $p (@in) {
        my $n = $p->{name};
        if ($p->{type} eq 'text') { push @args, "$n.c_str()" }
        elsif ($p->{type} eq 'bool') { push @args, "$n ? 1 : 0" }
        elsif ($p->{type} eq 'list') { push @args, "${n}_array" }
        else { push @args, $n }
    }
    if (@inlists) {
        $b .= "    string_array* $_->{name}_array = nullptr;\n" for @inlists;
        my $list = join(', ', map { "{&$_->{name}, &$_->{name}_array}" } @inlists);
        $b .= "    if (int rc = crbl_copy_string_lists({$list}); rc != 0) return rc;\n";
    }
    for my $p (@out) {
        my $n = $p->{name};
        my $t = $p->{type};
        if ($t eq 'text') { $b .= "    char* ${n}_out = nullptr;\n"; push @args, "&${n}_out" }
        elsif ($t eq 'bool') { $b .= "    crbl_bool_t ${n}_out = 0;\n"; push @args, "&${n}_out" }
        elsif ($t eq 'list') { $b .= "    string_array* ${n}_out = nullptr;\n"; push @args, "&${n}_out" }
        elsif ($t eq 'cookie') { push @args, "&$n" }   # the bridge stores the new cookie itself
        elsif ($p->{ptr}) { push @args, $n }
        else { push @args, "&$n" }
    }
    if ($op->{err}) { $b .= "    char* error_out = nullptr;\n"; push @args, "&error_out" }
    $b .= "    int bridge_status = $pre$op->{name}(" . join(', ', @args) . ");\n";
    $b .= "    string_array_free($_->{name}_array);\n" for @inlists;
    $b .= "    if (bridge_status != 0) {\n";
    if ($op->{err}) {
        $b .= "        error_string = error_out != nullptr ? error_out : \"\";\n";
        $b .= "        if (error_out != nullptr) ${pre}releaseString(error_out);\n";
    }
    # Nothing else is handed out on failure (the bridge frees it), but a native flavour might.
    for my $p (grep { $_->{type} eq 'text' } @out) {
        $b .= "        if ($p->{name}_out != nullptr) ${pre}releaseString($p->{name}_out);\n";
    }
    for my $p (grep { $_->{type} eq 'list' } @out) {
        $b .= "        if ($p->{name}_out != nullptr) ${pre}releaseStringArray($p->{name}_out);\n";
    }
    $b .= "        return bridge_status;\n    }\n";
    for my $p (@out) {
        my $n = $p->{name};
        if ($p->{type} eq 'text') {
            $b .= "    $n = ${n}_out != nullptr ? ${n}_out : \"\";\n";
            $b .= "    if (${n}_out != nullptr) ${pre}releaseString(${n}_out);\n";
        } elsif ($p->{type} eq 'bool') {
            $b .= "    $n = ${n}_out != 0;\n";
        } elsif ($p->{type} eq 'list') {
            $b .= "    crbl_append_string_array($n, ${n}_out);\n";
            $b .= "    if (${n}_out != nullptr) ${pre}releaseStringArray(${n}_out);\n";
        }
    }
    if ($op->{err}) {
        $b .= "    if (error_out != nullptr) ${pre}releaseString(error_out);\n";
    }
    $b .= "    return 0;\n";
    return $b;
}

for my $k (@kinds) {
    my $K = $kind{$k};
    my $KC = $K->{class};
    for my $F (@{$K->{flavours}}) {
        my $f = $F->{name};
        my $FC = $F->{class};
        my $pre = "crbl_${k}_${f}_";
        my $decls = join('', map { "    int $_->{name}(" . iface_signature($_) . ") override;\n" } @{$K->{ops}});
        write_file("$outdir/$FC.h", <<"END");
$banner// The $f flavour of the $k assistant kind: each operation converts its arguments, calls the
// flavour's function of the same name and converts what it hands back.
#pragma once

#include "assistant/i86pc/$KC.h"

class $FC : public $KC {
public:
    $FC();
$decls
    // Creates and registers the one instance: 0, 4 (it exists), 6 (not usable on this host) or
    // the status of the flavour's init; error_text then says why.
    static int initFlavour(std::string& error_text);
    // Unregisters and destroys the instance, then de-initialises the flavour: 0, 4 (nothing to
    // do) or the status of the flavour's deinit.
    static int deinitFlavour(std::string& error_text);

    static $FC* single;
};
END
        my $defs = '';
        for my $op (@{$K->{ops}}) {
            $defs .= "\nint $FC\::$op->{name}(" . iface_signature($op) . ") {\n" . wrapper_body($pre, $op) . "}\n";
        }
        write_file("$outdir/$FC.cpp", <<"END");
$banner#include "assistant/i86pc/$FC.h"

#include "assistant/i86pc/assistant_registry.h"
#include "assistant/i86pc/${k}_${f}_bridge.h"

$FC* $FC\::single = nullptr;

$FC\::$FC() : $KC("$f") {}

int $FC\::initFlavour(std::string& error_text) {
    return crbl_init_flavour<$KC, $FC>(single, error_text, &${pre}init, &${pre}checkConfig,
                                       &${pre}releaseString);
}

int $FC\::deinitFlavour(std::string& error_text) {
    return crbl_deinit_flavour<$KC, $FC>(single, error_text, &${pre}deinit, &${pre}releaseString);
}
$defs
END
    }
}

# ----- the test caller's table -----------------------------------------------------------------
# Each entry converts text arguments to the operation's in-values, calls it through the kind's
# registry and prints the out-values.
{
    my $includes = '';
    my $entries = '';
    my $funcs = '';
    my $n = 0;
    for my $k (@kinds) {
        my $K = $kind{$k};
        my $KC = $K->{class};
        $includes .= "#include \"assistant/i86pc/$KC.h\"\n";
        for my $op (@{$K->{ops}}) {
            my @in = ins($op);
            my @out = outs($op);
            my $fn = "call_${k}_$op->{name}";
            my $b = "int $fn($KC* a, const std::vector<std::string>& args, CallerOutput& print) {\n";
            $b .= "    if (args.size() != " . scalar(@in) . ") return callerUsage(print, \"" . join(' ', map { $_->{name} } @in) . "\");\n";
            my @args;
            my $i = 0;
            for my $p (@in) {
                my $v = "args[$i]";
                my $name = "in_$p->{name}";
                my $t = $p->{type};
                if ($t eq 'text') { $b .= "    const std::string& $name = $v;\n" }
                elsif ($t eq 'list') { $b .= "    StringList $name = callerList($v);\n" }
                elsif ($t eq 'bool') { $b .= "    bool $name = callerNumber($v) != 0;\n" }
                elsif ($t eq 'cookie') { $b .= "    void* $name = const_cast<char*>($v.c_str());\n" }
                elsif ($t eq 'enum') { $b .= "    $p->{enum} $name = static_cast<$p->{enum}>(callerNumber($v));\n" }
                else { $b .= "    $scalar_c{$t} $name = static_cast<$scalar_c{$t}>(callerNumber($v));\n" }
                push @args, $name;
                $i++;
            }
            for my $p (@out) {
                my $name = "out_$p->{name}";
                my $t = $p->{type};
                if ($t eq 'text') { $b .= "    std::string $name;\n" }
                elsif ($t eq 'list') { $b .= "    StringList $name;\n" }
                elsif ($t eq 'bool') { $b .= "    bool $name = false;\n" }
                elsif ($t eq 'cookie') { $b .= "    void* $name = nullptr;\n" }
                elsif ($t eq 'enum') { $b .= "    $p->{enum} $name = static_cast<$p->{enum}>(0);\n" }
                else { $b .= "    $scalar_c{$t} $name = 0;\n" }
                push @args, $p->{ptr} ? "&$name" : $name;
            }
            if ($op->{err}) { $b .= "    std::string error_string;\n"; push @args, 'error_string' }
            $b .= "    int call_status = a->$op->{name}(" . join(', ', @args) . ");\n";
            $b .= "    print.status(call_status);\n";
            for my $p (@out) {
                my $name = "out_$p->{name}";
                my $t = $p->{type};
                if ($t eq 'text') { $b .= "    print.text(\"$p->{name}\", $name);\n" }
                elsif ($t eq 'list') { $b .= "    print.list(\"$p->{name}\", $name);\n" }
                elsif ($t eq 'bool') { $b .= "    print.number(\"$p->{name}\", $name ? 1 : 0);\n" }
                elsif ($t eq 'cookie') { $b .= "    print.text(\"$p->{name}\", $name != nullptr ? static_cast<const char*>($name) : \"\");\n" }
                elsif ($t eq 'ull') { $b .= "    print.unsignedNumber(\"$p->{name}\", $name);\n" }
                else { $b .= "    print.number(\"$p->{name}\", static_cast<long long>($name));\n" }
            }
            $b .= "    print.text(\"error_string\", error_string);\n" if $op->{err};
            $b .= "    return call_status;\n}\n\n";
            $funcs .= $b;
            $entries .= "    {\"$k\", \"$op->{name}\", [](void* a, const std::vector<std::string>& args, CallerOutput& print) { return $fn(static_cast<$KC*>(a), args, print); }},\n";
            $n++;
        }
    }
    write_file("$outdir/assistant_caller_table.cpp", <<"END");
$banner#include "sim/asstcall/caller_table.h"

$includes
namespace {

$funcs}  // namespace

const CallerEntry kCallerEntries[] = {
$entries};
const size_t kCallerEntryCount = $n;
END
}

# ----- FuncHash --------------------------------------------------------------------------------
sub descriptor {
    my ($p) = @_;
    my $t = $p->{type};
    my $out = $p->{dir} eq 'out' ? 1 : 0;
    my $const = $p->{const} ? 'const ' : '';
    my ($outtype, $basetype, $numind, $norelease, $outind) = ('', '', 0, 0, 0);
    if ($t eq 'text') {
        ($outtype, $basetype, $numind, $norelease) =
            $out ? ('string', 'char', 2, 0) : ('const string', 'const char', 1, 1);
    } elsif ($t eq 'list') {
        ($outtype, $basetype, $numind, $norelease) =
            $out ? ('StringList', 'string_array', 2, 0) : ("${const}StringList", "${const}string_array", 1, 1);
    } elsif ($t eq 'bool') {
        ($outtype, $basetype, $numind) = $out ? ('bool', 'crbl_bool_t', 1) : ("${const}bool", 'crbl_bool_t', 0);
    } elsif ($t eq 'cookie') {
        ($outtype, $basetype, $numind, $outind) = ('void', 'void', $out ? 2 : 1, 1);
    } else {
        my $c = $t eq 'enum' ? "enum $p->{enum}" : $scalar_c{$t};
        ($outtype, $basetype, $numind) = ("$const$c", "$const$c", $out ? 1 : 0);
    }
    return {name => $p->{name}, out => $out, outind => $outind, outtype => $outtype,
            basetype => $basetype, numind => $numind, norelease => $norelease, post => ''};
}

{
    my %order;
    my $i = 0;
    $order{$_} = $i++ for qw(name out outind outtype basetype numind norelease post);
    $order{$_} = $i++ for @kinds;
    my $ft = {};
    for my $k (@kinds) {
        for my $op (@{$kind{$k}{ops}}) {
            $order{$op->{name}} //= $i++;
            my @d = map { descriptor($_) } @{$op->{params}};
            push @d, {name => 'error_string', out => 1, outind => 0, outtype => 'string',
                      basetype => 'char', numind => 2, norelease => 0, post => ''} if $op->{err};
            $ft->{$k}{$op->{name}} = \@d;
        }
    }
    local $Data::Dumper::Indent = 1;
    local $Data::Dumper::Sortkeys = sub { [sort { ($order{$a} // 1e9) <=> ($order{$b} // 1e9) || $a cmp $b } keys %{$_[0]}] };
    local $Data::Dumper::Useqq = 0;
    my $dump = Data::Dumper->Dump([$ft], ['func_hash']);
    write_file($funchash, "package FuncHash;\nmy (\$func_hash);\n$dump\nsub get_func_hash {\n    return \$func_hash;\n}\n1;\n");
}
