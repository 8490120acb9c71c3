// Hands the daemon's serving loop the generated dispatcher, which is compiled here with the
// web-service handlers it calls. A program that serves requests links this object (it is an
// object library of its own: nothing refers to it, it only registers as the program starts).
#include "sbl/daemon/daemon_request_limits.h"
#include "soap/soapH.h"

namespace {

const bool g_dispatcherSet = set_soap_request_dispatcher(soap_serve_request);

}  // namespace
