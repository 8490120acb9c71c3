#include "sbl/owm/Owm.h"

#include "common/crbl_errors.h"

int COWMFactory::getServers(std::list<COWMServer*>&) {
    throw _tagKVXException{CRBL_ERROR_OWM_CANNOT_CONNECT, "No management server is usable",
                           "management server clients are not built in"};
}
