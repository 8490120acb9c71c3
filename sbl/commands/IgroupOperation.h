// Igroup commands (add 33, delete 34, list 35): per storage system, the igroup LUN mapping
// uses for this host instead of one it would make itself, kept in the host's "igroup-file".
#ifndef SBL_IGROUPOPERATION_H
#define SBL_IGROUPOPERATION_H

#include "sbl/commands/NameTableOperation.h"

class IgroupOperation : public NameTableOperation {
  public:
    explicit IgroupOperation(int cmdType);
    ~IgroupOperation() override;

    int addIgroups() { return addEntries(); }
    int deleteIgroups() { return deleteEntries(); }
    int listIgroups() { return listEntries(); }
    int readIgroupMap() { return readMap(); }
    int writeIgroupMap() { return writeMap(); }

    static const Kind kKind;

  protected:
    // The igroup must exist on the storage system (9185), have the OS type of this host's
    // igroups (9186 when that cannot be told, 9187 when it differs) and hold initiators (9188).
    int checkOnSystem(Filer& filer, const std::string& typedName) override;
};

#endif  // SBL_IGROUPOPERATION_H
