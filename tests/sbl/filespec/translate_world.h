// A host for the translation and consistency-check tests and the translation benchmark: doubles
// of the OS, multipath, volume-manager and file-system assistants (each counting its calls), a
// double of the SCSI library answering for the device nodes the test places, and the storage
// systems of the storage-object tests (storage-sim), on which the LUNs behind the nodes live.
//
// Device nodes follow the disk-group doubles' shape: disk "<d>" is seen through
// "/dev/rdsk/<d>p<port>s2"; a file system "on a raw LUN" is mounted from such a node.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/ScsiDevice.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/host/scsi_double.h"
#include "tests/sbl/storage/storage_world.h"

namespace trtest {

// Calls of the assistant doubles, by kind.
struct Calls {
    std::atomic<int> os{0}, mp{0}, vm{0}, fs{0};
    int total() const { return os + mp + vm + fs; }
};

// Mount points with their device and type; whole disks end in "s2", other slices are their
// partitions.
class Os : public OsAssistantDouble {
  public:
    explicit Os(Calls& calls) : OsAssistantDouble("solaris"), calls(calls) {}
    struct Mount {
        std::string device, type;
    };
    std::map<std::string, Mount> mounted;

    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        ++calls.os;
        has = false;
        return 0;
    }
    int canonicalizePath(const std::string& path, std::string& out, std::string&) override {
        ++calls.os;
        out = path;
        return 0;
    }
    int getFileSystemMountOptions(const std::string& mp, bool, std::string& type,
                                  std::string& options, std::string&) override {
        ++calls.os;
        auto it = mounted.find(mp);
        if (it == mounted.end()) return CRBL_ERROR_NOT_FOUND;
        type = it->second.type;
        options = "rw";
        return 0;
    }
    int getFileSystemDevice(const std::string& mp, bool, std::string& device,
                            std::string& error) override {
        ++calls.os;
        auto it = mounted.find(mp);
        if (it == mounted.end()) {
            error = "not mounted";
            return CRBL_ERROR_NOT_FOUND;
        }
        device = it->second.device;
        return 0;
    }
    int isPartition(const std::string& dev, bool& answer, std::string&) override {
        ++calls.os;
        answer = dev.size() > 2 && dev.compare(dev.size() - 2, 2, "s2") != 0;
        return 0;
    }
    int getBaseDevice(const std::string& part, std::string& dev, std::string&) override {
        ++calls.os;
        dev = part.substr(0, part.size() - 2) + "s2";
        return 0;
    }
    int getPartitionNames(const std::string&, StringList&, std::string&) override {
        ++calls.os;
        return 0;
    }
    int hasFileSystem(const std::string&, bool& answer, std::string&) override {
        ++calls.os;
        answer = false;
        return 0;
    }
    int getMountPoint(const std::string& device, bool, std::string& mountPoint,
                      std::string&) override {
        ++calls.os;
        for (const auto& [point, m] : mounted)
            if (m.device == device) {
                mountPoint = point;
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    int isDevicePresent(const std::string&, bool& present, std::string&) override {
        ++calls.os;
        present = true;
        return 0;
    }

  protected:
    int unanswered(const char*) override {
        ++calls.os;
        return CRBL_ERROR_NOT_SUPPORTED;
    }

  private:
    Calls& calls;
};

// The disk-group tests' multipath double, answering also which failed paths are still reached
// through another one, and the host's whole device list.
class Mp : public dgtest::MpDouble {
  public:
    Mp(const std::string& name, Calls& calls) : MpDouble(name), calls(calls) {}
    std::set<std::string> stillReachable;
    int alternateStatus = 0;
    StringList all;
    int allStatus = 0;
    StringList lastFailedAsked;

    int checkAlternatePaths(const StringList& failed, StringList& reachable,
                            std::string& error) override {
        ++calls.mp;
        lastFailedAsked = failed;
        if (alternateStatus != 0) {
            error = "multipath daemon down";
            return alternateStatus;
        }
        for (const std::string& f : failed)
            if (stillReachable.count(f)) reachable.push_back(f);
        return 0;
    }
    int getAllDevices(StringList& devices, std::string& error) override {
        ++calls.mp;
        if (allStatus != 0) {
            error = "cannot list devices";
            return allStatus;
        }
        devices = all;
        return 0;
    }
    int hasCapability(MpAssistantCapability, bool& has, std::string&) override {
        ++calls.mp;
        has = false;
        return 0;
    }
    int getDeviceForFileSystem(const std::string& path, std::string& device,
                               std::string&) override {
        ++calls.mp;
        device = path;
        return 0;
    }
    int makeMpluCookie(const StringList& devices, std::string& cookie, std::string& e) override {
        ++calls.mp;
        return MpDouble::makeMpluCookie(devices, cookie, e);
    }
    int getAssociatedDevices(const std::string& cookie, StringList& devices,
                             std::string& e) override {
        ++calls.mp;
        return MpDouble::getAssociatedDevices(cookie, devices, e);
    }

  protected:
    int unanswered(const char*) override {
        ++calls.mp;
        return CRBL_ERROR_NOT_SUPPORTED;
    }

  private:
    Calls& calls;
};

class Vm : public dgtest::VmDouble {
  public:
    explicit Vm(Calls& calls, const std::string& name = "solarissvm")
        : VmDouble(name), counts(calls) {}
    int isDiskGroupRoot(const std::string& dg, bool& root, std::string& error) override {
        ++counts.vm;
        if (int rc = enter("isDiskGroupRoot", &error)) return rc;
        root = roots.count(dg) != 0;
        return 0;
    }
    std::set<std::string> roots;
    int mirrorCapabilityStatus = 0;  // the answer to the mirroring-capability question
    int hasCapability(VmAssistantCapability cap, bool& has, std::string& error) override {
        if (cap == eVmDgSupportMirroringLvol && mirrorCapabilityStatus != 0) {
            VmDouble::calls.push_back("hasCapability");
            error = "capability unknown";
            return mirrorCapabilityStatus;
        }
        return VmDouble::hasCapability(cap, has, error);
    }
    int checkDiskgroupMirroringLvol(const std::string& dg, bool& running,
                                    std::string& error) override {
        ++counts.vm;
        if (int rc = enter("checkDiskgroupMirroringLvol", &error)) return rc;
        running = syncing.count(dg) != 0;
        return 0;
    }
    std::set<std::string> syncing;

  private:
    Calls& counts;
};

class Fs : public FsAssistantDouble {
  public:
    Fs(const std::string& name, Calls& calls) : FsAssistantDouble(name), type(name), calls(calls) {}
    int getType(std::string& out) override {
        ++calls.fs;
        out = type;
        return 0;
    }
    int hasCapability(FsAssistantCapability, bool& has, std::string&) override {
        ++calls.fs;
        has = false;
        return 0;
    }

  protected:
    int unanswered(const char*) override {
        ++calls.fs;
        return CRBL_ERROR_NOT_SUPPORTED;
    }

  private:
    std::string type;
    Calls& calls;
};

using assttest::IscsiHba;

// The command object under test, with the command record a test gives it.
class EngineOp : public FileSpecOperation {
  public:
    explicit EngineOp(int type) : FileSpecOperation(type) { setDeviceType(0); }
    ~EngineOp() override {
        FileSpecOperation::deinit();
        clearErrorReports();
        clearWarningReports();
    }
    void attach(command_info* info) { cmdInfo = info; }
    void setJob(Job* requestJob) { job = requestJob; }
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : getErrorReports())
            text += std::to_string(r->getMessageNumber()) + "/" + std::to_string(r->getCode()) +
                    ":" + r->getMessage() + "|";
        return text;
    }
    std::vector<int> numbers() {
        std::vector<int> out;
        for (const ErrorReport* r : getErrorReports()) out.push_back(r->getMessageNumber());
        return out;
    }
};

// The doubles registered over the installed stack description, the SCSI double, and the
// storage systems with credentials. One per test (or benchmark run).
class World {
  public:
    World() {
        error = storagetest::started().error;
        if (!error.empty()) return;
        if (!storagetest::started().world.configure({{"storage-api-attempts", "1"}})) {
            error = "configuration unusable";
            return;
        }
        storagetest::forgetCredentials();
        if (access_set("fs1", "root", "simpw", 0) != 0 ||
            access_set("cm1", "root", "simpw", 0) != 0) {
            error = "credentials not stored";
            return;
        }
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        vm = doubles.reg<VmAssistant, Vm>(calls);
        mp = doubles.reg<MpAssistant, Mp>(StorageInterface::Instance().GetMPType(), calls);
        os = doubles.reg<OsAssistant, Os>(calls);
        ufs = doubles.reg<FsAssistant, Fs>("ufs", calls);
        nfs = doubles.reg<FsAssistant, Fs>("nfs", calls);
        assttest::emptyRegistry<ClusterAssistant>();
        doubles.reg<HbaAssistant, IscsiHba>("solarisiscsi");
        savedScaleable = g_enableSlsScaleable;
        savedHttps = g_useHttps;
        savedNoPrompt = g_noprompt;
    }
    ~World() {
        g_enableSlsScaleable = savedScaleable;
        g_useHttps = savedHttps;
        g_noprompt = savedNoPrompt;
        ScsiDevice::enableScsiCache();
        SblDataBank::removeAll();
        if (error.empty()) config_deinit();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The node through which the host sees a LUN of vol1 (of fs1 unless said).
    void node(const std::string& disk, int port, const std::string& lun, int delayMs = 0,
              const std::string& system = "fs1") {
        devtest::NodeAnswer a;
        a.lunPath = "/vol/vol1/" + lun;
        a.filer = system;
        a.delayMs = delayMs;
        scsi.set(dgtest::MpDouble::path(disk, port), a);
    }
    // A node that stopped answering (its LUN unmapped behind the host's back).
    void silent(const std::string& disk, int port) {
        devtest::NodeAnswer a;
        a.inquiryResult = ScsiInterface::kNoAnswer;
        scsi.set(dgtest::MpDouble::path(disk, port), a);
    }
    // A UFS file system mounted from the whole disk of its LUN, which it reaches through port
    // 0; the LUN is "lun-<disk>" of vol1.
    SoftPointer* rawFs(const std::string& mountPoint, const std::string& disk, int delayMs = 0) {
        node(disk, 0, "lun-" + disk, delayMs);
        os->mounted[mountPoint] = {dgtest::MpDouble::path(disk, 0), "ufs"};
        return keep(new SoftPointer("FileSystem", mountPoint, ""));
    }
    SoftPointer* nfsFs(const std::string& mountPoint, const std::string& export_) {
        os->mounted[mountPoint] = {export_, "nfs"};
        return keep(new SoftPointer("FileSystem", mountPoint, ""));
    }
    // A disk group of the volume-manager double over the disks, with its host volumes.
    SoftPointer* diskGroup(const std::string& dg, const std::vector<std::string>& disks,
                           const std::vector<std::string>& hostVolumes) {
        auto& group = vm->groups[dg];
        for (const std::string& d : disks) group.disks.push_back("mplu:" + d);
        group.hostVolumes = hostVolumes;
        return keep(new SoftPointer("DiskGroup", dgtest::longDg(dg), vm->getName()));
    }
    SoftPointer* hostVolume(const std::string& dg, const std::string& hv) {
        return keep(
            new SoftPointer("HostVolume", dgtest::longDg(dg) + "/dsk/" + hv, vm->getName()));
    }
    // A UFS file system mounted on a host volume of the double.
    SoftPointer* fsOnHv(const std::string& mountPoint, const std::string& dg, const std::string& hv,
                        const std::string& type = "ufs") {
        os->mounted[mountPoint] = {dgtest::longDg(dg) + "/dsk/" + hv, type};
        return keep(new SoftPointer("FileSystem", mountPoint, ""));
    }
    SoftPointer* keep(SoftPointer* sp) {
        kept.emplace_back(sp);
        return sp;
    }

    credtest::Refusal error;
    Calls calls;
    devtest::ScsiDouble scsi;
    assttest::Doubles doubles;
    Vm* vm = nullptr;
    Mp* mp = nullptr;
    Os* os = nullptr;
    Fs* ufs = nullptr;
    Fs* nfs = nullptr;
    std::vector<HeldSoftPointer> kept;
    int savedScaleable = 0, savedHttps = 0, savedNoPrompt = 0;
};

inline std::string names(const std::list<SoftPointer*>& list) {
    std::string text;
    for (const SoftPointer* sp : list) text += sp->getName() + ";";
    return text;
}

}  // namespace trtest
