// Storage commands (show, create, delete, resize, connect, disconnect) and the host-entity
// queries of the web service. This build has no storage command engine yet: init refuses every
// command with a report, so the family entry ends with that report printed. Phone-home builds
// one with command type 0 only to carry its host information and storage-system objects.
#ifndef SBL_STORAGEOPERATION_H
#define SBL_STORAGEOPERATION_H

#include "sbl/filespec/FileSpecOperation.h"

struct soap;

class StorageOperation : public FileSpecOperation {
  public:
    explicit StorageOperation(int cmdType) : FileSpecOperation(cmdType) {}

    // Attaches the record; then 1 (CRBL_ERROR_NOT_SUPPORTED) with a report.
    int init(command_info* cmdInfo, struct soap* soap);
    int storageDelete();
    int show();
    int resize();
    int connect();
    int storageDisconnect();
    int hostDisconnect();
    int create(struct soap* soap, void* response);
    int getHostEntities(struct soap* soap, void* response);
    int canCreate(struct soap* soap, void* response);
    int deinit();
    // Whether a storage show was asked for the full host information ("-all").
    bool wantsFullHostInfo() const { return fullHostInfo; }

  private:
    int notAvailable();
    bool fullHostInfo = false;
};

#endif  // SBL_STORAGEOPERATION_H
