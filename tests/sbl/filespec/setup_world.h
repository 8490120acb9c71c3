// Doubles of the set-up tests: a command record the test fills, a file-spec command whose
// NFS-only state the test can reach, an OS whose mounts the test lists, and volume-manager,
// multipath and file-system assistants with the types the test gives them.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/command_info.h"
#include "tests/sbl/filespec/engine_test_util.h"

namespace setuptest {

// A command record whose texts and name lists the test owns.
class Record {
  public:
    // Value-initialises the record, so plain counts and pointers that a test does not set start as
    // zero or null.
    Record() : info() {}
    // Copying is ruled out because info holds raw pointers into this object's own containers; a
    // copy would still point at the original's.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // Replaces the names given earlier for the same type, so all names of a type belong in one
    // call. The pointer array is complete before data() is taken, since a later push_back could
    // move it.
    Record& names(int type, const std::vector<std::string>& list) {
        std::vector<char*>& array = arrays.emplace_back();
        for (const std::string& name : list) array.push_back(keep(name));
        info.cmd_elements[type].type = type;
        info.cmd_elements[type].count = static_cast<int32_t>(array.size());
        info.cmd_elements[type].names = array.data();
        return *this;
    }
    // Sets only the ranges of the element; its type, count and names stay as they are, so names()
    // can be called for the same type before or after.
    Record& ranges(int type, const std::vector<cmd_range>& list) {
        std::vector<cmd_range>& kept = rangeLists.emplace_back(list);
        info.cmd_elements[type].ranges.count = static_cast<int32_t>(kept.size());
        info.cmd_elements[type].ranges.ranges = kept.data();
        return *this;
    }
    // Returns a writable pointer that stays valid as long as the record, whatever is added later.
    char* keep(const std::string& text) { return texts.emplace_back(text).data(); }

    command_info info;

  private:
    // Deques, because adding at the end never moves existing elements. In a vector, growth would
    // move the strings, and a short text stored inside its string object would leave info with a
    // dangling pointer.
    std::deque<std::string> texts;
    std::deque<std::vector<char*>> arrays;
    std::deque<std::vector<cmd_range>> rangeLists;
};

class SetupOp : public enginetest::EngineOp {
  public:
    using EngineOp::EngineOp;
    using Operation::deferredErrorReports;
    using Operation::deferredStatus;
    // Frees the reports put aside and empties the list, so the base destructors that run next find
    // no deleted pointers in it.
    ~SetupOp() override {
        for (ErrorReport* r : deferredErrorReports) delete r;
        deferredErrorReports.clear();
    }
};

// Keeps the order of the reports and any duplicates, so a comparison also catches a message
// reported twice.
inline std::vector<int> numbers(const ErrorReportList& reports) {
    std::vector<int> out;
    for (const ErrorReport* r : reports) out.push_back(r->getMessageNumber());
    return out;
}

// The host's mounts: mount point to device (an NFS export has ":/"); every path
// canonicalises to itself.
class Os : public enginetest::HostOs {
  public:
    Os() : HostOs("solaris") {}
    // Answers the lookups by path, while mountOrder answers only getAllMounts. A test that writes
    // here directly gets a mount that is missing from the list.
    std::map<std::string, std::string> devices;
    std::vector<std::string> mountOrder;

    // A path starting with "/bad" is the way to make the assistant fail; out is then left unset.
    int canonicalizePath(const std::string& path, std::string& out, std::string& error) override {
        if (path.rfind("/bad", 0) == 0) {
            error = "no such path: " + path;
            return 5;
        }
        out = path;
        return 0;
    }
    // Looks up the exact path. An unknown one is reported as not NFS, with success.
    int isDeviceMountedViaNfs(const std::string& path, bool& nfs, std::string&) override {
        auto found = devices.find(path);
        nfs = found != devices.end() && found->second.find(":/") != std::string::npos;
        return 0;
    }
    int getFileSystemDevice(const std::string& mount, bool, std::string& device,
                            std::string&) override {
        auto found = devices.find(mount);
        if (found == devices.end()) return CRBL_ERROR_NOT_FOUND;
        device = found->second;
        return 0;
    }
    int getAllMounts(StringList& mounts, std::string&) override {
        mounts.assign(mountOrder.begin(), mountOrder.end());
        return 0;
    }
    // Mounting a point twice replaces its device but lists the point twice.
    void mount(const std::string& point, const std::string& device) {
        devices[point] = device;
        mountOrder.push_back(point);
    }
};

// A volume manager that has the disk groups and host volumes it is given.
class Vm : public VmAssistantDouble {
  public:
    Vm(const std::string& flavour, const std::string& type)
        : VmAssistantDouble(flavour), type(type) {}
    std::string type;
    std::vector<std::string> groups, volumes;  // volumes as "dg/hv"

    int getType(std::string& out) override {
        out = type;
        return 0;
    }
    // A missing group is a successful answer of false, not an error status.
    int hasDiskGroup(const std::string& dg, bool& has, std::string&) override {
        has = std::find(groups.begin(), groups.end(), dg) != groups.end();
        return 0;
    }
    // Joins the parts, so "dgx" and "hv1" match the entry "dgx/hv1"; groups is not consulted.
    int hasHostVol(const std::string& dg, const std::string& hv, bool& has, std::string&) override {
        has = std::find(volumes.begin(), volumes.end(), dg + "/" + hv) != volumes.end();
        return 0;
    }
};

// The flavour names the assistant and the type is what it reports, so a test can pair solarisnull
// with "none".
class TypedMp : public MpAssistantDouble {
  public:
    TypedMp(const std::string& flavour, const std::string& type)
        : MpAssistantDouble(flavour), type(type) {}
    std::string type;
    int getType(std::string& out) override {
        out = type;
        return 0;
    }
};

class TypedFs : public FsAssistantDouble {
  public:
    TypedFs(const std::string& flavour, const std::string& type)
        : FsAssistantDouble(flavour), type(type) {}
    std::string type;
    int getType(std::string& out) override {
        out = type;
        return 0;
    }
};

// Gathers the names by type before handing them over, as a second names() call for a type would
// discard the first.
inline void addNames(Record& record, const std::vector<std::pair<int, std::string>>& names) {
    std::map<int, std::vector<std::string>> byType;
    for (const auto& [type, name] : names) byType[type].push_back(name);
    for (const auto& [type, list] : byType) record.names(type, list);
}

}  // namespace setuptest
