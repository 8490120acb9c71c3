// The operation's error and warning reports and its record of owned objects.
#include <gtest/gtest.h>

#include <string>

#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblCommon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "common/crbl_errors.h"
#include "tests/sbl/trace_everything.h"

namespace {

// Makes the report lists and the owned objects reachable for the tests, which compare their
// contents directly.
class ReportOperation : public Operation {
  public:
    using Operation::errorReports;
    using Operation::ownedObjects;
    using Operation::warningReports;
    // Both lists hold pointers to reports and need their own cleanup, because clearErrorReports
    // leaves the warnings alone.
    ~ReportOperation() override {
        clearErrorReports();
        ErrorReport::cleanErrorReportList(warningReports, "Warning Report");
    }
};

// The least that can be instantiated from SblCommon: an object with a name and an owner, whose
// init and deinit go straight to the base class.
class PlainObject : public SblCommon {
  public:
    explicit PlainObject(const char* name) : SblCommon(name, "PlainObject") {}
    std::string getContext() override { return ""; }
    int init() override { return SblCommon::init(); }
    int deinit() override { return SblCommon::deinit(); }
    std::string dump() override { return ""; }
};

// The "|" after each message makes order and boundaries visible in a single comparison. Messages
// keep their own line feed, hence expected texts such as "first\n|".
std::string messages(const ErrorReportList& list) {
    std::string text;
    for (const ErrorReport* r : list) text += r->getMessage() + "|";
    return text;
}

// Severity is matched exactly and not against a threshold: 4 is a warning, while its neighbours 3
// and 5, and even 0 and 7, are errors.
TEST(OperationReportsTest, SeverityChoosesTheList) {
    struct Case {
        int severity;
        bool warning;
    };
    for (const Case& c : {Case{1, false}, Case{3, false}, Case{4, true}, Case{5, false},
                          Case{7, false}, Case{0, false}}) {
        SCOPED_TRACE(c.severity);
        ReportOperation op;
        op.reportError("Operation", "???", 6, c.severity, 1234, "text\n");
        EXPECT_EQ(op.warningReports.size(), c.warning ? 1u : 0u);
        EXPECT_EQ(op.errorReports.size(), c.warning ? 0u : 1u);
        // Read through the class and not through op: the last message number is shared between
        // operations, and warnings set it too.
        EXPECT_EQ(Operation::m_errMsgId, 1234);
    }
    ReportOperation op;
    op.addErrorReport(nullptr);  // ignored
    EXPECT_TRUE(op.errorReports.empty());
}

TEST(OperationReportsTest, ReportTextIsFormattedOnceAndCut) {
    ReportOperation op;
    // An argument that looks like a format stays as it is.
    op.reportError("sys1:/vol/vol1", "Filer", 218624, 3, 1500, "cannot open %s (%d)\n",
                   "/vol/vol1/%s%n", 5);
    // The temporary string lives until the end of this statement, so its c_str() stays valid for
    // the whole call.
    op.reportError("Operation", "???", 6, 3, 1501, "%s", std::string(9000, 'x').c_str());
    ASSERT_EQ(op.errorReports.size(), 2u);
    const ErrorReport* first = op.errorReports.front();
    EXPECT_EQ(first->getMessage(), "cannot open /vol/vol1/%s%n (5)\n");
    EXPECT_EQ(first->getObjectName(), "sys1:/vol/vol1");
    EXPECT_EQ(first->getClassName(), "Filer");
    EXPECT_EQ(first->getCode(), 218624);
    EXPECT_EQ(first->getSeverity(), 3);
    EXPECT_EQ(first->getMessageNumber(), 1500);
    // Of the 9000 characters the first 8191 stay; the rest is dropped and the report is still
    // added.
    EXPECT_EQ(op.errorReports.back()->getMessage(), std::string(8191, 'x'));
}

// Reports 1 and 2 agree in object, class and code and differ only in number and text; report 3 has
// another object and class. Saving copies all three, and the duplicate is dropped only on
// restoring.
TEST(OperationReportsTest, SaveClearRestoreKeepsOneReportPerPair) {
    TraceEverything traces;
    ReportOperation op;
    op.reportError("Operation", "???", 6, 3, 1, "first\n");
    op.reportError("Operation", "???", 6, 3, 2, "second, same pair\n");
    op.reportError("sys1:/vol/vol1", "Filer", 6, 3, 3, "third\n");
    op.reportError("Operation", "???", 6, 4, 4, "a warning\n");

    ErrorReportList saved;
    op.saveErrorReportList(saved);
    EXPECT_EQ(messages(saved), "first\n|second, same pair\n|third\n|");
    EXPECT_NE(saved.front(), op.errorReports.front());  // copies
    EXPECT_EQ(op.errorReports.size(), 3u);

    // Without a clear every pair is present already: all skipped.
    ErrorReportList again;
    op.saveErrorReportList(again);
    op.restoreErrorReportList(again);
    EXPECT_EQ(messages(op.errorReports), "first\n|second, same pair\n|third\n|");
    EXPECT_TRUE(again.empty());

    // The saved list has its own copies, so clearing the operation's reports does not touch them.
    op.clearErrorReports();
    EXPECT_TRUE(op.errorReports.empty());
    EXPECT_EQ(op.warningReports.size(), 1u);  // warnings are another list
    op.restoreErrorReportList(saved);
    // Each report is checked against the list as it grows: "first" goes back in, "second" then
    // finds its pair present and is skipped, and "third" is added.
    EXPECT_EQ(messages(op.errorReports), "first\n|third\n|");
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1);
    // Restoring empties the list handed in, including the report that was skipped.
    EXPECT_TRUE(saved.empty());
}

TEST(OperationReportsTest, SaveObjectNameRecordsOnlyOwnObjectsOnce) {
    TraceEverything traces;
    ReportOperation op, other;
    // Declared after both operations, so it is destroyed first and its owner pointer never
    // outlasts the owner.
    PlainObject obj("sys1:/vol/vol1");
    EXPECT_EQ(op.saveObjectName(&obj), CRBL_ERROR_NO_PERMISSION);  // nobody owns it
    obj.setOwnerOperation(&other);
    EXPECT_EQ(op.saveObjectName(&obj), CRBL_ERROR_NO_PERMISSION);
    EXPECT_TRUE(op.ownedObjects.empty());

    // The present owner has to let go before op takes over, as an unset by anyone else is refused.
    obj.unsetOwnerOperation(&other);
    obj.setOwnerOperation(&op);
    EXPECT_EQ(op.saveObjectName(&obj), 0);
    // A repeated save is reported as CRBL_ERROR_EALREADY and adds no second entry, so one removal
    // is enough to empty the record.
    EXPECT_EQ(op.saveObjectName(&obj), CRBL_ERROR_EALREADY);
    EXPECT_EQ(op.ownedObjects.size(), 1u);
    EXPECT_EQ(op.removeObjectName(&obj), 0);
    EXPECT_TRUE(op.ownedObjects.empty());
}

// Without an owner the call succeeds for whoever asks. With one, a stranger gets
// CRBL_ERROR_NO_PERMISSION and the owner stays as it was.
TEST(OperationReportsTest, UnsetOwnerOnlyByTheOwner) {
    ReportOperation op, other;
    PlainObject obj("sys1:/vol/vol1");
    EXPECT_EQ(obj.unsetOwnerOperation(&op), 0);  // no owner: nothing to do
    obj.setOwnerOperation(&op);
    EXPECT_EQ(obj.unsetOwnerOperation(&other), CRBL_ERROR_NO_PERMISSION);
    EXPECT_EQ(obj.getOwnerOperation(), &op);
    EXPECT_EQ(obj.unsetOwnerOperation(&op), 0);
    EXPECT_EQ(obj.getOwnerOperation(), nullptr);
}

}  // namespace
