// Test helper run inside a simulated host: sends the phone-home event of a failed command whose
// record names the given storage systems, volumes and LUNs, as the report printer does for a
// report of the command. An OS assistant double describes the host (the helper starts no
// interpreter).
//
//   homecall_helper ERROR-TEXT [filer:NAME | volume:NAME | lun:NAME]...
//
// Prints "sent STATUS".
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "assistant_doubles.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/hcal.h"
#include "tests/e2e/helper_steps.h"

namespace {

class HelperOs : public OsAssistantDouble {
  public:
    HelperOs() : OsAssistantDouble("solaris") {}
    int getOsInfo(std::string& name, std::string& version, std::string& release) override {
        name = "SunOS";
        version = "Generic";
        release = "5.10";
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s ERROR-TEXT [filer:NAME | volume:NAME | lun:NAME]...\n", argv[0]);
        return 2;
    }
    if (!e2ehelper::loadProductConfiguration(argv[0], argc, argv)) return 2;
    g_enableParallelOps = 0;
    HelperOs os;
    OsAssistant::assistantList = new std::list<OsAssistant*>;
    OsAssistant::addAssistant(&os);

    std::vector<std::vector<char*>> lists(CMD_ELEMENT_MAXTYPE);
    for (int i = 2; i < argc; ++i) {
        const char* colon = strchr(argv[i], ':');
        if (colon == nullptr) return 2;
        const std::string kind(argv[i], colon - argv[i]);
        const int type = kind == "filer"    ? CMD_ELEMENT_FILER
                         : kind == "volume" ? CMD_ELEMENT_FILERVOL
                         : kind == "lun"    ? CMD_ELEMENT_LUN
                                            : -1;
        if (type < 0) return 2;
        lists[type].push_back(const_cast<char*>(colon + 1));
    }
    command_info record = {};
    record.output = stdout;
    record.errors = stderr;
    for (int type = 0; type < CMD_ELEMENT_MAXTYPE; ++type) {
        record.cmd_elements[type].type = type;
        record.cmd_elements[type].count = static_cast<int32_t>(lists[type].size());
        record.cmd_elements[type].names = lists[type].empty() ? nullptr : lists[type].data();
    }
    Operation op(SNAP_CREATE);
    int rc = op.initCommand(&record);
    if (rc == 0) rc = sendHcalOnError(&op, &record, argv[1], 2, 1300);
    printf("sent %d\n", rc);
    op.deinit();
    op.clearErrorReports();
    op.clearWarningReports();
    return 0;
}
