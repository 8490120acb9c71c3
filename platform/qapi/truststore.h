// The trust store of the client's HTTPS connections, kept once per process.
//
// Reading a CA bundle means parsing every certificate in it (the system's holds well over a
// hundred), and libcurl does that again for each new connection: a command that opens a few
// connections to each of several storage systems paid for it every time. The store is built
// once per process and per trust setting, shared by every connection that uses that setting,
// and built again when the bundle file or the CA directory changes. Verification itself is
// libcurl's and OpenSSL's as before: the same store contents, the same flags, peer and name
// always checked.
#ifndef KV_PLATFORM_QAPI_TRUSTSTORE_H
#define KV_PLATFORM_QAPI_TRUSTSTORE_H

#include <cstdint>
#include <string>

typedef struct x509_store_st X509_STORE;

namespace qapi {

// The store for a CA file and a CA directory (either may be empty; both empty: libcurl's
// built-in locations), with a reference for the caller. Null, with the reason in why, when a
// location cannot be loaded; a failure is never kept, so the next connection tries again.
X509_STORE* sharedTrustStore(const std::string& caFile, const std::string& caPath,
                             std::string& why);

// How many stores this process has built so far.
std::uint64_t trustStoreBuilds();

}  // namespace qapi

#endif
