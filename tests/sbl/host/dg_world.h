// A small host for the disk-group tests and the translate benchmark: a volume-manager double
// that keeps its groups and host volumes in memory and counts every call, a multipath double
// that gives each member disk one path per "port", and LUN devices and device paths placed in
// the registry ready-made (no SCSI, no storage system), as discovery would have left them.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assistant_doubles.h"
#include "common/command_types.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"

namespace dgtest {

// Long names of the double's groups and volumes: "/dev/md/<group>" and "/dev/md/<group>/dsk/<hv>".
inline std::string longDg(const std::string& dg) {
    return "/dev/md/" + dg;
}

// An override that starts with enter() can be made to refuse by name through fail, and it refuses
// before it touches groups, so a refused call leaves the state as it was. Zero means success
// throughout, and the answers come from the public maps that a test fills or inspects directly.
class VmDouble : public VmAssistantDouble {
  public:
    struct Group {
        StringList disks;
        std::vector<std::string> hostVolumes;
        std::string id;
        // Written by activateDiskGroup and deactivateDiskGroup; no answer of this double depends
        // on it.
        bool active = true;
        // A deported group stays in the map with its disks and volumes. hasDiskGroup then denies
        // it, while diskGroupNameAvailable still counts its name as taken.
        bool deported = false;
    };

    explicit VmDouble(const std::string& name = "solarissvm") : VmAssistantDouble(name) {
        // The solarissvm flavour's table: every capability listed, four of them present.
        for (int cap = eVmCanGetDgid; cap <= eVmDgSupportMirroringLvol; ++cap) caps[cap] = false;
        // Has to follow the loop that fills the table with false, or these four would be
        // overwritten. A capability outside that range stays absent, which hasCapability reports
        // differently from a listed false.
        for (int cap : {eVmCanResetDgid, eVmCanAddLunToDiskGroup, eVmHasHostVolNameRestriction,
                        eVmCanImportWithoutRename})
            caps[cap] = true;
    }

    std::map<std::string, Group> groups;
    std::map<int, bool> caps;                    // listed capabilities; absent ones answer 6
    // The key must be the exact text passed to enter(). With fail["deportDiskGroup"] = 5 the call
    // is recorded, returns 5 and leaves the group's deported flag alone; a status of 0 behaves
    // like no rule.
    std::map<std::string, int> fail;             // operation name → status it answers instead
    std::map<std::string, std::string> diskIds;  // disk cookie → group id on it
    std::vector<std::string> calls;
    // Applies to the whole double rather than to one group, and only getDiskGroupDisks looks at
    // it.
    bool disabled = false;
    // Raised by enter() alone. Calls that land in unanswered() are added to the calls list but not
    // counted here, so the two can differ.
    int callCount = 0;

    int count(const std::string& name) const {
        int n = 0;
        for (const std::string& c : calls) n += c == name;
        return n;
    }

  protected:
    // Leaves a trace in calls, so count() can show that an operation without an answer was asked
    // for. Fault rules are not consulted on this route.
    int unanswered(const char* name) override {
        calls.push_back(name);
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    // Records the call; non-zero when a fault rule names it.
    int enter(const char* name, std::string* error = nullptr) {
        // Recorded before the fault rule is looked up, so count() includes refused calls as well.
        calls.push_back(name);
        ++callCount;
        auto it = fail.find(name);
        if (it == fail.end()) return 0;
        // The text is written only on a refusal. Operations without an error string rely on the
        // null default.
        if (error) *error = std::string(name) + " refused";
        return it->second;
    }
    static std::string shortOf(const std::string& longName) {
        const std::string prefix = "/dev/md/";
        // Gives "dg1" for "/dev/md/dg1" and "dg1/dsk/v1" for "/dev/md/dg1/dsk/v1". A path that is
        // too short or starts differently gives an empty string, which the callers treat as not
        // belonging to this volume manager.
        return longName.compare(0, prefix.size(), prefix) == 0 ? longName.substr(prefix.size())
                                                               : std::string();
    }

  public:
    int getLongDiskGroupName(const std::string& dg, std::string& out) override {
        if (int rc = enter("getLongDiskGroupName")) return rc;
        out = longDg(dg);
        return 0;
    }
    int getShortDiskGroupName(const std::string& path, std::string& dg) override {
        if (int rc = enter("getShortDiskGroupName")) return rc;
        dg = shortOf(path);
        // A slash left in the remainder means the path goes deeper than a group, such as a host
        // volume, so it is refused as a group name. The output has already been written by then,
        // so callers must go by the status.
        return dg.empty() || dg.find('/') != std::string::npos ? CRBL_ERROR_INVALID_NAME : 0;
    }
    int hasDiskGroup(const std::string& dg, bool& has, std::string& e) override {
        if (int rc = enter("hasDiskGroup", &e)) return rc;
        auto it = groups.find(dg);
        has = it != groups.end() && !it->second.deported;
        return 0;
    }
    int hasCapability(VmAssistantCapability cap, bool& has, std::string& e) override {
        if (int rc = enter("hasCapability", &e)) return rc;
        auto it = caps.find(cap);
        // Not listed is a failure status with the output untouched, while listed but missing is a
        // success with false.
        if (it == caps.end()) return CRBL_ERROR_NOT_FOUND;
        has = it->second;
        return 0;
    }
    int getProperty(VmAssistantProperty, int&, std::string&) override {
        enter("getProperty");
        return CRBL_ERROR_NOT_FOUND;
    }
    int isDiskGroupNameValid(const std::string& dg, bool& valid, std::string& e) override {
        if (int rc = enter("isDiskGroupNameValid", &e)) return rc;
        // A slash in a group name would also stop getShortDiskGroupName from turning the long name
        // back into the short one.
        valid = !dg.empty() && dg.find_first_of(" /") == std::string::npos;
        return 0;
    }
    int diskGroupNameAvailable(const std::string& dg, StringList& reservedDg, StringList&,
                               bool& avail, std::string& e) override {
        if (int rc = enter("diskGroupNameAvailable", &e)) return rc;
        avail = groups.count(dg) == 0;
        // A name is free only if no group has it, deported or not, and the caller has not reserved
        // it.
        for (const std::string& r : reservedDg) avail = avail && r != dg;
        return 0;
    }
    int createDiskGroup(const std::string& dg, StringList& cookies, bool, bool, bool, bool,
                        std::string& e) override {
        if (int rc = enter("createDiskGroup", &e)) return rc;
        // Only the disk list is set. A new group starts active, not deported, without volumes and
        // with an empty id until a test gives it one.
        groups[dg].disks = cookies;
        return 0;
    }
    int deleteDiskGroup(const std::string& dg, bool, std::string& e) override {
        if (int rc = enter("deleteDiskGroup", &e)) return rc;
        // Deleting a group that does not exist succeeds too, unlike deleteHostVol for a missing
        // volume.
        groups.erase(dg);
        return 0;
    }
    int getDiskGroupDisks(const std::string& dg, StringList& out, std::string& e) override {
        if (int rc = enter("getDiskGroupDisks", &e)) return rc;
        // Tested before the lookup, so while disabled is set even an unknown group gets this
        // status instead of not found.
        if (disabled) return CRBL_ERROR_DG_DISABLED;
        auto it = groups.find(dg);
        if (it == groups.end()) return CRBL_ERROR_NOT_FOUND;
        out = it->second.disks;
        return 0;
    }
    int getHostVolNames(const std::string& dg, StringList& out, std::string& e) override {
        if (int rc = enter("getHostVolNames", &e)) return rc;
        auto it = groups.find(dg);
        // An unknown group still counts as success and leaves the caller's list as it came in.
        if (it != groups.end())
            out.assign(it->second.hostVolumes.begin(), it->second.hostVolumes.end());
        return 0;
    }
    int getDiskGroupId(const std::string& dg, std::string& id, std::string& e) override {
        if (int rc = enter("getDiskGroupId", &e)) return rc;
        // The count() test keeps operator[] from adding a group during a mere query. An unknown
        // group gives an empty id with success.
        id = groups.count(dg) ? groups[dg].id : "";
        return 0;
    }
    int isSharedDiskGroup(const std::string&, bool& shared, std::string& e) override {
        if (int rc = enter("isSharedDiskGroup", &e)) return rc;
        shared = false;
        return 0;
    }
    int isDiskGroupExclusive(const std::string&, bool& exclusive, std::string& e) override {
        if (int rc = enter("isDiskGroupExclusive", &e)) return rc;
        exclusive = false;
        return 0;
    }
    int deportDiskGroup(const std::string& dg, bool, std::string& e) override {
        if (int rc = enter("deportDiskGroup", &e)) return rc;
        groups[dg].deported = true;
        return 0;
    }
    int importDiskGroup(const std::string& dg, const std::string&, StringList& cookies,
                        StringList& configs, bool, StringList&, StringList&, bool,
                        const std::string&, const std::string&, std::string& e) override {
        if (int rc = enter("importDiskGroup", &e)) return rc;
        // Kept so a test can check what the command handed over. A refused import leaves the
        // values of the previous one, and the group's own disk list is not changed by the cookies.
        lastImportCookies = cookies;
        lastImportConfigs = configs;
        groups[dg].deported = false;
        return 0;
    }
    int activateDiskGroup(const std::string& dg, const std::string&, std::string& e) override {
        if (int rc = enter("activateDiskGroup", &e)) return rc;
        groups[dg].active = true;
        return 0;
    }
    int deactivateDiskGroup(const std::string& dg, std::string& e) override {
        if (int rc = enter("deactivateDiskGroup", &e)) return rc;
        groups[dg].active = false;
        return 0;
    }
    int getDiskGroupConfigInfo(const std::string& dg, std::string& info, std::string& e) override {
        if (int rc = enter("getDiskGroupConfigInfo", &e)) return rc;
        // The text depends on the name alone, so checkDiskGroupConfigInfo matches two texts from
        // the same group and tells groups with different names apart.
        info = "config of " + dg;
        return 0;
    }
    int checkDiskGroupConfigInfo(const std::string& a, const std::string& b, bool& match,
                                 std::string& e) override {
        if (int rc = enter("checkDiskGroupConfigInfo", &e)) return rc;
        match = a == b;
        return 0;
    }
    int getAllVmDisks(StringList& out, std::string& e) override {
        if (int rc = enter("getAllVmDisks", &e)) return rc;
        // Appends to the caller's list, in the sorted order of the map's disk cookies.
        for (auto& d : diskIds) out.push_back(d.first);
        return 0;
    }
    int getDiskGroupIdOnDisk(const std::string& disk, std::string& id, std::string& e) override {
        if (int rc = enter("getDiskGroupIdOnDisk", &e)) return rc;
        id = diskIds[disk];
        return 0;
    }

    int dgSize(const std::string&, unsigned long long& size) override {
        if (int rc = enter("dgSize")) return rc;
        // The same figure for whichever group is asked about; a test changes groupSize to simulate
        // a smaller or larger one.
        size = groupSize;
        return 0;
    }

    int freezeDiskGroup(const std::string&, int timeout, void*& cookie, std::string& e) override {
        if (int rc = enter("freezeDiskGroup", &e)) return rc;
        lastFreezeTimeout = timeout;
        // The address only serves as a recognisable non-null token. A test can compare it with
        // lastThawCookie to see that the command passed the same cookie back. It points into this
        // double and must not be freed.
        cookie = &lastFreezeTimeout;
        return 0;
    }
    int thawDiskGroup(const std::string&, void* cookie, std::string& e) override {
        if (int rc = enter("thawDiskGroup", &e)) return rc;
        lastThawCookie = cookie;
        return 0;
    }
    int lastFreezeTimeout = 0;
    void* lastThawCookie = nullptr;

    // ---- host volumes: "/dev/md/<group>/dsk/<volume>" ----
    int getShortHostVolName(const std::string& path, std::string& dg, std::string& hv) override {
        const std::string rest = shortOf(path);
        // For "/dev/md/dg1/dsk/v1" the remainder is "dg1/dsk/v1" and the marker is found at 3, so
        // the group is "dg1" and the volume starts at 3 + 5 = 8, giving "v1". A marker at 0 means
        // the group name is empty, which is refused like a missing marker.
        const size_t dsk = rest.find("/dsk/");
        if (dsk == std::string::npos || dsk == 0) return CRBL_ERROR_NOT_FOUND;
        dg = rest.substr(0, dsk);
        hv = rest.substr(dsk + 5);
        return 0;
    }
    // Pure name building: it does not pass through enter(), nor does getShortHostVolName, so
    // neither is recorded and neither can be made to fail.
    int getLongHostVolName(const std::string& dg, const std::string& hv,
                           std::string& out) override {
        out = longDg(dg) + "/dsk/" + hv;
        return 0;
    }
    int hasHostVol(const std::string& dg, const std::string& hv, bool& has,
                   std::string& e) override {
        if (int rc = enter("hasHostVol", &e)) return rc;
        has = hostVolume(dg, hv) != nullptr;
        return 0;
    }
    int getHostVolStatus(const std::string& dg, const std::string& hv, hostvol_state& state,
                         std::string&) override {
        // Also outside enter(), so status queries are not counted. Existing volumes are reported
        // as available without exception.
        if (hostVolume(dg, hv) == nullptr) return CRBL_ERROR_NOT_FOUND;
        state = HOSTVOL_AVAIL;
        return 0;
    }
    int isHostVolNameValid(const std::string& hv, bool& valid, std::string& e) override {
        if (int rc = enter("isHostVolNameValid", &e)) return rc;
        valid = !hv.empty() && hv.find_first_of(" /") == std::string::npos;
        return 0;
    }
    int hostVolNameAvailable(const std::string& dg, const std::string& hv, StringList&, StringList&,
                             bool& avail, std::string& e) override {
        if (int rc = enter("hostVolNameAvailable", &e)) return rc;
        // Looks only inside the given group, so the same volume name may exist in two groups. In
        // an unknown group the name is available.
        avail = hostVolume(dg, hv) == nullptr;
        return 0;
    }
    int createHostVol(const std::string& dg, const std::string& hv, long long size,
                      std::string& e) override {
        if (int rc = enter("createHostVol", &e)) return rc;
        // The size is only remembered for the test; it is neither checked against groupSize nor
        // subtracted from it.
        lastVolumeSize = size;
        groups[dg].hostVolumes.push_back(hv);
        return 0;
    }
    int deleteHostVol(const std::string& dg, const std::string& hv, std::string& e) override {
        if (int rc = enter("deleteHostVol", &e)) return rc;
        auto& list = groups[dg].hostVolumes;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == hv) {
                // Erasing invalidates the iterator, so the method must return here rather than
                // continue the loop.
                list.erase(it);
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    // Uses find() so that a query never adds a group. The result points into the group's vector
    // and is good only until a volume is created or deleted there.
    const std::string* hostVolume(const std::string& dg, const std::string& hv) {
        auto it = groups.find(dg);
        if (it == groups.end()) return nullptr;
        for (const std::string& v : it->second.hostVolumes)
            if (v == hv) return &v;
        return nullptr;
    }

    StringList lastImportCookies, lastImportConfigs;
    long long lastVolumeSize = 0;
    unsigned long long groupSize = 5368709120ULL;  // 5 GiB
};

// One path per member disk and port: disk cookie "mplu:<disk>" has the paths
// "/dev/rdsk/<disk>p<port>s2" for each port.
class MpDouble : public MpAssistantDouble {
  public:
    explicit MpDouble(const std::string& name) : MpAssistantDouble(name) {}
    // World::addLun reads this when it builds a device, so set it first. A later change alters
    // what getAssociatedDevices answers but not the paths of devices already placed.
    int ports = 1;
    std::set<std::string> partitioned;
    int callCount = 0;

    static std::string path(const std::string& disk, int port) {
        return "/dev/rdsk/" + disk + "p" + std::to_string(port) + "s2";
    }
    int isPartitionDevice(const std::string& cookie, bool& answer, std::string&) override {
        ++callCount;
        answer = partitioned.count(cookie) != 0;
        return 0;
    }
    int getAssociatedDevices(const std::string& cookie, StringList& devices,
                             std::string&) override {
        ++callCount;
        // "mplu:d1" gives "d1". Without a colon find() returns npos, npos + 1 wraps to 0, and the
        // whole cookie is taken as the disk name.
        const std::string disk = cookie.substr(cookie.find(':') + 1);
        for (int p = 0; p < ports; ++p) devices.push_back(path(disk, p));
        return 0;
    }
    int makeMpluCookie(const StringList& devices, std::string& cookie, std::string&) override {
        ++callCount;
        if (devices.empty()) return CRBL_ERROR_NOT_FOUND;
        // Only the first path is read, so paths of one disk lead to the same cookie whichever
        // comes first. In "/dev/rdsk/d1p0s2" the prefix is 10 characters and the last 'p' sits at
        // 12, so 2 characters remain: "d1". Searching from the end keeps a 'p' inside the disk
        // name intact. The path must have the form built by path().
        const std::string& first = devices.front();
        // "/dev/rdsk/<disk>p<port>s2" → "mplu:<disk>"
        cookie = "mplu:" + first.substr(10, first.rfind('p') - 10);
        return 0;
    }
};

// The OS double: every path names its own device, and the mount table is a map of devices
// to mount points.
class OsDouble : public OsAssistantDouble {
  public:
    OsDouble() : OsAssistantDouble("solaris") {}
    std::map<std::string, std::string> mounts;

    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }

    int getMountPoint(const std::string& device, bool, std::string& mountPoint,
                      std::string&) override {
        auto it = mounts.find(device);
        if (it == mounts.end()) return CRBL_ERROR_NOT_FOUND;
        mountPoint = it->second;
        return 0;
    }
    int canonicalizePath(const std::string& path, std::string& out, std::string&) override {
        out = path;
        return 0;
    }
    int getFileSystemMountOptions(const std::string& mountPoint, bool, std::string& type,
                                  std::string& options, std::string&) override {
        // Searches the mount table by its values, because the map is keyed by device. A mount
        // point that no device has gives not found.
        for (auto& m : mounts)
            if (m.second == mountPoint) {
                type = "ufs";
                options = "rw";
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
};

// The UFS flavour, answering only its type: a mounted "ufs" file system is a managed type
// once a test registers it.
class UfsTypeOnly : public FsAssistantDouble {
  public:
    UfsTypeOnly() : FsAssistantDouble("ufs") {}
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
};

// The world of one test: the doubles registered, a selected stack (svm over the chosen
// multipath flavour), an operation, and LUN devices placed in the registry.
class World {
  public:
    // The operation is constructed before this body runs, so it exists before any double is
    // registered.
    explicit World(int cmdType = STORAGE_CREATE) : op(cmdType) {
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        vm = doubles.reg<VmAssistant, VmDouble>();
        // Registered under the multipath type that the storage interface reports, so the double
        // stands in for the flavour actually selected.
        mp = doubles.reg<MpAssistant, MpDouble>(StorageInterface::Instance().GetMPType());
        os = doubles.reg<OsAssistant, OsDouble>();
        assttest::emptyRegistry<ClusterAssistant>();  // a host outside any cluster
        op.setDeviceType(0);  // a dedicated-devices command: no cluster name checks
    }
    // Runs while the members are still alive: the operation is wound up first, then the registry
    // holding the devices it owns is emptied. The soft pointers in luns go only afterwards.
    ~World() {
        op.deinit();
        SblDataBank::removeAll();
    }
    // The devices keep the address of this world's op, so a copied world would have devices tied
    // to the operation of another one.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A LUN device "fs1:/vol/v/<disk>" seen through mp->ports paths, with its cookie made from
    // them, as discovery leaves it; its soft pointer is the world's.
    SoftPointer* addLun(const std::string& disk, bool withCookie = true) {
        const std::string name = "fs1:/vol/v/" + disk;
        MetaDevice* md = new MetaDevice(name.c_str(), "fs1");
        md->memorize();
        md->setOwnerOperation(&op);
        md->setExists(true);
        md->m_devicePresent = true;
        SoftPointer mdSp(md);
        for (int p = 0; p < mp->ports; ++p) {
            const std::string path = MpDouble::path(disk, p);
            PhysicalDevice* pd = new PhysicalDevice(path.c_str());
            pd->memorize();
            pd->setOwnerOperation(&op);
            pd->setExists(true);
            // The link goes both ways: the path refers to its LUN device here, and the device
            // receives a soft pointer to the path in the next step.
            pd->setMetaDeviceSoftPtr(mdSp);
            md->addPhysicalDevice(new SoftPointer(pd));
        }
        // Must come after the loop, since the cookie is derived from the paths added there.
        // Passing false gives a device that has paths but no cookie yet.
        if (withCookie) md->makeMpluCookie();
        // The soft pointer lives on the heap, so the returned address stays valid when luns grows
        // with further calls. The world releases it; callers must not.
        luns.emplace_back(new SoftPointer(mdSp));
        return luns.back().get();
    }
    MetaDevice* device(const SoftPointer* sp) {
        // Looks the device up anew by name and class on each call, so the result reflects the
        // registry's present content. An object of another type gives null.
        return dynamic_cast<MetaDevice*>(
            SblDataBank::find(sp->getName().c_str(), sp->getClassName().c_str()));
    }
    // The list borrows the world's pointers, in the order of the addLun calls, and must not be
    // used to delete them.
    std::list<SoftPointer*> lunList() {
        std::list<SoftPointer*> out;
        for (auto& l : luns) out.push_back(l.get());
        return out;
    }
    // Errors come first and warnings after them, so the positions do not show the order in which
    // the reports were raised.
    std::vector<int> reportNumbers() {
        std::vector<int> out;
        for (ErrorReport* r : op.getErrorReports()) out.push_back(r->getMessageNumber());
        for (ErrorReport* r : op.getWarningReports()) out.push_back(r->getMessageNumber());
        return out;
    }

    // Declared before op, so the doubles are destroyed after the operation that may use them.
    assttest::Doubles doubles;
    VmDouble* vm;
    MpDouble* mp;
    OsDouble* os;
    optest::TestOperation op;
    std::vector<HeldSoftPointer> luns;
};

}  // namespace dgtest
