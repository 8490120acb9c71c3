#include "confchecker/cli/CLICommand.h"

#include "confchecker/cli/Driver.h"

namespace cli {

CLICommand::CLICommand(int argc, char** argv) {
    Driver driver(*this);
    driver.parseCmd(argc, argv);
}

bool CLICommand::addConfigType(ConfigVariable variable, const std::list<std::string>& values) {
    if (variable == ePROTOCOL_CONFIG) return addProtocol(values);
    if (variable < 0 || variable >= eLAST_CONFIG) return false;
    if (values.size() != 1 || !m_configVars[variable].empty()) return false;
    m_configVars[variable] = values.front();
    return true;
}

bool CLICommand::addProtocol(const std::list<std::string>& values) {
    if (values.empty()) return false;
    // Three slots and no more: a longer list is refused like a repeated option rather than
    // silently dropping the transports after the third.
    size_t slot = 0;
    for (const std::string& word : values) {
        if (slot >= 3 || !m_protocols[slot].empty()) return false;
        m_protocols[slot++] = word;
    }
    return true;
}

void CLICommand::getCheckInfo(CheckInfo& info) const {
    info.fstype = m_configVars[eFSTYPE_CONFIG];
    info.vmtype = m_configVars[eVMTYPE_CONFIG];
    info.mptype = m_configVars[eMPTYPE_CONFIG];
    info.cltype = m_configVars[eCLTYPE_CONFIG];
    info.kvxversion = m_configVars[eKVXVERSION_CONFIG];
    info.datafile = m_configVars[eDATAFILE_CONFIG];
    info.dataurl = m_configVars[eDATAURL_CONFIG];
    for (int i = 0; i < 3; ++i) info.TransProtocols[i] = m_protocols[i];
}

void CLICommand::getImportInfo(ImportInfo& info) const {
    info.datafile = m_configVars[eDATAFILE_CONFIG];
    info.dataurl = m_configVars[eDATAURL_CONFIG];
}

}  // namespace cli
