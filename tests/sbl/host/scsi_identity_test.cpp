// The SCSI identity of a device judged over a double of the SCSI library, the library's own
// reading of device answers (every length bounded by the buffer), and the host objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/scsiutils/scsiutils.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/host/Host.h"
#include "sbl/host/HostHbaPort.h"
#include "sbl/host/ScsiDevice.h"
#include "tests/sbl/host/scsi_double.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using devtest::NodeAnswer;
using devtest::ScsiDouble;
using optest::TestOperation;

// The double looks its answers up by this exact string and treats a node it does not know as one
// that never answers, so the device under test must be built with the same constant.
const char* const kNode = "/dev/rdsk/c3t1d0s2";

// The returned status and the code in the report are kept apart because they can differ: an
// unanswered inquiry returns 227839 but reports 839.
struct JudgeCase {
    const char* what;
    NodeAnswer answer;
    int status;      // of translate
    int reportCode;  // 0: no report
    int messageNumber;
    bool attrAsked;
};

TEST(ScsiIdentity, JudgementOfTheAnswers) {
    // Each row starts from the defaults of NodeAnswer plus a LUN path and states only what it
    // changes.
    auto answer = [](auto change) {
        NodeAnswer a;
        a.lunPath = "/vol/vol1/lun0";
        change(a);
        return a;
    };
    // The inquiry is judged first, and the attributes are asked for only when it passes. The
    // vendor with different case is refused although its storage OS is still the default one, so
    // the OS alone does not admit a vendor.
    const JudgeCase cases[] = {
        {"our vendor", answer([](NodeAnswer&) {}), 0, 0, 0, true},
        {"partner vendor, our OS", answer([](NodeAnswer& a) { a.vendor = "IBM"; }), 0, 0, 0, true},
        {"partner vendor, other OS", answer([](NodeAnswer& a) {
             // Both fields have to change for a refusal: the row before shows that the partner
             // vendor passes with the default OS.
             a.vendor = "IBM";
             a.storageOs = "OTHEROS";
         }),
         227034, 227034, 1899, false},
        {"vendor case differs", answer([](NodeAnswer& a) { a.vendor = "Tessaly"; }), 227034, 227034,
         1899, false},
        {"inquiry not answered", answer([](NodeAnswer& a) { a.inquiryResult = 1; }), 227839, 839,
         1218, false},
        {"inquiry failed", answer([](NodeAnswer& a) { a.inquiryResult = 5; }), 227011, 227011, 3250,
         false},
        {"attributes not answered", answer([](NodeAnswer& a) { a.attrResult = 1; }), 227839, 227839,
         1216, true},
        {"attributes failed", answer([](NodeAnswer& a) { a.attrResult = 2; }), 227011, 227011, 1216,
         true},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new double in each round announces a change under the host, which drops the answers
        // kept for the node. Otherwise a later case could be judged on the answers of an earlier
        // one.
        ScsiDouble scsi;
        scsi.set(kNode, c.answer);
        TestOperation op;
        // The requests go to the first argument, while reports carry the class and object name
        // given after it. The two paths differ here so that a mix-up would show.
        ScsiDevice dev(kNode, "PhysicalDevice", "/dev/dsk/c3t1d0s2");
        EXPECT_FALSE(dev.isScsiCacheUsable());
        EXPECT_EQ(dev.translate(&op), c.status);
        // Translated means that the identity was accepted; a usable cache means only that the node
        // was probed. A refused device is therefore not translated but still usable from the
        // cache.
        EXPECT_EQ(dev.isTranslated(), c.status == 0);
        // Probed whatever the outcome: a later discovery takes the answer as it stands.
        EXPECT_TRUE(dev.isScsiCacheUsable());
        EXPECT_EQ(scsi.attrQueries(kNode), c.attrAsked ? 1 : 0);
        ErrorReportList reports = op.getErrorReports();
        if (c.reportCode == 0) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(dev.toString(), std::string(kNode) + " => fs1:/vol/vol1/lun0");
            EXPECT_TRUE(dev.getScsiFlag());
            continue;
        }
        // The check is fatal because front() on an empty list is undefined.
        ASSERT_EQ(reports.size(), 1u);
        const ErrorReport* r = reports.front();
        EXPECT_EQ(r->getCode(), c.reportCode);
        EXPECT_EQ(r->getMessageNumber(), c.messageNumber);
        EXPECT_EQ(r->getSeverity(), 2);
        EXPECT_EQ(r->getObjectName(), "/dev/dsk/c3t1d0s2");
        EXPECT_EQ(r->getClassName(), "PhysicalDevice");
        if (c.messageNumber == 1899) {
            EXPECT_EQ(r->getMessage(),
                      "/dev/dsk/c3t1d0s2 is not a supported TESSALY device. VendorID: '" +
                          c.answer.vendor + "'; ProductID: 'LUN'\n");
        }
    }
}

// The switch is static and so acts on a device that was already translated. Its answers are
// hidden, not lost: switching back makes it usable without another translate.
TEST(ScsiIdentity, CacheSwitchMakesEveryDeviceUnprobed) {
    ScsiDouble scsi;
    NodeAnswer a;
    a.lunPath = "/vol/vol1/lun0";
    scsi.set(kNode, a);
    TestOperation op;
    ScsiDevice dev(kNode, "PhysicalDevice", kNode);
    ASSERT_EQ(dev.translate(&op), 0);
    ScsiDevice::disableScsiCache();
    EXPECT_FALSE(dev.isScsiCacheUsable());
    // The switch outlives the test, so it has to be on again before the next one runs.
    ScsiDevice::enableScsiCache();
    EXPECT_TRUE(dev.isScsiCacheUsable());
    // A copy carries the answers.
    ScsiDevice copy = dev;
    EXPECT_TRUE(copy.isTranslated());
    EXPECT_EQ(copy.getLunPath(), "/vol/vol1/lun0");
}

TEST(ScsiIdentity, ANodeIsAskedOncePerCommandUntilSomethingChangesUnderIt) {
    ScsiDouble scsi;
    NodeAnswer a;
    a.lunPath = "/vol/vol1/lun0";
    scsi.set(kNode, a);
    TestOperation op;
    // A new device object is built on each call, so an answer that comes without a request must
    // have been kept outside the object. Failures come back as text to be compared in the same
    // way.
    auto translateAnew = [&op]() {
        ScsiDevice dev(kNode, "PhysicalDevice", kNode);
        int status = dev.translate(&op);
        return status == 0 ? dev.getLunPath() : "status " + std::to_string(status);
    };
    // Objects of one command that stand for the same node share its answers.
    EXPECT_EQ(translateAnew(), "/vol/vol1/lun0");
    EXPECT_EQ(translateAnew(), "/vol/vol1/lun0");
    EXPECT_EQ(scsi.inquiries(kNode), 1);
    EXPECT_EQ(scsi.attrQueries(kNode), 1);

    // A restore renames the LUN behind the node: the storage layer says so, the node is asked
    // again and the new path stands.
    a.lunPath = "/vol/vol1/lun0_restored";
    // The double holds a copy, so changing the local answer has no effect until it is set again.
    // Setting it also announces the change that makes the kept answers stale.
    scsi.set(kNode, a);
    EXPECT_EQ(translateAnew(), "/vol/vol1/lun0_restored");
    EXPECT_EQ(scsi.inquiries(kNode), 2);

    // A rediscovery (the switch off) asks the node again whatever was kept before it, once.
    ScsiDevice::disableScsiCache();
    EXPECT_EQ(translateAnew(), "/vol/vol1/lun0_restored");
    EXPECT_EQ(translateAnew(), "/vol/vol1/lun0_restored");
    ScsiDevice::enableScsiCache();
    // Two requests came before the switch went off. The first translate after it adds one and the
    // second uses that answer, which makes three.
    EXPECT_EQ(scsi.inquiries(kNode), 3);

    // A node that does not answer is asked again each time, and an answer it gave before is not
    // handed out in its place.
    NodeAnswer silent = a;
    silent.inquiryResult = ScsiInterface::kNoAnswer;
    scsi.set(kNode, silent);
    EXPECT_EQ(translateAnew(), "status 227839");
    EXPECT_EQ(translateAnew(), "status 227839");
    // Each of the two failed translates asks anew, which takes the count from three to five.
    EXPECT_EQ(scsi.inquiries(kNode), 5);
    op.clearErrorReports();
}

// ---- the library's reading of device data ----------------------------------------------------

std::vector<unsigned char> element(unsigned char kind, const std::vector<unsigned char>& value,
                                   int sizeOverride = -1) {
    // The size counts the four header bytes as well and is written high byte first: "fs1" with its
    // terminator has 4 bytes, so the header is kind, 0, 0, 8. An override falsifies only the
    // stated size, never the bytes that follow.
    size_t size = sizeOverride >= 0 ? size_t(sizeOverride) : value.size() + 4;
    std::vector<unsigned char> e = {kind, 0, static_cast<unsigned char>(size >> 8),
                                    static_cast<unsigned char>(size & 0xFF)};
    for (unsigned char b : value) e.push_back(b);
    return e;
}

std::vector<unsigned char> text(const std::string& s, bool terminated = true) {
    std::vector<unsigned char> v(s.begin(), s.end());
    if (terminated) v.push_back(0);
    return v;
}

std::vector<unsigned char> attrPage(const std::vector<std::vector<unsigned char>>& elements,
                                    int lengthOverride = -1) {
    // The page length is four bytes, high byte first, and counts the eight header bytes too. An
    // 8-byte system element and a 19-byte path element make a body of 27 and a length of 35. An
    // override changes the stated length and leaves the body whole.
    std::vector<unsigned char> body;
    for (const auto& e : elements)
        for (unsigned char b : e) body.push_back(b);
    size_t total = lengthOverride >= 0 ? size_t(lengthOverride) : body.size() + 8;
    std::vector<unsigned char> page = {static_cast<unsigned char>(total >> 24),
                                       static_cast<unsigned char>(total >> 16),
                                       static_cast<unsigned char>(total >> 8),
                                       static_cast<unsigned char>(total),
                                       0x0A,
                                       0x98,
                                       0x0A,
                                       0x01};
    for (unsigned char b : body) page.push_back(b);
    return page;
}

TEST(ScsiLibrary, AttributeDataWithinTheirBounds) {
    // The kind decides which field is filled: 0 gives the filer name and 16 the LUN path. The flag
    // is expected only in the row that includes the element of kind 3.
    const auto system = element(0, text("fs1"));
    const auto path = element(16, text("/vol/vol1/lun0"));
    const auto state = element(2, {0, 0, 0, 1});
    const auto flags = element(3, {0, 0, 0, 1});
    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        size_t received;  // 0: all of data
        bool ok;
        std::string filer, lunPath;
        bool flag;
    };
    // Sizes decide these rows. The overlong element claims 200 bytes but has 11. The cut transfer
    // brings 14, so 6 remain after the header for an element of 8. A page length of 8 + 8 covers
    // the header and the system element, so the path behind it is ignored although it arrived. A
    // page length beyond the data is no error by itself; the received count then sets the bound.
    const Case cases[] = {
        {"whole page", attrPage({system, path, state, flags}), 0, true, "fs1", "/vol/vol1/lun0",
         true},
        {"offline LUN: empty path", attrPage({system, element(16, text("")), state}), 0, true,
         "fs1", "", false},
        {"element runs past the data", attrPage({system, element(16, text("/vol/x"), 200)}), 0,
         false, "", "", false},
        {"element shorter than its header", attrPage({element(0, {}, 2)}), 0, false, "", "", false},
        {"device claims more than it sent", attrPage({system, path}, 4000), 0, true, "fs1",
         "/vol/vol1/lun0", false},
        {"transfer cut inside an element", attrPage({system, path}), 14, false, "", "", false},
        {"page length ends before the path", attrPage({system, path}, 8 + 8), 0, true, "fs1", "",
         false},
        {"text without its terminator", attrPage({element(0, text("fs1", false))}), 0, true, "fs1",
         "", false},
        {"wrong signature", {0, 0, 0, 8, 1, 2, 3, 4}, 0, false, "", "", false},
        {"shorter than the header", {0, 0, 0}, 0, false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is fresh in each round, so a field filled by an earlier row cannot pass for
        // one read in this row.
        scsiutils::AttrData out;
        size_t n = c.received ? c.received : c.data.size();
        EXPECT_EQ(scsiutils::parseAttrData(c.data.data(), n, out), c.ok);
        // What the result holds after a refusal is not checked, so callers should not rely on it.
        if (!c.ok) continue;
        EXPECT_EQ(out.filerName, c.filer);
        EXPECT_EQ(out.lunPath, c.lunPath);
        EXPECT_EQ(out.scsiFlag, c.flag);
    }
}

TEST(ScsiLibrary, InquiryWithinItsBounds) {
    std::vector<unsigned char> data(96, ' ');
    // Byte 4 counts what follows it, so the full length is its value plus 5: 91 stands for 96
    // bytes. The fields are padded with blanks, which the parser has to strip.
    data[4] = 96 - 5;
    memcpy(&data[8], "TESSALY ", 8);
    memcpy(&data[16], "LUN             ", 16);
    memcpy(&data[32], "1.0 ", 4);
    memcpy(&data[36], "CADMOS", 6);
    scsiutils::InquiryData out;
    ASSERT_TRUE(scsiutils::parseInquiry(data.data(), data.size(), out));
    EXPECT_EQ(out.vendorId, "TESSALY");
    EXPECT_EQ(out.productId, "LUN");
    EXPECT_EQ(out.revision, "1.0");
    EXPECT_EQ(out.storageOs, "CADMOS");
    // The additional length says the vendor bytes are not there: they are not read.
    data[4] = 36 - 5;
    ASSERT_TRUE(scsiutils::parseInquiry(data.data(), data.size(), out));
    EXPECT_EQ(out.storageOs, "");
    // Too short for vendor and product, by transfer or by the device's own length.
    EXPECT_FALSE(scsiutils::parseInquiry(data.data(), 20, out));
    // 10 + 5 gives 15 bytes, which ends inside the vendor field at bytes 8 to 15. All 96 bytes are
    // passed in, so the refusal comes from the device's own length.
    data[4] = 10;
    EXPECT_FALSE(scsiutils::parseInquiry(data.data(), data.size(), out));
}

TEST(ScsiLibrary, NodeThatCannotBeOpenedIsAFailure) {
    std::string vendor, product, revision, os;
    ScsiStatusRecord status;
    // No double is installed here, so the call reaches the library itself. The path does not
    // exist, and the status record names the open as the step that failed.
    EXPECT_EQ(ScsiInterface::GetInstance()->scsiInquiry("/nonexistent/rdsk/c9t9d9s2", vendor,
                                                        product, revision, os, status),
              ScsiInterface::kFailed);
    EXPECT_EQ(status.request, "open");
}

// ---- hosts and host HBA ports ------------------------------------------------------------

class HostObjects : public ::testing::Test {
  protected:
    // The data bank is shared by the whole process, so objects left by one test would be found by
    // the next.
    void TearDown() override { SblDataBank::removeAll(); }
};

TEST_F(HostObjects, TwoAcquiresShareOneObject) {
    TestOperation op;
    // Starting from -1 proves that acquire itself sets the status to 0.
    int status = -1;
    Host* first = Host::acquire(&op, status, "node1");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(status, 0);
    Host* second = Host::acquire(&op, status, "node1");
    ASSERT_EQ(second, first);
    EXPECT_EQ(SblDataBank::find("node1", "Host"), first);
    // Held twice: the owner may not destroy it until one reference goes.
    EXPECT_EQ(first->destroy(&op), CRBL_ERROR_BUSY);
    // Both pointers name one object, so it stays alive through the first reference and can still
    // be used below.
    Host::release(second);
    EXPECT_EQ(first->dump(), "Host: node1\n");
    EXPECT_EQ(first->deinit(), 219001);
    EXPECT_EQ(first->destroy(&op), 0);
    // The pointer is dead after the destroy, so the object is looked up by name instead.
    EXPECT_EQ(SblDataBank::find("node1", "Host"), nullptr);
    op.deinit();
}

TEST_F(HostObjects, LocalHostAndRefusedPorts) {
    char* saved = g_localHostName;
    // The global is a plain char pointer, so the name has to be a writable array and not a
    // literal.
    char name[] = "solhost";
    g_localHostName = name;
    Host* local = Host::getLocalHost();
    ASSERT_NE(local, nullptr);
    EXPECT_STREQ(local->getObjectName(), "solhost");
    // A second call hands back the same object and does not build another.
    EXPECT_EQ(Host::getLocalHost(), local);
    g_localHostName = saved;

    TestOperation op;
    int status = 0;
    EXPECT_EQ(HostHbaPort::acquire(&op, status, "c3", ""), nullptr);
    EXPECT_EQ(status, 222001);
    // A refused acquire must not leave a half-made port in the data bank, where a later lookup
    // would find it.
    EXPECT_EQ(SblDataBank::find("c3", "HostHbaPort"), nullptr);
}

}  // namespace
