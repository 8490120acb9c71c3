#include "sbl/snapshot/LunOccupiedSizes.h"

#include "sbl/adapter/FilerQuillon.h"
#include "sbl/storage/Filer.h"

namespace {
thread_local LunOccupiedSizes* t_open = nullptr;
}

LunOccupiedSizes::LunOccupiedSizes() : m_outer(t_open) {
    t_open = this;
}

LunOccupiedSizes::~LunOccupiedSizes() {
    t_open = m_outer;
}

int LunOccupiedSizes::get(Filer* filer, const std::string& lunPath, uint64_t& occupied) {
    const char* system = filer->getObjectName();
    const std::pair<std::string, std::string> key(system != nullptr ? system : "", lunPath);
    if (t_open != nullptr) {
        auto found = t_open->m_sizes.find(key);
        if (found != t_open->m_sizes.end()) {
            occupied = found->second;
            return 0;
        }
    }
    // Outside a scope the figure stands for the rest of the operation while this process sends
    // no change: nothing but a call of the command writes to the LUN between.
    FilerQuillon* quillon = filer->getQuillon();
    const std::string keptKey = "occupied size of " + key.first + ":" + lunPath;
    const unsigned long changes = FilerQuillon::changesSent();
    std::string kept;
    if (quillon->keptAnswer(keptKey, changes, kept)) {
        occupied = std::stoull(kept);
        return 0;
    }
    const int status = quillon->lun_get_occupied_size(lunPath, occupied);
    if (status == 0) {
        quillon->keepAnswer(keptKey, changes, std::to_string(occupied));
        if (t_open != nullptr) t_open->m_sizes[key] = occupied;
    }
    return status;
}
