// The valid-switch lists. They are fixed data: each command's switches in the order the
// command's documentation gives them, with their value counts; the pre-dispatcher's scan uses
// the counts to tell switch values from untyped file specs.
#include "cli/predispatch/switch_lists.h"

#include <algorithm>

#include "cli/predispatch/pre_dispatch.h"

namespace {
constexpr int L = -1;  // a list of values up to the next switch
}

// Defined in the order storage resize, storage delete, snap create, connect, disconnect,
// restore, list, clone split estimate, start, status, stop, result: one translation unit
// constructs them in that order before main runs.
const SwitchEntry arr_storage_resize_Switches[] = {
    {"-vg", 1, false},     {"-dg", 1, false},     {"-growby", 1, true},   {"-growto", 1, true},
    {"-addlun", 0, false}, {"-igroup", L, false}, {"-reserve", 0, false}, {"-noreserve", 0, false},
    {"-fstype", 1, false}, {"-vmtype", 1, false},
};
// No entry here is required, so CheckRequiredSwitches accepts any argument list for this command.
// The six object switches take lists, which lets one command name several objects of a kind, while
// -fstype, -vmtype and -devicetype take exactly one value each.
const SwitchEntry arr_storage_delete_Switches[] = {
    {"-lun", L, false},    {"-vg", L, false},     {"-dg", L, false},
    {"-fs", L, false},     {"-lvol", L, false},   {"-hostvol", L, false},
    {"-full", 0, false},   {"-dump", 0, false},   {"-dumpall", 0, false},
    {"-fstype", 1, false}, {"-vmtype", 1, false}, {"-devicetype", 1, false},
};
// Only -snapname is required, and it takes one value. Short and long spellings such as -f and
// -force, or -q and -quiet, are separate entries because names are matched exactly, with no alias
// handling.
const SwitchEntry arr_snap_create_Switches[] = {
    {"-lun", L, false},       {"-vg", L, false},      {"-dg", L, false},
    {"-fs", L, false},        {"-lvol", L, false},    {"-hostvol", L, false},
    {"-unrelated", 0, false}, {"-force", 0, false},   {"-f", 0, false},
    {"-q", 0, false},         {"-quiet", 0, false},   {"-noprompt", 0, false},
    {"-dump", 0, false},      {"-dumpall", 0, false}, {"-snapname", 1, true},
    {"-fstype", 1, false},    {"-vmtype", 1, false},  {"-nofilerfence", 0, false},
};
// Unlike in the other lists that hold them, -vg, -dg, -fs, -lvol and -hostvol take a single value
// here; only -lun and -igroup take lists. -destfv is the one switch in these tables with a count
// of 2, so the two words after it are both its values.
const SwitchEntry arr_snap_connect_Switches[] = {
    {"-lun", L, false},       {"-vg", 1, false},         {"-dg", 1, false},
    {"-fs", 1, false},        {"-mntopts", 1, false},    {"-lvol", 1, false},
    {"-hostvol", 1, false},   {"-autoexpand", 0, false}, {"-autorename", 0, false},
    {"-nopersist", 0, false}, {"-reserve", 0, false},    {"-noreserve", 0, false},
    {"-readonly", 0, false},  {"-split", 0, false},      {"-dump", 0, false},
    {"-dumpall", 0, false},   {"-destdg", 1, false},     {"-destvg", 1, false},
    {"-destlv", 1, false},    {"-desthv", 1, false},     {"-destfv", 2, false},
    {"-igroup", L, false},    {"-snapname", 1, true},    {"-devicetype", 1, false},
    {"-clone", 1, false},     {"-prefixfv", 1, false},   {"-q", 0, false},
    {"-quiet", 0, false},     {"-verbose", 0, false},    {"-v", 0, false},
};
const SwitchEntry arr_snap_disconnect_Switches[] = {
    {"-lun", L, false},     {"-vg", L, false},   {"-dg", L, false},      {"-lvol", L, false},
    {"-hostvol", L, false}, {"-fs", L, false},   {"-fstype", 1, false},  {"-vmtype", 1, false},
    {"-split", 0, false},   {"-dump", 0, false}, {"-dumpall", 0, false}, {"-devicetype", 1, false},
    {"-full", 0, false},
};
// As in snap create, -snapname is the only required switch. -vbbs and -file take lists, so the
// words after them up to the next switch count as their values.
const SwitchEntry arr_snap_restore_Switches[] = {
    {"-lun", L, false},       {"-vg", L, false},         {"-dg", L, false},
    {"-fs", L, false},        {"-mntopts", 1, false},    {"-lvol", L, false},
    {"-hostvol", L, false},   {"-force", 0, false},      {"-f", 0, false},
    {"-noprompt", 0, false},  {"-snapname", 1, true},    {"-reserve", 0, false},
    {"-noreserve", 0, false}, {"-devicetype", 1, false}, {"-q", 0, false},
    {"-quiet", 0, false},     {"-vbbs", L, false},       {"-file", L, false},
    {"-verbose", 0, false},   {"-dump", 0, false},       {"-dumpall", 0, false},
    {"-v", 0, false},
};
// Here -snapname is optional and takes a list, whereas create, connect and restore require it with
// one value. The same name can thus carry a different count per command, so the lists cannot be
// merged into one table.
const SwitchEntry arr_snap_list_Switches[] = {
    {"-lun", L, false},    {"-vg", L, false},      {"-dg", L, false},       {"-fs", L, false},
    {"-lvol", L, false},   {"-hostvol", L, false}, {"-filer", L, false},    {"-filervol", L, false},
    {"-fstype", 1, false}, {"-vmtype", 1, false},  {"-snapname", L, false}, {"-q", 0, false},
    {"-quiet", 0, false},  {"-verbose", 0, false}, {"-v", 0, false},
};
// -snapname takes one value, as in snap create, but is not required here.
const SwitchEntry arr_clone_split_estimate_Switches[] = {
    {"-lun", L, false},      {"-vg", L, false},       {"-dg", L, false},
    {"-fs", L, false},       {"-lvol", L, false},     {"-hostvol", L, false},
    {"-snapname", 1, false}, {"-lunclone", 0, false}, {"-volclone", 0, false},
    {"-verbose", 0, false},  {"-dump", 0, false},     {"-dumpall", 0, false},
    {"-v", 0, false},
};
const SwitchEntry arr_clone_split_start_Switches[] = {
    {"-lun", L, false},  {"-vg", L, false},      {"-dg", L, false},        {"-fs", L, false},
    {"-lvol", L, false}, {"-hostvol", L, false}, {"-splitmode", 1, false}, {"-force", 0, false},
    {"-f", 0, false},    {"-dump", 0, false},    {"-dumpall", 0, false},   {"-noprompt", 0, false},
};
// -job takes one value and -all none, so a word typed after -all is not counted as its value.
const SwitchEntry arr_clone_split_status_Switches[] = {
    {"-lun", L, false},  {"-vg", L, false},      {"-dg", L, false},  {"-fs", L, false},
    {"-lvol", L, false}, {"-hostvol", L, false}, {"-job", 1, false}, {"-all", 0, false},
};
const SwitchEntry arr_clone_split_stop_Switches[] = {
    {"-lun", L, false},  {"-vg", L, false},      {"-dg", L, false},  {"-fs", L, false},
    {"-lvol", L, false}, {"-hostvol", L, false}, {"-job", 1, false},
};
// The same entries as for stop, kept as an array of its own so that either command can gain a
// switch without changing the other.
const SwitchEntry arr_clone_split_result_Switches[] = {
    {"-lun", L, false},  {"-vg", L, false},      {"-dg", L, false},  {"-fs", L, false},
    {"-lvol", L, false}, {"-hostvol", L, false}, {"-job", 1, false},
};

// The header declares the arrays without a size, so only this file, where the initialisers are
// visible, can count them; arr_storage_resize_Switches gives 10. A const at namespace scope is
// local to its file by default, and it is the extern declarations in the included header that let
// other files link to these counts.
#define KV_LIST_COUNT(list) const int list##_count = static_cast<int>(std::size(list))
KV_LIST_COUNT(arr_storage_resize_Switches);
KV_LIST_COUNT(arr_storage_delete_Switches);
KV_LIST_COUNT(arr_snap_create_Switches);
KV_LIST_COUNT(arr_snap_connect_Switches);
KV_LIST_COUNT(arr_snap_disconnect_Switches);
KV_LIST_COUNT(arr_snap_restore_Switches);
KV_LIST_COUNT(arr_snap_list_Switches);
KV_LIST_COUNT(arr_clone_split_estimate_Switches);
KV_LIST_COUNT(arr_clone_split_start_Switches);
KV_LIST_COUNT(arr_clone_split_status_Switches);
KV_LIST_COUNT(arr_clone_split_stop_Switches);
KV_LIST_COUNT(arr_clone_split_result_Switches);
#undef KV_LIST_COUNT

// The map is added to, never cleared, and emplace does not overwrite: adding the snap create list
// and then the snap connect list leaves -vg at -1, not 1. A count of 0 adds nothing. Success is a
// non-zero code, so callers must not test the result against 0.
int AddValidSwitches(const SwitchEntry* list, int count, ValidSwitchMap& map) {
    for (int i = 0; i < count; ++i) map.emplace(list[i].name, list[i].valueCount);
    return CRBL_AUTODETECTION_SUCCESS;
}

// Walks the list in order and stops at the first violation, so at most one error is printed per
// call. Entries that are not required are skipped, which makes a list without required entries, or
// a count of 0, pass.
bool CheckRequiredSwitches(const std::vector<std::string>& args, const SwitchEntry* list,
                           int count) {
    // Compares whole words, case included, at any position in the arguments.
    auto present = [&args](const std::string& name) {
        return std::find(args.begin(), args.end(), name) != args.end();
    };
    // Set when the first switch of the -growby/-growto pair is found absent, which is not yet an
    // error because the other may still be there. With neither given, -growby sets it and -growto
    // then reports error 21; with only -growto given, -growby sets it and -growto passes. This
    // relies on both entries being in the list and marked required.
    bool pairMissing = false;
    for (int i = 0; i < count; ++i) {
        const SwitchEntry& entry = list[i];
        if (!entry.required) continue;
        if (entry.name == "-growby" || entry.name == "-growto") {
            const char* other = entry.name == "-growby" ? "-growto" : "-growby";
            bool here = present(entry.name);
            // With both given, the first of the two entries already fails here, so the message
            // appears once.
            if (here && present(other)) {
                ReportCommandError(21, " Command error: Exactly one of %s or %s should be given.\n",
                                   "-growby", "-growto");
                return false;
            }
            if (here) continue;
            if (!pairMissing) {
                pairMissing = true;
                continue;
            }
            ReportCommandError(21, " Command error: Exactly one of %s or %s should be given.\n",
                               "-growby", "-growto");
            return false;
        }
        // Reached only by required switches outside the pair, each of which must be present by
        // itself; in the lists above that is -snapname.
        if (!present(entry.name)) {
            ReportCommandError(57, " Command error: Required %s argument missing.\n",
                               entry.name.c_str());
            return false;
        }
    }
    return true;
}
