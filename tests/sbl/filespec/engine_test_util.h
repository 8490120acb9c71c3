// What the engine's tests against storage-sim share: a file-spec command that gives its
// objects back when it ends, a host whose ports the HBA doubles give, and LUNs and igroups
// made straight on a simulated storage system and removed again with the case.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/storage/storage_world.h"

namespace enginetest {

// A file-spec command of the given type; its reports and objects go with it.
class EngineOp : public FileSpecOperation {
  public:
    // The type goes straight to FileSpecOperation; the cases pass values such as STORAGE_CREATE or
    // SNAP_RESTORE.
    explicit EngineOp(int type) : FileSpecOperation(type) {}
    // Both report lists are emptied here, so a case has to read or copy the texts it wants while
    // the operation is still in scope.
    ~EngineOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    using Operation::warningReports;
    // Keeps the bare pointer and takes no ownership: info must live as long as the operation may
    // read it. Passing null detaches it again.
    void attach(command_info* info) { cmdInfo = info; }
    // One number serves as both uid and gid, so a case cannot give the two different values here.
    void setCaller(int callerUid, const std::string& name) {
        uid = callerUid;
        gid = callerUid;
        userName = name;
    }
};

// Compares message numbers only and stops at the first match; an empty list gives false.
inline bool hasMessage(const ErrorReportList& reports, int number) {
    for (const ErrorReport* r : reports)
        if (r->getMessageNumber() == number) return true;
    return false;
}

// The text of the first report with the message number, or empty.
inline std::string messageText(const ErrorReportList& reports, int number) {
    // The text is returned by value, so it outlives the report. Comparing the result with "" also
    // checks that no report with that number was made, which the restore cases use.
    for (const ErrorReport* r : reports)
        if (r->getMessageNumber() == number) return r->getMessage();
    return "";
}

using assttest::IscsiHba;

// Only the transport type and the endpoint differ from the iSCSI double; the constructors and the
// rest of the behaviour are inherited.
class FcpHba : public IscsiHba {
  public:
    using IscsiHba::IscsiHba;
    // The count of 1 goes with getEndpointId below, which gives the same id whatever index it is
    // asked for.
    int getHbaType(crbl_hba_type& type, unsigned short& count, std::string&) override {
        type = CRBL_HBA_FCP;
        count = 1;
        return 0;
    }
    // The same digits as kPort but without the colons; igroups made for this port use the form
    // with colons.
    int getEndpointId(int, std::string& id, std::string&) override {
        id = "2100000000000001";
        return 0;
    }
    // As the host lists it.
    static constexpr const char* kPort = "21:00:00:00:00:00:00:01";
};

// A host that claims no capability at all. Its LUN and igroup types are both "solaris", the type
// makeLun and makeIgroup give to what they create.
class HostOs : public OsAssistantDouble {
  public:
    using OsAssistantDouble::OsAssistantDouble;
    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    int getLunOsType(std::string& type) override {
        type = "solaris";
        return 0;
    }
    int getIgroupOsType(std::string& type) override {
        type = "solaris";
        return 0;
    }
};

// An initiator standing for a port of some other host; an igroup that holds only this one counts
// as foreign.
constexpr const char* kOtherHost = "iqn.2026-01.com.example:otherhost";
constexpr const char* kSystem = "fs1";
// Faults and simulator settings are addressed by this, while SoftPointers and credentials use the
// name kSystem.
constexpr const char* kAddress = "127.0.0.2";

// One classic storage system, the host's assistants, and what a case made on the system.
class EngineWorld : public ::testing::Test {
  protected:
    // The storage world is configured before the doubles are registered; TearDown undoes the two
    // in reverse.
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        configure({});
        doubles = std::make_unique<assttest::Doubles>();
        doubles->reg<OsAssistant, HostOs>("solaris");
        doubles->reg<HbaAssistant, IscsiHba>("solarisiscsi");
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp skipped, so a world that did not start must be
        // left alone here.
        if (!storagetest::started().error.empty()) return;
        // A fault a case left in place could otherwise hit the clean-up calls below.
        storagetest::started().world.clearFaults(kAddress);
        SblDataBank::removeAll();
        {
            // The inner block ends this operation and its SoftPointer before the bank is emptied
            // for the last time.
            storagetest::Command op(STORAGE_DELETE);
            SoftPointer sp("Filer", kSystem, kSystem);
            int status = 0;
            Filer* f = Filer::acquire(&op, status, sp);
            if (f != nullptr) {
                // Results are ignored on purpose: a recorded name may belong to something that was
                // never created or is already gone.
                for (const std::string& path : madeLuns) f->getQuillon()->lun_destroy(path, true);
                for (const std::string& name : madeIgroups)
                    f->getQuillon()->igroup_destroy(name.c_str());
                Filer::release(f);
            }
        }
        SblDataBank::removeAll();
        doubles.reset();
        config_deinit();
    }
    // May be called again in the middle of a case. It passes the one-attempt setting first and the
    // caller's settings after it, then forgets all credentials and sets them anew, so
    // configure({}) goes back to the plain set-up.
    void configure(const credtest::Settings& settings) {
        credtest::Settings all = {{"storage-api-attempts", "1"}};
        all.insert(all.end(), settings.begin(), settings.end());
        ASSERT_TRUE(storagetest::started().world.configure(all));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(kSystem, "root", "simpw", 0), 0);
        ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
    }
    // Runs body with the storage system's adapter (an operation of its own).
    template <class F>
    void onSystem(F body) {
        // Since the shared bank is emptied at the end, cases call this, and the helpers built on
        // it, outside the scope of their own EngineOp.
        storagetest::Command op(STORAGE_CREATE);
        SoftPointer sp("Filer", kSystem, kSystem);
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        // Without an adapter the body is not run, and a helper that returns a value then gives its
        // starting one, such as an empty list, next to the recorded failure.
        ASSERT_NE(f, nullptr) << status << optest::messages(op.errorReports);
        // An ASSERT inside a body lambda returns from that lambda only, so the release below still
        // happens.
        body(f->getQuillon());
        Filer::release(f);
        SblDataBank::removeAll();
    }
    void makeLun(const std::string& path) {
        onSystem([&](FilerQuillon* q) {
            // Clears away a LUN of the same path left from before; that there is none is no
            // failure.
            q->lun_destroy(path, true);
            // 8u << 20 is 8,388,608 bytes, or 8 MiB.
            ASSERT_EQ(q->lun_create_by_size(path, 8u << 20, false, "solaris"), 0) << path;
        });
        // Reached even when the creation failed, because the ASSERT leaves only the lambda;
        // TearDown then just tries to destroy the path.
        madeLuns.push_back(path);
    }
    void makeIgroup(const std::string& name, const std::list<std::string>& initiators,
                    const char* type = "iscsi") {
        onSystem([&](FilerQuillon* q) {
            // Starting from no igroup of that name keeps old initiators from mixing with the ones
            // added below.
            q->igroup_destroy(name.c_str());
            ASSERT_EQ(q->igroup_create(name.c_str(), type, "solaris"), 0) << name;
            for (const std::string& i : initiators)
                ASSERT_EQ(q->igroup_add(name.c_str(), i.c_str(), false), 0) << i;
        });
        madeIgroups.push_back(name);
    }
    void map(const std::string& path, const std::string& igroup) {
        onSystem([&](FilerQuillon* q) {
            int32_t id = -1;
            ASSERT_EQ(q->lun_map(path.c_str(), igroup.c_str(), id), 0) << path << " " << igroup;
        });
    }
    // The igroups the storage system maps the LUN to, sorted.
    std::list<std::string> mappedTo(const std::string& path) {
        std::list<std::string> names;
        onSystem([&](FilerQuillon* q) {
            std::list<QuillonIgroupInfo*> igroups;
            EXPECT_EQ(q->lun_map_list_info(path, igroups), 0);
            // The names are copied out before the list that owns them is freed.
            for (const QuillonIgroupInfo* i : igroups) names.push_back(i->name);
            FilerQuillon::freeIgroupInfoList(igroups);
        });
        // Sorting lets cases compare the result with a fixed text, whatever order the storage
        // system answers in.
        names.sort();
        return names;
    }
    // Whether the storage system lists the igroup.
    bool igroupExists(const std::string& name) {
        bool found = false;
        onSystem([&](FilerQuillon* q) {
            std::list<QuillonIgroupInfo*> igroups;
            EXPECT_EQ(q->igroup_list_info(igroups), 0);
            for (const QuillonIgroupInfo* i : igroups) found = found || i->name == name;
            FilerQuillon::freeIgroupInfoList(igroups);
        });
        return found;
    }
    // For "/vol/vol1/cat" the name becomes "fs1:/vol/vol1/cat", with fs1 as the system.
    static SoftPointer lunSp(const std::string& path) {
        return SoftPointer("Viziz", std::string(kSystem) + ":" + path, kSystem);
    }
    static SoftPointer filerSp() { return SoftPointer("Filer", kSystem, kSystem); }

    // Held by pointer so that a case can drop the whole set of doubles and register another.
    std::unique_ptr<assttest::Doubles> doubles;
    // Things the engine itself creates must be added here by the case, as only makeLun and
    // makeIgroup do it on their own.
    std::vector<std::string> madeLuns, madeIgroups;
};

}  // namespace enginetest
