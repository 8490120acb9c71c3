// The valid-switch lists of the commands the pre-dispatcher checks, the map of the switches
// of the running command, and the two checks made with them.
#pragma once

#include <map>
#include <string>
#include <vector>

// One switch of a command: its name as typed (with the dash), how many values follow it
// (-1: a list up to the next switch, 0: none, 1 or 2: that many) and whether it must be given.
struct SwitchEntry {
    std::string name;
    int valueCount;
    bool required;
};

// Switch name to value count, for the command being dispatched.
using ValidSwitchMap = std::map<std::string, int>;

extern const SwitchEntry arr_storage_resize_Switches[];
extern const int arr_storage_resize_Switches_count;
extern const SwitchEntry arr_storage_delete_Switches[];
extern const int arr_storage_delete_Switches_count;
extern const SwitchEntry arr_snap_create_Switches[];
extern const int arr_snap_create_Switches_count;
extern const SwitchEntry arr_snap_connect_Switches[];
extern const int arr_snap_connect_Switches_count;
extern const SwitchEntry arr_snap_disconnect_Switches[];
extern const int arr_snap_disconnect_Switches_count;
extern const SwitchEntry arr_snap_restore_Switches[];
extern const int arr_snap_restore_Switches_count;
extern const SwitchEntry arr_snap_list_Switches[];
extern const int arr_snap_list_Switches_count;
extern const SwitchEntry arr_clone_split_estimate_Switches[];
extern const int arr_clone_split_estimate_Switches_count;
extern const SwitchEntry arr_clone_split_start_Switches[];
extern const int arr_clone_split_start_Switches_count;
extern const SwitchEntry arr_clone_split_status_Switches[];
extern const int arr_clone_split_status_Switches_count;
extern const SwitchEntry arr_clone_split_stop_Switches[];
extern const int arr_clone_split_stop_Switches_count;
extern const SwitchEntry arr_clone_split_result_Switches[];
extern const int arr_clone_split_result_Switches_count;

// Inserts every entry of the list into the map in list order; a name already present keeps
// its count. Returns 301.
int AddValidSwitches(const SwitchEntry* list, int count, ValidSwitchMap& map);

// Whether the command line holds the list's required switches (exactly one of -growby and
// -growto); prints the error and returns false when it does not.
bool CheckRequiredSwitches(const std::vector<std::string>& args, const SwitchEntry* list,
                           int count);
