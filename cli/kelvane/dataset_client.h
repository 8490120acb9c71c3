// The dataset client: the dataset command types carried out by kelvane itself through the
// daemon's dataset service.
#pragma once

#include "cli/kelvane/cli_command_info.h"

// Runs one dataset command (client types 38 to 47 and 49 to 66) and returns its status. Called
// by send_command_to_daemon once the connection is set up; never ends the process.
int run_dataset_command(int type, cli_command_info* info);

// The host entity a name stands for among the record's element lists of file systems, host
// volumes (both kinds), disk groups and LUNs, searched in that order: 0 with the name's index
// in its list, the element kind and the resource type code (6, 5, 5, 4, 12); 6 with type -1
// when no list holds the name. Also used by the clone-split client.
int find_command_entity(const cli_command_info* info, const char* name, int* index, int* kind,
                        int* type);

// Reads the metadata input file: groups of the words "-name" NAME "-value" VALUE. 0 with the
// count and two arrays of that many heap strings (the caller frees them); 218624 when the file
// cannot be opened, 257 when it is not made of complete groups (each with its message on
// standard error).
int read_metadata_file(const char* path, int* count, char*** names, char*** values);

// Splits "system:/vol/volume:snapshot" into its three heap strings (long flag set) or takes a
// text without ":/vol/" as the snapshot name alone; an absent text gives three absent names.
// 0, or 6 (with "Incorrect snapshot name format") when no colon follows the volume.
int split_long_snapshot_name(const char* text, bool* isLong, char** system, char** volume,
                             char** snapshot);

// The display name of a resource type code in the mount listing, in a new heap buffer.
char* resource_type_name(int type);
