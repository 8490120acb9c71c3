// The parsed command line of kvxconf.
//
// The constructor parses the whole line and throws the first error as an
// exceptions::CliException pointer; a record that was built holds an accepted line. The record
// is never changed afterwards: commands copy what they need through getCheckInfo and
// getImportInfo.
#pragma once

#include <list>
#include <string>

namespace cli {

enum Action {
    eNONE_ACTION = -1,
    eCHECK_ACTION = 0,
    eIMPORT_ACTION = 2,
    eVERSION_ACTION = 3,
    eDETECT_ACTION = 4,
    eLAST_ACTION = 3,
};

enum ConfigVariable {
    eFSTYPE_CONFIG = 0,
    eVMTYPE_CONFIG = 1,
    eMPTYPE_CONFIG = 2,
    eCLTYPE_CONFIG = 3,
    eKVXVERSION_CONFIG = 4,
    ePROTOCOL_CONFIG = 5,
    eDATAFILE_CONFIG = 6,
    eDATAURL_CONFIG = 7,
    eLAST_CONFIG = 8,
};

// The request of a check or detect run.
struct CheckInfo {
    std::string fstype;
    std::string vmtype;
    std::string mptype;
    std::string cltype;
    std::string kvxversion;
    std::string datafile;
    std::string dataurl;
    std::string TransProtocols[3];
};

struct ImportInfo {
    std::string datafile;
    std::string dataurl;
};

class CLICommand {
  public:
    CLICommand(int argc, char** argv);

    void setActionType(Action action) { m_eActionType = action; }
    Action getActionType() const { return m_eActionType; }

    // Stores one value; false (nothing changed) for a list that is not exactly one word or a
    // slot already filled. Protocols take one to three words, each into a free slot.
    bool addConfigType(ConfigVariable variable, const std::list<std::string>& values);

    void getCheckInfo(CheckInfo& info) const;
    void getImportInfo(ImportInfo& info) const;

  private:
    bool addProtocol(const std::list<std::string>& values);

    std::string m_configVars[eLAST_CONFIG];
    std::string m_protocols[3];
    Action m_eActionType = eNONE_ACTION;
};

}  // namespace cli
