// Self-tests of LUNs and igroups on a storage system: the test LUN's life, creating LUNs for
// other tests, the primitive igroup operations, the provisioning path commands use for one
// igroup, and the multi-igroup steps of the host-entity engine.

#include <stdint.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>

#include "common/crbl_errors.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/SoftPointerListAd.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/selftest/sbltest.h"
#include "sbl/selftest/sbltest_internal.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"

namespace {

// Fills a holder from a call that hands out a new soft pointer through a SoftPointer*&: the
// holder takes it (and gives back what it held) when the call's full expression ends.
class Into {
  public:
    // The reference is kept until the destructor runs, so the holder must outlive the statement.
    // Used as a temporary argument, as in makeFilerVolumeSoftPtr(..., Into(volumeSp), ...), that
    // is the case for a member of the test.
    explicit Into(HeldSoftPointer& holder) : m_holder(holder) {}
    Into(const Into&) = delete;
    Into& operator=(const Into&) = delete;
    // Runs at the end of the full expression, after the call has written m_made. The holder
    // therefore still has its old value during the call, and the next statement sees the new one.
    // In an if condition that is before either branch starts. A call that leaves m_made null
    // empties the holder.
    ~Into() { m_holder.reset(m_made); }
    // Hands out m_made itself, so the called routine writes straight into this temporary. The
    // reference is dead once the statement ends and must not be kept.
    operator SoftPointer*&() { return m_made; }

  private:
    HeldSoftPointer& m_holder;
    SoftPointer* m_made = nullptr;
};

const char kTestLunName[] = "sbltestlun";
// Kept as text because createTestLun takes the size as text. It is the same number as kShrinkSize,
// so the shrink step asks for the size the LUN was created with.
const char kTestLunSize[] = "1073741824";
const char kTestIgroupName[] = "sbltestigroup";
// One byte less than twice kShrinkSize: 2 * 1073741824 - 1 = 2147483647.
constexpr uint64_t kGrowSize = 2147483647ULL;
constexpr uint64_t kShrinkSize = 1073741824ULL;

// One LUN test's state: its step lines, its status and error text, and the objects and soft
// pointers it holds, each released or deleted exactly once when the test ends.
class LunTest {
  public:
    // Neither argument is copied. The operation must outlive the test, because the destructor
    // calls op.deinit(); the entry points get this by declaring the operation before the LunTest.
    // The prefix must be a string that lives as long, such as a literal.
    LunTest(Operation& operation, const char* prefix) : op(operation), prefix(prefix) {}
    LunTest(const LunTest&) = delete;
    LunTest& operator=(const LunTest&) = delete;
    // Objects go first, in reverse order of acquisition, then the soft pointers, and the operation
    // is ended last. The holders are reset by hand because their own destructors would run only
    // after this body, and so after op.deinit(). Null checks let a test stop at any step. Nothing
    // is destroyed on the storage system by a call made here; that is the work of the test steps.
    ~LunTest() {
        if (igroup != nullptr) Igroup::release(igroup);
        if (lun != nullptr) Viziz::release(lun);
        if (filer != nullptr) Filer::release(filer);
        if (volume != nullptr) FilerVolume::release(volume);
        igroupSp.reset();
        lunSp.reset();
        volumeSp.reset();
        op.deinit();
    }

    // Only the trace stream gets the start of a step; pass() and failLine() write the outcome to
    // the success and failure streams. Labels end in a colon and a space, so the pieces join into
    // one line.
    void begin(const std::string& label, const std::string& more = "") {
        out.trace << prefix << label << more << std::endl;
    }
    void pass(const std::string& label) {
        out.success << prefix << label << "succeeded." << std::endl;
    }
    // The step's failure line with the status of this moment.
    void failLine(const std::string& label) {
        out.failure << prefix << label << "failed with " << status << std::endl;
    }
    // A failing check whose line shows the status it sets.
    bool failSet(const std::string& label, int code, const std::string& text) {
        // The status is set before the line is written, so the line shows this code. In failCheck
        // the order is the other way round.
        status = code;
        errorText = text;
        failLine(label);
        return false;
    }

    // A failing helper routine that set the error text itself.
    bool failWithText(const std::string& label, int rc) {
        status = rc;
        failLine(label);
        return false;
    }
    // A failing call: its status (a non-zero stand-in when it gave none), text and line.
    bool failCall(const std::string& label, int rc, const char* text,
                  int fallback = CRBL_ERROR_NOT_FOUND) {
        return failSet(label, rc != 0 ? rc : fallback, text);
    }
    // A failing check: the line first, then the status the check sets.
    bool failCheck(const std::string& label, int code, const std::string& text, bool line = true) {
        // The line shows the status from before this check, which is 0 while no step has failed;
        // the code itself appears in the report that end() writes. With line false there is no
        // failure line, only that report.
        errorText = text;
        if (line) failLine(label);
        status = code;
        return false;
    }

    // The set-up of the igroup tests: volume, storage system, the test LUN and its object.
    bool setUp(const std::string& volumeName) {
        const char* label = "Setup: ";
        const std::string lunPath = volumeName + "/" + kTestLunName;
        int rc = makeFilerVolumeSoftPtr(&op, lunPath, Into(volumeSp), errorText);
        if (rc != 0) return failWithText(label, rc);
        volume = FilerVolume::acquire(&op, rc, *volumeSp);
        if (volume == nullptr) return failCall(label, rc, "Failed to acquire filer volume");
        // Borrowed from the volume object, so it is not held or reset here and may be used only
        // while the volume stays acquired.
        filerSp = volume->getFilerSoftPtr();
        if (filerSp == nullptr)
            return failCall(label, kTestInternalError, "Failed to get filer soft pointer");
        filer = Filer::acquire(&op, rc, *filerSp);
        if (filer == nullptr) return failCall(label, rc, "Failed to acquire filer");
        return createAndAcquireLun(label, lunPath);
    }

    // Needs volumeSp to be filled. The LUN is first created and then acquired through its new soft
    // pointer; the arguments after the size are useGivenType false, the type text and
    // spaceReservation true.
    bool createAndAcquireLun(const std::string& label, const std::string& lunPath) {
        int rc = createTestLun(&op, *volumeSp, lunPath, kTestLunSize, false, "", true, Into(lunSp),
                               errorText);
        if (rc != 0) return failWithText(label, rc);
        lun = Viziz::acquire(&op, rc, *lunSp);
        if (lun == nullptr) return failCall(label, rc, "Failed to acquire viziz");
        return true;
    }

    // The mapping check: the igroup and the LUN agree on the LUN ID.
    bool checkMapping(const std::string& label, const char* lunIdText) {
        int32_t igroupLunId = -1, vizizLunId = -1;
        if (!igroup->mapsViziz(*lunSp, igroupLunId))
            return failSet(label, kTestNotFound, "Igroup does not have lun mapped.");
        out.trace << "ID in igroup map: " << igroupLunId << std::endl;
        if (!lun->getLunIdForIgroup(*igroupSp, vizizLunId))
            return failSet(label, kTestNotFound, lunIdText);
        out.trace << "ID in viziz map: " << vizizLunId << std::endl;
        if (igroupLunId != vizizLunId)
            return failSet(label, kTestInternalError,
                           "Viziz does not have igroup mapped at the same ID.");
        return true;
    }

    // The test LUN's removal, the last step of every LUN test.
    bool destroyLun(const std::string& label) {
        Viziz::release(lun);
        lun = nullptr;
        int rc = volume->destroyViziz(*lunSp);
        if (rc != 0) return failCall(label, rc, "Failed to destroy the lun.");
        return true;
    }

    // The last step of the igroup tests: the test LUN goes.
    bool cleanupStep() {
        const char* label = "Cleanup: ";
        begin(label);
        if (!destroyLun(label)) return false;
        pass(label);
        return true;
    }
    // Needs an acquired igroup. Clearing the pointer stops the destructor from releasing it again
    // and leaves the member free for the next acquire, which overwrites it. igroupSp stays, so the
    // igroup can still be named.
    void dropIgroup() {
        Igroup::release(igroup);
        igroup = nullptr;
    }

    // Must be called while the operation is still live, since the report includes the operation's
    // last error report; the destructor ends the operation. With status 0 it writes nothing.
    void end() {
        if (status != 0) writeFullTestErrorReport(out.failure, errorText, status, op);
    }

    Operation& op;
    const char* prefix;
    TestStreams out;
    // Stays 0 until a step fails. The steps stop at the first failure, so it holds that failure's
    // code and becomes the test's return value.
    int status = 0;
    std::string errorText;
    HeldSoftPointer volumeSp;
    SoftPointer* filerSp = nullptr;  // the volume's own
    HeldSoftPointer lunSp;
    HeldSoftPointer igroupSp;
    FilerVolume* volume = nullptr;
    Filer* filer = nullptr;
    Viziz* lun = nullptr;
    Igroup* igroup = nullptr;
};

const char kLunPrefix[] = "Lun provisioning operations test: ";
const char kIgroupPrefix[] = "Igroup provisioning operations test: ";
const char kIgroupListPrefix[] = "Igroup list provisioning operations test: ";

// Does its own set-up because it needs only the volume and the LUN, not the storage system object.
// Creating the LUN and acquiring it are separate steps here, so that the volume's view can be
// checked in between.
bool lunBasicSteps(LunTest& t, const std::string& volumeName) {
    // A volume name V gives the path V/sbltestlun, from which makeFilerVolumeSoftPtr gets the
    // volume again.
    const std::string lunPath = volumeName + "/" + kTestLunName;
    std::string label = "Setup: ";
    t.begin(label);
    int rc = makeFilerVolumeSoftPtr(&t.op, lunPath, Into(t.volumeSp), t.errorText);
    if (rc != 0) return t.failWithText(label, rc);
    t.volume = FilerVolume::acquire(&t.op, rc, *t.volumeSp);
    if (t.volume == nullptr) return t.failCall(label, rc, "Failed to acquire filer volume");
    // Getting an object from acquire does not yet show that the volume exists, so that is asked
    // separately. The LUN and igroup checks below follow the same rule.
    if (!t.volume->exists())
        return t.failCheck(label, CRBL_ERROR_NOT_FOUND, "Failed to acquire filer volume");
    t.pass(label);

    label = "Create lun: ";
    t.begin(label, lunPath);
    t.out.trace << "Size 1GB (" << kTestLunSize << ")" << std::endl;
    rc = createTestLun(&t.op, *t.volumeSp, lunPath, kTestLunSize, false, "", true, Into(t.lunSp),
                       t.errorText);
    if (rc != 0) return t.failWithText(label, rc);
    t.pass(label);

    label = "check soft pointer in fvol object: ";
    t.begin(label);
    bool present = false;
    // The return code tells only whether the query worked; the answer is in present. Both need a
    // check, as a successful query can still say the LUN is absent.
    if ((rc = t.volume->hasViziz(*t.lunSp, present, false)) != 0)
        return t.failCall(label, rc, "Call to FilerVolume::hasViziz returned an error.");
    if (!present)
        return t.failCheck(label, CRBL_ERROR_NOT_FOUND,
                           "Viziz soft pointer not found on filer volume.", false);
    t.pass(label);

    label = "Acquire lun: ";
    t.begin(label);
    t.lun = Viziz::acquire(&t.op, rc, *t.lunSp);
    if (t.lun == nullptr) return t.failCall(label, rc, "Failed to acquire viziz.");
    if (!t.lun->exists())
        return t.failCheck(label, CRBL_ERROR_NOT_FOUND, "Viziz is not in the created state.");
    t.out.trace << "Incidentally, the viziz's path is " << t.lun->getPathName() << std::endl;
    t.pass(label);

    // One row per resize, so that growing and shrinking run through the same code and differ only
    // in texts and size.
    struct Resize {
        const char* label;
        const char* verb;
        uint64_t size;
        const char* failure;
    };
    // The order matters for the step names: from 1073741824 bytes the LUN goes up to 2147483647
    // and then back down to 1073741824. The size that resize reports is only traced; a step fails
    // on a non-zero return code alone.
    for (const Resize& step :
         {Resize{"Grow lun: ", "Grow", kGrowSize, "Failed to grow the lun."},
          Resize{"Shrink lun: ", "Shrink", kShrinkSize, "Failed to shrink the lun."}}) {
        t.begin(step.label);
        t.out.trace << step.verb << " lun to " << step.size << " bytes" << std::endl;
        uint64_t actual = 0;
        if ((rc = t.lun->resize(step.size, actual)) != 0)
            return t.failCall(step.label, rc, step.failure);
        t.out.trace << "New lun size: " << actual << std::endl;
        t.pass(step.label);
    }

    label = "Destroy lun: ";
    t.begin(label);
    if (!t.destroyLun(label)) return false;
    // The same query as after creation, now with the opposite expectation. It works after the
    // destroy because the volume object and lunSp are still held.
    if ((rc = t.volume->hasViziz(*t.lunSp, present, false)) != 0)
        return t.failCall(label, rc, "Call to FilerVolume::hasViziz returned an error.");
    if (present)
        return t.failCheck(label, CRBL_ERROR_CLEANUP_ERROR,
                           "Viziz soft pointer still found on filer volume.", false);
    t.pass(label);
    return true;
}

// Points 1 to 5 of the igroup check; expectedType is 0 or 1, or -1 for either.
bool checkIgroup(LunTest& t, const std::string& label, const std::string& expectedName,
                 int expectedType, const std::string& givenType,
                 const std::list<std::string>& expectedPorts, bool portsOnSameLine) {
    int rc = 0;
    t.igroup = Igroup::acquire(&t.op, rc, *t.igroupSp);
    if (t.igroup == nullptr) return t.failCall(label, rc, "Failed to acquire igroup.");
    if (!t.igroup->exists())
        return t.failCheck(label, CRBL_ERROR_NOT_FOUND, "Igroup is not in the created state.");
    const std::string name = t.igroup->getIgroupName();
    if (name != expectedName)
        return t.failSet(
            label, kTestInternalError,
            "Acquired igroup name " + name + " does not match original name " + expectedName);
    t.out.trace << "Igroup name: " << name << std::endl;
    const int type = t.igroup->getTransportType();
    // With an expected type of 0 or 1 the type must be equal to it. With -1 this test is skipped
    // and the next one accepts 0 or 1 and fails on other values.
    if (expectedType >= 0 && type != expectedType)
        return t.failSet(label, kTestInternalError,
                         "Acquired igroup type " + t.igroup->getTransportText() +
                             " does not match original type " + givenType);
    if (expectedType < 0 && type != 0 && type != 1)
        return t.failSet(label, kTestInternalError, "Unrecognized igroup type");
    t.out.trace << "Igroup transport type: " << t.igroup->getTransportText() << std::endl;
    const std::list<std::string> ports = t.igroup->getInitiators();
    // Lists compare element by element in order, so the same ports in another order count as a
    // mismatch. The callers sort their expected ports first for this reason.
    if (ports != expectedPorts) {
        std::string text = "Acquired igroup port list ( ";
        for (const std::string& port : ports) text += port + " ";
        text += ") does not match original port list ( .";
        for (const std::string& port : expectedPorts) text += port + " ";
        text += ").";
        return t.failSet(label, kTestInternalError, text);
    }
    t.out.trace << "Igroup port list: ";
    if (!portsOnSameLine) t.out.trace << std::endl;
    for (const std::string& port : ports) t.out.trace << "\t" << port << std::endl;
    return true;
}

// Asks the storage system object whether it knows the igroup, without acquiring the igroup. Needs
// filer and igroupSp to be set.
bool checkLinked(LunTest& t, const std::string& label) {
    if (t.filer->isIgroupLinked(*t.igroupSp)) return true;
    return t.failCheck(label, CRBL_ERROR_NOT_FOUND, "Igroup soft pointer not found on filer.");
}

bool igroupBasicSteps(LunTest& t, const std::string& volumeName, const std::string& transportType,
                      const std::string& osType, std::list<std::string> ports) {
    std::string label = "Setup: ";
    t.begin(label);
    t.out.trace << "Ports:" << std::endl;
    for (const std::string& port : ports) t.out.trace << "\t" << port << std::endl;
    // ports is the function's own copy, so sorting leaves the caller's list alone. The trace above
    // shows the order as given; creation and the later comparison use the sorted one.
    ports.sort();
    if (!t.setUp(volumeName)) return false;
    t.pass(label);

    label = "Create igroup: ";
    t.begin(label, kTestIgroupName);
    int rc = t.filer->createIgroup(kTestIgroupName, transportType, osType, ports, Into(t.igroupSp));
    if (rc != 0) return t.failCall(label, rc, "Failed to create igroup");
    t.pass(label);

    label = "Check soft pointer in filer object: ";
    t.begin(label);
    if (!checkLinked(t, label)) return false;
    t.pass(label);

    label = "Acquire and check igroup: ";
    t.begin(label);
    // The text "fcp" maps to type 0 and any other text to 1, so "iscsi" expects 1.
    const int expectedType = transportType == "fcp" ? 0 : 1;
    if (!checkIgroup(t, label, kTestIgroupName, expectedType, transportType, ports, true))
        return false;
    t.pass(label);

    label = "Map lun: ";
    t.begin(label);
    // The igroup is asked to do the mapping, but checkMapping also reads it from the LUN object
    // acquired in the set-up. The step passes only if both objects already show it.
    if ((rc = t.igroup->mapViziz(*t.lunSp)) != 0)
        return t.failCall(label, rc, "Failed to map the lun.");
    if (!t.checkMapping(label, "Viziz does not have igroup mapped.")) return false;
    t.pass(label);

    label = "Unmap lun: ";
    t.begin(label);
    if ((rc = t.igroup->unmapViziz(*t.lunSp)) != 0)
        return t.failCall(label, rc, "Failed to unmap the lun.");
    int32_t lunId = -1;
    // Here a true answer is the failure: after unmapping, neither side may still list the other.
    // lunId only satisfies the calls and is not read.
    if (t.igroup->mapsViziz(*t.lunSp, lunId))
        return t.failSet(label, kTestNotFound, "Igroup still has lun mapped.");
    if (t.lun->getLunIdForIgroup(*t.igroupSp, lunId))
        return t.failSet(label, kTestNotFound, "Viziz still has igroup mapped.");
    t.pass(label);

    label = "Destroy igroup: ";
    t.begin(label);
    // The test's own igroup object is given back before the igroup is destroyed; igroupSp survives
    // for destroyIgroup and for the link check after it.
    t.dropIgroup();
    if ((rc = t.filer->destroyIgroup(*t.igroupSp)) != 0)
        return t.failCall(label, rc, "Failed to destroy the igroup.");
    t.begin(label);
    if (t.filer->isIgroupLinked(*t.igroupSp))
        return t.failCheck(label, CRBL_ERROR_CLEANUP_ERROR,
                           "Igroup soft pointer still found on filer.", false);
    t.pass(label);

    return t.cleanupStep();
}

// operation is the same object the test holds as t.op, so an error reported during its calls is
// what end() finds as the last error report.
bool igroupHighLevelSteps(LunTest& t, FileSpecOperation& operation, const std::string& volumeName) {
    std::string label = "Setup: ";
    t.begin(label);
    if (!t.setUp(volumeName)) return false;
    t.pass(label);

    label = "Get host port list: ";
    t.begin(label);
    StringList ports;
    int rc = operation.getHostPortList(ports);
    if (rc != 0) return t.failCall(label, rc, "Failed to get host port list");
    // A successful query with no ports still fails the test, because the igroup steps below need
    // host ports to work with.
    if (ports.empty()) return t.failCall(label, kTestInternalError, "No HBAs on this host");
    t.out.trace << "Ports:" << std::endl;
    for (const std::string& port : ports) t.out.trace << "\t" << port << std::endl;
    ports.sort();
    t.pass(label);

    label = "Apply for an igroup: ";
    t.begin(label);
    std::string name;
    bool existed = false;
    // Yields the igroup's name and whether it is already there. existed decides two things later:
    // whether setupIgroup is given ports, and whether the clean-up must leave the igroup or remove
    // it.
    if ((rc = operation.applyForAnIgroup(*t.filerSp, ports, name, existed)) != 0)
        return t.failCall(label, rc, "Failed to apply for an igroup");
    t.out.trace << "Got igroup name: " << name << std::endl
                << "Igroup " << (existed ? "exists" : "does not exist") << std::endl;
    t.pass(label);

    label = "Setup igroup: ";
    t.begin(label);
    // An igroup that exists is set up without a port list (null); a new one gets the sorted host
    // ports.
    if ((rc = operation.setupIgroup(*t.lunSp, name, existed ? nullptr : &ports)) != 0)
        return t.failCall(label, rc, "Failed to setup igroup");
    t.pass(label);

    label = "Check igroup: ";
    t.begin(label);
    // The high-level calls deal in names, so the soft pointer needed by the object-level checks is
    // made here from the storage system and the name.
    if ((rc = Igroup::makeCname(&t.op, *t.filerSp, name, Into(t.igroupSp))) != 0)
        return t.failCall(label, rc, "(can't make an igroup soft pointer)");
    if (!checkLinked(t, label)) return false;
    // The test did not choose the transport, so -1 accepts either type. The ports must equal the
    // host's sorted list even when the igroup existed before.
    if (!checkIgroup(t, label, name, -1, "", ports, false)) return false;
    if (!t.checkMapping(label, "Viziz does not have igroup mapped.")) return false;
    t.dropIgroup();
    t.pass(label);

    label = "Clean up igroup: ";
    t.begin(label);
    if ((rc = operation.igroupCleanup(t.lunSp.get(), {name}, ports)) != 0)
        return t.failCall(label, rc, "Failed to clean up the igroup.");
    int32_t lunId = -1;
    if (t.lun->getLunIdForIgroup(*t.igroupSp, lunId))
        return t.failSet(label, kTestNotFound, "Viziz still has igroup mapped.");
    // Acquired afresh to see the state after the clean-up. An igroup that is gone must still give
    // an object here: null is a failure in both cases, and exists() tells whether it is really
    // there.
    t.igroup = Igroup::acquire(&t.op, rc, *t.igroupSp);
    if (t.igroup == nullptr) return t.failCall(label, rc, "Failed to acquire igroup.");
    // An igroup that was there before must survive and only lose the mapping. One made by this
    // test must no longer exist, nor be linked on the storage system.
    if (existed) {
        if (!t.igroup->exists())
            return t.failCheck(label, CRBL_ERROR_NOT_FOUND,
                               "Igroup no longer exists - we were supposed to have left it "
                               "alone!",
                               false);
        if (t.igroup->mapsViziz(*t.lunSp, lunId))
            return t.failSet(label, kTestNotFound, "Igroup still has lun mapped.");
    } else {
        if (t.igroup->exists())
            return t.failCheck(label, CRBL_ERROR_CLEANUP_ERROR,
                               "Igroup object is still in created state.", false);
        if (t.filer->isIgroupLinked(*t.igroupSp))
            return t.failCheck(label, CRBL_ERROR_CLEANUP_ERROR,
                               "Igroup soft pointer still found on filer.", false);
    }
    t.dropIgroup();
    t.pass(label);

    return t.cleanupStep();
}

// names must already be sorted, because they are compared in order with the mapped igroups. The
// caller has also written the start line of the set-up step, so there is no begin() for it here.
bool igroupListSteps(LunTest& t, FileSpecOperation& operation, const std::string& volumeName,
                     const std::list<std::string>& names) {
    std::string label = "Setup: ";
    if (!t.setUp(volumeName)) return false;
    t.pass(label);

    label = "Check igroups: ";
    t.begin(label);
    int rc = operation.checkIgroupList(*t.filerSp, names);
    if (rc != 0) return t.failCall(label, rc, "Igroup check failed");
    t.pass(label);

    label = "Setup igroups: ";
    t.begin(label);
    if ((rc = operation.setupIgroupList(*t.lunSp, names)) != 0)
        return t.failCall(label, rc, "Failed to setup igroup");
    t.pass(label);

    label = "Check mappings: ";
    t.begin(label);
    SoftPointerListAd mapped;
    // Reads the mapping from the LUN's side. The new LUN should have exactly the igroups just set
    // up, so the sizes are compared before the entries are examined.
    if ((rc = mapped.fill(
             [&](std::list<SoftPointer*>& out) { return t.lun->getIgroupSoftPtrs(out); })) != 0)
        return t.failCall(label, rc, "Can't get list of igroups mapped by viziz");
    if (mapped.size() != names.size())
        return t.failCheck(label, CRBL_ERROR_UNKNOWN, "Mapped igroup list size mismatch");
    std::list<std::string> mappedNames;
    for (SoftPointer* igroupSp : mapped) {
        if (!t.filer->isIgroupLinked(*igroupSp))
            return t.failCheck(label, CRBL_ERROR_NOT_FOUND,
                               "Igroup soft pointer not found on filer.");
        Igroup* igroup = Igroup::acquire(&t.op, rc, *igroupSp);
        if (igroup == nullptr) return t.failCall(label, rc, "Failed to acquire igroup.");
        // Held by the test until the next one is acquired, and released at the end.
        if (t.igroup != nullptr) Igroup::release(t.igroup);
        // Storing the pointer in the test lets the failing returns below leave the release to the
        // destructor.
        t.igroup = igroup;
        if (!igroup->exists())
            return t.failCheck(label, CRBL_ERROR_NOT_FOUND, "Igroup is not in the created state.");
        mappedNames.push_back(igroup->getIgroupName());
        // The same two-sided comparison as checkMapping, which cannot be used here because it
        // reads t.igroupSp, while this igroup is named by the loop's own soft pointer.
        int32_t igroupLunId = -1, vizizLunId = -1;
        if (!igroup->mapsViziz(*t.lunSp, igroupLunId))
            return t.failCheck(label, kTestNotFound, "Igroup does not have lun mapped.");
        t.out.trace << "ID in igroup map: " << igroupLunId << std::endl;
        if (!t.lun->getLunIdForIgroup(*igroupSp, vizizLunId))
            return t.failCheck(label, kTestNotFound,
                               "Lun does not have lun mapped (despite reporting it in "
                               "getMappedIgroupsSoftPtrList).");
        t.out.trace << "ID in viziz map: " << vizizLunId << std::endl;
        if (igroupLunId != vizizLunId)
            return t.failCheck(label, kTestInternalError, "Igroup and Viziz maps inconsistent");
        Igroup::release(igroup);
        t.igroup = nullptr;
    }
    // Compares order as well as content: mapped igroups b, a do not match names a, b. The test
    // thus relies on the LUN listing its igroups in sorted order.
    if (mappedNames != names)
        return t.failCheck(label, CRBL_ERROR_UNKNOWN,
                           "Mapped igroup names and input names do not match");
    t.pass(label);

    label = "Categorize igroups: ";
    t.begin(label);
    std::list<std::string> local, mixed, foreign;
    SoftPointer lunCopy(*t.lunSp);
    if ((rc = operation.getMappedIgroupsByCategory(lunCopy, local, mixed, foreign)) != 0)
        return t.failCall(label, rc, "Error while sorting igroups by category.");
    // The pairs hold pointers to the three lists, so the lists are not copied into the
    // initializer. The sorting is only traced; an igroup in an unexpected category does not fail
    // the test.
    for (const auto& [title, list] :
         {std::pair<const char*, const std::list<std::string>*>{"Local Igroups: ", &local},
          {"Mixed Igroups: ", &mixed},
          {"Foreign Igroups: ", &foreign}}) {
        t.out.trace << title << std::endl;
        for (const std::string& name : *list) t.out.trace << "\t" << name << std::endl;
    }
    t.pass(label);

    label = "Clean up igroups: ";
    t.begin(label);
    std::list<std::string> noInitiators;
    if ((rc = operation.igroupCleanup(t.lunSp.get(), names, noInitiators)) != 0)
        return t.failCall(label, rc, "Failed to clean up igroups.");
    mapped.clear();  // the query replaces the list's entries
    if ((rc = mapped.fill(
             [&](std::list<SoftPointer*>& out) { return t.lun->getIgroupSoftPtrs(out); })) != 0)
        return t.failCall(label, rc, "Can't get list of igroups mapped by viziz");
    if (!mapped.empty())
        return t.failCheck(label, CRBL_ERROR_CLEANUP_ERROR, "Igroups remain on the viziz map");
    for (const std::string& name : names) {
        int index = 0;
        // A non-empty result means that the name has the form the generator gives igroups; the
        // index is not used. This decides what is expected below: a generated igroup must be gone
        // after the clean-up, any other must still exist.
        const bool generated = !TypedNameGenerator::parseName(name, "Igroup", index).empty();
        if ((rc = Igroup::makeCname(&t.op, *t.filerSp, name, Into(t.igroupSp))) != 0)
            return t.failCall(label, rc, "(can't make an igroup soft pointer)");
        t.igroup = Igroup::acquire(&t.op, rc, *t.igroupSp);
        if (t.igroup == nullptr) return t.failCall(label, rc, "Failed to acquire igroup.");
        t.out.trace << "Igroup name " << name
                    << (generated ? " was generated " : " was not generated ") << "by kelvane"
                    << std::endl;
        if (generated && t.igroup->exists())
            return t.failCheck(label, CRBL_ERROR_CLEANUP_ERROR,
                               "Igroup still exists but shouldn't");
        if (!generated && !t.igroup->exists())
            return t.failCheck(label, CRBL_ERROR_NOT_FOUND,
                               "Igroup should still exist but doesn't");
        // Must come before the next round, which overwrites t.igroup and replaces igroupSp.
        t.dropIgroup();
    }
    t.pass(label);

    return t.cleanupStep();
}

}  // namespace

int sbltest_lunBasicOps(char* filerVolumeFullName) {
    TestStreams out;
    // Checked before the call below turns the pointer into a std::string, which is undefined for
    // null. A bad argument returns here before an operation is made.
    if (int rc = checkTextArgument(out.failure, "sbltest_lunBasicOps", "filerVolumeFullName",
                                   filerVolumeFullName))
        return rc;
    Operation operation(0);
    LunTest t(operation, kLunPrefix);
    // The bool result can be ignored, since each path that returns false has set t.status.
    lunBasicSteps(t, filerVolumeFullName);
    t.end();
    return t.status;
}

int sbltest_lunCreate(char** lunList, char* sizeString) {
    Operation operation(0);
    LunTest t(operation, "Lun creation for unit test setup: ");
    if (int rc = checkTextArgument(t.out.failure, "sbltest_lunCreate", "sizeString", sizeString))
        return rc;
    t.begin("create the luns.");
    const std::list<std::string> names = listArgument(lunList);
    // A null list reads as empty too. The loop then runs zero times, and end() reports the bad
    // parameter.
    if (names.empty()) {
        t.status = CRBL_ERROR_BAD_PARAM;
        t.errorText = "Input lun list is empty.";
    }
    // Stops at the first LUN that fails; those created before it remain. The LUNs are neither
    // acquired nor destroyed here, as they are meant for other tests.
    for (const std::string& name : names) {
        t.status = makeFilerVolumeSoftPtr(&operation, name, Into(t.volumeSp), t.errorText);
        if (t.status != 0) break;
        t.out.trace << "Creating LUN: " << name << "size: " << sizeString << std::endl;
        t.status = createTestLun(&operation, *t.volumeSp, name, sizeString, false, "", true,
                                 Into(t.lunSp), t.errorText);
        if (t.status != 0) break;
        t.out.success << "Lun " << name << " created." << std::endl;
        // Both soft pointers are dropped once the LUN is made, so each round starts with empty
        // holders.
        t.lunSp.reset();
        t.volumeSp.reset();
    }
    t.end();
    return t.status;
}

int sbltest_igroupBasicOps(char* filerVolumeFullName, char* transportType, char* osType,
                           char** ports) {
    static const char kTest[] = "sbltest_igroupBasicOps";
    TestStreams out;
    // The first null text ends the test with its error. ports is not among them: listArgument
    // turns a null list into an empty one.
    for (const auto& [name, value] :
         {std::pair<const char*, const char*>{"filerVolumeFullName", filerVolumeFullName},
          {"transportType", transportType},
          {"osType", osType}})
        if (int rc = checkTextArgument(out.failure, kTest, name, value)) return rc;
    Operation operation(0);
    LunTest t(operation, kIgroupPrefix);
    igroupBasicSteps(t, filerVolumeFullName, transportType, osType, listArgument(ports));
    t.end();
    return t.status;
}

int sbltest_igroupHighLevelOps(char* filerVolumeFullName) {
    TestStreams out;
    if (int rc = checkTextArgument(out.failure, "sbltest_igroupHighLevelOps", "filerVolumeFullName",
                                   filerVolumeFullName))
        return rc;
    // The igroup steps need the calls of FileSpecOperation, and LunTest uses the same object as
    // its plain Operation. Declared first, it is still alive when the test's destructor ends it.
    FileSpecOperation operation(0);
    LunTest t(operation, kIgroupPrefix);
    igroupHighLevelSteps(t, operation, filerVolumeFullName);
    t.end();
    return t.status;
}

int sbltest_igroupListOps(char* filerVolumeFullName, char** igroups) {
    TestStreams out;
    if (int rc = checkTextArgument(out.failure, "sbltest_igroupListOps", "filerVolumeFullName",
                                   filerVolumeFullName))
        return rc;
    FileSpecOperation operation(0);
    LunTest t(operation, kIgroupListPrefix);
    // The set-up step is opened here so that the igroup names, in the order given, follow its
    // start line in the trace.
    t.begin("Setup: ");
    t.out.trace << "Igroups:" << std::endl;
    std::list<std::string> names = listArgument(igroups);
    for (const std::string& name : names) t.out.trace << "\t" << name << std::endl;
    // Adjacent repeats count once; the same name apart stays twice.
    names.unique();
    names.sort();
    igroupListSteps(t, operation, filerVolumeFullName, names);
    t.end();
    return t.status;
}
