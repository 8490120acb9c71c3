// The dataset command layer: the one object of the process through which dataset commands
// talk to the management server. It holds the clients of the configured servers and passes
// each call on to the first of them.
//
// For now it offers the singleton and the edit-session rollback only.
#ifndef SBL_COMMANDS_OWMDATASET_H
#define SBL_COMMANDS_OWMDATASET_H

#include <stdint.h>

#include <list>

class COWM;

class COWMDataset {
  public:
    // The process's object, made on first use (the clients of the configured servers). A
    // failure to make it is thrown and the next call tries again.
    static COWMDataset* getOWMDataset();
    virtual ~COWMDataset();
    COWMDataset(const COWMDataset&) = delete;
    COWMDataset& operator=(const COWMDataset&) = delete;

    void qapi_dataset_edit_rollback(int32_t lockId);

  private:
    COWMDataset();

    static COWMDataset* owmDatasetInst;
    std::list<COWM*> m_servers;  // never empty; only the first is used
};

#endif  // SBL_COMMANDS_OWMDATASET_H
