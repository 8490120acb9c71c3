// The management server's calls: it tells what it is, to a client that logged in with its own
// credentials (the login itself is checked by the HTTP layer: a refused one is HTTP 401).
#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

void owmAbout(Call& c) {
    c.out.add("product-name", "Management server");
    c.out.add("version", c.sys.cfg.mgmtVersion);
    c.out.add("server-name", c.sys.cfg.name);
}

}  // namespace

void addMgmtServerCalls(HandlerTable& mgmt) {
    mgmt["owm-about"] = owmAbout;
}

}  // namespace storagesim
