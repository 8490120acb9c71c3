# The command language of the client: the command tables, the tokenizer that splits the words
# behind the command words into keywords and values, the checks that turn them into the
# option hash, help and usage texts, and the routines that carry each command out. It is
# loaded by the daemon as well, where it is compiled and never run: nothing at load time may
# need the client's native binding.
package Crbl::CLI;

use strict;
use Crbl::SblCommon;
use Crbl::cliapi;

# The base class is loaded by the two commands that use it (version and test): compiling it,
# Crbl::Errors and the constant pragma was half of every other command's start in the client.
our @ISA = qw(Crbl::Assistant);

# Named constants put straight into the package's symbol table as read-only values, which calls
# compile inline as they would a constant pragma's (whose own compilation cost the client more
# than the constants it defined).
BEGIN {
    sub _constants {
        my %pairs = @_;
        no strict 'refs';
        for my $name (keys %pairs) {
            my $value = $pairs{$name};
            Internals::SvREADONLY($value, 1);
            ${__PACKAGE__ . "::"}{$name} = \$value;
        }
        mro::method_changed_in(__PACKAGE__);
    }
}

# The status codes of Crbl::Errors that the command language returns (a test holds them equal to
# that module's).
BEGIN { _constants(CRBL_SUCCESS => 0, CRBL_ERROR_NOT_SUPPORTED => 1, CRBL_ERROR_INVALID_CMD => 3) }

# A constant of the client's binding; the daemon has no such binding, so the value the
# binding gives to the name stands beside it.
sub _c {
    my ($name, $value) = @_;
    no strict 'refs';
    my $bound = ${"cliapi::$name"};
    return defined $bound ? $bound : $value;
}

# Error numbers of the command language (printed "9000-" and at least three digits).
BEGIN { _constants(
    CLI_ERR_INVALID_ARG => 9, CLI_ERR_MISS_PREV_KWD => 10, CLI_ERR_FSPEC_BEFORE => 11,
    CLI_ERR_BAD_KWD => 12, CLI_ERR_BAD_FSPEC_SET => 13, CLI_ERR_BAD_CMD => 14,
    CLI_ERR_BAD_MULTI_ARG => 15, CLI_ERR_NEED_LUNSIZE => 16, CLI_ERR_NEED_SIZE => 17,
    CLI_ERR_NEED_STORAGE => 18, CLI_ERR_NEED_FORCE => 19, CLI_ERR_NO_MULTI_SIZE => 20,
    CLI_ERR_NO_OCTOTHORPE => 21, CLI_ERR_THIRD_FSPEC => 22, CLI_ERR_MISSING_ARG => 23,
    CLI_ERR_NO_IGROUP => 24, CLI_ERR_NEED_GROW => 25, CLI_ERR_NO_LUN_FULL => 26,
    CLI_ERR_NO_KWDS => 27, CLI_ERR_ST_SHOW_MULTI => 28, CLI_ERR_SN_SHOW_FILERERR => 29,
    CLI_ERR_NO_LUN_FSPEC => 30, CLI_ERR_KWD_UNEXP => 31, CLI_ERR_NEED_FSPEC => 32,
    CLI_ERR_SN_SHOW_HOSTERR => 33, CLI_ERR_BAD_ST_CONNECT => 34, CLI_ERR_ARG_NEEDED => 35,
    CLI_ERR_BAD_NOLVM => 36, CLI_ERR_NOPERSIST => 37, CLI_ERR_MNTOPTS => 38,
    CLI_ERR_KWD_NEEDED => 39, CLI_ERR_FSOPTS => 40, CLI_ERR_ALL_DEVICES => 41,
    CLI_ERR_RESERVE => 42, CLI_ERR_NEED_C_FSPEC => 43, CLI_ERR_ST_CONN_LUN => 44,
    CLI_ERR_NO_NORESERVE => 45, CLI_ERR_MISSING_LUN => 46, CLI_ERR_ONE_SNAP_ONLY => 47,
    CLI_ERR_BAD_LUNSIZE => 48, CLI_ERR_NO_DG_VG => 49, CLI_ERR_NO_LVOL_HVOL => 50,
    CLI_ERR_NO_LUN_FILERVOL => 51, CLI_ERR_NO_LUN_DGSIZE => 52, CLI_ERR_NO_RESERVE => 53,
    CLI_ERR_MISSING_SNAP => 57, CLI_ERR_EXTRA_ARG => 58, CLI_ERR_TWO_SNAP_ONLY => 64,
    CLI_ERR_DUP_KWD_OPT => 67, CLI_ERR_MISSING_KWD => 85, CLI_ERR_DUP_KWD => 92,
    CLI_ERR_FSTYPE => 93, CLI_ERR_MISSING_KWD_2 => 106, CLI_ERR_BAD_KWD_2 => 124,
    CLI_ERR_BAD_SIZE => 145, CLI_ERR_SIZE_OVERFLOW => 146, CLI_ERR_BAD_PASS => 181,
    CLI_ERR_BAD_OP => 186, CLI_ERR_SBLTEST_NAME => 201, CLI_ERR_SBLTEST_NOFUNC => 202,
    CLI_ERR_SBLTEST_ERROR => 203, CLI_ERR_NO_RELEASE_STRING => 204, CLI_ERR_NO_ASST_FUNC => 205,
    CLI_ERR_BAD_DEVICETYPE => 208, CLI_ERR_FILESPEC_DEVICETYPE => 209, CLI_ERR_VMTYPE => 210,
    CLI_ERR_DSNAME => 220, CLI_ERR_BVNAME => 221, CLI_ERR_PNNAME => 222,
    CLI_ERR_NAME_VALUE => 223, CLI_ERR_NAME_VALUE_COUNT => 224, CLI_ERR_JOBID => 226,
    CLI_ERR_ALL_REMOTE_LOCAL => 227, CLI_ERR_SNAPNAME => 228, CLI_ERR_AP => 229,
    CLI_ERR_RETENTION_TYPE => 230, CLI_ERR_SNAPNAME_COUNT => 231, CLI_ERR_SAP => 232,
    CLI_ERR_DAP => 233, CLI_ERR_BINAME => 234, CLI_ERR_DS_BV_BI => 235,
    CLI_ERR_PROTECT_SUSPEND => 236, CLI_ERR_RESTORE_FILE => 237,
    CLI_ERR_LUNCLONE_VOLCLONE => 238, CLI_ERR_NEED_CLONE_TYPE => 239,
    CLI_ERR_DUMP_DUMPALL => 240, CLI_ERR_FS_JOBID => 241,
) }

# Element kinds: the index of each name list in the option hash's cmd_elements.
our %ELEM = (
    DG => _c('CMD_ELEMENT_DG', 1), FILER => _c('CMD_ELEMENT_FILER', 2),
    FILERVOL => _c('CMD_ELEMENT_FILERVOL', 3), FS => _c('CMD_ELEMENT_FS', 4),
    HKEY => _c('CMD_ELEMENT_HKEY', 5), HVOL => _c('CMD_ELEMENT_HVOL', 6),
    LUN => _c('CMD_ELEMENT_LUN', 7), LVOL => _c('CMD_ELEMENT_LVOL', 8),
    RAW => _c('CMD_ELEMENT_RAW', 9), SNAPNAME => _c('CMD_ELEMENT_SNAPNAME', 10),
    VG => _c('CMD_ELEMENT_VG', 11), IGROUP => _c('CMD_ELEMENT_IGROUP', 12),
    FILE => _c('CMD_ELEMENT_FILE', 13), CLONEVOL => _c('CMD_ELEMENT_CLONEVOL', 14),
    NAME => _c('CMD_ELEMENT_NAME', 15), VALUE => _c('CMD_ELEMENT_VALUE', 16),
);

# Command types of the client.
our %CMD;
{
    my @names = qw(CMD_UNKNOWN SNAP_SHOW SNAP_CREATE SNAP_DELETE SNAP_RENAME SNAP_CONNECT
        SNAP_DISCONNECT SNAP_RESTORE STORAGE_SHOW STORAGE_CREATE STORAGE_DELETE STORAGE_RESIZE
        STORAGE_CONNECT STORAGE_DISCONNECT CONFIG_MIGRATE_SET CONFIG_MIGRATE_DELETE
        CONFIG_MIGRATE_LIST CONFIG_SHOW CONFIG_LIST CONFIG_AUTH_SET CONFIG_AUTH_DEL
        CONFIG_ACCESS_SHOW CONFIG_PREPARE_LUNS CONFIG_CHECK_LUNS CONFIG_CHECK_CLUSTER
        HOST_CONNECT HOST_DISCONNECT PORTSET_ADD PORTSET_LIST PORTSET_DELETE DATASET_RENAME
        DATASET_CHANGEHOSTNAME DATASET_CHANGEVOLUMENAME IGROUP_ADD IGROUP_DELETE IGROUP_LIST
        INIT_ASSISTANTS CMD_TYPE_MAX KVAPI_DATASET_CREATE KVAPI_DATASET_DELETE
        KVAPI_DATASET_PROTECTION_POLICY_GET KVAPI_DATASET_PROTECTION_POLICY_SET
        KVAPI_DATASET_MEMBER_ADD KVAPI_DATASET_MEMBER_REMOVE KVAPI_DATASET_METADATA_GET
        KVAPI_DATASET_METADATA_SET KVAPI_DATASET_BACKUP_METADATA_GET
        KVAPI_DATASET_BACKUP_METADATA_SET KVAPI_DATASET_JOB_RESULT KVAPI_DATASET_JOB_STATUS
        KVAPI_DATASET_BACKUP_DELETE KVAPI_DATASET_BACKUP_ADD KVAPI_DATASET_BACKUP_START
        KVAPI_DATASET_BACKUP_RETENTION_CHANGE KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE
        KVAPI_DATASET_TRANSFERNOW KVAPI_DATASET_RESTORE KVAPI_DATASET_BACKUP_CONNECT
        KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET KVAPI_DATASET_CONFORMANCE_INITIATE
        KVAPI_DATASET_PROTECT KVAPI_DATASET_GET_INFO CLI_DATASET_GET_POLICIES
        CLI_DATASET_LIST_MEMBERS CLI_DATASET_BACKUP_LIST CLI_DATASET_BACKUP_VERSION_CONVERT
        CLI_DATASET_GET_BACKUP_INFO KVAPI_CLONE_SPLIT_START KVAPI_CLONE_SPLIT_STOP
        KVAPI_CLONE_SPLIT_ESTIMATE KVAPI_CLONE_SPLIT_STATUS KVAPI_CLONE_SPLIT_RESULT);
    my $n = 0;
    $CMD{$_} = _c($_, $n++) for @names;
}

our $CMD_INFO_VERSION = _c('CMD_INFO_VERSION', 27);

sub _set { return {map { $_ => 1 } @_} }

# Keyword classes: every word beginning with "-" is looked up, without its dash, in these.
our %key_keywords = %{_set(qw(dg vg fs hostvol lvol lun file destfv mp hv dv s name value filer
    filervol snapname igroup host raw))};
our %unary_options = %{_set(qw(addlun all devices autoexpand autorename force full nofilerfence
    nolvm nopersist noprompt noreserve readonly reserve quiet unrelated verbose onenode status
    split capabilities result remote local propagate protect shared standalone suspend lunclone
    volclone dump dumpall))};
our %size_options = (lunsize => 'lunsize', dgsize => 'dgsize', vgsize => 'dgsize',
    growby => 'delta', growto => 'dgsize', count => 'count');
our %outlier_options = %{_set(qw(fstype vmtype fsopts mntopts vbbs clone prefixfv devicetype dn
    dd an as av ap sap dap bv bi pn filename md job bd rt p systemname systemvol fv destdg destvg
    destlv desthv))};
our %dest_modifiers = (destdg => '-destdg', destvg => '-destdg', destlv => '-destlv',
    desthv => '-destlv');
our %abbreviations = (dev => 'devices', f => 'force', q => 'quiet', v => 'verbose');
our %key_fskeywords = %{_set(qw(dg vg fs hostvol lvol file destfv mp hv dv s name value))};
our %anyarg_options = %{_set(qw(fsopts mntopts))};
# Valued options that may stand without a value of their own (a keyword follows them).
our %novalue_options = %{_set(qw(vbbs ap md sap dap p))};
our %element_kind = (
    dg => $ELEM{DG}, vg => $ELEM{VG}, fs => $ELEM{FS}, mp => $ELEM{FS}, hostvol => $ELEM{HVOL},
    hv => $ELEM{HVOL}, lvol => $ELEM{LVOL}, lun => $ELEM{LUN}, dv => $ELEM{LUN},
    file => $ELEM{FILE}, destfv => $ELEM{CLONEVOL}, snapname => $ELEM{SNAPNAME},
    s => $ELEM{SNAPNAME}, name => $ELEM{NAME}, value => $ELEM{VALUE}, filer => $ELEM{FILER},
    filervol => $ELEM{FILERVOL}, igroup => $ELEM{IGROUP}, host => $ELEM{HKEY},
    raw => $ELEM{RAW},
);
our @help_words = ("help", "-help", "-h", "-?", "?");
sub _is_help_word { my $w = shift; return scalar grep { $_ eq $w } @help_words }

# Size scale of the size switches, by unit letter.
our %scaling = (b => 1, k => 1024, m => 1048576, g => 1073741824, t => 1024 * 1073741824);
# Sizes from this value on are refused as too large.
BEGIN { _constants(SIZE_LIMIT => 1e15) }

# Characters that no name of a host entity may contain.
our $bad_entity_chars = qr/[\[\]\\\$&'"<>?\@!%^*()+={};:,]/;

# Option rules of a leaf: the switches, the file-spec keywords, the valued options
# and the flags.
sub _rules {
    my (%r) = @_;
    my $opts = {unary => _set(@{$r{unary} || []}), specs => _set(@{$r{specs} || []})};
    $opts->{$_} = 1 for @{$r{valued} || []};
    for my $flag (qw(snaps minargs kwarg kwfilespec optspec ignoreopt lvmsingle)) {
        $opts->{$flag} = $r{$flag} if exists $r{$flag};
    }
    return $opts;
}

sub _leaf {
    my ($func, $cmd, $opts, %more) = @_;
    my $leaf = {func => $func, %more};
    $leaf->{cmd} = $CMD{$cmd} if defined $cmd;
    $leaf->{opts} = $opts if defined $opts;
    return $leaf;
}

my $hidden_help = {func => \&hidden_help, __HIDE__ => 1};

my @host_fspecs = qw(dg hostvol vg lvol fs);

my $snap_show = _rules(valued => [qw(vmtype fstype)], snaps => 'snapname*',
    specs => [@host_fspecs, qw(filervol filer lun snapname)]);

our %snap_table = (
    show => _leaf(\&sblapi_common, 'SNAP_SHOW', $snap_show),
    list => _leaf(\&sblapi_common, 'SNAP_SHOW', $snap_show),
    create => _leaf(\&sblapi_common, 'SNAP_CREATE',
        _rules(unary => [qw(force nofilerfence noprompt unrelated dump dumpall)],
            specs => [@host_fspecs, qw(lun snapname)], valued => [qw(vmtype fstype)],
            snaps => 'snapname1', minargs => 4)),
    delete => _leaf(\&sblapi_common, 'SNAP_DELETE',
        _rules(unary => [qw(force noprompt)], specs => ['snapname'], snaps => 'snapname+')),
    rename => _leaf(\&sblapi_common, 'SNAP_RENAME',
        _rules(unary => [qw(force noprompt)], specs => ['snapname'], snaps => 'snapname2?',
            minargs => 4)),
    connect => _leaf(\&sblapi_common, 'SNAP_CONNECT',
        _rules(unary => [qw(autoexpand autorename nopersist noreserve reserve readonly split dump
                dumpall)],
            specs => [@host_fspecs, qw(igroup destfv lun snapname)],
            valued => [qw(clone mntopts prefixfv devicetype destdg destvg destlv desthv)],
            snaps => 'snapname1', minargs => 5)),
    disconnect => _leaf(\&sblapi_common, 'SNAP_DISCONNECT',
        _rules(unary => [qw(full split dump dumpall)], specs => [@host_fspecs, 'lun'],
            valued => [qw(devicetype vmtype fstype)], minargs => 4, kwfilespec => 1)),
    restore => _leaf(\&sblapi_common, 'SNAP_RESTORE',
        _rules(unary => [qw(force noprompt noreserve reserve dump dumpall)],
            specs => [@host_fspecs, qw(lun file snapname)],
            valued => [qw(vbbs mntopts devicetype)], snaps => 'snapname1', minargs => 6)),
    help => $hidden_help,
);

my $storage_show = _rules(unary => [qw(all devices status capabilities dump dumpall)],
    specs => [@host_fspecs, qw(filervol filer lun)], valued => [qw(vmtype fstype devicetype)],
    minargs => 3, kwarg => 1);

our %storage_table = (
    show => _leaf(\&sblapi_common, 'STORAGE_SHOW', $storage_show),
    list => _leaf(\&sblapi_common, 'STORAGE_SHOW', $storage_show),
    create => _leaf(\&sblapi_common, 'STORAGE_CREATE',
        _rules(unary => [qw(nolvm nopersist noreserve reserve dump dumpall)],
            specs => [@host_fspecs, qw(filervol lun igroup)],
            valued => [qw(fstype vmtype fsopts mntopts devicetype)], minargs => 6,
            lvmsingle => 1)),
    delete => _leaf(\&sblapi_common, 'STORAGE_DELETE',
        _rules(unary => [qw(full dump dumpall)], specs => [@host_fspecs, 'lun'],
            valued => [qw(devicetype vmtype fstype)], minargs => 4)),
    resize => _leaf(\&sblapi_common, 'STORAGE_RESIZE',
        _rules(unary => [qw(addlun noreserve reserve)], specs => [qw(vg dg igroup)],
            valued => [qw(fstype vmtype)], lvmsingle => 1)),
    connect => _leaf(\&sblapi_common, 'STORAGE_CONNECT',
        _rules(unary => [qw(nolvm nopersist onenode)], specs => [qw(lun igroup hostvol lvol fs)],
            valued => [qw(mntopts devicetype fstype vmtype)], minargs => 4, lvmsingle => 1)),
    disconnect => _leaf(\&sblapi_common, 'STORAGE_DISCONNECT',
        _rules(unary => [qw(full onenode)], specs => [@host_fspecs, 'lun'],
            valued => [qw(devicetype vmtype fstype)], minargs => 4)),
    help => $hidden_help,
);

our %host_table = (
    connect => _leaf(\&sblapi_common, 'HOST_CONNECT',
        _rules(unary => [qw(nolvm nopersist)], specs => [qw(lun hostvol lvol fs)],
            valued => [qw(fstype vmtype mntopts)], lvmsingle => 1)),
    disconnect => _leaf(\&sblapi_common, 'HOST_DISCONNECT',
        _rules(unary => [qw(full dump dumpall)], specs => [@host_fspecs, 'lun'],
            valued => [qw(fstype vmtype)])),
    help => $hidden_help,
);

my $access_show = _leaf(\&config_access_show, 'CONFIG_ACCESS_SHOW');

our %config_table = (
    access => {usage => 1, __SUB__ => {show => $access_show, list => $access_show,
        help => $access_show}},
    prepare => {usage => 1, __SUB__ => {
        luns => _leaf(\&config_prepare_luns, 'CONFIG_PREPARE_LUNS',
            _rules(valued => ['devicetype'], minargs => 5)),
        help => $access_show}},
    check => {usage => 1, __SUB__ => {
        luns => _leaf(\&config_check_luns, 'CONFIG_CHECK_LUNS'),
        cluster => _leaf(\&config_check_cluster, 'CONFIG_CHECK_CLUSTER',
            _rules(unary => ['onenode'], ignoreopt => 1)),
        help => $access_show}},
    show => _leaf(\&config_show, 'CONFIG_SHOW'),
    set => _leaf(\&config_set, 'CONFIG_AUTH_SET'),
    delete => _leaf(\&config_delete, 'CONFIG_AUTH_DEL'),
    list => _leaf(\&config_list, 'CONFIG_LIST'),
    migrate => {__SUB__ => {
        set => _leaf(\&config_migrate_set, 'CONFIG_MIGRATE_SET'),
        delete => _leaf(\&config_migrate_delete, 'CONFIG_MIGRATE_DELETE'),
        list => _leaf(\&config_migrate_list, 'CONFIG_MIGRATE_LIST')}},
    help => $hidden_help,
);

our %igroup_table = (
    add => _leaf(\&igroup_add, 'IGROUP_ADD'),
    delete => _leaf(\&igroup_delete, 'IGROUP_DELETE'),
    list => _leaf(\&igroup_list, 'IGROUP_LIST'),
    help => $hidden_help,
);

our %portset_table = (
    add => _leaf(\&portset_add, 'PORTSET_ADD'),
    delete => _leaf(\&portset_delete, 'PORTSET_DELETE'),
    list => _leaf(\&portset_list, 'PORTSET_LIST'),
    help => $hidden_help,
);

# The command table. The dataset and clone families join it further down.
our %toplevel = (
    snap => {__SUB__ => \%snap_table},
    storage => {__SUB__ => \%storage_table},
    host => {__SUB__ => \%host_table},
    config => {__SUB__ => \%config_table},
    igroup => {__SUB__ => \%igroup_table},
    portset => {__SUB__ => \%portset_table},
    version => {func => \&version},
    test => {func => \&invoke_test},
    help => $hidden_help,
);

# Usage texts by command path. A text is made of forms: the first begins with "Usage:", the
# others with "Or:", "Cluster:" on a line of its own opens the forms for host clusters, and
# the example lines begin with "$" (print_help lays them out).
my $snap_show_text = <<'TEXT';
Usage: [-verbose] {-filer filername [filername...] | -filervol volname [volname...]}
Or: [-verbose] {-lun | -vg | -dg | -fs | -lvol | -hostvol} file_spec [file_spec...]
Or: [-verbose] {-vg | -dg | -fs | -lvol | -hostvol} file_spec [file_spec...] [-fstype type] [-vmtype type]
Or: [-verbose] [-snapname] long_snap_name [snap_name ...]
    $ -verbose filer:/vol/volX:snap_name
    $ -snapname filer:/vol/volX:*
TEXT
(my $snap_list_text = $snap_show_text)
    =~ s/\{-lun \| -vg \| -dg \| -fs \| -lvol \| -hostvol\}/[-lun | -vg | -dg | -fs | -lvol | -hostvol]/;

my $snap_connect_lun = '-lun s_lun_name d_lun_name [[-lun] s_lun_name d_lun_name ...] '
    . '-snapname long_snap_name';
my $snap_connect_fspec = 'fspec_set [fspec_set...] -snapname long_snap_name';
my $snap_connect_lun_tail = '[-split] [-clone {lunclone | optimal | unrestricted}] '
    . '[-prefixfv prefixstr] [-verbose] [-dump | -dumpall]';
my $snap_connect_fspec_tail = '[-autoexpand] [-autorename] [-nopersist] [-mntopts options] '
    . '[{-reserve | -noreserve}] [-readonly] [-split] '
    . '[-clone {lunclone | optimal | unrestricted}] [-prefixfv prefixstr] [-verbose] '
    . '[-dump | -dumpall]';

my $storage_show_text = <<'TEXT';
Usage: {-all | -devices} [-capabilities] [-dump | -dumpall]
Or: [-verbose] [-status] [-quiet] [-capabilities] {-filer filername [filername...] | -filervol volname [volname...] [-dump | -dumpall]}
Or: [-verbose] [-capabilities] {-dg | -vg | -fs | -lvol | -hostvol} file_spec [file_spec ...] [-fstype type] [-vmtype type] [-status] [-quiet] [-dump | -dumpall]
Or: [-verbose] [-status] [-capabilities] -lun long_lun_name [lun_name ...] [-dump | -dumpall] [-fstype type] [-vmtype type] [-quiet]
Cluster:
    {-all | -devices} [-capabilities] [-devicetype {shared | dedicated}] [-dump | -dumpall]
Or: [-verbose] [-status] [-capabilities] {-filer filername [filername...] | -filervol volname [volname...]} [-devicetype {shared | dedicated}] [-quiet] [-dump | -dumpall]
    $ -fs /mnt/myfs1 /mnt/myfs2 -fstype jfs
    $ -v -hostvol dg1/hostvol1
    $ -vg volgrp1 volgrp2 volgrp3
TEXT
my $storage_list_text = $storage_show_text;
$storage_list_text =~ s/ \[-dump \| -dumpall\]//g;
$storage_list_text =~ s/ \[-quiet\]//g;
{
    # No -status in the file-spec and -lun forms of the list.
    my @lines = split /\n/, $storage_list_text;
    for (@lines) { s/ \[-status\]// if /file_spec|-lun long_lun_name/ }
    $storage_list_text = join("\n", @lines) . "\n";
}

my @storage_create_forms = (
    '-lun long_lun_name [lun_name...] -lunsize size [{-dg | -vg} dg_name] IGROUP '
        . '[{-noreserve | -reserve}] [-fstype type] [-vmtype type] [-dump | -dumpall]',
    '{-lvol | -hostvol} file_spec [{-dg | -vg} dg_name] {-dgsize | -vgsize} size '
        . '-filervol long_filer_path IGROUPI [{-noreserve | -reserve}] [-fstype type] '
        . '[-vmtype type] [-dump | -dumpall]',
    '-fs file_spec -nolvm {-lun long_lun_name | -filervol long_filer_path} -lunsize size '
        . '[-fsopts options] [-mntopts options] [-nopersist] IGROUP '
        . '[{-noreserve | -reserve}] [-fstype type] [-vmtype type] [-dump | -dumpall]',
    '-fs file_spec [{-lvol | -hostvol} file_spec] [{-dg | -vg} dg_name] {-dgsize | -vgsize} '
        . 'size [-fsopts options] [-mntopts options] [-nopersist] -filervol long_filer_path '
        . 'IGROUPI [{-noreserve | -reserve}] [-fstype type] [-vmtype type] [-dump | -dumpall]',
    '-lun long_lun_name [lun_name...] -lunsize size {-lvol | -hostvol} file_spec '
        . '[{-dg | -vg} dg_name] IGROUPI [{-noreserve | -reserve}] [-fstype type] '
        . '[-vmtype type] [-dump | -dumpall]',
    '-lun long_lun_name [lun_name...] -lunsize size -fs file_spec [{-lvol | -hostvol} '
        . 'file_spec] [{-dg | -vg} dg_name] [-fsopts options] [-mntopts options] [-nopersist] '
        . 'IGROUPI [{-noreserve | -reserve}] [-fstype type] [-vmtype type] [-dump | -dumpall]',
);
my $storage_create_text;
{
    my $devicetype = '[-devicetype {shared | dedicated}]';
    my @plain = map {
        (my $f = $_) =~ s/IGROUPI/[-igroup i_name [i_name ...]]/;
        $f =~ s/IGROUP/[-igroup ig_name [ig_name...]]/;
        $f
    } @storage_create_forms;
    my @cluster = map {
        (my $f = $storage_create_forms[$_]) =~ s/IGROUPI?/$devicetype/;
        $f
    } (0, 1, 3, 4, 5);
    $storage_create_text = "Usage: " . shift(@plain) . "\n" . join("", map { "Or: $_\n" } @plain)
        . "Cluster:\n    " . shift(@cluster) . "\n" . join("", map { "Or: $_\n" } @cluster);
}

our %usage = (
    'snap show' => $snap_show_text,
    'snap list' => $snap_list_text,
    'snap create' => <<'TEXT',
Usage: [-lun | -dg | -vg | -hostvol | -lvol | -fs] file_spec [file_spec ...] [{-lun | -dg | -vg | -hostvol | -lvol | -fs} file_spec [file_spec ...] ...] -snapname snap_name [-force [-noprompt]] [-unrelated] [-fstype type] [-vmtype type] [-dump | -dumpall]
    $ -dg dg_name1 dg_name2 -snapname snap_name -vmtype vxvm
    $ -fs /fs_mount_dir -lvol logical_volname -snapname snap1
TEXT
    'snap delete' => <<'TEXT',
Usage: [-verbose] [-snapname] long_snap_name [snap_name...] [-force [-noprompt]]
    $ -v -snapname filer:/vol/volX:snap_name1 snapname2
    $ -snapname filer:/vol/volX:my_snap
TEXT
    'snap rename' => <<'TEXT',
Usage: [-snapname] old_long_snap_name new_snap_name [-force [-noprompt]]
    $ -snapname filer:/vol/volX:old_snap_name new_snap_name
    $ -f filer:/vol/volX:old_name new_name
TEXT
    'snap connect' => "Usage: $snap_connect_lun [-igroup i_name [i_name ...]] "
        . "$snap_connect_lun_tail\n"
        . "Or: $snap_connect_fspec [-igroup ig_name [ig_name...]] $snap_connect_fspec_tail\n"
        . "Cluster:\n    $snap_connect_lun [-devicetype {shared | dedicated}] "
        . "$snap_connect_lun_tail\n"
        . "Or: $snap_connect_fspec [-devicetype {shared | dedicated}] "
        . "$snap_connect_fspec_tail\n"
        . "Where: fspec_set is [-vg | -dg | -fs | -lvol | -hostvol] src_file_spec "
        . "[dest_file_spec] [{-destdg | -destvg} dgname] [{-destlv | -desthv} lvname]\n"
        . "Or: $snap_connect_fspec [-autorename] [-nopersist] [-split] [-dump | -dumpall]\n"
        . "Where: fspec_set is {-fs} src_file_spec [{-destfv} long_filer_volume_name "
        . "short_filer_volume_name]\n"
        . "    \$ -fs /mnt/nfs -destfv filer:/vol/vol1 vol2 -snapname filer:/vol/vol1:nfssnap\n",
    'snap disconnect' => <<'TEXT',
Usage: -lun long_lun_name [lun_name ...] [-split] [-fstype type] [-vmtype type] [-dump | -dumpall]
Or: {-dg | -vg | -hostvol | -lvol | -fs} file_spec [file_spec ...] [{-dg | -vg | -hostvol | -lvol | -fs} file_spec [file_spec ...] ...] [-full] [-fstype type] [-vmtype type] [-split] [-dump | -dumpall]
Cluster:
    -lun long_lun_name [lun_name ...] [-split] [-fstype type] [-vmtype type] [-devicetype {shared | dedicated}] [-dump | -dumpall]
Or: {-dg | -vg | -hostvol | -lvol | -fs} file_spec [file_spec ...] [{-dg | -vg | -hostvol | -lvol | -fs} file_spec [file_spec ...] ...] [-full] [-fstype type] [-vmtype type] [-split] [-devicetype {shared | dedicated}] [-dump | -dumpall]
TEXT
    'snap restore' => <<'TEXT',
Usage: [-lun | -dg | -vg | -hostvol | -lvol | -fs | -file] file_spec [file_spec ...] [{-lun | -dg | -vg | -hostvol | -lvol | -fs | -file} file_spec [file_spec ...] ...] -snapname snap_name [-force [-noprompt]] [-mntopts options] [{-reserve | -noreserve}] [-vbbs [preview|execute]] [-dump | -dumpall]
Cluster:
    [-lun | -dg | -vg | -hostvol | -lvol | -fs | -file] file_spec [file_spec ...] [{-lun | -dg | -vg | -hostvol | -lvol | -fs | -file} file_spec [file_spec ...] ...] -snapname snap_name [-force [-noprompt]] [-mntopts options] [{-reserve | -noreserve}] [-devicetype {shared | dedicated}] [-vbbs [preview|execute]] [-dump | -dumpall]
    $ -vg volgrp1 volgrp2 -snapname filer:/vol/volX:snap_vg1_vg2
    $ -hostvol dg1/hostvol1 -snapname filer:/vol/volX:snap_name
    $ -fs /mnt/myfs1 -snapname snap1
TEXT
    'storage show' => $storage_show_text,
    'storage list' => $storage_list_text,
    'storage create' => $storage_create_text,
    'storage delete' => <<'TEXT',
Usage: [-lun] long_lun_name [lun_name...] [-fstype type] [-vmtype type] [-dump | -dumpall]
Or: [-vg | -dg | -fs | -lvol | -hostvol] file_spec [file_spec ...] [{-vg | -dg | -fs | -lvol | -hostvol} file_spec [file_spec ...] ...] [-full] [-fstype type] [-vmtype type] [-dump | -dumpall]
Cluster:
    [-lun] long_lun_name [lun_name...] [-fstype type] [-vmtype type] [-devicetype {shared | dedicated}] [-dump | -dumpall]
Or: [-vg | -dg | -fs | -lvol | -hostvol] file_spec [file_spec ...] [{-vg | -dg | -fs | -lvol | -hostvol} file_spec [file_spec ...] ...] [-full] [-fstype type] [-vmtype type] [-devicetype {shared | dedicated}] [-dump | -dumpall]
TEXT
    'storage resize' => <<'TEXT',
Usage: [-vg | -dg] dg_name {-growby | -growto} size [-addlun [-igroup ig_name [ig_name...]] [{-reserve | -noreserve}]] [-fstype type] [-vmtype type]
Cluster:
    [-vg | -dg] dg_name {-growby | -growto} size [-addlun [{-reserve | -noreserve}]] [-fstype type] [-vmtype type]
TEXT
    'storage connect' => <<'TEXT',
Usage: -lun long_lun_name [lun_name...] [-igroup i_name [i_name ...]] [-fstype type] [-vmtype type]
Or: -fs file_spec -nolvm -lun long_lun_name [-igroup ig_name [ig_name...]] [-nopersist] [-mntopts options] [-fstype type] [-vmtype type]
Or: -fs file_spec {-hostvol | -lvol} file_spec -lun long_lun_name [lun_name...] [-igroup i_name [i_name ...]] [-nopersist] [-mntopts options] [-fstype type] [-vmtype type]
Cluster:
    -lun long_lun_name [lun_name...] [-devicetype {shared | dedicated}] [-fstype type] [-vmtype type]
Or: -fs file_spec {-hostvol | -lvol} file_spec -lun long_lun_name [lun_name...] [-devicetype {shared | dedicated}] [-nopersist] [-mntopts options] [-fstype type] [-vmtype type]
TEXT
    'storage disconnect' => <<'TEXT',
Usage: -lun long_lun_name [lun_name...] [-fstype type] [-vmtype type]
Or: {-vg | -dg | -fs | -lvol | -hostvol} file_spec [file_spec ...] [{-vg | -dg | -fs | -lvol | -hostvol} file_spec [file_spec ...] ...] [-full] [-fstype type] [-vmtype type]
Cluster:
    -lun long_lun_name [lun_name...] [-fstype type] [-vmtype type] [-devicetype {shared | dedicated}]
Or: {-vg | -dg | -fs | -lvol | -hostvol} file_spec [file_spec ...] [{-vg | -dg | -fs | -lvol | -hostvol} file_spec [file_spec ...] ...] [-full] [-fstype type] [-vmtype type] [-devicetype {shared | dedicated}]
TEXT
    'host connect' => <<'TEXT',
Usage: -lun long_lun_name [lun_name...] [-fstype type] [-vmtype type]
Or: -fs file_spec -nolvm -lun long_lun_name [-nopersist] [-mntopts options] [-fstype type] [-vmtype type]
Or: -fs file_spec {-hostvol | -lvol} file_spec -lun long_lun_name [lun_name...] [-nopersist] [-mntopts options] [-fstype type] [-vmtype type]
TEXT
    'host disconnect' => <<'TEXT',
Usage: -lun long_lun_name [lun_name...] [-fstype type] [-vmtype type]
Or: {-dg | -vg | -fs | -hostvol | -lvol} file_spec [file_spec ...] [{-dg | -vg | -fs | -hostvol | -lvol} file_spec [file_spec ...] ...] [-full] [-fstype type] [-vmtype type]
TEXT
    'config' => <<'TEXT',
Usage: access {show | list} filername
Or: set [-owm] user_name appliance_name [appliance_name ...]
Or: set -cserver user_name appliance_name
Or: set -viadmin user_name appliance_name
Or: set -mgmtpath mgmt_interface data_interface [mgmt_interface data_interface ...]
Or: migrate set old_entry new_entry
Or: migrate delete new_entry
Or: migrate list
Or: delete [-mgmtpath] appliance_name [appliance_name ...]
Or: list [-mgmtpath]
Or: prepare luns -count count_value
Or: check luns
Or: show [file]
Cluster:
    check cluster
Or: prepare luns -count count_value [-devicetype {shared | dedicated}]
    access show filer_name1
    set root sys1
    set vadmin sys2-virt
    set -owm mgr-admin mgrhost1
    set -cserver admin cluster1
    set -viadmin vi-admin vi_server
    set -mgmtpath sys3_mgmt sys3_data
    migrate set sys4 sys4-new
    migrate delete sys4-new
    migrate list
    delete sys1
    delete -mgmtpath sys3
    list
    list -mgmtpath
    prepare luns -count 32
    check luns
    show
TEXT
    'portset' => <<'TEXT',
Usage: add portset_name filername [filername ...]
Or: delete filername [filername ...]
Or: list
    $ add fc_ps1 sys1
    $ delete sys1
    $ list
TEXT
    'igroup' => <<'TEXT',
Usage: add igroup_name filername [filername ...]
Or: delete filername [filername ...]
Or: list
    $ add fc_igroup sys1
    $ delete sys1
    $ list
TEXT
);

# The main usage list: the commands in the order they are shown.
our @main_usage_commands = (
    'snap show', 'snap list', 'snap create', 'snap delete', 'snap rename', 'snap connect',
    'snap disconnect', 'snap restore', 'snap wizard connect', 'snap wizard disconnect',
    'snap wizard restore', 'storage show', 'storage list', 'storage create', 'storage delete',
    'storage resize', 'storage connect', 'storage disconnect', 'storage wizard create',
    'storage wizard delete', 'host connect', 'host disconnect', 'version', 'config access',
    'config prepare', 'config check', 'config show', 'config set', 'config delete',
    'config list', 'config migrate set', 'config migrate delete', 'config migrate list',
    'clone split estimate', 'clone split start', 'clone split status', 'clone split stop',
    'clone split result', 'portset add', 'portset delete', 'portset list', 'igroup add',
    'igroup delete', 'igroup list',
);

# new(class, debug flag): a parser with empty state; with the debug flag set every dispatch is
# a no-op that yields 0.
sub new {
    my ($class, $debug) = @_;
    my $self = Crbl::SblCommon::new($class, "CLI");
    # Messages and the command's output interleave as they happen.
    my $selected = select(STDOUT);
    $| = 1;
    select($selected);
    $self->{debug} = $debug ? 1 : 0;
    $self->{argpath} = [];
    $self->{args} = [];
    $self->{original_args} = [];
    $self->{parse_tree} = {};
    $self->{kw_order} = [];
    $self->{cmd_hash} = {cmd_elements => []};
    return $self;
}

sub _progname { return defined $::progname && $::progname ne "" ? $::progname : "kelvane" }

# error(number, text): prints the command error on standard error; returns 3.
sub error {
    my ($self, $number, $string) = @_;
    printf STDERR "9000-%03d Command error: %s\n", $number, $string;
    return CRBL_ERROR_INVALID_CMD;
}

# parse(words): parses and carries out one command; returns its status.
sub parse {
    my ($self, $args) = @_;
    my @words = @{$args || []};
    $self->{args} = [@words];
    $self->{original_args} = [@words];
    if (!@words || (@words == 1 && _is_help_word($words[0]))) {
        $self->main_usage();
        return CRBL_SUCCESS;
    }
    return $self->check_subcmd();
}

# The command-word walk through the command tables.
sub check_subcmd {
    my $self = shift;
    my $table = \%toplevel;
    my $node;
    while (@{$self->{args}}) {
        my $word = shift @{$self->{args}};
        $word =~ s/^\s+|\s+$//g if $word =~ /\S/;
        push @{$self->{argpath}}, $word;
        $node = $table->{$word};
        if (!defined $node) {
            my $path = join(" ", @{$self->{argpath}});
            my $family = $self->{argpath}[0];
            if ($family eq "config" || $family eq "portset" || $family eq "igroup") {
                $self->error(CLI_ERR_BAD_OP, "Invalid $family operation: $path\n");
                return CRBL_ERROR_INVALID_CMD;
            }
            $self->error(CLI_ERR_BAD_CMD, "unknown command: $path\n"
                . "\tType 'kelvane help' to see a list of supported commands.");
            return CRBL_ERROR_NOT_SUPPORTED;
        }
        if (exists $node->{func}) {
            $self->{func} = $node->{func};
            $self->{sbl_cmd} = $node->{cmd};
            if (!exists $node->{opts}) {
                $self->{opts} = undef;
                return $self->{func}->($self);
            }
            $self->{opts} = _deep_copy($node->{opts});
            my @rest = @{$self->{args}};
            if (@rest == 1 && _is_help_word($rest[0])) {
                $self->print_help(0);
                return CRBL_SUCCESS;
            }
            if (!@rest && !$self->{opts}{ignoreopt}) {
                $self->print_help(0);
                return CRBL_ERROR_INVALID_CMD;
            }
            return CRBL_ERROR_NOT_SUPPORTED if $self->tokenize();
            return $self->{func}->($self);
        }
        $table = $node->{__SUB__};
    }
    if (defined $node && $node->{usage}) {
        $self->print_help(CRBL_ERROR_INVALID_CMD);
        return CRBL_ERROR_INVALID_CMD;
    }
    $self->main_usage();
    return CRBL_SUCCESS;
}

sub _deep_copy {
    my $value = shift;
    return {map { $_ => _deep_copy($value->{$_}) } keys %$value} if ref $value eq 'HASH';
    return [map { _deep_copy($_) } @$value] if ref $value eq 'ARRAY';
    return $value;
}

# The routine of the hidden help leaves: the main usage, status 1.
sub hidden_help {
    my $self = shift;
    $self->main_usage();
    return CRBL_ERROR_NOT_SUPPORTED;
}

# The parse-tree entry of a keyword, created on first use.
sub _tree_entry {
    my ($self, $kw) = @_;
    my $tree = $self->{parse_tree};
    unless (exists $tree->{$kw}) {
        $tree->{$kw} = {count => 0, args => []};
        push @{$self->{kw_order}}, $kw;
    }
    return $tree->{$kw};
}

# Keyword acceptance: whether the command takes the keyword, and its parse-tree entry.
sub accept_keyword {
    my ($self, $kw, $origarg) = @_;
    my $opts = $self->{opts};
    if (!$key_keywords{$kw} && !$unary_options{$kw} && !exists $size_options{$kw}
        && !$outlier_options{$kw}) {
        return $self->error(CLI_ERR_BAD_KWD_2, "Invalid keyword '-$kw'");
    }
    if ($unary_options{$kw} && !$opts->{unary}{$kw}) {
        return $self->error(CLI_ERR_BAD_KWD, "Invalid keyword '-$origarg'");
    }
    if ($key_keywords{$kw} && !$opts->{specs}{$kw}) {
        return $self->error(CLI_ERR_KWD_UNEXP, "Unexpected keyword '-$origarg'");
    }
    if ($outlier_options{$kw} && !$opts->{$kw}) {
        return $self->error(CLI_ERR_BAD_KWD_2, "Invalid keyword '-$kw'");
    }
    my $again = exists $self->{parse_tree}{$kw};
    my $entry = $self->_tree_entry($kw);
    $entry->{count}++;
    return CRBL_SUCCESS unless $again;
    push @{$entry->{args}}, "-newkwd";
    if ($key_keywords{$kw}) {
        if ($kw ne "lun" && !$key_fskeywords{$kw}) {
            return $self->error(CLI_ERR_DUP_KWD, "Duplicate keyword '-$kw'\n");
        }
    } elsif ($kw ne "ap" && $kw ne "sap" && $kw ne "dap") {
        return $self->error(CLI_ERR_DUP_KWD_OPT, "Duplicate '-$kw' option");
    }
    return CRBL_SUCCESS;
}

# Whether a remembered word (with its dash) names a keyword that needs a value after it.
sub _needs_value {
    my ($word, $exempt) = @_;
    return 0 unless $word =~ /^-(.*)$/s;
    my $kw = $1;
    return 0 if $exempt->{$kw} || $anyarg_options{$kw};
    my $full = exists $abbreviations{$kw} ? $abbreviations{$kw} : $kw;
    return 0 if $unary_options{$full};
    return 1;
}

# The tokenizer over the words behind the command words; 0, or the failure status.
sub tokenize {
    my $self = shift;
    my $opts = $self->{opts};
    $opts->{unary} ||= {};
    $opts->{specs}{snapname} = 1 if $opts->{snaps};
    $opts->{unary}{verbose} = 1;
    $opts->{unary}{quiet} = 1;
    my $implicit_style = defined $opts->{snaps} && $opts->{snaps} =~ /[*+?]/;
    my @words = @{$self->{args}};
    my ($lastarg, $curkw, $pending) = ("", undef, undef);
    my $implicit_taken = 0;
    my $tree = $self->{parse_tree};
    for (my $index = 0; $index < @words; $index++) {
        my $arg = $words[$index];
        my $remember = $arg;
        if ($self->can('dataset_grammar')) {
            my $status = $self->dataset_grammar($arg, $index, \@words);
            return $status if $status;
        }
        if (defined $pending) {
            push @{$tree->{$pending->[0]}{args}}, $pending->[1], $arg;
            $pending = undef;
            # A value, whatever it looks like: not a keyword waiting for its own value.
            $remember =~ s/^-+//;
        } elsif ($arg =~ /^-(.*)$/s) {
            my $origarg = $1;
            my $kw = exists $abbreviations{$origarg} ? $abbreviations{$origarg} : $origarg;
            if (_needs_value($lastarg, \%novalue_options)) {
                (my $last = $lastarg) =~ s/^-//;
                $self->error(CLI_ERR_MISSING_ARG, "No arguments for keyword -$last");
                return CRBL_ERROR_INVALID_CMD;
            }
            push @{$tree->{vbbs}{args}}, "preview" if $lastarg eq "-vbbs" && exists $tree->{vbbs};
            if ($lastarg eq "-fsopts" || $lastarg eq "-mntopts") {
                # Free text: the word is the value, dash and all.
                push @{$tree->{$curkw}{args}}, $arg if defined $curkw && exists $tree->{$curkw};
                $remember = $origarg;
            } elsif (exists $dest_modifiers{$kw}) {
                if (!$opts->{$kw}) {
                    return $self->error(CLI_ERR_BAD_KWD_2, "Invalid keyword '-$kw'");
                }
                if (!defined $curkw || !$key_keywords{$curkw}) {
                    return $self->error(CLI_ERR_MISS_PREV_KWD, "No previous keyword for -$kw");
                }
                if (!@{$tree->{$curkw}{args}} || $tree->{$curkw}{args}[-1] eq "-newkwd") {
                    return $self->error(CLI_ERR_FSPEC_BEFORE, "-$kw must follow file_spec");
                }
                $pending = [$curkw, $dest_modifiers{$kw}];
            } else {
                $curkw = $kw;
                my $status = $self->accept_keyword($kw, $origarg);
                return $status if $status;
            }
        } elsif ((!defined $curkw || $unary_options{$curkw}) && $implicit_style
            && !$implicit_taken) {
            $implicit_taken = 1;
            $curkw = "snapname";
            my $status = $self->accept_keyword("snapname", "snapname");
            return $status if $status;
            push @{$tree->{snapname}{args}}, $arg;
        } elsif (defined $curkw && !$unary_options{$curkw}) {
            push @{$tree->{$curkw}{args}}, $arg;
        } else {
            $self->error(CLI_ERR_KWD_NEEDED, "Missing keyword for argument '$arg'");
            return CRBL_ERROR_NOT_SUPPORTED;
        }
        $lastarg = $remember;
    }
    if ($lastarg =~ /^-(.*)$/s && $lastarg ne "-vbbs") {
        my $last = $1;
        my $full = exists $abbreviations{$last} ? $abbreviations{$last} : $last;
        my $known = $key_keywords{$full} || exists $size_options{$full} || $outlier_options{$full};
        if ($known && !$unary_options{$full} && !$anyarg_options{$last}) {
            $self->error(CLI_ERR_MISSING_ARG, "No arguments for keyword -$last");
            return CRBL_ERROR_INVALID_CMD;
        }
    }
    push @{$tree->{vbbs}{args}}, "preview" if $lastarg eq "-vbbs" && exists $tree->{vbbs};
    return $self->set_cmd_hash();
}

# The words of a keyword without the group separators.
sub _names {
    my ($self, $kw) = @_;
    return () unless exists $self->{parse_tree}{$kw};
    return grep { $_ ne "-newkwd" } @{$self->{parse_tree}{$kw}{args}};
}

sub _given { my ($self, $kw) = @_; return exists $self->{parse_tree}{$kw} }

# The first word of a valued option (undef when none was recorded).
sub _value {
    my ($self, $kw) = @_;
    return undef unless exists $self->{parse_tree}{$kw};
    return $self->{parse_tree}{$kw}{args}[0];
}

# Size conversion of a size switch's word: (bytes) or (undef, "invalid" or "large").
sub size_convert {
    my $word = shift;
    return (undef, "invalid") unless defined $word;
    my $value;
    if ($word =~ /^(\d+\.?\d*|\.\d+)([bkmgtBKMGT])$/) {
        $value = $1 * $scaling{lc $2};
        return (undef, "large") if $value >= SIZE_LIMIT;
    } elsif ($word =~ /^\d+$/) {
        $value = $word;
    } else {
        return (undef, "invalid");
    }
    return (undef, "invalid") if $value == 0;
    return ($value);
}

# The entity-name rule.
sub validateEntityName {
    my ($kw, $name) = @_;
    return 0 if $name =~ $bad_entity_chars;
    return 0 if $kw eq "dg" && $name =~ m{/};
    return 1;
}

sub _is_cmd { my ($self, @names) = @_; return scalar grep { defined $self->{sbl_cmd} && $self->{sbl_cmd} == $CMD{$_} } @names }

# Option-hash construction and checks; 0, or the status of the first failed check.
sub set_cmd_hash {
    my $self = shift;
    my $opts = $self->{opts} || {};
    my $tree = $self->{parse_tree};
    my $hash = $self->{cmd_hash};
    $hash->{cmd_elements} ||= [];
    $hash->{version} = $CMD_INFO_VERSION;
    $hash->{cmd_line} = join(" ", _progname(), @{$self->{original_args}});
    my @given = @{$self->{kw_order}};
    for my $kw (@given) {
        $hash->{$kw} = 1 if $unary_options{$kw};
    }
    for my $kw (@given) {
        next unless $outlier_options{$kw};
        my @args = @{$tree->{$kw}{args}};
        $hash->{$kw} = $args[0] if @args;
        if (@args > 1 && $kw ne "ap" && $kw ne "sap" && $kw ne "dap") {
            return $self->error(CLI_ERR_INVALID_ARG, "Key -$kw can have only one argument");
        }
    }
    if ($self->_given("clone")) {
        my $cl = defined $hash->{clone} ? $hash->{clone} : "";
        return $self->error(CLI_ERR_INVALID_ARG, "Unrecognized value $cl")
            unless $cl eq "unrestricted" || $cl eq "optimal" || $cl eq "lunclone";
    }
    if ($self->_given("devicetype")) {
        my $val = defined $hash->{devicetype} ? $hash->{devicetype} : "";
        return $self->error(CLI_ERR_INVALID_ARG, "Unrecognized value $val")
            unless $val eq "shared" || $val eq "dedicated";
        if ($val eq "shared" && ($self->_given("nolvm") || $self->_given("igroup"))) {
            return $self->error(CLI_ERR_BAD_DEVICETYPE,
                "-devicetype may not be combined with -nolvm or -igroup");
        }
    }
    my %label = (fs => "FS", dg => "dg", hostvol => "hostvol", lvol => "lvol", vg => "vg");
    for my $kw (qw(fs dg hostvol lvol vg)) {
        next unless $self->_given($kw);
        my @args = @{$tree->{$kw}{args}};
        for (my $i = 0; $i < @args; $i++) {
            my $name = $args[$i];
            next if $name eq "-newkwd";
            if ($name eq "-destdg" || $name eq "-destlv") { $i++; next }
            return $self->error(CLI_ERR_INVALID_ARG, " Invalid $label{$kw} name $name")
                unless validateEntityName($kw, $name);
        }
    }
    if ($self->can('clone_split_checks')) {
        my $status = $self->clone_split_checks("names");
        return $status if $status;
    }
    my %empty = (vmtype => [CLI_ERR_VMTYPE, "vmtype"], fstype => [CLI_ERR_FSTYPE, "fstype"],
        mntopts => [CLI_ERR_MNTOPTS, "mntopts"]);
    for my $kw (qw(vmtype fstype mntopts)) {
        next unless $self->_given($kw);
        if (!defined $hash->{$kw} || $hash->{$kw} eq "") {
            return $self->error($empty{$kw}[0],
                "Empty string may not be specified for -$kw parameter.");
        }
    }
    if ($self->_given("vbbs")) {
        my $val = defined $hash->{vbbs} ? $hash->{vbbs} : "preview";
        $hash->{vbbs} = $val;
        return $self->error(CLI_ERR_INVALID_ARG, "Unrecognized value $val")
            unless $val eq "preview" || $val eq "execute";
    }
    if ($self->_given("filename") && (!defined $hash->{filename} || $hash->{filename} eq "")) {
        return $self->error(CLI_ERR_INVALID_ARG,
            "Empty string may not be specified for -filename parameter.");
    }
    if ($opts->{minargs}) {
        my $min = $opts->{minargs};
        for my $kw (qw(devicetype clone prefixfv vmtype fstype dn)) {
            $min += 2 if $self->_given($kw);
        }
        if (@{$self->{original_args}} < $min) {
            $self->print_help(0);
            return CRBL_ERROR_INVALID_CMD;
        }
    }
    my $status = $self->build_elements();
    return $status if $status;
    if ($self->_given("noprompt") && !$self->_given("force")) {
        return $self->error(CLI_ERR_NEED_FORCE, "-noprompt requires -force");
    }
    $status = $self->command_checks();
    return $status if $status;
    if ($self->can('clone_split_checks')) {
        $status = $self->clone_split_checks("estimate");
        return $status if $status;
    }
    if ($self->_given("dump") && $self->_given("dumpall")) {
        return $self->error(CLI_ERR_DUMP_DUMPALL, "Either -dump or -dumpall only is allowed");
    }
    if (defined(my $style = $opts->{snaps})) {
        my $slot = $hash->{cmd_elements}[$ELEM{SNAPNAME}];
        my $n = $slot ? scalar @{$slot->{names}} : 0;
        if ($style eq "snapname1") {
            return $self->error(CLI_ERR_MISSING_SNAP, "Missing required -snapname argument")
                if $n == 0;
            return $self->error(CLI_ERR_ONE_SNAP_ONLY, "More than one -snapname argument given")
                if $n > 1;
        } elsif ($style eq "snapname2?") {
            return $self->error(CLI_ERR_TWO_SNAP_ONLY,
                "Exactly two -snapname arguments are required") if $n != 2;
        } elsif ($style eq "snapname+") {
            return $self->error(CLI_ERR_MISSING_SNAP, "Missing required -snapname argument")
                if $n == 0;
        }
    }
    $status = $self->convert_sizes();
    return $status if $status;
    if (!$opts->{optspec} && $opts->{specs} && %{$opts->{specs}}
        && !grep { defined } @{$hash->{cmd_elements}}) {
        if ($opts->{kwfilespec}) {
            $self->error(CLI_ERR_MISSING_KWD, "At least one '-keyword file_spec' is required");
            return CRBL_ERROR_NOT_SUPPORTED;
        }
        if ($opts->{kwarg}) {
            unless ($self->_given("all") || $self->_given("devices")) {
                $self->error(CLI_ERR_MISSING_KWD_2, "At least one -keyword argument is required");
                return CRBL_ERROR_NOT_SUPPORTED;
            }
        } else {
            $self->error(CLI_ERR_ARG_NEEDED, "At least one argument is required");
            return CRBL_ERROR_NOT_SUPPORTED;
        }
    }
    return $self->error(CLI_ERR_NO_DG_VG, "-dg and -vg may not be combined")
        if $self->_given("dg") && $self->_given("vg");
    return $self->error(CLI_ERR_NO_LVOL_HVOL, "-lvol and -hostvol may not be combined")
        if $self->_given("hostvol") && $self->_given("lvol");
    if ($self->_given("lun") && $self->_given("filervol") && !$self->_is_cmd('SNAP_SHOW')) {
        return $self->error(CLI_ERR_NO_LUN_FILERVOL, "Use one of: -lun and -lunsize, or "
            . "-filervol and -dgsize/-vgsize, or -filervol and -lunsize");
    }
    if ($self->_given("lun") && ($self->_given("dgsize") || $self->_given("vgsize"))) {
        return $self->error(CLI_ERR_NO_LUN_DGSIZE, "-lun may not be combined with -dgsize or -vgsize");
    }
    unless ($self->_given("fs")) {
        return $self->error(CLI_ERR_NOPERSIST, "-nopersist allowed only with -fs")
            if $self->_given("nopersist");
        return $self->error(CLI_ERR_MNTOPTS, "-mntopts allowed only with -fs")
            if $self->_given("mntopts");
        return $self->error(CLI_ERR_FSOPTS, "-fsopts allowed only with -fs")
            if $self->_given("fsopts");
    }
    if ($self->can('dataset_checks')) {
        $status = $self->dataset_checks();
        return $status if $status;
    }
    return $self->error(CLI_ERR_ALL_DEVICES, "only one of -all and -devices may be given")
        if $self->_given("all") && $self->_given("devices");
    return $self->error(CLI_ERR_RESERVE, "only one of -reserve and -noreserve may be given")
        if $self->_given("reserve") && $self->_given("noreserve");
    if ($self->can('clone_split_checks')) {
        $status = $self->clone_split_checks("stop");
        return $status if $status;
    }
    return CRBL_SUCCESS;
}

# The element lists of the option hash, one slot per element kind.
sub build_elements {
    my $self = shift;
    my $opts = $self->{opts} || {};
    my $elements = $self->{cmd_hash}{cmd_elements};
    my $connect = $self->_is_cmd('SNAP_CONNECT');
    $self->{fspec_count} = 0;
    for my $kw (@{$self->{kw_order}}) {
        next unless $key_keywords{$kw};
        my @args = @{$self->{parse_tree}{$kw}{args}};
        if ($opts->{lvmsingle} && $key_fskeywords{$kw} && @args > 1) {
            return $self->error(CLI_ERR_BAD_MULTI_ARG, "Only one file_spec may be given with -$kw");
        }
        my @names;
        if ($connect && grep { $kw eq $_ } qw(dg vg lvol hostvol fs destfv)) {
            my ($status, $encoded) = $self->encode_connect_names($kw, \@args);
            return $status if $status;
            @names = @$encoded;
        } else {
            @names = grep { $_ ne "-newkwd" } @args;
        }
        my $kind = $element_kind{$kw};
        if (defined $elements->[$kind]) {
            push @{$elements->[$kind]{names}}, @names;
        } else {
            $elements->[$kind] = {type => $kind, names => [@names]};
        }
        $self->{fspec_count}++;
    }
    return CRBL_SUCCESS;
}

# The name list of a file-system keyword of snap connect: each source, then optionally a type
# marker and the destination, then the destination modifiers as marker and value pairs.
sub encode_connect_names {
    my ($self, $kw, $args) = @_;
    my %marker = (dg => "-destdg", vg => "-destdg", lvol => "-destlv", hostvol => "-destlv",
        destfv => "-destfv", fs => "-destfs");
    my @groups = ([]);
    for my $word (@$args) {
        if ($word eq "-newkwd") { push @groups, [] } else { push @{$groups[-1]}, $word }
    }
    my @xnames;
    my $bad_set = sub {
        return $self->error(CLI_ERR_BAD_FSPEC_SET, "Following $xnames[$#xnames], expect "
            . "optional [-destvg vg_name] [-destlv lv_name]");
    };
    for my $group (@groups) {
        next unless @$group;
        my @w = @$group;
        my $i = 0;
        push @xnames, $w[$i++];
        if ($i < @w && $w[$i] !~ /^-/) {
            push @xnames, $marker{$kw}, $w[$i++];
        }
        my $modifiers = 0;
        while ($i < @w) {
            my $word = $w[$i];
            if ($word eq "-destdg" || $word eq "-destlv") {
                return ($bad_set->()) if $i + 1 >= @w;
                my $value = $w[$i + 1];
                return ($bad_set->()) if $value eq "-destdg" || $value eq "-destlv";
                push @xnames, $word, $value;
                $i += 2;
                $modifiers++;
            } elsif ($modifiers) {
                return ($bad_set->());
            } else {
                return ($self->error(CLI_ERR_THIRD_FSPEC, "No extra file_spec allowed following "
                    . "$xnames[$#xnames] (expected format: $kw src_fspec [dest_fspec])"));
            }
        }
    }
    return (CRBL_SUCCESS, \@xnames);
}

# Size switches: converted into their hash keys.
sub convert_sizes {
    my $self = shift;
    for my $sa (qw(lunsize dgsize vgsize growby growto count)) {
        next unless $self->_given($sa);
        my ($value, $fault) = size_convert($self->_value($sa));
        if (defined $fault && $fault eq "large") {
            my $what = $self->_given("lunsize") ? "lunsize"
                : $self->_given("vgsize") ? "vgsize"
                : $self->_given("dgsize") ? "dgsize" : "size";
            return $self->error(CLI_ERR_SIZE_OVERFLOW, "Requested $what is too large.");
        }
        return $self->error(CLI_ERR_BAD_SIZE, "Missing or invalid $sa") if defined $fault;
        $self->{cmd_hash}{$size_options{$sa}} = $value;
    }
    return CRBL_SUCCESS;
}

# The per-command checks, by command type.
sub command_checks {
    my $self = shift;
    my $g = sub { return $self->_given($_[0]) };
    my $count = sub { return scalar grep { $self->_given($_) } @_ };
    my @fspec = qw(dg vg lvol hostvol fs);
    if ($self->_is_cmd('SNAP_CONNECT')) {
        if (!$count->(@fspec) && !$g->("lun")) {
            return $self->error(CLI_ERR_NEED_C_FSPEC, "Must name at least one file_spec to be connected");
        }
        if ($g->("lun")) {
            my @groups = ([]);
            for my $word (@{$self->{parse_tree}{lun}{args}}) {
                if ($word eq "-newkwd") { push @groups, [] } else { push @{$groups[-1]}, $word }
            }
            my @names = map { @$_ } @groups;
            my $bad = grep { @$_ != 2 } @groups[0 .. $#groups - 1];
            $bad ||= $count->(@fspec);
            $bad ||= @groups > 1 && @{$groups[-1]} != 2;
            $bad ||= @names % 2;
            $bad ||= $count->(qw(autoexpand autorename readonly));
            $bad ||= grep { $_ eq "-destdg" || $_ eq "-destlv" } @names;
            if ($bad) {
                return $self->error(CLI_ERR_ST_CONN_LUN, "Arguments with -lun must be: -lun "
                    . "s_lun_name d_lun_name [[-lun] s_lun_name d_lun_name ...] -snapname "
                    . "long_snap_name [-igroup i_name [i_name ...]]");
            }
        }
    } elsif ($self->_is_cmd('STORAGE_CREATE')) {
        my $n = $count->(qw(lun dg vg lvol hostvol fs));
        if ($n == 0) {
            return $self->error(CLI_ERR_NEED_FSPEC, "Must name entity to be created");
        } elsif ($g->("nolvm")) {
            if (!$g->("fs") || $n > 2 || ($n == 2 && !$g->("lun"))) {
                return $self->error(CLI_ERR_BAD_NOLVM, "With -nolvm, -fs must be given (and other "
                    . "keywords must not be given)");
            }
        } elsif ($g->("lun")) {
            return $self->error(CLI_ERR_NEED_LUNSIZE, "With -lun, specify LUN size using -lunsize")
                unless $g->("lunsize");
        } elsif ($g->("filervol")) {
            if ($self->_names("filervol") > 1) {
                return $self->error(CLI_ERR_EXTRA_ARG,
                    "Only one filer volume can be specified after the key word -filervol");
            }
            unless ($count->(qw(dgsize vgsize lunsize))) {
                return $self->error(CLI_ERR_NEED_SIZE, "With -filervol, specify volume group "
                    . "size using -dgsize or -vgsize, or LUN size using -lunsize");
            }
        } else {
            return $self->error(CLI_ERR_NEED_STORAGE,
                "Specify filer storage with either -lun or -filervol");
        }
        if ($g->("lunsize")) {
            if ($g->("dgsize") || $g->("vgsize")) {
                return $self->error(CLI_ERR_NO_MULTI_SIZE,
                    "-dgsize or -vgsize may not be combined with -lunsize");
            }
            if (!$g->("lun") && !($g->("nolvm") && $g->("fs"))) {
                return $self->error(CLI_ERR_BAD_LUNSIZE,
                    "-lunsize may be given only with -lun, or with -fs plus -nolvm");
            }
            if (!$g->("lun") && !$g->("filervol")) {
                return $self->error(CLI_ERR_BAD_LUNSIZE, "-lunsize may be given only with -lun");
            }
        }
    } elsif ($self->_is_cmd('STORAGE_CONNECT', 'HOST_CONNECT')) {
        my $n = $count->(qw(lvol hostvol fs));
        my $nolvm_text = "With -nolvm, -fs must be given (and other keywords must not be given)";
        if ($g->("nolvm")) {
            return $self->error(CLI_ERR_MISSING_LUN, "Must specify LUN with -lun") unless $g->("lun");
            return $self->error(CLI_ERR_BAD_NOLVM, $nolvm_text) if !$g->("fs") || $n > 1;
        } elsif ($n > 0 && ($n != 2 || !$g->("fs"))) {
            return $self->error(CLI_ERR_BAD_ST_CONNECT, "One of two sets of options must be "
                . "given: -fs plus -nolvm, or -fs plus -hostvol or -lvol");
        }
    } elsif ($self->_is_cmd('STORAGE_RESIZE')) {
        return $self->error(CLI_ERR_NO_DG_VG, "Must Specify either -dg or -vg")
            unless $g->("dg") || $g->("vg");
        unless ($g->("addlun")) {
            return $self->error(CLI_ERR_NO_IGROUP, "-igroup may not be given without -addlun")
                if $g->("igroup");
            return $self->error(CLI_ERR_NO_NORESERVE, "-noreserve may not be given without -addlun")
                if $g->("noreserve");
            return $self->error(CLI_ERR_NO_RESERVE, "-reserve may not be given without -addlun")
                if $g->("reserve");
        }
        return $self->error(CLI_ERR_NEED_GROW, "Exactly one of -growto or -growby must be given")
            if $count->(qw(growby growto)) != 1;
    } elsif ($self->_is_cmd('STORAGE_DELETE', 'STORAGE_DISCONNECT', 'HOST_DISCONNECT')) {
        if ($g->("lun") && $g->("full")) {
            return $self->error(CLI_ERR_NO_LUN_FULL,
                "-lun may not be combined with -full -- name a host-side entity instead");
        }
        if ($g->("lun") && $count->(@fspec)) {
            return $self->error(CLI_ERR_NO_LUN_FSPEC, "-lun may not be combined with other keywords");
        }
    } elsif ($self->_is_cmd('STORAGE_SHOW')) {
        my $fs = $count->(@fspec) ? 1 : 0;
        if ($g->("devicetype") && ($fs || $g->("lun"))) {
            return $self->error(CLI_ERR_FILESPEC_DEVICETYPE, "-devicetype may not be combined "
                . "with -lun, lvol, hostvol, vg, dg or fs ");
        }
        my $alone = $g->("all") || $g->("devices");
        if ($alone && ($fs || $count->(qw(lun filer filervol)))) {
            return $self->error(CLI_ERR_NO_KWDS, "-all or -devices must be given alone");
        }
        if ($count->(qw(all devices filer filervol)) && $count->(qw(fstype vmtype))) {
            return $self->error(CLI_ERR_NO_KWDS, "-fstype or -vmtype may not be combined with "
                . "-all, -devices, -filer or -filervol");
        }
        if ($fs + $count->(qw(lun filer filervol)) > 1) {
            return $self->error(CLI_ERR_ST_SHOW_MULTI,
                "Only one of -filer, -filervol, -lun or file_spec is allowed");
        }
    } elsif ($self->_is_cmd('SNAP_SHOW')) {
        if ($count->(qw(filer filervol snapname)) > 1) {
            return $self->error(CLI_ERR_SN_SHOW_FILERERR,
                "Only one of -filer, -filervol or snapshot name may be given");
        }
        my $n = $count->(@fspec);
        return $self->error(CLI_ERR_SN_SHOW_HOSTERR, "Only one file_spec keyword may be given")
            if $n > 1;
        if ($n == 0 && $count->(qw(vmtype fstype))) {
            return $self->error(CLI_ERR_SN_SHOW_HOSTERR, "-vmtype and -fstype may be used only "
                . "with -dg, -vg, -lvol, -hostvol, -fs");
        }
    }
    return CRBL_SUCCESS;
}

# The routine of every leaf without a dedicated one: the octothorpe rule, then the dispatch.
sub sblapi_common {
    my $self = shift;
    for my $kw (@{$self->{kw_order}}) {
        if (grep { index($_, "#") >= 0 } @{$self->{parse_tree}{$kw}{args}}) {
            $self->error(CLI_ERR_NO_OCTOTHORPE, "\"-$kw\" arguments may not contain '#'");
            return CRBL_ERROR_INVALID_CMD;
        }
    }
    return $self->sblapi_dispatch();
}

# Hands the command type and the option hash to the native entry; 0 at once in debug mode.
sub sblapi_dispatch {
    my $self = shift;
    return CRBL_SUCCESS if $self->{debug};
    return cliapi::crbl_command_cli($self->{sbl_cmd}, $self->{cmd_hash});
}

# The usage text of a command path, or undef.
sub get_usage {
    my ($self, @path) = @_;
    while (@path) {
        my $text = $usage{join(" ", @path)};
        return $text if defined $text;
        pop @path;
    }
    return undef;
}

# print_help(errno): the usage of the current command, on standard output when errno is 0,
# else on standard error; returns errno.
sub print_help {
    my ($self, $errno) = @_;
    my @path = @{$self->{argpath}};
    @path = ($path[0]) if @path && grep { $path[0] eq $_ } qw(config portset igroup);
    my $text = $self->get_usage(@path);
    $text = "" unless defined $text;
    my $invocation = join(" ", _progname(), @path);
    my $pad = " " x (28 - length $invocation > 0 ? 28 - length $invocation : 0);
    $text =~ s/^\s+/\t\t\t\t/mg;
    $text =~ s/Usage:\s*/Usage:\n$pad   $invocation /;
    $text =~ s/Or:\s*/\nOr:$pad$invocation /g;
    $text =~ s/Cluster:\n\s*/Cluster:\n$pad   $invocation /g;
    $text =~ s/^\s+\$\s+/$pad  $invocation /mg;
    if ($errno) { print STDERR $text, "\n" } else { print STDOUT $text, "\n" }
    return $errno;
}

# The list of supported commands, on standard output.
sub main_usage {
    my $self = shift;
    my $p = _progname();
    print "$p: For detailed syntax of individual commands, type\n";
    print "$p:\t\t'$p command operation help'\n";
    print "$p: Supported commands and operations are:\n";
    for my $command (@main_usage_commands) {
        my @w = split / /, $command;
        my $line = sprintf("%-9s", shift @w);
        if (@w == 2) {
            $line .= sprintf($w[0] eq "split" ? "%-8s" : "%-10s", $w[0]) . $w[1];
        } elsif (@w) {
            $line .= $w[0];
        }
        $line =~ s/\s+$//;
        print "\t\t$p  $line\n";
    }
    return CRBL_SUCCESS;
}

# ---- configuration, igroup and portset routines ----

# Fills version and cmd_line with an empty parse tree, as every dedicated routine does first.
sub _start_hash {
    my $self = shift;
    $self->{parse_tree} = {};
    $self->{kw_order} = [];
    my $saved = $self->{opts};
    $self->{opts} = undef;
    $self->set_cmd_hash();
    $self->{opts} = $saved;
}

sub _set_filers {
    my ($self, @names) = @_;
    $self->{cmd_hash}{cmd_elements}[$ELEM{FILER}] = {type => $ELEM{FILER}, names => [@names]};
}

# A usage fault of a dedicated routine: the family usage on standard error, status 3.
sub _family_usage {
    my $self = shift;
    $self->print_help(CRBL_ERROR_INVALID_CMD);
    return CRBL_ERROR_INVALID_CMD;
}

# An option the routine does not know: error 124, the routine's usage line, status 1.
sub _invalid_option {
    my ($self, $text, $usage_line) = @_;
    $self->error(CLI_ERR_BAD_KWD_2, $text);
    print STDERR $usage_line;
    return CRBL_ERROR_NOT_SUPPORTED;
}

sub config_access_show {
    my $self = shift;
    my @names = @{$self->{args}};
    return $self->_family_usage() unless @names && $self->{argpath}[-1] ne "help";
    $self->_start_hash();
    $self->{cmd_hash}{cmd_elements}[$ELEM{FILER}] =
        {type => $ELEM{FILER}, names => [@names], count => scalar @names};
    return $self->sblapi_dispatch();
}

sub config_prepare_luns { my $self = shift; return $self->sblapi_dispatch() }

sub config_check_cluster { my $self = shift; return $self->sblapi_dispatch() }

sub config_check_luns {
    my $self = shift;
    $self->_start_hash();
    return $self->sblapi_dispatch();
}

sub config_show {
    my $self = shift;
    my @words = @{$self->{args}};
    return $self->_family_usage() if @words > 1;
    $self->_start_hash();
    $self->{cmd_hash}{filename} = $words[0] if @words;
    return $self->sblapi_dispatch();
}

sub config_set {
    my $self = shift;
    $self->_start_hash();
    my @words = @{$self->{args}};
    my $hash = $self->{cmd_hash};
    my $need_password = 1;
    return $self->_family_usage() if @words < 2;
    if ($words[0] eq "-owm") {
        $hash->{owm} = 1;
        shift @words;
        return $self->_family_usage() if @words < 2;
    } elsif ($words[0] eq "-mgmtpath") {
        $need_password = 0;
        $hash->{mgmtpath} = 1;
        shift @words;
        return $self->_family_usage() if !@words || @words % 2;
    } elsif ($words[0] eq "-migratepath") {
        $need_password = 0;
        shift @words;
        return $self->_family_usage() unless @words;
        my $how = shift @words;
        if ($how eq "-systemname") {
            $hash->{migratepath} = 2;
        } elsif ($how eq "-interface") {
            $hash->{migratepath} = 4;
        } else {
            return $self->_family_usage();
        }
        return $self->_family_usage() if !@words || @words % 2;
    } elsif ($words[0] eq "-viadmin" || $words[0] eq "-cserver") {
        $hash->{substr($words[0], 1)} = 1;
        shift @words;
        return $self->_family_usage() if @words < 2;
    }
    if ($need_password) {
        my $user = shift @words;
        $hash->{user} = $user;
        my $password = $self->get_password("Password for $user");
        if (!defined $password) {
            return $self->error(CLI_ERR_BAD_PASS, "Failure to get password");
        }
        $hash->{password} = $password;
    }
    $self->_set_filers(@words);
    $self->{sbl_cmd} = $CMD{CONFIG_AUTH_SET};
    return $self->sblapi_dispatch();
}

# Prints the prompt and reads one line from standard input, without echo on a terminal; undef
# when the input ends before a line feed or cannot be read. Echo goes off before the prompt is
# shown, so that nothing typed in answer to it is ever echoed.
sub _read_secret {
    my $prompt = shift;
    my $terminal = -t STDIN;
    if ($terminal) {
        require Term::ReadKey;
        Term::ReadKey::ReadMode(2, \*STDIN);
    }
    print STDERR $prompt;
    my $text = "";
    my $complete = 0;
    while (defined(my $ch = getc(STDIN))) {
        if ($ch eq "\n") { $complete = 1; last }
        $text .= $ch;
    }
    Term::ReadKey::ReadMode(0, \*STDIN) if $terminal;
    print STDOUT "\n";
    return $complete ? $text : undef;
}

# get_password(prompt): the password typed twice, or undef.
sub get_password {
    my ($self, $prompt) = @_;
    my $first = _read_secret("$prompt: ");
    return undef unless defined $first;
    my $second = _read_secret("Retype password: ");
    return undef unless defined $second && $second eq $first;
    return $first;
}

sub config_delete {
    my $self = shift;
    $self->_start_hash();
    my @words = @{$self->{args}};
    my $hash = $self->{cmd_hash};
    return $self->_family_usage() unless @words;
    if ($words[0] eq "-mgmtpath") {
        $hash->{mgmtpath} = 1;
        shift @words;
        return $self->_family_usage() unless @words;
    } elsif ($words[0] eq "-migratepath") {
        shift @words;
        return $self->_family_usage() if @words < 2;
        my $how = shift @words;
        if ($how eq "-systemname") {
            $hash->{migratepath} = 2;
        } elsif ($how eq "-interface") {
            $hash->{migratepath} = 4;
        } else {
            return $self->_family_usage();
        }
    }
    for my $arg (@words) {
        if ($arg =~ /^-/) {
            return $self->_invalid_option("Invalid option $arg",
                "Usage: kelvane config delete [-mgmtpath ] appliance_name [appliance_name ...]\n");
        }
    }
    $self->_set_filers(@words);
    return $self->sblapi_dispatch();
}

sub config_list {
    my $self = shift;
    $self->_start_hash();
    my @words = @{$self->{args}};
    my %flag = ("-mgmtpath" => "mgmtpath", "-migratepath" => "migratepath",
        "-version" => "verbose");
    if (@words > 1 || (@words == 1 && !exists $flag{$words[0]})) {
        return $self->_invalid_option("Invalid option $words[0]",
            "Usage: kelvane config list [-mgmtpath | -migratepath] \n");
    }
    $self->{cmd_hash}{$flag{$words[0]}} = 1 if @words;
    return $self->sblapi_dispatch();
}

sub config_migrate_set {
    my $self = shift;
    $self->_start_hash();
    my @words = @{$self->{args}};
    return $self->_family_usage() if @words != 2;
    $self->_set_filers(@words);
    return $self->sblapi_dispatch();
}

sub config_migrate_delete {
    my $self = shift;
    $self->_start_hash();
    my @words = @{$self->{args}};
    return $self->_family_usage() unless @words;
    for my $arg (@words) {
        if ($arg =~ /^-/) {
            return $self->_invalid_option("Invalid option $arg",
                "Usage: kelvane config migrate delete ipv6_addr [ipv6_addr ...]\n");
        }
    }
    $self->_set_filers(@words);
    return $self->sblapi_dispatch();
}

sub config_migrate_list {
    my $self = shift;
    $self->_start_hash();
    if (@{$self->{args}}) {
        return $self->_invalid_option("Invalid option",
            "Usage: kelvane config migrate list \n");
    }
    return $self->sblapi_dispatch();
}

# igroup and portset share their routines' shape.
sub _group_add {
    my $self = shift;
    $self->_start_hash();
    my @words = @{$self->{args}};
    return $self->_family_usage() if @words < 2;
    $self->_set_filers(@words);
    return $self->sblapi_dispatch();
}

sub _group_delete {
    my $self = shift;
    $self->_start_hash();
    my @words = @{$self->{args}};
    return $self->_family_usage() unless @words;
    $self->_set_filers(@words);
    return $self->sblapi_dispatch();
}

sub _group_list {
    my ($self, $family) = @_;
    $self->_start_hash();
    if (@{$self->{args}}) {
        return $self->_invalid_option("Invalid option", "Usage: kelvane $family list \n");
    }
    return $self->sblapi_dispatch();
}

sub igroup_add { return _group_add(@_) }
sub igroup_delete { return _group_delete(@_) }
sub igroup_list { return _group_list($_[0], "igroup") }
sub portset_add { return _group_add(@_) }
sub portset_delete { return _group_delete(@_) }
sub portset_list { return _group_list($_[0], "portset") }

# ---- version and developer test ----

sub version {
    my $self = shift;
    my @words = @{$self->{args}};
    my $verbose = @words >= 1 && ($words[0] eq "-v" || $words[0] eq "-verbose");
    if ((@words >= 1 && !$verbose) || @words >= 2) {
        print STDOUT "Warning: extra arguments to \"version\" ignored\n";
    }
    my $version = defined $cliapi::g_productVersion ? $cliapi::g_productVersion : "";
    print STDOUT _progname() . " Version " . $version;
    my $command = "kelvaned version";
    if ($verbose) {
        my $build = defined &cliapi::config_build_string ? cliapi::config_build_string() : undef;
        print STDOUT "\t(" . (defined $build ? $build : "") . ")";
        $command = "kelvaned -verbose version";
    }
    require Crbl::Assistant;
    my $result = $self->execute($command);
    print STDOUT "\n", $result->{error_string}, "\n";
    return CRBL_SUCCESS;
}

sub print_test_usage {
    print STDOUT "Usage: kelvane test [[-c|-perl] lib_type lib_inst | -brain] function_name "
        . "[args ...]\n";
    return CRBL_ERROR_INVALID_CMD;
}

my $assistants_initialised = 0;

# Sends INIT_ASSISTANTS once per process; the result is not looked at.
sub init_assistants {
    my $self = shift;
    return if $assistants_initialised++;
    my $saved_cmd = $self->{sbl_cmd};
    my $saved_hash = $self->{cmd_hash};
    $self->{cmd_hash} = {cmd_elements => []};
    $self->_start_hash();
    $self->{cmd_hash}{quiet} = 1;
    $self->{sbl_cmd} = $CMD{INIT_ASSISTANTS};
    $self->sblapi_dispatch();
    $self->{sbl_cmd} = $saved_cmd;
    $self->{cmd_hash} = $saved_hash;
}

# The call's arguments: a word beginning with "[" opens a list up to a word ending with "]".
sub _test_arguments {
    my @words = @_;
    my @args;
    while (@words) {
        my $word = shift @words;
        if ($word =~ /^\[(.*)$/s) {
            my @list;
            my $rest = $1;
            while (1) {
                if ($rest =~ /^(.*)\]$/s) {
                    push @list, $1 if $1 ne "";
                    last;
                }
                push @list, $rest if $rest ne "";
                last unless @words;
                $rest = shift @words;
            }
            push @args, \@list;
        } else {
            push @args, $word;
        }
    }
    return @args;
}

sub invoke_test {
    my $self = shift;
    my @words = @{$self->{args}};
    $self->init_assistants();
    return print_test_usage() unless @words;
    my $kind = "-perl";
    if ($words[0] eq "-brain" || $words[0] eq "-c" || $words[0] eq "-perl") {
        $kind = shift @words;
    }
    if ($kind eq "-brain") {
        return print_test_usage() unless @words;
        my $func = shift @words;
        if ($func !~ /^sbltest_/) {
            return $self->error(CLI_ERR_SBLTEST_NAME,
                "ERROR: sblunittest function names must start with 'sbltest_'");
        }
        return $self->error(CLI_ERR_SBLTEST_NOFUNC, "SBL function $func not defined");
    }
    return print_test_usage() if @words < 3;
    my ($lib, $inst, $func) = splice(@words, 0, 3);
    if ($func =~ /releaseString/) {
        return $self->error(CLI_ERR_NO_RELEASE_STRING,
            "ERROR: can not access releaseString* functions");
    }
    require Crbl::FuncHash;
    my $signatures = FuncHash::get_func_hash();
    unless (ref $signatures eq 'HASH' && ref $signatures->{$lib} eq 'HASH'
        && exists $signatures->{$lib}{$func}) {
        return $self->error(CLI_ERR_NO_ASST_FUNC, "function $lib $inst $func not defined");
    }
    if ($kind eq "-c") {
        return $self->error(CLI_ERR_NO_ASST_FUNC,
            "No subr named asst_if::crbl_${lib}_${inst}_${func}");
    }
    my @args = _test_arguments(@words);
    require Crbl::Assistant;
    my $module = "Crbl::" . ucfirst($inst) . ucfirst($lib) . "Assistant";
    my $object = eval { Crbl::Assistant::Lookup($lib, $inst, $func) };
    return $self->error(CLI_ERR_NO_ASST_FUNC, "No assistant named $module") unless $object;
    my $result = eval { $object->$func(@args) };
    if ($@) {
        (my $why = $@) =~ s/\s+$//;
        return $self->error(CLI_ERR_NO_ASST_FUNC, "No subr named ${module}::$func $why");
    }
    if (ref $result eq 'HASH' && defined $result->{RETVAL} && $result->{RETVAL} == 0) {
        delete $result->{error_string};
    }
    require Data::Dumper;
    print STDOUT Data::Dumper::Dumper($result);
    return CRBL_SUCCESS;
}

# ---- dataset and clone split families ----
# The dataset and clone split command tables and their checks live in this block. Add the
# families to the command table here (for example $toplevel{dataset} = { __SUB__ => {...} };
# $toplevel{clone} = ...; the table and the usage table %usage are package variables defined
# above), and define here, when the families need them, the methods the generic code calls
# when they exist:
#   dataset_grammar($self, $word, $index, $words)  per word, before the other tokenizer steps;
#                                                  returns 0 or the failure status
#   dataset_checks($self)                          step 21 of the option-hash checks; 0 or status
#   clone_split_checks($self, $where)              $where is "names" (after the name check),
#                                                  "estimate" (before the dump check) or
#                                                  "stop" (after the reserve check); 0 or status
# Each hook runs for every command (the dedicated routines included): it looks at
# $self->{sbl_cmd} itself.

# The dataset family: protection datasets on the management server. Its commands (but rename,
# changehostname and changevolumename, which run as jobs) are carried out by the client's
# dataset client, not through command execute. None is listed in the main usage.
my @access_keywords = qw(mp hv dg dv);

sub _dataset {
    my ($cmd, %rules) = @_;
    $rules{optspec} = 1 if $rules{specs};
    return _leaf(\&sblapi_common, $cmd, _rules(%rules));
}

our %dataset_table = (
    backup_version_convert => _dataset('CLI_DATASET_BACKUP_VERSION_CONVERT', valued => ['bv']),
    create => _dataset('KVAPI_DATASET_CREATE', valued => [qw(dn dd an as av)]),
    delete => _dataset('KVAPI_DATASET_DELETE', valued => ['dn']),
    # no option rules: the words after it are ignored and nothing is checked
    get_available_policies => _leaf(\&sblapi_common, 'CLI_DATASET_GET_POLICIES'),
    get_policy => _dataset('KVAPI_DATASET_PROTECTION_POLICY_GET', valued => ['dn']),
    set_policy => _dataset('KVAPI_DATASET_PROTECTION_POLICY_SET', valued => [qw(dn pn)]),
    add_members => _dataset('KVAPI_DATASET_MEMBER_ADD', specs => [@access_keywords],
        valued => [qw(dn ap fstype vmtype)]),
    remove_members => _dataset('KVAPI_DATASET_MEMBER_REMOVE', specs => [@access_keywords],
        valued => [qw(dn ap fstype vmtype)]),
    list_members => _dataset('CLI_DATASET_LIST_MEMBERS', valued => ['dn']),
    get_metadata => _dataset('KVAPI_DATASET_METADATA_GET', valued => ['dn']),
    set_metadata => _dataset('KVAPI_DATASET_METADATA_SET', specs => [qw(name value)],
        valued => [qw(dn filename md)]),
    backup_list => _dataset('CLI_DATASET_BACKUP_LIST', valued => [qw(dn bv bi)]),
    backup_get_metadata => _dataset('KVAPI_DATASET_BACKUP_METADATA_GET',
        valued => [qw(dn bv bi)]),
    backup_set_metadata => _dataset('KVAPI_DATASET_BACKUP_METADATA_SET',
        specs => [qw(name value)], valued => [qw(dn bv bi filename md)]),
    backup_info => _dataset('CLI_DATASET_GET_BACKUP_INFO', valued => [qw(dn bv bi)]),
    job_status => _dataset('KVAPI_DATASET_JOB_STATUS', unary => ['result'], valued => ['job']),
    backup_delete => _dataset('KVAPI_DATASET_BACKUP_DELETE', unary => [qw(all remote local)],
        valued => [qw(dn bv bi)]),
    backup_add => _dataset('KVAPI_DATASET_BACKUP_ADD', specs => ['s', @access_keywords],
        valued => [qw(dn bv ap)]),
    backup_start => _dataset('KVAPI_DATASET_BACKUP_START', unary => ['propagate'],
        valued => [qw(dn bd rt)]),
    backup_change_retention_type => _dataset('KVAPI_DATASET_BACKUP_RETENTION_CHANGE',
        valued => [qw(dn bv rt)]),
    create_local_backup => _dataset('KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE',
        unary => [qw(standalone unrelated)], specs => ['s', @access_keywords],
        valued => [qw(dn bv ap fstype vmtype)]),
    transfer_now => _dataset('KVAPI_DATASET_TRANSFERNOW', valued => [qw(dn rt)]),
    restore => _dataset('KVAPI_DATASET_RESTORE', unary => ['shared'],
        specs => ['s', @access_keywords, 'file'],
        valued => [qw(dn bv bi ap sap dap p systemname systemvol)]),
    mount_backup => _dataset('KVAPI_DATASET_BACKUP_CONNECT', unary => ['shared'],
        specs => ['s', @access_keywords], valued => [qw(dn bv bi ap sap dap fv)]),
    get_retention_info => _dataset('KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET',
        valued => [qw(dn rt)]),
    verify_conformance => _dataset('KVAPI_DATASET_CONFORMANCE_INITIATE', valued => ['dn']),
    protect => _dataset('KVAPI_DATASET_PROTECT', unary => [qw(protect suspend)],
        valued => ['dn']),
    info => _dataset('KVAPI_DATASET_GET_INFO', valued => ['dn']),
    rename => _leaf(\&dataset_rename, 'DATASET_RENAME'),
    changehostname => _leaf(\&dataset_changehostname, 'DATASET_CHANGEHOSTNAME'),
    changevolumename => _leaf(\&dataset_changevolumename, 'DATASET_CHANGEVOLUMENAME'),
    help => $hidden_help,
);

# The clone split family: splits of LUN clones and volume clones, carried out by the client's
# clone-split client. It has no help leaf.
my @clone_fspecs = qw(dg hostvol vg lvol fs lun);

our %clone_split_table = (
    estimate => _leaf(\&sblapi_common, 'KVAPI_CLONE_SPLIT_ESTIMATE',
        _rules(unary => [qw(lunclone volclone dump dumpall)], specs => [@clone_fspecs, 'snapname'],
            snaps => 'snapname')),
    start => _leaf(\&sblapi_common, 'KVAPI_CLONE_SPLIT_START',
        _rules(unary => [qw(force noprompt dump dumpall)], specs => [@clone_fspecs])),
    status => _leaf(\&sblapi_common, 'KVAPI_CLONE_SPLIT_STATUS',
        _rules(unary => ['all'], specs => [@clone_fspecs], valued => ['job'], optspec => 1)),
    stop => _leaf(\&sblapi_common, 'KVAPI_CLONE_SPLIT_STOP',
        _rules(specs => [@clone_fspecs], valued => ['job'], optspec => 1)),
    result => _leaf(\&sblapi_common, 'KVAPI_CLONE_SPLIT_RESULT',
        _rules(specs => [@clone_fspecs], valued => ['job'], optspec => 1)),
);

$toplevel{dataset} = {__SUB__ => \%dataset_table};
$toplevel{clone} = {__SUB__ => {split => {__SUB__ => \%clone_split_table}}};

{
    my $ap = '{-mp | -hv | -dg | -dv}';
    my $ap_short = '{-mp|-hv|-dg|-dv}';
    my $dn = 'Usage: -dn dataset_name';
    my $members = "Usage: -dn dataset_name -ap $ap accesspoint [-ap $ap accesspoint ...] "
        . "[-fstype type] [-vmtype type]";
    my $backup_ids = 'Usage: -dn dataset_name [-bv backup_version] [-bi backup_id]';
    my $clone_specs = '[-lun] long_lun_name [long_lun_name...] | '
        . '[{-dg | -vg | -fs | -hostvol | -lvol} file_spec [file_spec ...]]';
    my %texts = (
        'dataset backup_version_convert' => 'Usage: -bv backup_version',
        'dataset create' => 'Usage: -dn dataset_name [-an app_name] [-as app_server_name] '
            . '[-av app_version] [-dd dataset_desc]',
        'dataset get_available_policies' => '',
        'dataset set_policy' => 'Usage: -dn dataset_name -pn policy_name',
        'dataset add_members' => $members,
        'dataset remove_members' => $members,
        'dataset set_metadata' => "Usage: -dn dataset_name -filename filename\n"
            . 'Or: -dn dataset_name -md -name name -value value [-name name -value value ...]',
        'dataset backup_list' => $backup_ids,
        'dataset backup_info' => $backup_ids,
        'dataset backup_get_metadata' =>
            'Usage: -dn dataset_name -bv backup_version [-bi backup_id]',
        'dataset backup_set_metadata' =>
            "Usage: [-dn dataset_name] [-bv backup_version] [-bi backup_id] -filename filename\n"
            . 'Or: [-dn dataset_name] [-bv backup_version] [-bi backup_id] -md '
            . '[-name name -value value] [-name name -value value ...]',
        'dataset job_status' => 'Usage: -job job_id [-result]',
        'dataset backup_delete' => 'Usage: [-dn dataset_name] [-bv backup_version] '
            . '[-bi backup_id] [{-all | -remote | -local}]',
        'dataset backup_add' => 'Usage: -dn dataset_name -bv backup_version -s snapshot_name '
            . "[snapshot_name ...] [-ap $ap_short accesspoint] [-ap $ap_short accesspoint ...]",
        'dataset backup_start' =>
            'Usage: -dn dataset_name -rt retention_type [-bd backup_description] [-propagate]',
        'dataset backup_change_retention_type' =>
            'Usage: -dn dataset_name -bv backup_version -rt retention_type',
        'dataset create_local_backup' => 'Usage: -dn dataset_name -bv backup_version '
            . "[-s snapshot_name] [-ap $ap accesspoint]* [-standalone] [-fstype type] "
            . '[-vmtype type] [-unrelated]',
        'dataset transfer_now' => 'Usage: -dn dataset_name -rt retention_type',
        'dataset restore' => 'Usage: -dn dataset_name [-bv backup_version | -bi backup_id] '
            . "-s snapshot_name [-ap $ap accesspoint] "
            . '[-sap {-mp | -hv | -dg | -dv | -file} source_accesspoint]+ [-shared]' . "\n"
            . 'Or: -dn dataset_name -bv backup_version [-bi backup_id] -s snapshot_name '
            . "[-ap $ap accesspoint] [[-sap $ap source_accesspoint] [-dap $ap dest_accesspoint]]+ "
            . '[-p [-systemname name | -systemvol volname]] [-shared]',
        'dataset mount_backup' => 'Usage: -dn dataset_name -bi backup_id -s snapshot_name '
            . "[-ap $ap accesspoint] [[-sap $ap source_accesspoint] [-dap $ap dest_accesspoint]]+ "
            . '[-fv ductile] [-shared]',
        'dataset get_retention_info' => 'Usage: -dn dataset_name [-rt retention_type]',
        'dataset protect' => 'Usage: -dn dataset_name {-protect | -suspend}',
        'clone split estimate' => "Usage: $clone_specs | "
            . '[-snapname long_snap_name {-volclone|-lunclone}] [-v | -verbose] [-dump | -dumpall]',
        'clone split start' => "Usage: $clone_specs [-force][-noprompt] [-dump | -dumpall]",
        'clone split status' => "Usage: $clone_specs | [-job <jobid>] [-all]",
        'clone split stop' => "Usage: $clone_specs | [-job <jobid>]",
        'clone split result' => "Usage: $clone_specs | [-job <jobid>]",
    );
    $texts{"dataset $_"} = $dn
        for qw(delete get_policy list_members get_metadata info verify_conformance);
    $usage{$_} = "$texts{$_}\n" for keys %texts;
    $usage{'dataset get_available_policies'} = "";
}

# The dataset commands that carry access points, and the two that carry metadata.
sub _access_point_command {
    my $self = shift;
    return $self->_is_cmd(qw(KVAPI_DATASET_MEMBER_ADD KVAPI_DATASET_MEMBER_REMOVE
        KVAPI_DATASET_BACKUP_ADD KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE KVAPI_DATASET_RESTORE
        KVAPI_DATASET_BACKUP_CONNECT));
}

sub _metadata_command {
    my $self = shift;
    return $self->_is_cmd(qw(KVAPI_DATASET_METADATA_SET KVAPI_DATASET_BACKUP_METADATA_SET));
}

sub _restore_command {
    my $self = shift;
    return $self->_is_cmd(qw(KVAPI_DATASET_RESTORE KVAPI_DATASET_BACKUP_CONNECT));
}

sub _grammar_error {
    my ($self, $text) = @_;
    return $self->error(CLI_ERR_MISSING_ARG, $text);
}

# The grammar of access points and metadata, for each word before the other tokenizer steps.
# It also notes the access points given with -ap for restore and mount, whose names carry the
# snapshot (applied once the element lists are built, dataset_checks).
sub dataset_grammar {
    my ($self, $word, $index, $words) = @_;
    if ($index == 0) {
        $self->{ds_state} = {snapshot => "", seen_md => 0, seen_filename => 0, paired => undef};
        $self->{ds_marks} = [];
    }
    my $state = $self->{ds_state};
    my $at = sub { my $i = $index - shift; return $i >= 0 ? $words->[$i] : "" };
    my %access = map { ("-$_" => 1) } @access_keywords;
    my %point = map { ($_ => 1) } qw(-ap -sap -dap);

    if ($self->_access_point_command()) {
        if ($access{$word} && !$point{$at->(1)}) {
            return $self->_grammar_error(
                "Access point $word will have to be preceded by -ap or -sap or -dap");
        }
        if ($word eq "-file" && $at->(1) ne "-sap") {
            return $self->_grammar_error("Access point $word will have to be preceded by -sap");
        }
        if ($point{$at->(1)} && !$access{$word} && $word ne "-file") {
            return $self->_grammar_error("Access point " . $at->(1)
                . " will have to be succeeded by -mp or -hv or -dg or -dv");
        }
    }
    if ($self->_metadata_command()) {
        if ($word eq "-name" && $at->(1) ne "-md" && $at->(2) ne "-value") {
            return $self->_grammar_error(
                "Metadata name will have to be preceded by -md or -value <md value>");
        }
        if ($word eq "-value" && $at->(2) ne "-name") {
            return $self->_grammar_error(
                "Metadata value will have to be preceded by -name <md name>");
        }
        if ($at->(1) eq "-md" && $word ne "-name") {
            return $self->_grammar_error("-md will have to be succeeded by -name");
        }
        $state->{seen_md} = 1 if $word eq "-md";
        $state->{seen_filename} = 1 if $word eq "-filename";
        if ($state->{seen_md} && $state->{seen_filename}) {
            return $self->_grammar_error("-filename and -md option may not be specified together.");
        }
    }
    if ($self->_restore_command()) {
        if ($word eq "-ap" && $at->(2) ne "-s") {
            return $self->_grammar_error(
                "Access point -ap will have to be preceded by -s <snapshot name>");
        }
        $state->{snapshot} = $word if $at->(1) eq "-s";
        if ($word eq "-dap" && $at->(3) ne "-sap") {
            return $self->_grammar_error(
                "Destination access point -dap must have a corresponding source access point -sap");
        }
        if ($access{$word} && $at->(1) eq "-dap" && $at->(4) eq "-sap" && $at->(3) ne $word) {
            return $self->_grammar_error(
                "Destination access point must be of corresponding source access point type");
        }
        # Every source is followed by a destination, or none is; the first source decides.
        my @judged;
        push @judged, $word eq "-dap" ? 1 : 0 if $at->(3) eq "-sap";
        push @judged, 0 if $index == $#$words && $at->(2) eq "-sap";
        for my $paired (@judged) {
            $state->{paired} = $paired unless defined $state->{paired};
            if ($state->{paired} != $paired) {
                return $self->_grammar_error("All source access points -sap must have a "
                    . "corresponding destination access point -dap");
            }
        }
        if (($word eq "-systemname" || $word eq "-systemvol") && $at->(1) ne "-p"
            && $at->(3) ne "-p") {
            return $self->_grammar_error("New path -p must be followed by -systemname "
                . "<systemname> and / or -systemvol <systemvol>");
        }
        if ($at->(2) eq "-ap" && $access{$at->(1)}) {
            (my $kw = $at->(1)) =~ s/^-//;
            my $position = () = $self->_names($kw);
            push @{$self->{ds_marks}}, [$kw, $position, $state->{snapshot}];
        }
    }
    return CRBL_SUCCESS;
}

sub _count_names {
    my ($self, $kind) = @_;
    my $slot = $self->{cmd_hash}{cmd_elements}[$kind];
    return $slot ? scalar @{$slot->{names}} : 0;
}

# The dataset checks, step 21 of the option-hash checks, in their order.
sub dataset_checks {
    my $self = shift;
    my $hash = $self->{cmd_hash};
    # -ap, -sap, -dap, -md and -p carry no value: given once, the key is there without one
    for my $kw (qw(ap sap dap md p)) {
        $hash->{$kw} = undef if $self->_given($kw) && !exists $hash->{$kw};
    }
    if ($self->_restore_command()) {
        for my $mark (@{$self->{ds_marks} || []}) {
            my ($kw, $position, $snapshot) = @$mark;
            my $slot = $hash->{cmd_elements}[$element_kind{$kw}];
            next unless $slot && $position < @{$slot->{names}};
            $slot->{names}[$position] .= " -snapname $snapshot";
        }
    }
    my $given = sub { return $self->_given($_[0]) };
    if ($self->_is_cmd(qw(KVAPI_DATASET_CREATE KVAPI_DATASET_DELETE KVAPI_DATASET_MEMBER_ADD
        KVAPI_DATASET_MEMBER_REMOVE KVAPI_DATASET_PROTECTION_POLICY_GET
        KVAPI_DATASET_PROTECTION_POLICY_SET KVAPI_DATASET_METADATA_GET KVAPI_DATASET_METADATA_SET
        KVAPI_DATASET_GET_INFO CLI_DATASET_LIST_MEMBERS CLI_DATASET_BACKUP_LIST
        KVAPI_DATASET_BACKUP_ADD KVAPI_DATASET_BACKUP_START KVAPI_DATASET_BACKUP_RETENTION_CHANGE
        KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE KVAPI_DATASET_TRANSFERNOW KVAPI_DATASET_RESTORE
        KVAPI_DATASET_BACKUP_CONNECT KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET
        KVAPI_DATASET_CONFORMANCE_INITIATE KVAPI_DATASET_PROTECT CLI_DATASET_GET_BACKUP_INFO
        KVAPI_DATASET_BACKUP_METADATA_GET)) && !$given->("dn")) {
        return $self->error(CLI_ERR_DSNAME, "-dn <dataset name> must be specified");
    }
    if ($self->_is_cmd(qw(CLI_DATASET_BACKUP_VERSION_CONVERT KVAPI_DATASET_BACKUP_ADD
        KVAPI_DATASET_BACKUP_RETENTION_CHANGE KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE
        KVAPI_DATASET_BACKUP_METADATA_GET)) && !$given->("bv")) {
        return $self->error(CLI_ERR_BVNAME, "-bv <backup version> must be specified");
    }
    if ($self->_is_cmd(qw(KVAPI_DATASET_RESTORE CLI_DATASET_GET_BACKUP_INFO))
        && !$given->("bi") && !$given->("bv")) {
        return $self->error(CLI_ERR_BVNAME,
            "Either [-bv <backup version>] or [-bi <backup id>] must be specified");
    }
    if ($self->_is_cmd('KVAPI_DATASET_BACKUP_CONNECT') && !$given->("bi") && !$given->("bv")) {
        return $self->error(CLI_ERR_BINAME,
            "Backup id -bi <backup id> or Backup version -bv <backup version> must be specified");
    }
    if ($self->_is_cmd('KVAPI_DATASET_PROTECTION_POLICY_SET') && !$given->("pn")) {
        return $self->error(CLI_ERR_PNNAME, "-pn <policy name> must be specified");
    }
    if ($self->_is_cmd(qw(KVAPI_DATASET_MEMBER_ADD KVAPI_DATASET_MEMBER_REMOVE))
        && !$given->("ap")) {
        return $self->error(CLI_ERR_AP, "At least one access point -ap must be specified");
    }
    if ($self->_metadata_command()) {
        if ($given->("md")) {
            my $names = $given->("name");
            my $values = $given->("value");
            if ($names xor $values) {
                return $self->error(CLI_ERR_NAME_VALUE,
                    "Both -name <md name> and -value <md value> must be specified");
            }
            if ($self->_count_names($ELEM{NAME}) != $self->_count_names($ELEM{VALUE})) {
                return $self->error(CLI_ERR_NAME_VALUE_COUNT,
                    "-name <md name> must have a corresponding -value <md value>");
            }
        } elsif (!$given->("filename")) {
            return $self->error(CLI_ERR_PNNAME, "-filename <filename> or -md must be specified");
        }
    }
    if ($self->_is_cmd('KVAPI_DATASET_JOB_STATUS') && !$given->("job")) {
        return $self->error(CLI_ERR_JOBID, "-job <job-id> must be specified");
    }
    if ($self->_is_cmd(qw(KVAPI_DATASET_BACKUP_METADATA_SET KVAPI_DATASET_BACKUP_DELETE))
        && !$given->("bi") && !($given->("dn") && $given->("bv"))) {
        return $self->error(CLI_ERR_DS_BV_BI,
            "Need to specify backup id or both dataset name and backup version.");
    }
    if ($self->_is_cmd('KVAPI_DATASET_BACKUP_DELETE')) {
        my $which = grep { $given->($_) } qw(all remote local);
        if ($which > 1 || (!$given->("bi") && $which == 0)) {
            return $self->error(CLI_ERR_ALL_REMOTE_LOCAL,
                "Either one of -all or -remote or -local must be specified");
        }
    }
    my $snapshots = $self->_count_names($ELEM{SNAPNAME});
    if ($self->_is_cmd('KVAPI_DATASET_BACKUP_ADD')) {
        return $self->error(CLI_ERR_SNAPNAME, "At least one -s <snapshot-name> must be specified")
            if $snapshots == 0;
        if ((grep { $given->($_) } @access_keywords) && $snapshots > 1) {
            return $self->error(CLI_ERR_SNAPNAME_COUNT,
                "Only one snapshot may be specified with access points");
        }
    }
    if ($self->_is_cmd('KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE') && $snapshots > 1) {
        return $self->error(CLI_ERR_SNAPNAME_COUNT, "Only one snapshot may be specified");
    }
    if ($self->_restore_command()) {
        return $self->error(CLI_ERR_SNAPNAME, "-s <snapshot-name> must be specified")
            if $snapshots == 0;
        return $self->error(CLI_ERR_SNAPNAME_COUNT, "Only one snapshot may be specified")
            if $snapshots > 1;
        return $self->error(CLI_ERR_SAP, "Source access points -sap not specified")
            unless $given->("sap");
        if ($self->_is_cmd('KVAPI_DATASET_BACKUP_CONNECT') && !$given->("dap")) {
            return $self->error(CLI_ERR_DAP, "Destination access points -dap not specified");
        }
        if ($given->("p") && !$given->("dap")) {
            return $self->error(CLI_ERR_DAP,
                "Destination access points -dap not specified for restore new path");
        }
        if ($self->_is_cmd('KVAPI_DATASET_RESTORE') && $given->("dap") && $given->("file")) {
            return $self->error(CLI_ERR_RESTORE_FILE,
                "Single file restore to destination location not supported");
        }
    }
    if ($self->_is_cmd(qw(KVAPI_DATASET_BACKUP_START KVAPI_DATASET_BACKUP_RETENTION_CHANGE
        KVAPI_DATASET_TRANSFERNOW)) && !$given->("rt")) {
        return $self->error(CLI_ERR_RETENTION_TYPE, "-rt <retention-type> must be specified");
    }
    if ($self->_is_cmd('KVAPI_DATASET_PROTECT') && !$given->("protect") && !$given->("suspend")) {
        return $self->error(CLI_ERR_PROTECT_SUSPEND,
            "Either of -protect or -suspend must be provided");
    }
    return CRBL_SUCCESS;
}

# The checks of the clone split family at their places among the option-hash checks.
sub clone_split_checks {
    my ($self, $where) = @_;
    return CRBL_SUCCESS unless $self->_is_cmd(qw(KVAPI_CLONE_SPLIT_ESTIMATE
        KVAPI_CLONE_SPLIT_START KVAPI_CLONE_SPLIT_STATUS KVAPI_CLONE_SPLIT_STOP
        KVAPI_CLONE_SPLIT_RESULT));
    my $given = sub { return $self->_given($_[0]) };
    my @host_keywords = qw(dg vg lvol hostvol fs);
    if ($where eq "names") {
        # runs of "/" become one, and a trailing "/" goes unless the name is "/"
        my $fs = $self->{parse_tree}{fs};
        if ($fs) {
            for my $name (@{$fs->{args}}) {
                next if $name eq "-newkwd";
                $name =~ s{/+}{/}g;
                $name =~ s{/$}{} if $name ne "/";
            }
        }
    } elsif ($where eq "estimate") {
        if ($self->_is_cmd('KVAPI_CLONE_SPLIT_ESTIMATE') && $given->("snapname")) {
            my $kinds = grep { $given->($_) } qw(lunclone volclone);
            return $self->error(CLI_ERR_NEED_CLONE_TYPE, "missing -lunclone or -volclone")
                if $kinds == 0;
            return $self->error(CLI_ERR_LUNCLONE_VOLCLONE,
                "either -lunclone or -volclone should be specified") if $kinds == 2;
            return $self->error(CLI_ERR_BAD_KWD, "-v or -verbose not applicable with -snapname")
                if $given->("verbose");
        }
        if ($given->("lun") && grep { $given->($_) } @host_keywords) {
            return $self->error(CLI_ERR_NO_LUN_FSPEC, "-lun may not be combined with other keywords");
        }
    } elsif ($where eq "stop") {
        my $fspec = grep { $given->($_) } @host_keywords, 'lun';
        my $job = $given->("job");
        if ($self->_is_cmd('KVAPI_CLONE_SPLIT_STOP')) {
            return $self->error(CLI_ERR_NEED_FSPEC, "Must specify either filespec or job id")
                if ($fspec && $job) || (!$fspec && !$job);
            my $value = $self->{cmd_hash}{job};
            return $self->error(CLI_ERR_JOBID, "-job <job-id> must be specified")
                if $job && (!defined $value || $value eq "");
        } elsif ($fspec && $job) {
            return $self->error(CLI_ERR_FS_JOBID, "Must specify either filespec or job id");
        }
    }
    return CRBL_SUCCESS;
}

# The dedicated routines of dataset rename and the two name changes: a fixed word pattern.
# A keyword the routine does not know is an invalid option (status 1); missing or extra words
# print the routine's usage (status 3).
sub _dataset_name_change {
    my ($self, $keywords, $usage_line) = @_;
    $self->_start_hash();
    my @words = @{$self->{args}};
    my @names;
    for (my $i = 0; $i < @words; $i += 2) {
        my $expected = $keywords->[$i / 2];
        if (!defined $expected || $words[$i] ne $expected) {
            return $self->_invalid_option("Invalid option $words[$i]", $usage_line)
                if $words[$i] =~ /^-/ && !grep { $words[$i] eq $_ } @$keywords;
            last;
        }
        push @names, $words[$i + 1] if $i + 1 < @words;
    }
    if (@words != 2 * @$keywords || @names != @$keywords
        || grep { $words[2 * $_] ne $keywords->[$_] } 0 .. $#$keywords) {
        print STDERR $usage_line;
        return CRBL_ERROR_INVALID_CMD;
    }
    $self->_set_filers(@names);
    return $self->sblapi_dispatch();
}

sub dataset_rename {
    my $self = shift;
    return $self->_dataset_name_change([qw(-dn -newdn)],
        "Usage: kelvane dataset rename -dn dsname -newdn newdsname\n");
}

sub dataset_changehostname {
    my $self = shift;
    return $self->_dataset_name_change([qw(-dn -oldname -newname)],
        "Usage: kelvane dataset changehostname -dn dsname -oldname hostname1 -newname "
        . "hostname2\n");
}

sub dataset_changevolumename {
    my $self = shift;
    return $self->_dataset_name_change([qw(-dn -oldname -newname)],
        "Usage: kelvane dataset changevolumename -dn dsname -oldname storagesystemX:/vol/volX "
        . "-newname storagesystemY:/vol/volY\n");
}

# ---- end of dataset and clone split families ----

1;
