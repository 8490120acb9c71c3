// Snap connect's mapping of the new LUNs and its closing steps on storage-sim: the undo of a
// failed connect (every unit's new LUNs, then the volume clones it made) under
// g_cleanupOnFailure, and the volume manager's configuration-file clean-up.
#include <gtest/gtest.h>

#include <string>

#include "sbl/host/FileSystem.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/connect_phase_fixture.h"

namespace {

using connectphase::Connect;
using connectphase::ConnectPhaseTest;

bool contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

class ConnectMappingTest : public ConnectPhaseTest {
  protected:
    bool lunExists(const std::string& name) { return fileExists(pathOf(name)); }
};

// The second unit's mapping fails: the first unit's LUNs go too, then the clone, with
// clean-up on; with it off everything the connect made stays.
TEST_F(ConnectMappingTest, FailedMappingUndoesEveryUnitUnderCleanupOnFailure) {
    struct Row {
        const char* method;
        bool cleanup;
    };
    const Row rows[] = {
        {"optimal", true}, {"optimal", false}, {"lunclone", true}, {"lunclone", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + (row.cleanup ? " cleanup on" : " cleanup off"));
        g_cleanupOnFailure = row.cleanup ? 1 : 0;
        Connect c;
        prepare(c, row.method, {{"c3l1", "c3l1_copy"}, {"c3l2", "c3l2_copy"}});
        ASSERT_FALSE(HasFatalFailure());
        fault("sys1", "lun-map", "*/c3l2_copy");
        const int status = runPhase(c);
        const std::string out = c.output();
        EXPECT_NE(status, 0) << out;
        EXPECT_NE(c.numbers(), "");
        EXPECT_TRUE(contains(out, "\n\tmapping new lun(s) ... *failed*\n")) << out;
        ASSERT_EQ(madeLuns.size(), 2u) << out;
        const bool volumeClone = std::string(row.method) == "optimal";
        EXPECT_EQ(madeClones.size(), volumeClone ? 1u : 0u);
        for (const std::string& lun : madeLuns) EXPECT_EQ(lunExists(lun), !row.cleanup) << lun;
        for (const std::string& clone : madeClones) {
            EXPECT_EQ(volumeExists(clone), !row.cleanup) << clone;
            // The LUN removal takes a clone that holds the table along; the undo takes the rest.
            EXPECT_EQ(contains(out, " volume clone ... " + clone + "  done\n"), row.cleanup) << out;
        }
        // The sources stay.
        EXPECT_TRUE(lunExists("sys1:/vol/vol1/c3l1"));
        EXPECT_TRUE(lunExists("sys1:/vol/vol1/c3l2"));
        toctest::started().world.clearFaults(address("sys1"));
        g_cleanupOnFailure = 1;
        removeLeftovers();
    }
}

// A failure once the clone is made but before the unit has a new LUN still removes the clone.
TEST_F(ConnectMappingTest, CloneWithoutNewLunIsRemovedAfterFailure) {
    Connect c;
    prepare(c, "optimal", {{"c3l1", "c3l1_copy"}});
    ASSERT_FALSE(HasFatalFailure());
    fault("sys1", "lun-move", "*/c3l1_copy");
    const int status = runPhase(c);
    const std::string out = c.output();
    EXPECT_NE(status, 0) << out;
    EXPECT_TRUE(madeLuns.empty());
    ASSERT_EQ(madeClones.size(), 1u) << out;
    EXPECT_FALSE(volumeExists(madeClones.front()));
    EXPECT_TRUE(
        contains(out, "\t - cleaning up volume clone ... " + madeClones.front() + "  done\n"))
        << out;
    EXPECT_FALSE(contains(out, "mapping new lun(s)")) << out;
}

// The clone's own table of contents cannot be written after the mapping: the writer only
// reports it, yet the connect fails on it, and the undo takes the mapped LUN away. (The clone
// goes too where the host's rescan after the LUN removal works; this host has none, so it
// stays for the tear-down.)
TEST_F(ConnectMappingTest, CloneTableNotWrittenFailsAndUndoes) {
    Connect c;
    prepare(c, "optimal", {{"c3l1", "c3l1_copy"}});
    ASSERT_FALSE(HasFatalFailure());
    fault("sys1", "file-write-file", "*.kvx-clonestoc.xml*");
    const int status = runPhase(c);
    const std::string out = c.output();
    EXPECT_NE(status, 0) << out;
    EXPECT_TRUE(contains(c.numbers(), "2245")) << c.numbers();
    EXPECT_TRUE(contains(out, "\n\tmapping new lun(s) ... done\n")) << out;
    ASSERT_EQ(madeLuns.size(), 1u) << out;
    EXPECT_FALSE(lunExists(madeLuns.front())) << out;
    EXPECT_EQ(madeClones.size(), 1u) << out;
    EXPECT_TRUE(lunExists("sys1:/vol/vol1/c3l1"));
    toctest::started().world.clearFaults(address("sys1"));
}

// The new file system's mount failed after the mapping: its activation took its own steps
// back but left it marked as existing. The undo goes past it to the LUNs and the clone instead
// of stopping at a file system that is not there.
TEST_F(ConnectMappingTest, FileSystemNeverMountedDoesNotStopTheUndo) {
    for (const char* method : {"optimal", "lunclone"}) {
        SCOPED_TRACE(method);
        Connect c;
        prepare(c, method, {{"c3l1", "c3l1_copy"}});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(c.op.connectLunUnits(c.st), 0) << c.output();
        for (const std::string& name : c.st.cloneVolumeNames) madeClones.push_back(name);
        for (const SoftPointer* sp : c.st.allNewLuns) madeLuns.push_back(sp->getName());
        ASSERT_EQ(madeLuns.size(), 1u);
        SoftPointer* fsSp = nullptr;
        ASSERT_EQ(FileSystem::makeCname(&c.op, "/mnt/c3_never", fsSp), 0);
        int acquired = 0;
        FileSystem* fs = FileSystem::acquire(&c.op, acquired, *fsSp);
        ASSERT_NE(fs, nullptr) << acquired;
        fs->setExists(true);
        FileSystem::release(fs);
        c.st.preparedFileSpecSoftPtrs.push_back(fsSp);
        c.op.reportError("FileSystem", "???", 7, CRBL_ADMINERROR_LEVEL, 0, "mount failed\n");

        EXPECT_EQ(c.op.connectClosingSteps(c.st, 7), 7);
        c.finish();
        SblDataBank::removeAll();
        const std::string out = c.output();
        EXPECT_FALSE(contains(out, "Cleanup has failed")) << out;
        EXPECT_FALSE(contains(c.numbers(), "1029")) << c.msgs;
        EXPECT_FALSE(lunExists(madeLuns.front())) << out;
        for (const std::string& clone : madeClones) EXPECT_FALSE(volumeExists(clone)) << out;
        EXPECT_TRUE(lunExists("sys1:/vol/vol1/c3l1"));
        removeLeftovers();
    }
}

// The volume manager's configuration file after the connect, and what its failures mean.
TEST_F(ConnectMappingTest, VolumeManagerConfigurationIsCleanedAtTheEnd) {
    struct Row {
        const char* name;
        bool fabricates;
        int capabilityStatus;
        int cleanupStatus;
        int status;           // of the connect
        const char* numbers;  // reports left
        int cleanups;         // handleDgActivateIfReboot calls
        bool lunStays;        // the connect's new LUN is there afterwards
    };
    const Row rows[] = {
        {"fabricating volume manager", true, 0, 0, 0, "", 1, true},
        {"no fabrication", false, 0, 0, 0, "", 0, true},
        {"capability unreadable", true, 9, 0, 9, "1946", 0, false},
        {"file not cleaned", true, 0, 7, 0, "1947", 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vm->fabricates = row.fabricates;
        vm->capabilityStatus = row.capabilityStatus;
        vm->cleanupStatus = row.cleanupStatus;
        vm->cleanups = 0;
        Connect c;
        prepare(c, "lunclone", {{"c3l1", "c3l1_copy"}});
        ASSERT_FALSE(HasFatalFailure());
        const int status = runPhase(c);
        EXPECT_EQ(status, row.status) << c.output();
        EXPECT_EQ(c.numbers(), row.numbers);
        EXPECT_EQ(vm->cleanups, row.cleanups);
        ASSERT_EQ(madeLuns.size(), 1u);
        EXPECT_EQ(lunExists(madeLuns.front()), row.lunStays);
        removeLeftovers();
    }
}

// Status 50 (another operation's tags in the file) and a host without a volume manager leave
// the file and the report list alone.
TEST_F(ConnectMappingTest, ClosingStepsLeaveForeignVolumeManagerStateAlone) {
    vm->cleanups = 0;
    Connect c;
    prepare(c, "lunclone", {{"c3l1", "c3l1_copy"}});
    ASSERT_FALSE(HasFatalFailure());
    c.op.reportError("SnapOperation", "???", 50, 2, 1945, "tags of an earlier operation");
    EXPECT_EQ(c.op.connectClosingSteps(c.st, 50), 50);
    EXPECT_EQ(c.numbers(), "1945");
    EXPECT_EQ(vm->cleanups, 0);
    EXPECT_EQ(c.st.snapshot, nullptr);
    EXPECT_EQ(c.st.stoc, nullptr);

    assttest::emptyRegistry<VmAssistant>();
    vm = nullptr;
    Connect bare;
    prepare(bare, "lunclone", {{"c3l1", "c3l1_copy"}});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(runPhase(bare), 0) << bare.numbers() << bare.output();
    EXPECT_EQ(bare.numbers(), "");
}

// A web-service connect: the unit's source-LUN record and the raw LUN's mapping record; a
// failed one hands back no locator and no resources.
TEST_F(ConnectMappingTest, WebServiceConnectRecordsItsLunsAndDropsThemOnFailure) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "mapping fails" : "connected");
        Connect c(KVAPI_SNAPSHOT_CONNECT);
        prepare(c, "lunclone", {{"c3l1", "c3l1_copy"}});
        ASSERT_FALSE(HasFatalFailure());
        struct soap* soap = c.job.soap;
        auto* response = soap_new__KVSnapshotV11__KVSnapshotConnectResponse(soap);
        response->SnapshotLocator = soap_new_KVCommon__SnapshotLocator(soap);
        response->ConnectedResources = soap_new_KVSnapshotV11__ArrayOfConnectedResource(soap);
        c.st.soapContext = soap;
        c.st.response = response;
        c.st.isWebServiceRequest = true;
        if (fails) fault("sys1", "lun-map", "*/c3l1_copy");
        const int status = runPhase(c);
        const SnapConnectUnit& unit = c.st.units.front();
        if (fails) {
            EXPECT_NE(status, 0);
            EXPECT_EQ(response->SnapshotLocator, nullptr);
            EXPECT_EQ(response->ConnectedResources, nullptr);
        } else {
            EXPECT_EQ(status, 0) << c.msgs << c.output();
            EXPECT_NE(response->SnapshotLocator, nullptr);
            EXPECT_NE(response->ConnectedResources, nullptr);
            ASSERT_NE(unit.connectInfo, nullptr);
            EXPECT_EQ(unit.connectInfo->SourceLunConnectInfo.size(), 1u);
            ASSERT_EQ(unit.connectedResources.size(), 1u);
            const KVCommonV11__StorageResourceMapping* mapping =
                unit.connectedResources.front()->StorageResourceMapping;
            ASSERT_NE(mapping, nullptr);
            EXPECT_STREQ(mapping->SourceResource->ResourceName, "sys1:/vol/vol1/c3l1");
            EXPECT_STREQ(mapping->DestinationResource->ResourceName, "sys1:/vol/vol1/c3l1_copy");
            EXPECT_EQ(mapping->DestinationResource->ResourceType, 12);
        }
        toctest::started().world.clearFaults(address("sys1"));
        removeLeftovers();
    }
}

// A connect that left before its closing steps gets its status back and keeps its state.
TEST_F(ConnectMappingTest, EarlyExitSkipsTheClosingSteps) {
    Connect c;
    prepare(c, "lunclone", {{"c3l1", "c3l1_copy"}});
    ASSERT_FALSE(HasFatalFailure());
    c.st.endedBeforeClosing = true;
    EXPECT_EQ(c.op.connectClosingSteps(c.st, 127), 127);
    EXPECT_NE(c.st.snapshot, nullptr);
    c.st.endedBeforeClosing = false;
    EXPECT_EQ(c.op.connectClosingSteps(c.st, 0), 0);
    EXPECT_EQ(c.st.snapshot, nullptr);
}

}  // namespace
