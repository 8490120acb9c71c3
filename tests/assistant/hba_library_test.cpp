// Adapter access of the host device layer over a stand-in of the SNIA library: loading and
// resolving, the cached adapter count, adapter snapshots, and the port texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "assistant/i86pc/hostdev/sls_hba.h"
#include "tests/assistant/fake_hba_fixture.h"

namespace {

using fakehba::Adapter;
using fakehba::Port;

// Takes ownership of the text: it is copied into a string and then freed, so a caller must not use
// the pointer afterwards. A null pointer becomes "(null)", because building a std::string from
// null is undefined.
std::string take(char* text) {
    std::string s = text != nullptr ? text : "(null)";
    free(text);
    return s;
}

// Each test gets a fresh fixture object and with it a fresh `lib`. The SLS functions take no
// library argument, so what `lib.load` loads is state they share, and the tests steer it through
// `lib`.
class HbaLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(lib.ready()); }
    fakehba::Library lib{FAKE_HBAAPI};
};

TEST_F(HbaLibraryTest, WithoutTheLibraryEveryWrapperAnswersItsFixedFailure) {
    // Unloading first makes the answers below independent of what an earlier test left loaded.
    SLSFreeAdapterLibrary();
    EXPECT_EQ(SLSGetNumberOfAdapters(), 0);
    EXPECT_EQ(SLSGetLibraryVersion(), 0);
    EXPECT_EQ(slsHbaLoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(slsHbaOpenAdapter(const_cast<char*>("fake-0")), HBA_HANDLE_INVALID);
    SLSAdapterInfo info;
    EXPECT_EQ(SLSGetAdapterInfo(&info, 0), SLS_BAD_ADAPTER);
}

TEST_F(HbaLibraryTest, ALibraryLackingAnEntryPointIsClosedAgain) {
    fakehba::Library partial(FAKE_HBAAPI_PARTIAL);
    ASSERT_TRUE(partial.ready());
    EXPECT_EQ(partial.load({{"QLogic Corp.", "qlc", {{1}}}}), SLS_LIBRARY_ERROR);
    // Nothing of it is called: the wrappers answer as without a library.
    EXPECT_EQ(slsHbaGetNumberOfAdapters(), 0u);
    EXPECT_EQ(SLSGetLibraryVersion(), 0);
    // The complete library loads afterwards.
    EXPECT_EQ(lib.load({{"QLogic Corp.", "qlc", {{1}}}}), SLS_OK);
    // The count comes from the second load; the refused one left nothing behind that blocks or
    // distorts it.
    EXPECT_EQ(SLSGetNumberOfAdapters(), 1);
}

TEST_F(HbaLibraryTest, TheAdapterCountIsReadOncePerLoad) {
    Adapter one{"QLogic Corp.", "qlc", {{1}}};
    ASSERT_EQ(lib.load({one}), SLS_OK);
    lib.set({one, one});
    EXPECT_EQ(SLSGetNumberOfAdapters(), 1) << "an adapter added after the load is not counted";
    ASSERT_EQ(SLSFreeAdapterLibrary(), SLS_OK);
    EXPECT_EQ(SLSGetNumberOfAdapters(), 0);
    ASSERT_EQ(lib.load({one, one}), SLS_OK);
    EXPECT_EQ(SLSGetNumberOfAdapters(), 2);
}

TEST_F(HbaLibraryTest, SnapshotsHoldAtMostSixteenPorts) {
    Adapter big{"QLogic Corp.", "qlc", {}};
    // Port p carries p as the last byte of its WWN, which is how the checks below tell which port
    // landed in which slot.
    for (unsigned char p = 0; p < 20; ++p) big.ports.push_back({p});
    ASSERT_EQ(lib.load({big}), SLS_OK);
    SLSAdapterInfo info;
    ASSERT_EQ(SLSGetAdapterInfo(&info, 0), SLS_OK);
    // The attribute keeps the adapter's own count, 20, although the snapshot stores sixteen ports.
    // Code walking `ports` must therefore stop at 16 and not trust this number alone.
    EXPECT_EQ(info.attributes.NumberOfPorts, 20u);
    EXPECT_EQ(info.ports[15].PortWWN.wwn[7], 15);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(lib.openAdapters(), 0);
}

TEST_F(HbaLibraryTest, PortFailuresOfASnapshot) {
    struct Case {
        const char* what;
        int status;  // of the second port
        int result;
    } cases[] = {
        {"an illegal index is skipped and the next port read", HBA_STATUS_ERROR_ILLEGAL_INDEX,
         SLS_OK},
        {"any other error fails the snapshot", HBA_STATUS_ERROR, SLS_PORT_ERROR},
    };
    for (const Case& c : cases) {
        // Only the middle port gets the status of the case; ports 1 and 3 are readable.
        ASSERT_EQ(lib.load({{"QLogic Corp.", "qlc", {{1}, {2, "", 5, c.status}, {3}}}}), SLS_OK);
        SLSAdapterInfo info;
        EXPECT_EQ(SLSGetAdapterInfo(&info, 0), c.result) << c.what;
        if (c.result == SLS_OK) {
            // The skipped port keeps its place: slot 1 reads zero and the third port stays in slot
            // 2 instead of moving up.
            EXPECT_EQ(info.ports[1].PortWWN.wwn[7], 0) << c.what;
            EXPECT_EQ(info.ports[2].PortWWN.wwn[7], 3) << c.what;
        }
        EXPECT_EQ(lib.openAdapters(), 0) << c.what << ": the adapter is closed on every path";
    }
    SLSAdapterInfo info;
    // One adapter is loaded, so 0 is the only valid index; these two lie just outside it on either
    // side.
    EXPECT_EQ(SLSGetAdapterInfo(&info, 1), SLS_BAD_ADAPTER);
    EXPECT_EQ(SLSGetAdapterInfo(&info, -1), SLS_BAD_ADAPTER);
}

TEST(PortTexts, TypesStatesAndSpeeds) {
    // Each row names the function it tests. Speeds are a bit mask: 1, 2, 4, 8 and 16 stand for 1,
    // 2, 4, 10 and 8 GBit/sec, and the names come out by rising speed, not by bit. An unknown bit
    // such as 64 is dropped beside a known one and reported only when it stands alone.
    struct Case {
        char* (*text)(unsigned int);
        unsigned int value;
        const char* expected;
    } cases[] = {
        {SLSPortTypeString, 5, "Fabric"},
        {SLSPortTypeString, 9, "Fabric expansion port"},
        {SLSPortTypeString, 10, "Generic Fabric Port"},
        {SLSPortTypeString, 20, "Private Loop"},
        {SLSPortTypeString, 4, "Unknown Type (0x4)"},
        {SLSPortStateString, 2, "Operational"},
        {SLSPortStateString, 8, "Loopback"},
        {SLSPortStateString, 0, "Unknown State (0)"},
        {SLSPortSpeedString, 0, "Unknown"},
        {SLSPortSpeedString, 5, "Speed not established"},
        {SLSPortSpeedString, 3, "1 GBit/sec, 2 GBit/sec"},
        {SLSPortSpeedString, 4 | 8, "4 GBit/sec, 10 GBit/sec"},
        {SLSPortSpeedString, 16 | 64, "8 GBit/sec"},
        {SLSPortSpeedString, 64, "Unknown Speed (0x40)"},
        {SLSPortSpeedString, 63,
         "1 GBit/sec, 2 GBit/sec, 4 GBit/sec, 8 GBit/sec, 10 GBit/sec, 16 GBit/sec"},
    };
    for (const Case& c : cases) EXPECT_EQ(take(c.text(c.value)), c.expected) << c.value;
    // Four names of 10 characters, two of 11 and five separators of 2 give 40 + 22 + 10 = 72.
    EXPECT_EQ(take(SLSPortSpeedString(63)).size(), 72u);
}

}  // namespace
