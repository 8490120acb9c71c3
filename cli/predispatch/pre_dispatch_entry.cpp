// Part of the kelvane program: hands its main the pre-dispatcher as the program starts.
#include "cli/kelvane/cli_argument_vector.h"

namespace {
const bool g_preDispatcherSet = set_cli_pre_dispatcher(cli_pre_dispatch);
}  // namespace
