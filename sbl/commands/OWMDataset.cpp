#include "sbl/commands/OWMDataset.h"

#include <stdlib.h>

#include "log/trace.h"
#include "sbl/owm/COWM.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/KVXException.h"

COWMDataset* COWMDataset::owmDatasetInst = nullptr;

COWMDataset::COWMDataset() {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMDataset::COWMDataset()");
    try {
        COWMFactory::getServers(m_servers);
    } catch (...) {
        COWMFactory::deinit(m_servers);
        throw;
    }
}

COWMDataset::~COWMDataset() {
    COWMFactory::deinit(m_servers);
}

COWMDataset* COWMDataset::getOWMDataset() {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMDataset::getOWMDataset()");
    if (owmDatasetInst == nullptr) {
        owmDatasetInst = new COWMDataset();
        atexit([] {
            delete owmDatasetInst;
            owmDatasetInst = nullptr;
        });
    }
    return owmDatasetInst;
}

void COWMDataset::qapi_dataset_edit_rollback(int32_t lockId) {
    m_servers.front()->qapi_dataset_edit_rollback(lockId);
}
