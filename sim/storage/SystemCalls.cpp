// System identity calls, served by both modes where the adapter asks them before it knows one.
#include "sim/storage/Sim.h"

namespace storagesim {

static void cadmosiVersion(Call& c) {
    c.out.addInt("major-version", c.sys.cfg.apiMajor);
    c.out.addInt("minor-version", c.sys.cfg.apiMinor);
}

static void systemVersion(Call& c) {
    c.out.add("version", c.sys.cfg.release);
    c.out.addBool("is-clustered", c.sys.cfg.clustered);
}

void addSystemCalls(HandlerTable& classic, HandlerTable& cluster) {
    for (HandlerTable* t : {&classic, &cluster}) {
        (*t)["system-get-cadmosi-version"] = cadmosiVersion;
        (*t)["system-get-version"] = systemVersion;
    }
    classic["system-get-info"] = [](Call& c) {
        Elem& info = c.out.add(Elem("system-info"));
        info.add("system-name", c.sys.cfg.name);
        info.add("system-serial-number", c.sys.cfg.serial);
        info.add("system-id", c.sys.cfg.serial);
    };
}

}  // namespace storagesim
