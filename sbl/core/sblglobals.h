// What the storage layer knows of the process it runs in: the product's name and version, the
// local host's name and OS type, set by the daemon's start-up (crbl_init, sbl/daemon/sblapi.h)
// and read throughout the layer; and the mask that hides a secret in a text.
#pragma once

#include <stddef.h>

#include <string>

// Host OS types.
enum { OS_UNKNOWN = 0, OS_AIX = 1, OS_HPUX = 2, OS_LINUX = 3, OS_SOLARIS = 4 };

// Product name and version shown in start-up messages and the version text.
extern const char* g_productName;
// Scripts may replace the version text, hence not const.
extern char* g_productVersion;
// Local host name (1024 bytes; null until crbl_init) and host OS type.
extern char* g_localHostName;
constexpr size_t SBL_LOCAL_HOST_NAME_SIZE = 1024;
extern int g_ostype;

// What stands for a secret where the secret must not show; it does not depend on the secret.
constexpr const char* CRBL_SECRET_MASK = "********";

// The text with every occurrence of secret replaced by CRBL_SECRET_MASK; unchanged for an
// absent or empty secret. A command line may carry the password of its record (config set), and
// it goes to the audit log, the traces and the record dump.
std::string crbl_mask_secret(const char* text, const char* secret);
