// LUN preparation commands: config prepare luns (22) makes sure that a number of LUN ids is
// prepared on every storage-system target the host sees (with "-devicetype shared" on every
// node of the host's cluster); config check luns (23) tells how many are still free. Both keep
// the "available-lun-reserve" back. The host-side work is the OS and HBA assistants'.
#ifndef SBL_CONFIGLUNOPERATION_H
#define SBL_CONFIGLUNOPERATION_H

#include <stdint.h>

#include <list>
#include <string>

#include "sbl/core/Operation.h"

class ErrorReport;

class ConfigLunOperation : public Operation {
  public:
    // The OS assistant's value for "no limit" (-1 in 16 bits).
    static constexpr unsigned kUnlimited = 65535;
    // The message number of the refusal of a -count above kUnlimited.
    static constexpr int kCountTooLargeMessage = 1704;

    explicit ConfigLunOperation(int cmdType);
    ~ConfigLunOperation() override;

    // Attaches the record; 17 for a caller who may not run root-only commands; type 22 takes
    // the count (3 with a report above 65535); 1 for another type.
    int init(int cmdType, command_info* cmdInfo);
    int prepareLuns();
    int checkLuns();
    // Nothing to release: 0.
    int deinit() { return 0; }

    // The targets that see this host and are not waiting for a reboot (not deduplicated).
    int getFilerTargetIds(std::list<unsigned short>& targetIds, ErrorReport*& report);
    // The free, prepared LUN ids of the target; 58 with the count when the host needs a reboot.
    int getTargetAvailLunIds(unsigned short targetId, unsigned short& availCount,
                             bool& rebootNeeded, ErrorReport*& report);
    // Prepares the target for at least wanted LUNs more than its reserve.
    int setTargetPreparedLunIds(unsigned short targetId, unsigned short wanted,
                                unsigned short& preparedCount, bool& rebootNeeded,
                                ErrorReport*& report);

    uint16_t getLunCount() const { return lunCount; }

    // The texts the two commands print, from the smallest count over the targets.
    static std::string summaryText(unsigned smallest, unsigned reserve);
    static std::string updateText(unsigned smallest, unsigned requested, unsigned reserve,
                                  bool lastUnlimited);
    // The command each cluster node runs: built from the parsed count, never from the text the
    // client sent.
    static std::string nodeCommand(unsigned count);

  private:
    int prepareOnCluster();
    // Adds the report of a failed target operation and answers its status.
    int targetFailure(int status, ErrorReport* report);

    uint16_t lunCount = 0;
};

#endif  // SBL_CONFIGLUNOPERATION_H
