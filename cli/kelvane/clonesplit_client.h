// The clone-split client: the clone-split command types carried out by kelvane itself through
// the daemon's clone-split service.
#pragma once

#include "cli/kelvane/cli_command_info.h"

// Runs one clone-split command (client types 67 to 71) and returns its status. Called by
// send_command_to_daemon once the connection is set up.
int run_clone_split_command(int type, cli_command_info* info);
