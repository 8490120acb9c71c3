// A host as the discovery double tells it: the file systems, disk groups, host volumes and
// LUNs it knows. Installed on the scripted double (tests/cli/dataclient/service_double.h),
// each list query answers, as the daemon does, one entry per name asked that the host holds,
// with the members the client reads.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/dataclient/service_double.h"

namespace pdtest {

struct HostVolume {
    std::string fileSystem;  // on it ("" none)
    std::string diskGroup;   // under it
    bool shared = false;
};

struct DiskGroup {
    std::vector<std::string> hostVolumes;  // device paths
    std::vector<std::string> luns;
    bool shared = false;
};

struct FakeHost {
    std::map<std::string, std::string> fileSystems;  // mount point -> host-volume device
    std::map<std::string, DiskGroup> diskGroups;
    std::map<std::string, HostVolume> hostVolumes;  // "dg/vol"
    std::set<std::string> luns;                     // system:/vol/volume/path

    // Scripts the four list queries of the double to answer from this host.
    void install(cstest::ServiceDouble& service) const;
};

// The credential store and configuration of the test process: a daemon password the service
// context reads, and the double's port as the daemon's.
void configureClient(int port);

// A test on the double with the client pointed at it.
class DetectionTest : public cstest::ClientTest {
  protected:
    void SetUp() override;
    FakeHost host;
};

// Runs the pre-dispatcher on a command line written without the program path.
struct Dispatched {
    int status;
    std::string out;
    std::string err;
    std::string rewritten;  // the record's words after the program path, joined by blanks
};
Dispatched dispatch(const std::string& line);

}  // namespace pdtest
