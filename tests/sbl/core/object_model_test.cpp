// The storage layer's object model: find-or-create through the registry, sharing within one
// operation, ownership across operations, reference counts, destroy, and soft pointers.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblCommon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/SoftPointerListAd.h"
#include "common/crbl_errors.h"
#include "tests/sbl/trace_everything.h"

namespace {

// Exercises acquiring, sharing, releasing and destroying on an object class the tests can steer,
// then the soft-pointer list helpers. An acquire passes a newly built object to
// SblCommon::initialize, which returns either that object, now registered in SblDataBank, or the
// namesake registered before it. Giving an object up takes two steps: deinitialize lowers its
// reference count, and deinit of the operation clears the owner so that another operation can take
// it. The registry and the object counters are shared by the whole process, so the fixture resets
// them around each test.
constexpr int kObjectBusy = 205014;

// An operation whose lists the tests can look at.
class TestOperation : public Operation {
  public:
    using Operation::errorReports;
    using Operation::ownedObjects;
    using Operation::warningReports;
    ~TestOperation() override {
        ErrorReport::cleanErrorReportList(errorReports, "Error Report");
        ErrorReport::cleanErrorReportList(warningReports, "Warning Report");
    }
};

// A storage-layer class whose hooks the tests steer.
class TestObject : public SblCommon {
  public:
    // Lets a test see that an object was deleted without touching a pointer that may no longer be
    // valid.
    static int live;  // objects not deleted yet
    static int deinits;

    // The registry tells objects apart by name and class name together, so the second argument
    // lets this one C++ type stand for several storage classes.
    TestObject(const char* name, const char* className = "TestObject")
        : SblCommon(name, className) {
        ++live;
    }
    ~TestObject() override { --live; }

    std::string getContext() override { return "sys1"; }
    // The hook runs first, whatever the result will be. A nonzero initResult is then returned in
    // place of the base class's init, which is skipped.
    int init() override {
        if (onInit) onInit(this);
        return initResult ? initResult : SblCommon::init();
    }
    int deinit() override {
        ++deinits;
        return SblCommon::deinit();
    }
    // Unlike the init and memorize overrides, this one has no result to force: the base class runs
    // after the hook every time.
    int collectInfo() override {
        if (onCollectInfo) onCollectInfo(this);
        return SblCommon::collectInfo();
    }
    // A forced result skips the base class, so the object is not entered in the registry.
    int memorize() override { return memorizeResult ? memorizeResult : SblCommon::memorize(); }
    std::string dump() override { return "test object"; }

    int refCount() const { return m_refCount; }

    int initResult = 0;
    int memorizeResult = 0;
    std::function<void(TestObject*)> onInit;
    std::function<void(TestObject*)> onCollectInfo;
};
int TestObject::live = 0;
int TestObject::deinits = 0;

// The acquire function of a storage-layer class, as every class writes it.
TestObject* acquire(Operation* op, TestObject* fresh, int* status) {
    // The cast holds because every object these tests register is a TestObject, and a null result
    // stays null. The caller must go on with the returned pointer only, as the new object may have
    // been deleted in favour of a namesake.
    return static_cast<TestObject*>(SblCommon::initialize(fresh, op, status));
}

class ObjectModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestObject::live = 0;
        TestObject::deinits = 0;
    }
    // The registry outlives a test, and an object left in it would be found as a namesake by the
    // next test that uses the same name.
    void TearDown() override { SblDataBank::removeAll(); }
    TraceEverything traces;
};

TEST_F(ObjectModelTest, SecondAcquireByOwnerSharesTheRegisteredObject) {
    TestOperation op;
    int status = -1;
    TestObject* first = acquire(&op, new TestObject("sys1:/vol/vol1"), &status);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_TRUE(first->isMemorized());
    EXPECT_EQ(first->getOwnerOperation(), &op);

    TestObject* second = acquire(&op, new TestObject("sys1:/vol/vol1"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(second, first);
    // Each acquire by the owner adds a reference, so as many deinitialize calls are needed to get
    // back to 0.
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(TestObject::live, 1);  // the second new object was dropped
    // The dropped newcomer went through deinit before its deletion; the registered object did not.
    EXPECT_EQ(TestObject::deinits, 1);
    // The operation lists an object once, however many references it holds to it.
    EXPECT_EQ(op.ownedObjects.size(), 1u);
    EXPECT_TRUE(op.errorReports.empty());
}

// A class whose constructor only keeps its arguments asks by name: the registered object comes
// back without a namesake being built and dropped, also when it is refused.
TEST_F(ObjectModelTest, AcquiringByNameBuildsOnlyWhatIsNotRegistered) {
    TestOperation op, other;
    int built = 0;
    auto acquireNamed = [&](Operation* by, const char* className, int& status) {
        // The last argument is a builder that runs only when no object of that class and name is
        // registered; the counter in it proves when that happens.
        return SblCommon::acquireNamed(className, "sys1:/vol/vol1", by, status,
                                       [&]() -> SblCommon* {
                                           ++built;
                                           return new TestObject("sys1:/vol/vol1", className);
                                       });
    };
    int status = -1;
    SblCommon* first = acquireNamed(&op, "TestObject", status);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(status, 0);
    SblCommon* second = acquireNamed(&op, "TestObject", status);
    EXPECT_EQ(second, first);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(op.ownedObjects.size(), 1u);

    // The refusal is decided from the registered object alone, so the build count checked below
    // stays at 1.
    EXPECT_EQ(acquireNamed(&other, "TestObject", status), nullptr);
    EXPECT_EQ(status, kObjectBusy);
    ASSERT_EQ(other.errorReports.size(), 1u);
    EXPECT_EQ(other.errorReports.front()->getMessageNumber(), 1104);
    EXPECT_EQ(built, 1);

    // Another class of the same name is another object.
    SblCommon* lun = acquireNamed(&op, "OtherObject", status);
    ASSERT_NE(lun, nullptr);
    EXPECT_NE(lun, first);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(TestObject::live, 2);

    // A builder that returns null is reported as lack of memory, and no object is handed out.
    SblCommon* none = SblCommon::acquireNamed("TestObject", "sys1:/vol/vol2", &op, status,
                                              [] { return static_cast<SblCommon*>(nullptr); });
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(status, CRBL_ERROR_NO_MEMORY);
}

TEST_F(ObjectModelTest, ObjectOwnedByAnotherOperationIsRefused) {
    TestOperation owner, other;
    int status = -1;
    TestObject* obj = acquire(&owner, new TestObject("sys1:/vol/vol1/lun1"), &status);
    ASSERT_NE(obj, nullptr);

    // The object brought along by the refused operation is deleted as well, which is why only the
    // owner's object is still live at the end.
    EXPECT_EQ(acquire(&other, new TestObject("sys1:/vol/vol1/lun1"), &status), nullptr);
    EXPECT_EQ(status, kObjectBusy);
    ASSERT_EQ(other.errorReports.size(), 1u);
    const ErrorReport* report = other.errorReports.front();
    EXPECT_EQ(report->getSeverity(), 3);
    EXPECT_EQ(report->getMessageNumber(), 1104);
    EXPECT_EQ(report->getCode(), kObjectBusy);
    EXPECT_EQ(report->getObjectName(), "sys1:/vol/vol1/lun1");
    EXPECT_EQ(report->getClassName(), "TestObject");
    EXPECT_EQ(report->getMessage(),
              "Kelvane unable to access sys1:/vol/vol1/lun1; please retry. \n");
    // The owner is not disturbed.
    EXPECT_EQ(obj->getOwnerOperation(), &owner);
    EXPECT_EQ(obj->refCount(), 1);
    EXPECT_TRUE(other.ownedObjects.empty());
    EXPECT_EQ(TestObject::live, 1);
}

TEST_F(ObjectModelTest, ReleasedObjectPassesToTheNextOperation) {
    TestOperation first;
    int status = -1;
    TestObject* obj = acquire(&first, new TestObject("sys1:/vol/vol1"), &status);
    ASSERT_NE(obj, nullptr);
    // Dropping the last reference leaves the object with its owner and in the registry. Only the
    // operation's deinit below takes the owner away.
    obj->deinitialize();
    EXPECT_EQ(obj->refCount(), 0);
    first.deinit();
    EXPECT_EQ(obj->getOwnerOperation(), nullptr);
    EXPECT_TRUE(first.ownedObjects.empty());
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1", "TestObject"), obj);  // still registered

    TestOperation next;
    // The caller gets the object registered earlier, not the one just built, and its count starts
    // again from 0 to reach 1.
    EXPECT_EQ(acquire(&next, new TestObject("sys1:/vol/vol1"), &status), obj);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(obj->getOwnerOperation(), &next);
    EXPECT_EQ(obj->refCount(), 1);
    EXPECT_TRUE(SoftPointer::find(next.ownedObjects, "TestObject", "sys1:/vol/vol1"));
}

TEST_F(ObjectModelTest, FailingInitDeletesTheNewObjectAndRegistersNothing) {
    TestOperation op;
    auto* fresh = new TestObject("sys1:/vol/vol1");
    // A failure code from init must reach the caller unchanged, and the object must be gone by
    // then, so it is judged only through the live count and the registry afterwards.
    fresh->initResult = 217006;
    int status = -1;
    EXPECT_EQ(acquire(&op, fresh, &status), nullptr);
    EXPECT_EQ(status, 217006);
    EXPECT_EQ(TestObject::live, 0);
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1", "TestObject"), nullptr);
    EXPECT_TRUE(op.ownedObjects.empty());
}

// Another thread registers a namesake between the "memorized already" test and memorize:
// init runs exactly there.
TEST_F(ObjectModelTest, NamesakeRegisteredDuringInitIsTakenWithTheOwnershipRule) {
    struct Case {
        const char* what;
        bool namesakeOwned;
        int status;
    };
    for (const Case& c : {Case{"namesake without owner", false, 0},
                          Case{"namesake owned elsewhere", true, kObjectBusy}}) {
        SCOPED_TRACE(c.what);
        TestObject::live = 0;
        TestOperation op, racer;
        TestObject* namesake = nullptr;
        auto* fresh = new TestObject("sys1:/vol/vol1");
        // The hook plants the namesake after initialize has found none, so the new object's own
        // registration is what runs into it.
        fresh->onInit = [&](TestObject*) {
            namesake = new TestObject("sys1:/vol/vol1");
            if (c.namesakeOwned) namesake->setOwnerOperation(&racer);
            ASSERT_EQ(namesake->SblCommon::memorize(), 0);
        };
        int status = -1;
        TestObject* got = acquire(&op, fresh, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(TestObject::live, 1);  // only the namesake is left
        if (c.namesakeOwned) {
            EXPECT_EQ(got, nullptr);
            // A refused request must not leave a reference behind on the other operation's object.
            EXPECT_EQ(namesake->refCount(), 0);
            EXPECT_EQ(namesake->getOwnerOperation(), &racer);
            EXPECT_EQ(op.errorReports.size(), 1u);
        } else {
            EXPECT_EQ(got, namesake);
            // Taking over an ownerless namesake counts as a normal acquire: its count goes from 0
            // to 1 and the operation becomes its owner.
            EXPECT_EQ(namesake->refCount(), 1);
            EXPECT_EQ(namesake->getOwnerOperation(), &op);
            EXPECT_EQ(op.ownedObjects.size(), 1u);
        }
        // Otherwise the second case would start with the first one's namesake already registered
        // and would miss the moment under test.
        SblDataBank::removeAll();
    }
}

TEST_F(ObjectModelTest, ReportsOfCollectInfoDoNotStayOnTheOperation) {
    TestOperation op;
    op.reportError("Operation", "???", 6, 3, 1000, "earlier failure\n");
    auto* fresh = new TestObject("sys1:/vol/vol1");
    fresh->onCollectInfo = [&](TestObject*) {
        op.reportError("sys1:/vol/vol1", "TestObject", 6, 3, 2000, "hook failure\n");
        // This report has the same object and class as the earlier one, so the reports of the hook
        // cannot be told apart by that pair; the earlier one must survive and this one must go.
        op.reportError("Operation", "???", 6, 3, 2001, "hook failure, same pair\n");
    };
    int status = -1;
    // Reports made while collecting information do not make the acquire fail.
    ASSERT_NE(acquire(&op, fresh, &status), nullptr);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessage(), "earlier failure\n");
}

TEST_F(ObjectModelTest, FailedRegistrationHandsOutNoObject) {
    TestOperation op;
    auto* fresh = new TestObject("sys1:/vol/vol1");
    // Here init succeeds and the registration itself fails, a later point than in the failing-init
    // test, yet the new object must be deleted and the code passed on just the same.
    fresh->memorizeResult = 204262;
    int status = -1;
    EXPECT_EQ(acquire(&op, fresh, &status), nullptr);
    EXPECT_EQ(status, 204262);
    EXPECT_EQ(TestObject::live, 0);
    EXPECT_TRUE(op.ownedObjects.empty());
}

TEST_F(ObjectModelTest, DestroyOnlyByTheOwnerOfTheLastReference) {
    TestOperation op, stranger;
    int status = -1;
    TestObject* obj = acquire(&op, new TestObject("sys1:/vol/vol1"), &status);
    ASSERT_NE(obj, nullptr);
    // The result is the object already held; the call is made only to raise its count to 2.
    acquire(&op, new TestObject("sys1:/vol/vol1"), &status);

    // Ownership is checked before the count: a stranger is told it has no permission although two
    // references would also forbid the destroy.
    EXPECT_EQ(obj->destroy(&stranger), CRBL_ERROR_NO_PERMISSION);
    EXPECT_EQ(obj->destroy(nullptr), CRBL_ERROR_NO_PERMISSION);
    EXPECT_EQ(obj->destroy(&op), CRBL_ERROR_BUSY);  // two references
    obj->deinitialize();
    obj->deinitialize();
    // The operation is still the owner at this point, so the refusal comes from the count alone:
    // destroy needs exactly one reference.
    EXPECT_EQ(obj->destroy(&op), CRBL_ERROR_INVALID_ARGUMENTS);  // none
    obj->deinitialize();                                         // below zero it stays at 0
    EXPECT_EQ(obj->refCount(), 0);

    // Registered without owner again, then destroyed at one reference.
    op.deinit();
    TestOperation next;
    ASSERT_EQ(acquire(&next, new TestObject("sys1:/vol/vol1"), &status), obj);
    EXPECT_EQ(obj->destroy(&next), 0);
    // The object is deleted by destroy, so its pointer is dead from here on and the checks use the
    // counter, the registry and the operation's list.
    EXPECT_EQ(TestObject::live, 0);
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1", "TestObject"), nullptr);
    EXPECT_TRUE(next.ownedObjects.empty());
}

TEST_F(ObjectModelTest, SameObjectNameInTwoClassesNamesTwoObjects) {
    TestOperation op;
    int status = -1;
    TestObject* lun = acquire(&op, new TestObject("sys1:/vol/vol1/x", "Viziz"), &status);
    TestObject* file = acquire(&op, new TestObject("sys1:/vol/vol1/x", "FilerFile"), &status);
    ASSERT_NE(lun, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(lun, file);
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1/x", "FilerFile"), file);
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1/x", "Viziz"), lun);
    // "Filer" is a prefix of the registered "FilerFile" but finds nothing, so the class name must
    // match as a whole.
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1/x", "Filer"), nullptr);
    EXPECT_EQ(op.ownedObjects.size(), 2u);
}

TEST_F(ObjectModelTest, MemorizeRegistersOnceAndFollowsRenames) {
    TestObject a("sys1:/vol/vol1");
    TestObject b("sys1:/vol/vol1");
    EXPECT_EQ(a.memorize(), 0);
    EXPECT_TRUE(a.isMemorized());
    // Two different questions: isMemorizedAlready asks whether the registry holds an object of
    // this name and class, while isMemorized asks whether this very object is in it.
    EXPECT_TRUE(b.isMemorizedAlready());
    EXPECT_EQ(b.memorize(), CRBL_ERROR_MEMORIZED_ALREADY);
    EXPECT_FALSE(b.isMemorized());

    // Renaming a registered object moves its entry: it is found under the new name at once, and
    // the old name is free for others.
    EXPECT_EQ(a.setName("sys1:/vol/vol2"), 0);
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol2", "TestObject"), &a);
    EXPECT_FALSE(b.isMemorizedAlready());

    EXPECT_EQ(a.forget(), 0);
    EXPECT_FALSE(a.isMemorized());
    EXPECT_FALSE(SblDataBank::contains(&a));
}

// The registry answers from its indexes: after registrations, departures and a rename among
// many objects, each name finds exactly the object that holds it now, of its class, and the
// listing keeps the order of registration.
TEST_F(ObjectModelTest, RegistryOfManyFindsEachByItsCurrentNames) {
    std::vector<std::unique_ptr<TestObject>> snaps, luns;
    // Registration alternates, so snapshot i enters at position 2i+1 and its namesake of the other
    // class at 2i+2. The positions expected in the listings below depend on this order.
    for (int i = 0; i < 50; ++i) {
        const std::string name = "sys1:/vol/vol1:s" + std::to_string(i);
        snaps.emplace_back(new TestObject(name.c_str(), "Snapshot"));
        luns.emplace_back(new TestObject(name.c_str(), "Viziz"));  // a namesake of another class
        ASSERT_EQ(snaps.back()->memorize(), 0);
        ASSERT_EQ(luns.back()->memorize(), 0);
    }
    // Every second snapshot leaves, which takes 25 of the 100 entries out of the registry.
    for (int i = 0; i < 50; i += 2) EXPECT_EQ(snaps[i]->forget(), 0);
    ASSERT_EQ(snaps[1]->setName("sys1:/vol/vol1:renamed"), 0);
    // A newcomer under the freed old name is not taken for the renamed one.
    TestObject late("sys1:/vol/vol1:s1", "Snapshot");
    ASSERT_EQ(late.memorize(), 0);

    for (int i = 0; i < 50; ++i) {
        const std::string name = "sys1:/vol/vol1:s" + std::to_string(i);
        // Three outcomes for the old names: number 1 now belongs to the newcomer, the even ones
        // are gone, and the other odd ones are unchanged.
        const Memorizable* snap = i == 1 ? &late : i % 2 == 0 ? nullptr : snaps[i].get();
        EXPECT_EQ(SblDataBank::find(name.c_str(), "Snapshot"), snap) << name;
        EXPECT_EQ(SblDataBank::find(name.c_str(), "Viziz"), luns[i].get()) << name;
        // Membership is asked by object and not by name, so the renamed snapshot still counts as
        // registered.
        EXPECT_EQ(SblDataBank::contains(snaps[i].get()), i % 2 == 1) << name;
    }
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1:renamed", "Snapshot"), snaps[1].get());
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1:renamed", "Viziz"), nullptr);
    // A lookup without a class finds nothing even though the name is registered, whereas describe
    // takes a null class or name to mean no filter.
    EXPECT_EQ(SblDataBank::find("sys1:/vol/vol1:s3", nullptr), nullptr);
    // The renamed one keeps its place in registration order; the newcomer comes last.
    EXPECT_EQ(SblDataBank::describe("Snapshot", nullptr).rfind(
                  "\n\t2\tSnapshot :: sys1:/vol/vol1:renamed \n", 0),
              0u);
    // After the departures 25 snapshots and 50 objects of the other class remain, so the newcomer
    // is entry 76.
    EXPECT_EQ(SblDataBank::describe("Snapshot", "sys1:/vol/vol1:s1"),
              "\n\t76\tSnapshot :: sys1:/vol/vol1:s1 \n\t\ttest object");

    // These objects belong to the test, not to the registry, so they are taken out while they
    // still exist; the empty listing at the end confirms that none is left.
    EXPECT_EQ(late.forget(), 0);
    for (int i = 1; i < 50; i += 2) EXPECT_EQ(snaps[i]->forget(), 0);
    for (auto& lun : luns) EXPECT_EQ(lun->forget(), 0);
    EXPECT_EQ(SblDataBank::describe(nullptr, nullptr), "");
}

TEST_F(ObjectModelTest, ListingShowsPositionNamesOwnerMarkAndDump) {
    TestOperation op;
    int status = -1;
    acquire(&op, new TestObject("sys1:/vol/vol1", "FilerVolume"), &status);
    TestObject* lun = acquire(&op, new TestObject("sys1:/vol/vol1/lun1", "Viziz"), &status);
    lun->deinitialize();
    op.deinit();
    TestOperation next;
    acquire(&next, new TestObject("sys1:/vol/vol1", "FilerVolume"), &status);

    // The X marks an object that has an owner: the volume was taken again by the second operation,
    // while the LUN was released and not taken since.
    EXPECT_EQ(SblDataBank::describe(nullptr, nullptr),
              "\n\t1\tFilerVolume :: sys1:/vol/vol1 X\n\t\ttest object"
              "\n\t2\tViziz :: sys1:/vol/vol1/lun1 \n\t\ttest object");
    // The number is the position in the whole registry, not in the filtered listing, so the only
    // line shown still carries 2.
    EXPECT_EQ(SblDataBank::describe("Viziz", nullptr),
              "\n\t2\tViziz :: sys1:/vol/vol1/lun1 \n\t\ttest object");
    EXPECT_EQ(SblDataBank::describe(nullptr, "sys9:/vol/vol1"), "");
}

TEST_F(ObjectModelTest, StaleOwnedEntryIsDroppedAtDeinit) {
    TestOperation op;
    int status = -1;
    TestObject* obj = acquire(&op, new TestObject("sys1:/vol/vol1"), &status);
    ASSERT_NE(obj, nullptr);
    SblDataBank::remove(obj);  // the object left the registry behind the operation's back
    // The operation remembers its objects by class and name. When the lookup finds no such object,
    // the entry is simply dropped.
    op.deinit();
    EXPECT_TRUE(op.ownedObjects.empty());
    // Once out of the registry the object is no longer reachable from there, so the test deletes
    // it itself.
    delete obj;
}

// --- soft pointers ---

TEST(SoftPointerTest, ContextTakesNoPartInMatching) {
    TraceEverything traces;
    SoftPointer a("Viziz", "sys1:/vol/vol1/lun1", "sys1");
    SoftPointer b("Viziz", "sys1:/vol/vol1/lun1", "other context");
    EXPECT_TRUE(SoftPointer::isSame(a, b));
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    std::map<SoftPointer, int> byObject;
    byObject[a] = 1;
    // Neither key orders before the other, so the map treats them as one and this overwrites the
    // value stored under the first.
    byObject[b] = 2;
    EXPECT_EQ(byObject.size(), 1u);

    SoftPointerListAd list;
    list.push_back(new SoftPointer(a));
    // The list holds a copy of the first pointer and is searched with the second: entries match by
    // class and object name, not by address.
    EXPECT_TRUE(SoftPointer::find(list, &b));
    EXPECT_TRUE(list.removeEntry(&b));
    EXPECT_TRUE(list.empty());
}

TEST(SoftPointerTest, OrderIsClassThenObjectByteWise) {
    // The class decides first: "z" in class "A" comes before "a" in class "B".
    EXPECT_TRUE(SoftPointer("A", "z", "") < SoftPointer("B", "a", ""));
    EXPECT_TRUE(SoftPointer("A", "lun", "") < SoftPointer("A", "lun1", ""));  // prefix first
    // Upper case comes before lower case because bytes are compared, with no folding of case.
    EXPECT_TRUE(SoftPointer("A", "Z", "") < SoftPointer("A", "a", ""));
    EXPECT_FALSE(SoftPointer("A", "lun1", "") < SoftPointer("A", "lun", ""));
}

TEST(SoftPointerTest, RemoveUnlinksEveryNodeOfTheEntry) {
    // A plain list: it names a twice, which no holder may.
    std::list<SoftPointer*> list;
    auto* a = new SoftPointer("Viziz", "A", "");
    auto* b = new SoftPointer("Viziz", "B", "");
    list.push_back(a);
    list.push_back(b);
    list.push_back(a);
    // Both nodes are unlinked in one call, since a node left behind would point to an entry the
    // caller is about to delete.
    SoftPointer* removed = SoftPointer::remove(list, "Viziz", "A");
    EXPECT_EQ(removed, a);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front(), b);
    EXPECT_EQ(SoftPointer::remove(list, "Viziz", "A"), nullptr);
    // The entry stood in two nodes but is a single object, so it is deleted once.
    delete removed;
    SoftPointer::clearList(list);
}

TEST(SoftPointerTest, CloneListCopiesInOrder) {
    SoftPointerListAd list;
    list.push_back(new SoftPointer("Viziz", "B", "ctx"));
    list.push_back(new SoftPointer("Filer", "A", ""));
    std::list<SoftPointer*>* copy = SoftPointer::cloneList(list);
    ASSERT_EQ(copy->size(), 2u);
    // The copy has entries of its own, so clearing it below does not touch those of the source
    // list.
    EXPECT_NE(copy->front(), list.front());
    EXPECT_TRUE(SoftPointer::isSame(*copy->front(), *list.front()));
    EXPECT_EQ(copy->front()->getContext(), "ctx");
    EXPECT_TRUE(SoftPointer::isSame(*copy->back(), *list.back()));
    SoftPointer::clearList(*copy);
    // The list itself comes from the heap too and is the caller's to delete after its entries.
    delete copy;
}

TEST(SoftPointerTest, ListsEqualComparesObjectsAndHowOftenTheyAreNamed) {
    // The first two name the same object and differ only in context, so they count as duplicates
    // of each other in the table.
    SoftPointer a1("Viziz", "A", ""), a2("Viziz", "A", "ctx"), b("Viziz", "B", "");
    SoftPointer otherClass("Filer", "A", "");
    struct Case {
        const char* what;
        std::list<SoftPointer*> left, right;
        bool equal;
    };
    // Duplicates and extra entries are tried on both sides, because a check that one list is
    // contained in the other would pass some of these cases in one direction: each entry of {a1,
    // a2} is found in {a1}, yet the lists differ.
    Case cases[] = {
        {"same objects in another order", {&a1, &b}, {&b, &a2}, true},
        {"both empty", {}, {}, true},
        {"duplicate on the left", {&a1, &a2}, {&a1}, false},
        {"duplicate on the right", {&a1}, {&a1, &a2}, false},
        {"extra entry on the right", {&a1}, {&a1, &b}, false},
        {"extra entry on the left", {&a1, &b}, {&a1}, false},
        {"same object name, other class", {&a1}, {&otherClass}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SoftPointer::listsEqual(c.left, c.right), c.equal);
    }
    // The entries belong to the caller and survive the comparison.
    EXPECT_EQ(a1.getName(), "A");
}

TEST(SoftPointerTest, CollectAndFindFileSpecsHandOutTheEntriesThemselves) {
    SoftPointer a("FsFile", "/mnt/a", ""), b("FsFile", "/mnt/b", ""), b2("FsFile", "/mnt/b", "x"),
        c("FsFile", "/mnt/c", "");
    // The shared file is present as two separate entries with different contexts, so a comparison
    // by address would wrongly put it in both difference lists.
    std::list<SoftPointer*> left{&a, &b}, right{&b2, &c};
    std::list<SoftPointer*> onlyLeft, onlyRight, both;
    EXPECT_EQ(SoftPointer::collectFileSpecs(left, right, onlyLeft, onlyRight), 0);
    // Compared by pointer, which shows that no copies are made. The result lists point to local
    // variables, so their entries must not be deleted.
    EXPECT_EQ(onlyLeft, (std::list<SoftPointer*>{&a}));
    EXPECT_EQ(onlyRight, (std::list<SoftPointer*>{&c}));
    EXPECT_EQ(SoftPointer::findFileSpecs(left, right, both), 0);
    // For a file named in both lists the entry of the first list is handed out, here the one
    // without context.
    EXPECT_EQ(both, (std::list<SoftPointer*>{&b}));
}

}  // namespace
