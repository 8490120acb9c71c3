// Portset commands (add 27, list 28, delete 29): per storage system, the portset that igroups
// made for this host are bound to, kept in the host's "portset-file".
#ifndef SBL_PORTSETOPERATION_H
#define SBL_PORTSETOPERATION_H

#include "sbl/commands/NameTableOperation.h"

class PortsetOperation : public NameTableOperation {
  public:
    explicit PortsetOperation(int cmdType);
    ~PortsetOperation() override;

    int addPortsets() { return addEntries(); }
    int listPortsets() { return listEntries(); }
    int deletePortsets() { return deleteEntries(); }
    int readPortsetMap() { return readMap(); }
    int writePortsetMap() { return writeMap(); }

    static const Kind kKind;

  protected:
    // The portset must be one the storage system lists (9078 otherwise).
    int checkOnSystem(Filer& filer, const std::string& typedName) override;
};

#endif  // SBL_PORTSETOPERATION_H
