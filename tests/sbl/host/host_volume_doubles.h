// Doubles of a volume manager with disk sets of metadevices, of the host's OS assistant (mounts
// and paths) and of a cluster, for the tests of host volumes, name checks and file specs.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/sbl/assistant_test_util.h"

namespace hvtest {

// A volume manager whose volumes are named prefix + group + "/dsk/" + volume.
class FakeVm : public VmAssistantDouble {
  public:
    // With the defaults, volume d10 of group dg1 reads /dev/md/dg1/dsk/d10. A test that registers
    // a second manager passes another name and prefix, so that the two claim different paths.
    explicit FakeVm(const std::string& name = "solarissvm", const std::string& prefix = "/dev/md/")
        : VmAssistantDouble(name), prefix(prefix) {}

    // Inverse of getLongHostVolName, done on the text alone: a path of the right form is split
    // even if the volume is not in the map. On a refusal dg and hv keep their old values.
    int getShortHostVolName(const std::string& path, std::string& dg, std::string& hv) override {
        ++shortNameCalls;
        if (path.compare(0, prefix.size(), prefix) != 0) return CRBL_ERROR_NOT_FOUND;
        const std::string rest = path.substr(prefix.size());
        const size_t dsk = rest.find("/dsk/");
        // Position 0 means an empty group, as in /dev/md//dsk/d10.
        if (dsk == std::string::npos || dsk == 0) return CRBL_ERROR_NOT_FOUND;
        dg = rest.substr(0, dsk);
        // Five is the length of "/dsk/". A path that ends right there gives an empty volume name
        // and still returns 0.
        hv = rest.substr(dsk + 5);
        return 0;
    }
    int getLongHostVolName(const std::string& dg, const std::string& hv,
                           std::string& out) override {
        // Just the group is checked; the volume part goes into the path as it is.
        if (dg.empty() || dg.find('/') != std::string::npos) return CRBL_ERROR_INVALID_NAME;
        // Once filled, the set makes this manager refuse other groups, so a search over several
        // managers moves on to the next one.
        if (!acceptedGroups.empty() && acceptedGroups.count(dg) == 0)
            return CRBL_ERROR_INVALID_NAME;
        out = prefix + dg + "/dsk/" + hv;
        return 0;
    }
    // A group exists as soon as it has a key in volumes, even one with no volumes under it.
    int hasDiskGroup(const std::string& dg, bool& has, std::string&) override {
        has = volumes.count(dg) != 0;
        return 0;
    }
    int hasHostVol(const std::string& dg, const std::string& hv, bool& has,
                   std::string& error) override {
        // Tested before the lookup, so a volume that is in the map still gives an error here, and
        // has is left unset.
        if (disabledGroups.count(dg) != 0) {
            error = "set is stale";
            return CRBL_ERROR_DG_DISABLED;
        }
        // find is used because operator[] would add the group, and hasDiskGroup would then count
        // it as existing.
        auto set = volumes.find(dg);
        has = set != volumes.end() && set->second.count(hv) != 0;
        return 0;
    }
    int getHostVolStatus(const std::string& dg, const std::string& hv, hostvol_state& state,
                         std::string&) override {
        auto set = volumes.find(dg);
        if (set == volumes.end() || set->second.count(hv) == 0) return CRBL_ERROR_NOT_FOUND;
        // The count above has shown that the key is there, so operator[] inserts nothing.
        state = set->second[hv];
        return 0;
    }
    int startHostVol(const std::string& dg, const std::string& hv, std::string& error) override {
        // Logged before the status is looked at, so a failed attempt shows in calls too.
        calls.push_back("start " + dg + "/" + hv);
        if (startStatus != 0) {
            error = "metainit failed";
            return startStatus;
        }
        // Assigning through operator[] also creates a volume or group that was unknown until now.
        volumes[dg][hv] = HOSTVOL_AVAIL;
        return 0;
    }
    int stopHostVol(const std::string& dg, const std::string& hv, std::string& error) override {
        calls.push_back("stop " + dg + "/" + hv);
        if (stopStatus != 0) {
            error = "metaclear failed";
            return stopStatus;
        }
        // The entry stays in the map, so a stopped volume still exists for hasHostVol.
        volumes[dg][hv] = HOSTVOL_UNAVAIL;
        return 0;
    }
    int hostVolNameAvailable(const std::string& dg, const std::string& name, StringList&,
                             StringList&, bool& avail, std::string& error) override {
        // Records the order of the candidates, so a test can tell which names were tried and which
        // were skipped without a question.
        asked.push_back(name);
        if (availableStatus != 0) {
            error = "metastat failed";
            return availableStatus;
        }
        auto set = volumes.find(dg);
        // A name in takenNames is refused in whatever group; one in volumes just in its own group.
        // With data_KvHv under dg1, the name is taken in dg1 and free in dg2. The state of the
        // volume does not matter.
        avail =
            takenNames.count(name) == 0 && (set == volumes.end() || set->second.count(name) == 0);
        return 0;
    }
    int isHostVolNameValid(const std::string& name, bool& valid, std::string&) override {
        // Length is not judged here; the limit is given out by getProperty.
        valid = !name.empty() && name.find('/') == std::string::npos;
        return 0;
    }
    int diskGroupNameAvailable(const std::string& name, StringList&, StringList&, bool& avail,
                               std::string& error) override {
        // Shares the log with hostVolNameAvailable, so group and volume names appear in one
        // sequence.
        asked.push_back(name);
        if (availableStatus != 0) {
            error = "metaset failed";
            return availableStatus;
        }
        avail = takenNames.count(name) == 0 && volumes.count(name) == 0;
        return 0;
    }
    int isDiskGroupNameValid(const std::string& name, bool& valid, std::string&) override {
        valid = !name.empty() && name.find('/') == std::string::npos;
        return 0;
    }
    int getProperty(VmAssistantProperty prop, int& value, std::string&) override {
        // A negative limit is answered as a missing property, not as a value.
        if (prop != eVmMaxHostVolNameLen || maxNameLength < 0) return CRBL_ERROR_NOT_FOUND;
        value = maxNameLength;
        return 0;
    }
    int hasCapability(VmAssistantCapability cap, bool& has, std::string& error) override {
        ++capabilityCalls;
        if (capabilityStatus != 0) {
            error = "capability unknown";
            return capabilityStatus;
        }
        has = cap == eVmCanFabricateDg && canFabricate;
        return 0;
    }

    std::string prefix;
    std::map<std::string, std::map<std::string, hostvol_state>> volumes;  // group → volume
    // Heeded by hasHostVol alone; status, start and stop still work on such a group.
    std::set<std::string> disabledGroups;
    std::set<std::string> acceptedGroups;  // empty: every group name
    // Bare names without a group, used for volumes and disk groups alike.
    std::set<std::string> takenNames;
    // Entries read like "start dg1/d20".
    std::vector<std::string> calls;
    std::vector<std::string> asked;
    // Non-zero makes startHostVol fail with this value and leave the map unchanged; stopStatus
    // does the same for stopHostVol.
    int startStatus = 0;
    int stopStatus = 0;
    int availableStatus = 0;
    int maxNameLength = -1;
    int shortNameCalls = 0;
    int capabilityCalls = 0;
    int capabilityStatus = 0;
    bool canFabricate = true;
};

// The UFS flavour that makes a mounted "ufs" file system a managed type; it has no capability.
class UfsFlavour : public FsAssistantDouble {
  public:
    UfsFlavour() : FsAssistantDouble("ufs") {}
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
    // Answers no with status 0, so the caller sees a missing capability and not a failed question.
    int hasCapability(FsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
};

// Mounts by device and by mount point; paths are absolute already.
class FakeOs : public OsAssistantDouble {
  public:
    FakeOs() : OsAssistantDouble("solaris") {}
    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    int getMountPoint(const std::string& device, bool, std::string& mountPoint,
                      std::string&) override {
        auto found = mounts.find(device);
        if (found == mounts.end()) return CRBL_ERROR_NOT_FOUND;
        mountPoint = found->second;
        return 0;
    }
    int canonicalizePath(const std::string& path, std::string& absolute,
                         std::string& error) override {
        // Relative and empty paths are refused; an absolute one comes back unchanged, with no dots
        // or links resolved.
        if (path.empty() || path[0] != '/') {
            error = "not an absolute path";
            return CRBL_ERROR_INVALID_NAME;
        }
        absolute = path;
        return 0;
    }
    int getFileSystemMountOptions(const std::string& mountPoint, bool, std::string& type,
                                  std::string& options, std::string&) override {
        // The map is keyed by device, so a mount point has to be searched for by value.
        for (const auto& [device, mp] : mounts)
            if (mp == mountPoint) {
                type = "ufs";
                options = "rw,largefiles";
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    int getFileSystemDevice(const std::string& mountPoint, bool, std::string& device,
                            std::string&) override {
        for (const auto& [dev, mp] : mounts)
            if (mp == mountPoint) {
                device = dev;
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    std::map<std::string, std::string> mounts;  // device → mount point
};

// A cluster that knows some names as taken, or fails each question when status is set.
class FakeCluster : public ClusterAssistantDouble {
  public:
    FakeCluster() : ClusterAssistantDouble("sun") {}
    int isNameAvailableInCluster(const std::string& type, const std::string& name, bool& avail,
                                 std::string& error) override {
        asked.push_back(type + " " + name);
        if (status != 0) {
            error = "cluster unreachable";
            return status;
        }
        // The type is logged but not compared, and the match is on the whole string, so an entry
        // has to include the group, as in dg1/taken.
        avail = taken.count(name) == 0;
        return 0;
    }
    std::set<std::string> taken;
    std::vector<std::string> asked;
    int status = 0;
};

}  // namespace hvtest
