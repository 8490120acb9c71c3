// Host doubles of the snapshot tests: a file-system type whose freezes and thaws are logged
// (and can fail or run a probe), and an OS whose file systems are all mounted.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "tests/sbl/assistant_test_util.h"

namespace snaphost {

using Calls = std::vector<std::string>;

// A file-system type that can be frozen; every freeze and thaw goes to one log shared by the
// types. cannotNest: as UFS under lockfs, not together with a file system nested in it.
class LoggingFs : public FsAssistantDouble {
  public:
    LoggingFs(const char* type, Calls* log, bool cannotNest = false)
        : FsAssistantDouble(type), type(type), cannotNest(cannotNest), calls(*log) {}
    int getType(std::string& out) override {
        out = type;
        return 0;
    }
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eFsCanFreeze || (cap == eFsCannotFreezeRecursiveMounts && cannotNest);
        return 0;
    }
    int freezeFileSystem(const std::string& path, int, void*& cookie, std::string& error) override {
        calls.push_back("freeze " + path);
        if (onFreeze) onFreeze(path);
        if (failFreeze.count(path) != 0) {
            error = "lockfs: busy";
            return CRBL_ERROR_BUSY;
        }
        cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(1));
        return 0;
    }
    int thawFileSystem(const std::string& path, void*, std::string& error) override {
        calls.push_back("thaw " + path);
        if (onThaw) onThaw(path);
        if (failThaw.count(path) != 0) {
            error = "lockfs: not locked";
            return CRBL_ERROR_BUSY;
        }
        return 0;
    }
    int needsFsckAfterRestore(bool& needs) override {
        needs = false;
        return 0;
    }

    std::string type;
    bool cannotNest;
    Calls& calls;
    std::set<std::string> failFreeze, failThaw;
    std::function<void(const std::string&)> onFreeze, onThaw;
};

// Every file system the test makes is mounted.
class MountedOs : public OsAssistantDouble {
  public:
    MountedOs() : OsAssistantDouble("solaris") {}
    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    int canonicalizePath(const std::string& path, std::string& out, std::string&) override {
        out = path;
        return 0;
    }
    int getFileSystemMountOptions(const std::string& mntPoint, bool, std::string& type,
                                  std::string& options, std::string&) override {
        auto found = mounts.find(mntPoint);
        if (found == mounts.end()) return CRBL_ERROR_NOT_FOUND;
        type = found->second;
        options = "rw";
        return 0;
    }
    int getFileSystemMountEntryDevice(const std::string&, bool, std::string&, bool&,
                                      std::string&) override {
        return CRBL_ERROR_NOT_FOUND;
    }
    int getFileSystemDevice(const std::string& mntPoint, bool, std::string& device,
                            std::string&) override {
        auto found = devices.find(mntPoint);
        if (found == devices.end()) return CRBL_ERROR_NOT_FOUND;
        device = found->second;
        return 0;
    }
    // Every path can be judged: a mount point is taken, anything else free.
    int pathNameAvailable(const std::string& path, bool, bool, bool& available,
                          std::string& firstMissing) override {
        available = mounts.count(path) == 0;
        firstMissing = available ? path : "";
        return 0;
    }
    int getOsInfo(std::string& name, std::string& version, std::string& release) override {
        name = "SunOS";
        version = "Generic_147148-26";
        release = "5.10";
        return 0;
    }
    std::map<std::string, std::string> mounts;   // mount point → type
    std::map<std::string, std::string> devices;  // mount point → device (an export for NFS)
};

}  // namespace snaphost
