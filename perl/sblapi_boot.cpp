// The binding makes itself known to the daemon's extension initialiser: every program that
// links the initialiser links this unit with it (the perlstore objects), so the interpreter
// can boot sblapic wherever the store's modules run.
#include "perl/i86pc/xs_init.h"
#include "perl/sblapi.h"

namespace {

const bool g_sblapiBootAdded = xs_init_add_boot("sblapic::boot_sblapi", boot_sblapi);

}  // namespace
