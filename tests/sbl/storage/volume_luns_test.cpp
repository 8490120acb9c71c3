// LUNs made, moved and destroyed through their volume, the LUN type a new LUN gets, the
// unmapping of a clone's LUNs, and clone splits watched to their end, against storage-sim.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/sbl/assistant_test_util.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/virt/guest_double.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

// The limit under test, 1099511627776 bytes. The size cases put it against this value minus one,
// so a comparison that is off by one byte changes the result of a case.
constexpr uint64_t kOneTerabyte = 1ull << 40;
// In this document it is the status createViziz returns when a size limit refuses the LUN, where
// no LUN was looked up at all. The message number in the error reports tells which limit it was.
constexpr int kLunNotFound = 220046;
// Returned by lunSplitStatus when there is no split left to look at: on the look after the one
// that reached 100 %, and on later ones too.
constexpr int kLunSplitEnded = 218018;
constexpr int kVolumeSplitEnded = 218629;

// One storage system as the cases address it. The system name goes into cnames such as
// fs1:/vol/vol1, the address is what the simulator controls are sent to, and the tag ends the
// names of LUNs, snapshots and igroups, so that base becomes basec on the one and baseh on the
// other.
struct Dialect {
    const char* system;
    const char* address;
    const char* tag;
};
const Dialect kClassic = {"fs1", "127.0.0.2", "c"};
const Dialect kCluster = {"cm1", "127.0.0.5", "h"};

std::string messages(const ErrorReportList& reports) {
    return optest::messages(reports);
}

// Looks through the whole list, since an operation may gather several reports and the expected one
// need not be the first or the last.
bool hasMessage(const ErrorReportList& reports, int number) {
    for (const ErrorReport* r : reports)
        if (r->getMessageNumber() == number) return true;
    return false;
}

// The host as the LUN calls see it: one OS assistant, an iSCSI HBA, and the multipath type
// the storage stack selects.
class HostOs : public OsAssistantDouble {
  public:
    using OsAssistantDouble::OsAssistantDouble;
    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    // This answer is what createViziz falls back on when it is given an empty type;
    // NoLunIsMadeWhileTheTransportServiceIsDown expects exactly this text back.
    int getLunOsType(std::string& type) override {
        type = "solaris";
        return 0;
    }
};

using assttest::IscsiHba;

// Keeps the registered name and the reported type apart: the size cases register the assistant as
// dmp, the spelling the stack description uses, while getType answers DMP.
class TypedMp : public MpAssistantDouble {
  public:
    TypedMp(const std::string& name, const std::string& type)
        : MpAssistantDouble(name), m_type(type) {}
    int getType(std::string& type) override {
        type = m_type;
        return 0;
    }

  private:
    std::string m_type;
};

// One stack whose multipath flavour is given: "dmp" (a DMP multipath assistant) or "mpxio".
std::string stackWith(const std::string& mp) {
    // The given name is put in three times: as component name, as its flavour and as the
    // multipathing attribute of the stack. The attribute has to match the declared component, so
    // the three must stay the same; dmp gives a component dmp of flavour dmp and one stack that
    // uses it over iSCSI.
    return "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
           "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
           "<multipathing><component name=\"" +
           mp + "\" flavour=\"" + mp +
           "\"/></multipathing><transports><component name=\"iscsi\"/></transports><stacks>"
           "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"" +
           mp + "\" transport=\"iscsi\"/></stacks></storagestack>";
}

// Fixture for work on vol1 of both systems. SetUp stores settings and credentials, registers the
// host's assistants and starts the two holds; a case then opens a Command, gets its volume and
// Filer through the helpers and works through them. The simulator and the data bank outlive a
// case, so whatever a case changes there must be undone by the case itself or by TearDown. LUNs
// made through rawLun are listed in made until dropLuns destroys them.
class VolumeLuns : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come first: the steps below talk to the simulated systems and have no use when
        // those did not start.
        STORAGE_WORLD_OR_SKIP();
        configure({});
        host();
        held[0].start(kClassic.system, kClassic.address);
        held[1].start(kCluster.system, kCluster.address);
    }
    // The host's assistants anew: OS, iSCSI HBA and, when named, a multipath assistant.
    void host(const char* mp = nullptr, const char* mpType = nullptr) {
        // The old set is destroyed before the new one is built. A plain assignment would construct
        // the new set first and run the old destructor afterwards, with the new registrations
        // already in place.
        doubles.reset();
        doubles = std::make_unique<assttest::Doubles>();
        doubles->reg<OsAssistant, HostOs>("solaris");
        doubles->reg<HbaAssistant, IscsiHba>("solarisiscsi");
        // Name and type go together: a caller that names an assistant must also give its type,
        // because TypedMp builds a string from it.
        if (mp != nullptr) doubles->reg<MpAssistant, TypedMp>(mp, mpType);
    }
    void TearDown() override {
        // googletest runs TearDown even when SetUp skipped the case, so a world that never started
        // is left alone here.
        if (!started().error.empty()) return;
        // The objects and their caches go with the case, as they go with a daemon's command.
        SblDataBank::removeAll();
        for (const Dialect* d : {&kClassic, &kCluster}) started().world.clearFaults(d->address);
        // The case's credentials may be gone: the systems' own are stored again to give back.
        storagetest::forgetCredentials();
        access_set("fs1", "root", "simpw", 0);
        access_set("cm1", "root", "simpw", 0);
        for (storagetest::Kept& k : held) k.giveBack();
        // Split steps and the iSCSI service are settings of the simulator, not of the case. A case
        // that left them changed would slow the next one's splits or have its LUNs refused, so
        // both systems are set back whether or not this case touched them.
        for (const Dialect* d : {&kClassic, &kCluster}) {
            sim(*d, "<sim-clone-split-set><steps>0</steps></sim-clone-split-set>");
            sim(*d, "<sim-system-set><iscsi>true</iscsi></sim-system-set>");
        }
        storagetest::putBackFs1Release();
        config_deinit();
    }

    // Loads the settings and stores both systems' credentials again. It can be called in the
    // middle of a case, as the LUN type cases do once per release. A failed ASSERT leaves just
    // this function, so the caller runs on with the failure recorded.
    void configure(const credtest::Settings& settings) {
        credtest::Settings all = {{"storage-api-attempts", "1"}};
        // The case's own settings follow the default in the list, so a case can add to it without
        // repeating it.
        all.insert(all.end(), settings.begin(), settings.end());
        ASSERT_TRUE(started().world.configure(all));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
    }
    std::string sim(const Dialect& d, const std::string& call) {
        return started().world.sim(d.address, call);
    }

    // vol1 of the system, acquired by the operation (released with it).
    FilerVolume* volume(Command& op, const Dialect& d, const std::string& name = "vol1") {
        // For vol1 of the classic system this gives fs1:/vol/vol1.
        std::string cname = std::string(d.system) + ":/vol/" + name;
        SoftPointer* sp = nullptr;
        // The checks in this helper are EXPECT and not ASSERT because a fatal googletest assertion
        // needs a function that returns void. The null test below does the stopping instead, and
        // callers check the returned pointer.
        EXPECT_EQ(FilerVolume::makeCname(&op, cname, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = -1;
        FilerVolume* vol = FilerVolume::acquire(&op, status, *sp);
        // The soft pointer was needed just to find the volume; makeCname handed it over, so it is
        // freed here before the volume is returned.
        delete sp;
        EXPECT_EQ(status, 0);
        return vol;
    }
    Filer* filer(Command& op, const Dialect& d) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Filer::makeCname(&op, d.system, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = -1;
        Filer* f = Filer::acquire(&op, status, *sp);
        delete sp;
        return f;
    }
    // A LUN made straight on the storage system (the caller's soft pointer).
    SoftPointer* rawLun(Command& op, Filer* f, const std::string& path, uint64_t size = 8u << 20) {
        // Clears a leftover of an earlier run. The result is ignored, since on a fresh system
        // there is nothing to destroy.
        f->getQuillon()->lun_destroy(path, true);
        // This goes through the Filer's own interface and not through FilerVolume::createViziz, so
        // the type choice and the size and service checks tested elsewhere play no part. The
        // default size is 8388608 bytes.
        EXPECT_EQ(f->getQuillon()->lun_create_by_size(path, size, false, "solaris"), 0);
        // Recorded even when the creation above failed, so that dropLuns tries the path in any
        // case; its results are ignored as well.
        made.push_back(path);
        SoftPointer self(f);
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Viziz::makeCname(&op, self, path, sp), 0);
        return sp;
    }
    void dropLuns(Filer* f) {
        // Runs from the back of the list to its front. Clones that lunClone puts at the front are
        // therefore destroyed after the LUNs behind them.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            f->getQuillon()->lun_destroy(*it, true);
        made.clear();
    }
    // The type text the last lun-create-by-size asked for.
    std::string lastCreatedType(const Dialect& d) {
        // Reads the type from the request the simulator received, which shows what was really sent
        // and not just what createViziz wrote back into its argument.
        std::string last = sim(d,
                               "<sim-last-request><call>lun-create-by-size</call>"
                               "</sim-last-request>");
        // The element may be called type or ostype, so both are tried. The opening bracket is part
        // of the search text, which keeps the first try from matching inside an ostype element.
        // With neither present the result is empty.
        for (const char* tag : {"type", "ostype"}) {
            std::string found = simenv::World::between(last, std::string("<") + tag + ">",
                                                       std::string("</") + tag + ">");
            if (!found.empty()) return found;
        }
        return "";
    }

    std::unique_ptr<assttest::Doubles> doubles;
    storagetest::Kept held[2];
    std::list<std::string> made;
};

// ---- LUN type and size limits ----

TEST_F(VolumeLuns, TheLunTypeFollowsTheReleaseTheEfiSettingAndTheCommand) {
    struct Case {
        const char* release;
        bool efi;
        int command;
        const char* expected;
    };
    const Case cases[] = {
        {"7.3.0", true, STORAGE_CREATE, "windows_gpt"},
        {"7.3.1", true, STORAGE_CREATE, "solaris_efi"},
        {"7.4.0", true, STORAGE_CREATE, "solaris_efi"},
        {"7.2.0", true, STORAGE_CREATE, "solaris"},
        {"7.2.1", true, STORAGE_CREATE, "windows_gpt"},
        {"7.2.6", true, STORAGE_CREATE, "windows_gpt"},
        {"7.2.6.1", true, STORAGE_CREATE, "solaris_efi"},
        {"7.2.7", true, STORAGE_CREATE, "solaris_efi"},
        {"7.1.9", true, STORAGE_CREATE, "solaris"},
        {"6.5.2", true, STORAGE_CREATE, "solaris"},
        {"8.1.2", true, STORAGE_CREATE, "solaris_efi"},
        {"8.1.2", false, STORAGE_CREATE, "solaris"},
        {"8.1.2", true, SNAP_RESTORE, "solaris"},
        {"7.3.0", true, KVAPI_SNAPSHOT_RESTORE, "solaris"},
        {"7.3.0", true, KVAPI_DATASET_SNAP_RESTORE, "solaris"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.release) + (c.efi ? " efi" : "") + " " +
                     std::to_string(c.command));
        configure({{"use-efi-label", c.efi ? "on" : "off"}});
        // The release is set before the Command is opened, so the Filer this case acquires meets
        // the case's version and not that of the case before. TearDown puts the system's own
        // release back.
        sim(kClassic, std::string("<sim-system-set><release>Cadmos Release ") + c.release +
                          ": Mon Jan 12 10:00:00 PST 2026</release></sim-system-set>");
        Command op(c.command);
        FilerVolume* vol = volume(op, kClassic);
        ASSERT_NE(vol, nullptr);
        Filer* f = filer(op, kClassic);
        ASSERT_NE(f, nullptr);
        f->getQuillon()->lun_destroy("/vol/vol1/typed", true);
        // The type goes in as solaris and comes out as chosen, so it is declared anew in each
        // round; a value left from the last case would change the input.
        std::string type = "solaris";
        SoftPointer* sp = nullptr;
        ASSERT_EQ(vol->createViziz("typed", 8u << 20, sp, false, type), 0)
            << messages(op.errorReports);
        EXPECT_EQ(type, c.expected);
        EXPECT_EQ(lastCreatedType(kClassic), c.expected);
        // The name is the same for all cases, so the LUN must be gone before the next round.
        EXPECT_EQ(vol->destroyViziz(*sp), 0) << messages(op.errorReports);
        delete sp;
    }
}

TEST_F(VolumeLuns, SizeLimitsOfTheLabelTypes) {
    struct Case {
        const char* name;
        const char* mp;  // multipath flavour selected; its assistant answers the type below
        const char* mpType;
        const char* type;
        uint64_t size;
        int report;  // 0: created
    };
    // Two limits run in opposite directions. A solaris LUN must be smaller than 1 TB: 2^40 bytes
    // are refused with 2903 and 2^40 - 1 are accepted. An EFI or GPT LUN under DMP must have at
    // least 1 TB: 2^40 - 1 is refused with 2904 and 2^40 is accepted. Under MPXIO the lower limit
    // does not apply, as the last case shows.
    const Case cases[] = {
        {"solaris at 1 TB", "mpxio", "MPXIO", "solaris", kOneTerabyte, 2903},
        {"solaris below 1 TB", "mpxio", "MPXIO", "solaris", kOneTerabyte - 1, 0},
        {"efi below 1 TB with DMP", "dmp", "DMP", "solaris_efi", kOneTerabyte - 1, 2904},
        {"gpt below 1 TB with DMP", "dmp", "DMP", "windows_gpt", 8u << 20, 2904},
        {"efi at 1 TB with DMP", "dmp", "DMP", "solaris_efi", kOneTerabyte, 0},
        {"efi below 1 TB without DMP", "mpxio", "MPXIO", "solaris_efi", kOneTerabyte - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round, so the description for this flavour is in force while the volume
        // works and gone before the next round sets up its own.
        assttest::Description description(stackWith(c.mp));
        assttest::everythingAvailable();
        // The multipath assistant must be registered under the name the description uses, or the
        // selected stack would have no assistant to answer with its type.
        host(c.mp, c.mpType);
        Command op(STORAGE_CREATE);
        FilerVolume* vol = volume(op, kClassic);
        ASSERT_NE(vol, nullptr);
        Filer* f = filer(op, kClassic);
        f->getQuillon()->lun_destroy("/vol/vol1/big", true);
        // Counted before the call so that a refusal can be shown to come from the host's side: the
        // number of create requests must not have moved afterwards.
        const int before = started().world.calls(kClassic.address, "lun-create-by-size");
        std::string type = c.type;
        SoftPointer* sp = nullptr;
        int status = vol->createViziz("big", c.size, sp, false, type);
        if (c.report == 0) {
            EXPECT_EQ(status, 0) << messages(op.errorReports);
            ASSERT_NE(sp, nullptr);
            EXPECT_EQ(vol->destroyViziz(*sp), 0);
        } else {
            EXPECT_EQ(status, kLunNotFound);
            EXPECT_TRUE(hasMessage(op.errorReports, c.report)) << messages(op.errorReports);
            // A refused creation leaves the caller's pointer null, which also makes the shared
            // delete below harmless in that branch.
            EXPECT_EQ(sp, nullptr);
            EXPECT_EQ(started().world.calls(kClassic.address, "lun-create-by-size"), before);
        }
        delete sp;
    }
}

TEST_F(VolumeLuns, NoLunIsMadeWhileTheTransportServiceIsDown) {
    sim(kClassic, "<sim-system-set><iscsi>false</iscsi></sim-system-set>");
    Command op(STORAGE_CREATE);
    FilerVolume* vol = volume(op, kClassic);
    ASSERT_NE(vol, nullptr);
    std::string type = "solaris";
    SoftPointer* sp = nullptr;
    const int before = started().world.calls(kClassic.address, "lun-create-by-size");
    // The down service is found before anything is sent: 217048 comes back, 2179 is reported and
    // the count of create requests stays the same.
    EXPECT_EQ(vol->createViziz("nosvc", 8u << 20, sp, false, type), 217048);
    EXPECT_TRUE(hasMessage(op.errorReports, 2179)) << messages(op.errorReports);
    EXPECT_EQ(started().world.calls(kClassic.address, "lun-create-by-size"), before);
    // An empty type is the host's default.
    sim(kClassic, "<sim-system-set><iscsi>true</iscsi></sim-system-set>");
    type.clear();
    // The same Command and volume succeed once the service is up, so createViziz must not hold on
    // to the earlier answer about the service.
    ASSERT_EQ(vol->createViziz("nosvc", 8u << 20, sp, false, type), 0);
    EXPECT_EQ(type, "solaris");
    EXPECT_EQ(vol->destroyViziz(*sp), 0);
    delete sp;
}

// ---- made, from a snapshot, moved, destroyed ----

TEST_F(VolumeLuns, LunsAreMadeMovedAndDestroyedInBothDialects) {
    for (const Dialect* d : {&kClassic, &kCluster}) {
        SCOPED_TRACE(d->system);
        Command op(STORAGE_CREATE);
        FilerVolume* vol = volume(op, *d);
        ASSERT_NE(vol, nullptr);
        Filer* f = filer(op, *d);
        const std::string tag = d->tag;
        // Leftover LUNs go before the snapshot below, because fromsnap and its moved form are
        // backed by it.
        for (const char* leaf : {"base", "fromsnap", "moved"})
            f->getQuillon()->lun_destroy("/vol/vol1/" + std::string(leaf) + tag, true);
        vol->deleteSnapshot("kvl" + tag);
        // The clean-up above may have reported things that were not there. They are dropped so
        // that the messages printed by a later failure belong to the step that failed.
        op.clearErrorReports();

        std::string type = "solaris";
        SoftPointer* base = nullptr;
        ASSERT_EQ(vol->createViziz("base" + tag, 8u << 20, base, false, type), 0)
            << messages(op.errorReports);
        EXPECT_EQ(base->getName(), std::string(d->system) + ":/vol/vol1/base" + tag);
        bool present = false;
        // The last argument chooses between the cache (false) and a fresh look at the storage
        // system (true). Here false proves that createViziz itself entered the new LUN in the
        // volume's cache.
        EXPECT_EQ(vol->hasViziz(*base, present, false), 0);
        EXPECT_TRUE(present);
        int status = -1;
        Viziz* lun = Viziz::acquire(&op, status, *base);
        ASSERT_NE(lun, nullptr);
        EXPECT_TRUE(lun->exists());
        EXPECT_EQ(lun->getSize(), 8u << 20);
        Viziz::release(lun);

        ASSERT_EQ(vol->takeSnapshot("kvl" + tag), 0);
        SoftPointer* fromSnap = nullptr;
        type = "solaris";
        // The arguments are the new LUN's name, the snapshot and the LUN inside that snapshot. On
        // the classic system this makes fromsnapc out of basec as it stood in kvlc, and the
        // backing path checked below is /vol/vol1/.snapshot/kvlc/basec.
        ASSERT_EQ(vol->createVizizFromSnapshot("fromsnap" + tag, "kvl" + tag, "base" + tag,
                                               fromSnap, false, type),
                  0)
            << messages(op.errorReports);
        lun = Viziz::acquire(&op, status, *fromSnap);
        ASSERT_NE(lun, nullptr);
        EXPECT_EQ(lun->getBackingSnapshot(), "/vol/vol1/.snapshot/kvl" + tag + "/base" + tag);
        Viziz::release(lun);

        SoftPointer* moved = nullptr;
        ASSERT_EQ(vol->renameViziz("fromsnap" + tag, "moved" + tag, moved), 0)
            << messages(op.errorReports);
        EXPECT_EQ(moved->getName(), std::string(d->system) + ":/vol/vol1/moved" + tag);
        // The old path stays in the cache until it is refreshed; the storage system has moved it.
        EXPECT_EQ(vol->hasViziz(*fromSnap, present, false), 0);
        EXPECT_TRUE(present);
        EXPECT_EQ(vol->hasViziz(*fromSnap, present, true), 0);
        EXPECT_FALSE(present);
        EXPECT_EQ(vol->hasViziz(*moved, present, false), 0);
        EXPECT_TRUE(present);

        // The moved LUN is the one backed by the snapshot, and the snapshot can be deleted after
        // this loop because that LUN is gone by then.
        for (SoftPointer* sp : {moved, base}) {
            EXPECT_EQ(vol->destroyViziz(*sp), 0) << messages(op.errorReports);
            EXPECT_EQ(vol->hasViziz(*sp, present, false), 0);
            EXPECT_FALSE(present);
            // Cuts the system name off: fs1:/vol/vol1/movedc becomes /vol/vol1/movedc, the form
            // the storage interface takes.
            const std::string path = sp->getName().substr(sp->getName().find(':') + 1);
            // A second destroy, sent straight to the storage system, must fail. This shows that
            // destroyViziz removed the LUN itself and not just its cache entry.
            EXPECT_NE(f->getQuillon()->lun_destroy(path, true), 0);
        }
        op.clearErrorReports();
        EXPECT_EQ(vol->deleteSnapshot("kvl" + tag), 0);
        // A LUN that is not there: the storage system's failure, nothing cached.
        EXPECT_NE(vol->destroyViziz(*base), 0);
        EXPECT_EQ(vol->hasViziz(*base, present, false), 0);
        EXPECT_FALSE(present);
        for (SoftPointer* sp : {base, fromSnap, moved}) delete sp;
    }
}

TEST_F(VolumeLuns, AMoveOntoATakenNameIsRefusedAndChangesNothing) {
    Command op(STORAGE_CREATE);
    FilerVolume* vol = volume(op, kClassic);
    Filer* f = filer(op, kClassic);
    // Just the LUN is needed here and not its soft pointer, which belongs to the caller and is
    // freed at once.
    delete rawLun(op, f, "/vol/vol1/mva");
    delete rawLun(op, f, "/vol/vol1/mvb");
    SoftPointer* sp = nullptr;
    EXPECT_NE(vol->renameViziz("mva", "mvb", sp), 0);
    EXPECT_TRUE(hasMessage(op.errorReports, 2728)) << messages(op.errorReports);
    EXPECT_EQ(sp, nullptr);
    std::list<QuillonLunInfo*> luns;
    // The list is loaded after the refused move and must hold both paths, which shows that neither
    // LUN was renamed or overwritten. The entries belong to the caller and go back through
    // freeLunInfoList.
    ASSERT_EQ(vol->loadLunInfoList(luns), 0);
    int found = 0;
    for (QuillonLunInfo* l : luns)
        found += std::string(l->path) == "/vol/vol1/mva" || std::string(l->path) == "/vol/vol1/mvb";
    FilerQuillon::freeLunInfoList(luns);
    EXPECT_EQ(found, 2);
    dropLuns(f);
}

// ---- a clone's LUNs: unmapped, reused, refreshed ----

TEST_F(VolumeLuns, UnmappingAllMappedLunsLeavesTheInitiatorSeeingNone) {
    for (const Dialect* d : {&kClassic, &kCluster}) {
        SCOPED_TRACE(d->system);
        Command op(STORAGE_CREATE);
        Filer* f = filer(op, *d);
        const std::string tag = d->tag;
        const std::string port = "iqn.2026-01.com.example:unmap" + tag;
        // Two igroups with different initiators, and three LUNs below: um1 is mapped to both
        // igroups, um2 to the first and um3 to none. The unmapping thus has to remove several maps
        // of one LUN and pass over a LUN without a map.
        SoftPointer* ig1 = nullptr;
        SoftPointer* ig2 = nullptr;
        ASSERT_EQ(f->createIgroup("um1" + tag + "_KvIg", "iscsi", "solaris", {port}, ig1), 0)
            << messages(op.errorReports);
        ASSERT_EQ(f->createIgroup("um2" + tag + "_KvIg", "iscsi", "solaris", {port + "b"}, ig2), 0);
        int32_t id = -1;
        delete rawLun(op, f, "/vol/vol1/um1" + tag);
        delete rawLun(op, f, "/vol/vol1/um2" + tag);
        delete rawLun(op, f, "/vol/vol1/um3" + tag);
        // Builds both full names from the short ones: on the classic system um1 and um2 stand for
        // /vol/vol1/um1c and um2c_KvIg.
        auto map = [&](const std::string& lun, const std::string& igroup) {
            return f->getQuillon()->lun_map(("/vol/vol1/" + lun + tag).c_str(),
                                            (igroup + tag + "_KvIg").c_str(), id);
        };
        ASSERT_EQ(map("um1", "um1"), 0);
        ASSERT_EQ(map("um1", "um2"), 0);
        ASSERT_EQ(map("um2", "um1"), 0);
        // Makes sure that the initiator does see the LUN first; without this, the empty views
        // checked after the unmapping would also pass if the maps had never worked.
        ASSERT_NE(
            sim(*d, "<sim-initiator-view><initiator>" + port + "</initiator></sim-initiator-view>")
                .find("/vol/vol1/um1" + tag),
            std::string::npos);

        FilerVolume* vol = volume(op, *d);
        ASSERT_NE(vol, nullptr);
        EXPECT_EQ(vol->unmapAllMappedLuns(), 0) << messages(op.errorReports);
        // Both initiators are asked, since a map of um1 left in the second igroup would show up in
        // the second view alone.
        for (const std::string& who : {port, port + "b"}) {
            std::string view = sim(
                *d, "<sim-initiator-view><initiator>" + who + "</initiator></sim-initiator-view>");
            EXPECT_EQ(view.find("/vol/vol1/"), std::string::npos) << view;
        }
        // The LUNs go before the igroups, so that no igroup is destroyed with a LUN still mapped
        // to it.
        dropLuns(f);
        f->destroyIgroup(*ig1);
        f->destroyIgroup(*ig2);
        delete ig1;
        delete ig2;
    }
}

TEST_F(VolumeLuns, AFailedUnmapStopsThereAndKeepsWhatWasUnmapped) {
    Command op(STORAGE_CREATE);
    Filer* f = filer(op, kClassic);
    const std::string port = "iqn.2026-01.com.example:unmapfail";
    SoftPointer* ig = nullptr;
    ASSERT_EQ(f->createIgroup("umf_KvIg", "iscsi", "solaris", {port}, ig), 0);
    int32_t id = -1;
    delete rawLun(op, f, "/vol/vol1/umfa");
    delete rawLun(op, f, "/vol/vol1/umfb");
    ASSERT_EQ(f->getQuillon()->lun_map("/vol/vol1/umfa", "umf_KvIg", id), 0);
    ASSERT_EQ(f->getQuillon()->lun_map("/vol/vol1/umfb", "umf_KvIg", id), 0);
    FilerVolume* vol = volume(op, kClassic);
    // The second unmap fails: the first LUN stays unmapped, the second mapped.
    started().world.sim(kClassic.address,
                        "<sim-fault-add><call>lun-unmap</call><errno>13114</errno><nth>2</nth>"
                        "</sim-fault-add>");
    // The two views below depend on the order of the work: umfa must be unmapped before umfb for
    // the second call to be the one that meets the fault. There is no rolling back, so umfa is not
    // mapped again.
    EXPECT_NE(vol->unmapAllMappedLuns(), 0);
    std::string view = sim(
        kClassic, "<sim-initiator-view><initiator>" + port + "</initiator></sim-initiator-view>");
    EXPECT_EQ(view.find("/vol/vol1/umfa"), std::string::npos) << view;
    EXPECT_NE(view.find("/vol/vol1/umfb"), std::string::npos) << view;
    // umfb is still mapped to the igroup at this point; destroying the LUN takes it out of the way
    // before the igroup goes.
    dropLuns(f);
    f->destroyIgroup(*ig);
    delete ig;
}

TEST_F(VolumeLuns, ACloneLunCanBeReusedOnlyWhenPresentUnmappedAndOlderThanTheClone) {
    {
        // The inner block ends this command, and with it the objects it acquired, before the data
        // bank is emptied and a second command looks at the same LUN.
        Command op(STORAGE_CREATE);
        FilerVolume* vol = volume(op, kClassic);
        Filer* f = filer(op, kClassic);
        SoftPointer* a = rawLun(op, f, "/vol/vol1/reuse_a");
        SoftPointer* missing = nullptr;
        SoftPointer self(f);
        ASSERT_EQ(Viziz::makeCname(&op, self, "/vol/vol1/reuse_none", missing), 0);
        // An empty list is not reusable: there is no LUN that could meet the conditions.
        EXPECT_FALSE(vol->canReuseVdisks({}));
        // The clone's table of contents, written after the LUN: its time is never before the
        // LUN's, and a LUN of the same second is not newer than the clone.
        char tmpl[] = "/tmp/kvtoc.XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "<toc/>\n", 7), 7);
        close(fd);
        ASSERT_EQ(vol->putFile("/vol/vol1/.kvx-clonestoc.xml", tmpl), 0)
            << messages(op.errorReports);
        unlink(tmpl);
        // The LUN was made behind the volume's back, so its data are fetched before canReuseVdisks
        // judges them.
        ASSERT_EQ(vol->refreshVizizData(*a), 0);
        EXPECT_TRUE(vol->canReuseVdisks({a})) << messages(op.errorReports);
        // One LUN that does not exist spoils the whole list, even next to one that was accepted
        // alone just above.
        EXPECT_FALSE(vol->canReuseVdisks({a, missing}));
        SoftPointer* ig = nullptr;
        ASSERT_EQ(
            f->createIgroup("reuse_KvIg", "iscsi", "solaris", {"iqn.2026-01.com.example:ru"}, ig),
            0);
        int32_t id = -1;
        ASSERT_EQ(f->getQuillon()->lun_map("/vol/vol1/reuse_a", "reuse_KvIg", id), 0);
        delete ig;
        delete a;
        delete missing;
    }
    // A later command sees the LUN mapped: not reusable.
    SblDataBank::removeAll();
    Command op(STORAGE_CREATE);
    FilerVolume* vol = volume(op, kClassic);
    Filer* f = filer(op, kClassic);
    SoftPointer self(f);
    SoftPointer* a = nullptr;
    ASSERT_EQ(Viziz::makeCname(&op, self, "/vol/vol1/reuse_a", a), 0);
    EXPECT_FALSE(vol->canReuseVdisks({a}));
    vol->deleteFile("/vol/vol1/.kvx-clonestoc.xml");
    f->getQuillon()->lun_destroy("/vol/vol1/reuse_a", true);
    // The LUN recorded by rawLun in the first block was destroyed by hand on the line above, so
    // the list is emptied without another round through dropLuns.
    made.clear();
    SoftPointer* ig = nullptr;
    // The igroup's soft pointer was freed with the first block, so its name is built again to be
    // able to destroy it.
    if (Igroup::makeCname(&op, self, "reuse_KvIg", ig) == 0) f->destroyIgroup(*ig);
    delete ig;
    delete a;
}

TEST_F(VolumeLuns, AFreshCloneTakesItsParentsLunsIntoItsCache) {
    Command op(STORAGE_CREATE);
    Filer* f = filer(op, kClassic);
    FilerVolume* parent = volume(op, kClassic);
    // The LUN has to exist before the snapshot is taken, or the volume cloned from that snapshot
    // would not contain it.
    SoftPointer* lun = rawLun(op, f, "/vol/vol1/tw_a");
    // Removes what a broken run left behind, in the order the parts depend on each other: the
    // clone is taken offline, then destroyed, and then the snapshot it was made from is deleted.
    // The end of the case does the same.
    f->getQuillon()->volume_offline("tw_clone");
    f->getQuillon()->volume_destroy("tw_clone");
    parent->deleteSnapshot("tw.s");
    ASSERT_EQ(parent->takeSnapshot("tw.s"), 0);
    ASSERT_EQ(f->cloneVolume("vol1", "tw_clone", "", "tw.s", 2), 0) << messages(op.errorReports);
    op.clearErrorReports();
    FilerVolume* clone = volume(op, kClassic, "tw_clone");
    ASSERT_NE(clone, nullptr);
    SoftPointer* inClone = nullptr;
    // Names the parent's LUN as it appears in the clone: the leaf tw_a under the clone volume,
    // that is /vol/tw_clone/tw_a.
    ASSERT_EQ(Viziz::makeSoftPointerInVolume(&op, "tw_a", *clone->getFilerVolSoftPtr(), inClone),
              0);
    // Whatever the clone read of its LUNs goes, so that only the refresh can bring it back.
    clone->eraseVizizData("/vol/tw_clone/tw_a");
    clone->unlink(*inClone);
    ASSERT_FALSE(clone->isLinked(*inClone));

    // A name that does not split: 2906, nothing taken in.
    SoftPointer bad("Viziz", "fs1:nolunhere", "fs1");
    EXPECT_EQ(clone->refreshTwinvolLuns("fs1:/vol/vol1", std::list<SoftPointer*>{lun, &bad}),
              CRBL_ERROR_INVALID_NAME);
    EXPECT_TRUE(hasMessage(op.errorReports, 2906)) << messages(op.errorReports);
    // The good LUN stands before the bad name in the list and still was not linked, so the names
    // must be checked before the first one is taken in.
    EXPECT_FALSE(clone->isLinked(*inClone));
    op.clearErrorReports();

    // LUNs of another volume are passed over.
    EXPECT_EQ(clone->refreshTwinvolLuns("fs1:/vol/other", std::list<SoftPointer*>{lun}), 0);
    EXPECT_FALSE(clone->isLinked(*inClone));
    // The names may come as plain strings as well as soft pointers, and this call uses the
    // strings. The parent's tw_a is turned into the clone's own tw_a and linked there.
    EXPECT_EQ(clone->refreshTwinvolLuns("fs1:/vol/vol1", {std::string("fs1:/vol/vol1/tw_a")}), 0)
        << messages(op.errorReports);
    EXPECT_TRUE(clone->isLinked(*inClone));

    std::list<std::string> clones;
    EXPECT_EQ(parent->getVolumeClones(clones), 0);
    EXPECT_NE(std::find(clones.begin(), clones.end(), "/vol/tw_clone"), clones.end());
    // Not made by this product: no type, and probing leaves no report.
    std::string type = "x";
    EXPECT_EQ(clone->getTwinvolType(type), 0);
    EXPECT_EQ(type, "");
    bool restricted = true;
    EXPECT_EQ(clone->checkRestrictedTwinvol(restricted), 0);
    EXPECT_FALSE(restricted);
    EXPECT_TRUE(op.errorReports.empty()) << messages(op.errorReports);
    // A volume that is no clone answers without asking the storage system.
    const int reads = started().world.calls(kClassic.address, "file-read-file");
    EXPECT_EQ(parent->getTwinvolType(type), 0);
    EXPECT_EQ(type, "");
    EXPECT_EQ(started().world.calls(kClassic.address, "file-read-file"), reads);

    delete inClone;
    delete lun;
    f->getQuillon()->volume_offline("tw_clone");
    f->getQuillon()->volume_destroy("tw_clone");
    dropLuns(f);
    parent->deleteSnapshot("tw.s");
}

// ---- clone splits ----

struct SplitWorld : VolumeLuns {
    // A LUN clone of /vol/vol1/sp_base in vol1; its soft pointer (the caller's).
    SoftPointer* lunClone(Command& op, FilerVolume* vol, Filer* f, const std::string& name) {
        f->getQuillon()->lun_destroy("/vol/vol1/" + name, true);
        // 40960 bytes show up as 10 blocks of 4096 in the progress lines, which is why the cases
        // can expect figures such as 2/10. The old clone is destroyed first and the old snapshot
        // after the base LUN, so the new snapshot holds this base.
        delete rawLun(op, f, "/vol/vol1/sp_base", 40960);
        vol->deleteSnapshot("sp.s");
        EXPECT_EQ(vol->takeSnapshot("sp.s"), 0);
        std::string type = "solaris";
        SoftPointer* sp = nullptr;
        EXPECT_EQ(vol->createVizizFromSnapshot(name, "sp.s", "sp_base", sp, false, type), 0)
            << messages(op.errorReports);
        // The volume made this LUN and not rawLun, so it is entered by hand for dropLuns to find.
        made.push_front("/vol/vol1/" + name);
        return sp;
    }
    void cleanUp(FilerVolume* vol, Filer* f) {
        // The clone hangs on the snapshot, so the LUNs must be gone before the snapshot is
        // deleted.
        dropLuns(f);
        vol->deleteSnapshot("sp.s");
    }
};

TEST_F(SplitWorld, ALunSplitIsWatchedToItsEndWithDisplay) {
    struct Case {
        int steps;
        std::string shown;  // what the display prints after the header
    };
    // Each look moves the split on by one step, and the blocks are cut to whole numbers before the
    // percentage is taken from them. With 4 steps of 10 blocks the looks give 2, 5, 7 and 10
    // blocks: 10 * 3 / 4 is 7.5, shown as 7/10 and 70%. Zero steps end at the first look, just as
    // one step does.
    const Case cases[] = {
        {0, "\n......100% (10/10 blocks done) *done*\n\n"},
        {1, "\n......100% (10/10 blocks done) *done*\n\n"},
        {4,
         "\n......20% (2/10 blocks done)\n......50% (5/10 blocks done)\n......70% (7/10 blocks "
         "done)\n......100% (10/10 blocks done) *done*\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        optest::TestJob job("root", KVAPI_CLONE_SPLIT_START);
        Command op(KVAPI_CLONE_SPLIT_START);
        op.setJob(job.job);
        FilerVolume* vol = volume(op, kClassic);
        Filer* f = filer(op, kClassic);
        sim(kClassic, "<sim-clone-split-set><steps>" + std::to_string(c.steps) +
                          "</steps></sim-clone-split-set>");
        SoftPointer* clone = lunClone(op, vol, f, "sp_clone");
        ASSERT_EQ(vol->splitViziz(*clone), 0) << messages(op.errorReports);
        // Taken after the split began and before it is watched. The difference counts the looks:
        // four for 4 steps, and one for 0 steps, since finding the split finished takes a look as
        // well.
        const int before =
            started().world.calls(kClassic.address, "lun-clone-split-status-list-info");
        CloneSplitStatus record;
        // With display set, lunSplitStatus does not come back after one look: it keeps looking
        // until the split ends and writes to the job's output. record.text then stays empty.
        record.display = true;
        EXPECT_EQ(vol->lunSplitStatus(*clone, record), 0) << messages(op.errorReports);
        EXPECT_EQ(job.output(), " clone split of lun /vol/vol1/sp_clone completed by" + c.shown);
        EXPECT_EQ(
            started().world.calls(kClassic.address, "lun-clone-split-status-list-info") - before,
            c.steps == 0 ? 1 : c.steps);
        EXPECT_EQ(record.text, "");
        // The split is over: the LUN is no clone any more.
        int status = -1;
        Viziz* lun = Viziz::acquire(&op, status, *clone);
        ASSERT_NE(lun, nullptr);
        // The volume's data about the LUN are fetched again before the LUN object updates its own.
        // The backing snapshot must be read after both steps, because the object was acquired with
        // what was known earlier.
        EXPECT_EQ(vol->refreshVizizData(*clone), 0);
        EXPECT_EQ(lun->updateLunInfo(), 0);
        EXPECT_EQ(lun->getBackingSnapshot(), "");
        Viziz::release(lun);
        cleanUp(vol, f);
        delete clone;
    }
}

TEST_F(SplitWorld, ALunSplitLookedAtOnceAppendsALineUntilItEnds) {
    optest::TestJob job("root", KVAPI_CLONE_SPLIT_START);
    Command op(KVAPI_CLONE_SPLIT_START);
    op.setJob(job.job);
    FilerVolume* vol = volume(op, kClassic);
    Filer* f = filer(op, kClassic);
    sim(kClassic, "<sim-clone-split-set><steps>5</steps></sim-clone-split-set>");
    SoftPointer* clone = lunClone(op, vol, f, "sp_once");
    ASSERT_EQ(vol->splitViziz(*clone), 0);
    CloneSplitStatus record;
    // Without display a call makes one look and appends one line to record.text, leaving earlier
    // lines in place. With 5 steps the two calls give 20% and 40%, so the text holds both lines.
    EXPECT_EQ(vol->lunSplitStatus(*clone, record), 0);
    EXPECT_EQ(vol->lunSplitStatus(*clone, record), 0);
    EXPECT_EQ(record.text,
              " clone split of lun /vol/vol1/sp_once completed by......20% (2/10 blocks done) \n"
              " clone split of lun /vol/vol1/sp_once completed by......40% (4/10 blocks done) \n");
    record.text.clear();
    // These are looks three to five, at 60%, 80% and 100%. The last one still returns 0 but adds
    // no line, and the look after it gets kLunSplitEnded.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vol->lunSplitStatus(*clone, record), 0);
    // At 100 % nothing is appended; afterwards there is no split in progress.
    EXPECT_EQ(record.text,
              " clone split of lun /vol/vol1/sp_once completed by......60% (6/10 blocks done) \n"
              " clone split of lun /vol/vol1/sp_once completed by......80% (8/10 blocks done) \n");
    EXPECT_EQ(vol->lunSplitStatus(*clone, record), kLunSplitEnded);
    EXPECT_EQ(job.output(), "");
    op.clearErrorReports();
    // With display, a split that ended before the first look shows 100 % of 0 blocks.
    record.display = true;
    // The status is still the ended code although a complete progress display is written, so a
    // caller cannot tell from the output alone that there was nothing to watch.
    EXPECT_EQ(vol->lunSplitStatus(*clone, record), kLunSplitEnded);
    EXPECT_EQ(job.output(),
              " clone split of lun /vol/vol1/sp_once completed by\n......100% (0/0 blocks done) "
              "*done*\n\n");
    cleanUp(vol, f);
    delete clone;
}

TEST_F(SplitWorld, AFailedLunSplitLookIsReported) {
    for (bool display : {true, false}) {
        SCOPED_TRACE(display);
        optest::TestJob job("root", KVAPI_CLONE_SPLIT_START);
        Command op(KVAPI_CLONE_SPLIT_START);
        op.setJob(job.job);
        FilerVolume* vol = volume(op, kClassic);
        Filer* f = filer(op, kClassic);
        sim(kClassic, "<sim-clone-split-set><steps>3</steps></sim-clone-split-set>");
        SoftPointer* clone = lunClone(op, vol, f, "sp_fail");
        ASSERT_EQ(vol->splitViziz(*clone), 0);
        CloneSplitStatus record;
        record.display = display;
        // The fault is set after the split was started, so it meets the status look and not the
        // preparation.
        started().world.fault(kClassic.address, "lun-clone-split-status-list-info", "fail", 13115,
                              "bad");
        EXPECT_NE(vol->lunSplitStatus(*clone, record), 0);
        // The two ways of looking report their failure under different numbers, 2093 with display
        // and 2094 without; 2077 accompanies both.
        EXPECT_TRUE(hasMessage(op.errorReports, display ? 2093 : 2094))
            << messages(op.errorReports);
        EXPECT_TRUE(hasMessage(op.errorReports, 2077)) << messages(op.errorReports);
        EXPECT_EQ(record.text, "");
        // The failed look did not end the split, which is still running with its 3 steps. Stopping
        // it has to succeed before the clone is destroyed.
        EXPECT_EQ(vol->stopSplitViziz(*clone), 0) << messages(op.errorReports);
        cleanUp(vol, f);
        delete clone;
    }
}

TEST_F(SplitWorld, SpaceForALunSplit) {
    Command op(KVAPI_CLONE_SPLIT_START);
    FilerVolume* vol = volume(op, kClassic);
    Filer* f = filer(op, kClassic);
    SoftPointer* small = rawLun(op, f, "/vol/vol1/sp_small", 8u << 20);
    SoftPointer* huge = rawLun(op, f, "/vol/vol1/sp_huge", 3ull << 30);
    // The space figures are read anew after both LUNs were made, so that the expected value below
    // and the one canSplitLun uses rest on the same state.
    ASSERT_EQ(f->refreshVolumeList(), 0);
    // Set to 7 so that the 0 expected below has to be written by the call. The same is done again
    // before the LUN that does not exist.
    uint64_t increase = 7;
    EXPECT_EQ(vol->canSplitLun(*small, increase), 0) << messages(op.errorReports);
    EXPECT_EQ(increase, 0u);
    // Held as a signed number so that a negative answer fails the check below instead of passing
    // as a huge size.
    const int64_t available =
        static_cast<int64_t>(f->getAvailableSpace(*vol->getFilerVolSoftPtr()));
    ASSERT_GE(available, 0);
    EXPECT_EQ(vol->canSplitLun(*huge, increase), 0);
    // The increase is the LUN's size less the space available: with 1 GiB free, a LUN of 3 GiB
    // needs 2 GiB more. Where the LUN fits, as the small one does, it is 0. The sum here assumes
    // less than 3 GiB free in vol1, as the unsigned result would wrap otherwise.
    EXPECT_EQ(increase, (3ull << 30) - static_cast<uint64_t>(available));
    // A LUN that is not there.
    SoftPointer self(f);
    SoftPointer* none = nullptr;
    ASSERT_EQ(Viziz::makeCname(&op, self, "/vol/vol1/sp_none", none), 0);
    increase = 7;
    // A missing LUN is no error for this question: the status is 0 and no increase is asked for.
    EXPECT_EQ(vol->canSplitLun(*none, increase), 0);
    EXPECT_EQ(increase, 0u);
    dropLuns(f);
    delete small;
    delete huge;
    delete none;
}

TEST_F(SplitWorld, AVolumeCloneSplitIsWatchedInBothDialects) {
    for (const Dialect* d : {&kClassic, &kCluster}) {
        SCOPED_TRACE(d->system);
        optest::TestJob job("root", KVAPI_CLONE_SPLIT_START);
        Command op(KVAPI_CLONE_SPLIT_START);
        op.setJob(job.job);
        Filer* f = filer(op, *d);
        FilerVolume* parent = volume(op, *d);
        const std::string clone = std::string("vs_clone") + d->tag;
        f->getQuillon()->volume_offline(clone);
        f->getQuillon()->volume_destroy(clone);
        parent->deleteSnapshot("vs.s");
        ASSERT_EQ(parent->takeSnapshot("vs.s"), 0);
        const std::string junction = f->getNewJunctionPathForClone("vol1");
        ASSERT_EQ(f->cloneVolume("vol1", clone, junction, "vs.s", 2), 0)
            << messages(op.errorReports);
        op.clearErrorReports();
        FilerVolume* vol = volume(op, *d, clone);
        ASSERT_NE(vol, nullptr);
        std::list<std::string> clones;
        EXPECT_EQ(parent->getVolumeClones(clones), 0);
        EXPECT_NE(std::find(clones.begin(), clones.end(), "/vol/" + clone), clones.end());
        const std::string header =
            " clone split of volume " + std::string(d->system) + ":/vol/" + clone + " completed by";

        // Before the split: 0 of 0 inodes is 0 %, not a division by zero.
        // A clone of an empty volume has 0 inodes: 0 of 0 is 0 %, not a division by zero.
        CloneSplitStatus record;
        // No split has been started, and the call still returns 0 with a line at 0%. This differs
        // from a split that has ended, which gives kVolumeSplitEnded.
        EXPECT_EQ(vol->cloneSplitStatus(record), 0) << messages(op.errorReports);
        EXPECT_TRUE(std::regex_match(
            record.text, std::regex(".* completed by\\.{6}0% \\(0/\\d+ inodes done\\) \n")))
            << record.text;
        // A search from the end that may match at position 0 alone, so it tests that the text
        // begins with the header.
        EXPECT_EQ(record.text.rfind(header, 0), 0u) << record.text;

        sim(*d, "<sim-clone-split-set><steps>20</steps></sim-clone-split-set>");
        ASSERT_EQ(f->volume_clone_split(clone), 0) << messages(op.errorReports);
        record.text.clear();
        // With 20 steps a look advances the split by 5%, so eleven looks arrive at 55%, the last
        // line checked below. The text was cleared before, and the calls add their lines one after
        // another.
        for (int i = 0; i < 11; ++i) EXPECT_EQ(vol->cloneSplitStatus(record), 0);
        // The percent the storage system gives stands whatever the inode counts.
        EXPECT_TRUE(std::regex_search(
            record.text, std::regex("completed by\\.{6}55% \\(\\d+/\\d+ inodes done\\) \n$")))
            << record.text;
        record.text.clear();
        record.display = true;
        EXPECT_EQ(vol->cloneSplitStatus(record), 0) << messages(op.errorReports);
        std::string shown = job.output();
        // The display goes on where the single looks stopped: the twelfth look is the first one
        // shown, at 60%, and the lines run on to 100%.
        EXPECT_EQ(shown.rfind(header + "\n......60% (", 0), 0u) << shown;
        // The back reference makes the two inode counts of the last line equal, whatever their
        // number, so 100% has to come with a complete count.
        EXPECT_TRUE(std::regex_search(shown, std::regex("\n\\.{6}95% \\(\\d+/\\d+ inodes done\\)\n"
                                                        "\\.{6}100% \\((\\d+)/\\1 inodes done\\) "
                                                        "\\*done\\*\n\n$")))
            << shown;
        // Over: no split in progress.
        record.display = false;
        EXPECT_EQ(vol->cloneSplitStatus(record), kVolumeSplitEnded);
        EXPECT_EQ(record.text, "");
        op.clearErrorReports();

        f->getQuillon()->volume_offline(clone);
        f->getQuillon()->volume_destroy(clone);
        parent->deleteSnapshot("vs.s");
    }
}

// ---- what the storage commands ask a LUN ----

TEST_F(SplitWorld, TheCloneTypeAndSplitOfALun) {
    Command op(STORAGE_SHOW);
    FilerVolume* vol = volume(op, kClassic);
    Filer* f = filer(op, kClassic);
    // Two steps make the single look near the end of the case show half of the 10 blocks.
    sim(kClassic, "<sim-clone-split-set><steps>2</steps></sim-clone-split-set>");
    SoftPointer* clone = lunClone(op, vol, f, "ct_clone");
    SoftPointer* plain = rawLun(op, f, "/vol/vol1/ct_plain");
    struct Case {
        SoftPointer* lun;
        const char* type;
        const char* backing;
    };
    // The texts are ready for a table: both types are padded to 10 characters. The backing path is
    // given without its volume, so /vol/vol1/.snapshot/sp.s/sp_base becomes
    // .snapshot/sp.s/sp_base, and a LUN that is no clone shows a dash between blanks.
    for (const Case& c : {Case{clone, "lun-clone ", ".snapshot/sp.s/sp_base"},
                          Case{plain, "No        ", "   -   "}}) {
        int status = -1;
        Viziz* lun = Viziz::acquire(&op, status, *c.lun);
        ASSERT_NE(lun, nullptr);
        std::string type, backing;
        EXPECT_EQ(lun->getCloneType(type, backing), 0);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(backing, c.backing);
        Viziz::release(lun);
    }
    int status = -1;
    Viziz* lun = Viziz::acquire(&op, status, *clone);
    ASSERT_EQ(vol->splitViziz(*clone), 0);
    CloneSplitStatus record;
    // Asked through the LUN and not through the volume, the status has the same form and wording
    // as lunSplitStatus gives for one look.
    EXPECT_EQ(lun->splitStatus(record), 0) << messages(op.errorReports);
    EXPECT_EQ(record.text,
              " clone split of lun /vol/vol1/ct_clone completed by......50% (5/10 "
              "blocks done) \n");
    Viziz::release(lun);
    cleanUp(vol, f);
    delete clone;
    delete plain;
}

TEST_F(VolumeLuns, MappingChecksBeforeDeletingAndDisconnecting) {
    const std::string other = "iqn.2026-01.com.example:otherhost";
    struct Case {
        const char* name;
        std::list<std::list<std::string>> igroups;  // the initiators of each igroup mapped
        int32_t deviceType;                         // 0 dedicated, 1 shared
        int toDelete;                               // isMappedToLocalIgroups: 0 = ok
        int toDisconnect;                           // isMappedOnlyToLocalIgroups
    };
    // An igroup that mixes local and foreign initiators gives 55 in both checks, and an unmapped
    // LUN gives 52. For deleting, a dedicated device must have no foreign igroup (54), while a
    // shared one needs at least one local igroup and gets 53 without. For disconnecting, one
    // purely local igroup is enough whatever the device type, and foreign igroups alone give 53.
    const Case cases[] = {
        {"not mapped", {}, 0, 52, 52},
        {"local", {{IscsiHba::kPort}}, 0, 0, 0},
        {"local, shared", {{IscsiHba::kPort}}, 1, 0, 0},
        {"foreign", {{other}}, 0, 54, 53},
        {"foreign, shared", {{other}}, 1, 53, 53},
        {"local and foreign", {{IscsiHba::kPort}, {other}}, 0, 54, 0},
        {"local and foreign, shared", {{IscsiHba::kPort}, {other}}, 1, 0, 0},
        {"mixed", {{IscsiHba::kPort, other}}, 1, 55, 55},
        {"mixed and local", {{IscsiHba::kPort, other}, {IscsiHba::kPort}}, 0, 55, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<SoftPointer*> igroups;
        {
            Command op(STORAGE_DELETE);
            Filer* f = filer(op, kClassic);
            delete rawLun(op, f, "/vol/vol1/mc");
            int n = 0;
            for (const auto& initiators : c.igroups) {
                const std::string name = "mc" + std::to_string(++n) + "_KvIg";
                SoftPointer* sp = nullptr;
                ASSERT_EQ(f->createIgroup(name, "iscsi", "solaris", initiators, sp), 0)
                    << messages(op.errorReports);
                igroups.push_back(sp);
                int32_t id = -1;
                ASSERT_EQ(f->getQuillon()->lun_map("/vol/vol1/mc", name.c_str(), id), 0);
            }
        }
        SblDataBank::removeAll();
        {
            Command op(STORAGE_DELETE);
            op.setDeviceType(c.deviceType);
            Filer* f = filer(op, kClassic);
            SoftPointer self(f);
            SoftPointer* sp = nullptr;
            ASSERT_EQ(Viziz::makeCname(&op, self, "/vol/vol1/mc", sp), 0);
            int status = -1;
            Viziz* lun = Viziz::acquire(&op, status, *sp);
            ASSERT_NE(lun, nullptr);
            bool ok = false;
            EXPECT_EQ(lun->isMappedToLocalIgroups(ok), c.toDelete);
            // The flag and the status must agree: true goes with 0 and false with each of the
            // refusal codes. The second check reuses the same variable, so it has to set the flag
            // itself.
            EXPECT_EQ(ok, c.toDelete == 0);
            EXPECT_EQ(lun->isMappedOnlyToLocalIgroups(ok), c.toDisconnect);
            EXPECT_EQ(ok, c.toDisconnect == 0);
            Viziz::release(lun);
            delete sp;
            // The path was recorded while the first command was open; the list belongs to the
            // fixture, so this command's Filer can clean up after it.
            dropLuns(f);
            for (SoftPointer* ig : igroups) f->destroyIgroup(*ig);
        }
        // The soft pointers outlived both commands on purpose: the first filled the list and the
        // second used it to destroy the igroups.
        SoftPointer::clearList(igroups);
        SblDataBank::removeAll();
    }
}

// ---- a virtual guest ----

class Guest : public GuestDouble {
  public:
    int ExportLunsToGuest(const std::list<SoftPointer*>& luns, std::string& reason) override {
        exported.push_back(luns.front()->getName());
        reason = "no free slot";
        return fail ? 1 : 0;
    }
    int DeportLunsFromGuest(const std::list<SoftPointer*>& luns, std::string& reason) override {
        deported.push_back(luns.front()->getName());
        reason = "disk in use";
        return fail ? 1 : 0;
    }
    bool fail = false;
    std::vector<std::string> exported, deported;
};

TEST_F(VolumeLuns, InAGuestTheLunIsHandedOverByThePlugIn) {
    Guest guest;
    Operation::m_VIntf = &guest;
    Operation::m_isVirtual = true;
    // Puts the static members of Operation back even when an ASSERT leaves the case early. Locals
    // are destroyed in reverse order, so the command below ends while the guest setting still
    // holds, and the pointer is cleared before the guest itself goes.
    struct Restore {
        ~Restore() {
            Operation::m_VIntf = nullptr;
            Operation::m_isVirtual = false;
        }
    } restore;
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op, kClassic);
    SoftPointer* sp = rawLun(op, f, "/vol/vol1/guest");
    int status = -1;
    Viziz* lun = Viziz::acquire(&op, status, *sp);
    ASSERT_NE(lun, nullptr);
    // Both counts are compared at the end of their steps: in a guest the LUN passes through the
    // plug-in, and the storage system must see neither a map nor an unmap request.
    const int maps = started().world.calls(kClassic.address, "lun-map");
    const int unmaps = started().world.calls(kClassic.address, "lun-unmap");
    int32_t id = -1;
    // No igroup is needed on this path, so a null one is accepted. The id comes back as 1 although
    // no map was made, and the LUN's own igroup map stays empty.
    EXPECT_EQ(lun->mapIgroup(nullptr, id), 0) << messages(op.errorReports);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(guest.exported, std::vector<std::string>{"fs1:/vol/vol1/guest"});
    EXPECT_TRUE(lun->getIgroupMap().empty());
    EXPECT_EQ(started().world.calls(kClassic.address, "lun-map"), maps);

    guest.fail = true;
    EXPECT_EQ(lun->mapIgroup(nullptr, id), 240950);
    EXPECT_TRUE(hasMessage(op.errorReports, 3003)) << messages(op.errorReports);
    // The text the plug-in gave as its reason must reach the user inside the report.
    EXPECT_NE(messages(op.errorReports).find("Reason: no free slot"), std::string::npos);
    op.clearErrorReports();
    // No igroup of this name is created in the case; the unmapping succeeds below all the same,
    // since the plug-in does the work.
    SoftPointer igroup("Igroup", "fs1:guest_KvIg", "fs1");
    EXPECT_EQ(lun->unmapIgroup(igroup), 240950);
    EXPECT_TRUE(hasMessage(op.errorReports, 3004)) << messages(op.errorReports);
    op.clearErrorReports();
    guest.fail = false;
    EXPECT_EQ(lun->unmapIgroup(igroup), 0) << messages(op.errorReports);
    // Two entries, because the failed attempt was noted as well as the one that succeeded.
    EXPECT_EQ(guest.deported.size(), 2u);
    EXPECT_EQ(started().world.calls(kClassic.address, "lun-unmap"), unmaps);
    Viziz::release(lun);
    dropLuns(f);
    delete sp;
}

}  // namespace
