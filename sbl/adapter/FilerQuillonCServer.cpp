#include "sbl/adapter/FilerQuillonCServer.h"

#include "common/crbl_errors.h"
#include "log/trace.h"

FilerQuillonCServer::FilerQuillonCServer(const char* objName, const char* className)
    : FilerQuillon(objName, className) {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_FILERQUILLONCSERVER,
              "FilerQuillonCServer constructor\n");
}

FilerQuillonCServer::~FilerQuillonCServer() {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_FILERQUILLONCSERVER,
              "FilerQuillonCServer destructor\n");
}

std::string FilerQuillonCServer::getFilerName() {
    return m_filerName;
}
