// Error reports: text formatting, the public-code and exit-status mappings, severity texts,
// lookups in report lists and the spare report.
#include "sbl/core/ErrorReport.h"

#include <string>

#include <gtest/gtest.h>

#include "sbl/core/sblmisc.h"

namespace {

class ErrorReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_doAssert = 1;
        g_DebugModeEnabled = 0;
        ASSERT_EQ(sbl_lock_init(), 0);
    }
};

TEST_F(ErrorReportTest, TextIsCompleteWhateverItsLength) {
    // 39 characters fit the first buffer; 40 and more need one or more doublings.
    for (size_t len : {0u, 1u, 39u, 40u, 41u, 79u, 80u, 1000u, 100000u}) {
        std::string text(len, 'q');
        if (len > 2) text[len / 2] = '%';  // escaped below: must come out as one '%'
        std::string format = text;
        if (len > 2) format.insert(len / 2, "%");
        ErrorReport* r = ErrorReport::create("lun1", "Viziz", 217006, 3, 1104, format.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getMessage(), text) << len;
        delete r;
    }
    ErrorReport* r =
        ErrorReport::create("filer1", "Filer", 18, 2, 1242, "Unable to connect to %s: %d (%s)\n",
                            "filer1", 5, std::string(60, 'x').c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getMessage(), "Unable to connect to filer1: 5 (" + std::string(60, 'x') + ")\n");
    EXPECT_EQ(r->getObjectName(), "filer1");
    EXPECT_EQ(r->getClassName(), "Filer");
    EXPECT_EQ(r->getCode(), 18);
    EXPECT_EQ(r->getSeverity(), 2);
    EXPECT_EQ(r->getMessageNumber(), 1242);
    delete r;
}

TEST_F(ErrorReportTest, NullFormatAndNoMemoryReports) {
    ErrorReport* r = ErrorReport::create("a", "b", 1, 3, 7, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getMessage(), "No memory");
    delete r;

    r = ErrorReport::createNoMemory();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getObjectName(), "???");
    EXPECT_EQ(r->getClassName(), "???");
    EXPECT_EQ(r->getCode(), CRBL_ERROR_NO_MEMORY);
    EXPECT_EQ(r->getSeverity(), 3);
    EXPECT_EQ(r->getMessageNumber(), 1053);
    EXPECT_EQ(r->getMessage(), "No memory error\n");
    delete r;
}

// The object name is often a name a user gave (an empty one included): a report about it
// names no object. The class name is the code's: an empty one is a mistake of the code.
TEST_F(ErrorReportTest, EmptyObjectNameIsReportedEmptyClassNameIsAnAssertion) {
    ErrorReport* r = ErrorReport::create("", "FilerVolume", 10, 3, 1210,
                                         "Bad storage system volume name: %s\n", "");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getObjectName(), "???");
    EXPECT_EQ(r->getClassName(), "FilerVolume");
    EXPECT_EQ(r->getMessage(), "Bad storage system volume name: \n");
    delete r;
    EXPECT_EXIT(ErrorReport::create("f", "", 1, 3, 1, "x"), testing::ExitedWithCode(127),
                "Test '\"\" != className' failed");
}

TEST_F(ErrorReportTest, PublicCodeAndExitStatus) {
    struct Case {
        int code, publicCode, exitStatus;
    } cases[] = {
        {0, 0, 0},         {-1, -1, 1},       {205014, 14, 102}, {204262, 127, 102},
        {218624, 18, 110}, {234005, 5, 102},  {217006, 6, 103},  {206002, 2, 102},
        {256, 13, 102},    {257, 9, 102},     {258, 127, 102},   {261, 126, 102},
        {218620, 13, 102}, {622, 11, 103},    {627, 50, 102},    {724, 11, 103},
        {817, 4, 102},     {820, 4, 102},     {821, 127, 102},   {823, 10, 101},
        {837, 49, 101},    {840, 11, 103},    {842, 10, 101},    {61, 61, 1},
        {17, 17, 100},     {19, 19, 100},     {95, 95, 100},     {3, 3, 101},
        {43, 43, 101},     {60, 60, 101},     {7, 7, 103},       {46, 46, 103},
        {47, 47, 103},     {72, 72, 104},     {93, 93, 104},     {91, 91, 106},
        {96, 96, 107},     {18, 18, 110},     {28, 28, 111},     {92, 92, 112},
        {905, 905, 303},   {94, 94, 304},     {906, 906, 305},   {903, 903, 102},
        {260, 127, 102},   {218018, 18, 110}, {9029, 29, 102},   {-206002, -2, 102},
    };
    for (const Case& c : cases) {
        ErrorReport r("o", "c", c.code, 3, 1, "t");
        EXPECT_EQ(r.toCrblError(), c.publicCode) << c.code;
        EXPECT_EQ(r.toExitStatus(), c.exitStatus) << c.code;
        EXPECT_EQ(ErrorReport::exitStatusOfCode(c.code), c.exitStatus) << c.code;
    }
}

TEST_F(ErrorReportTest, SeverityTexts) {
    struct Case {
        int severity;
        const char *name, *type;
    } cases[] = {
        {0, "Unknown", "Unknown"},     {1, "FATAL error", "Error"}, {2, "Admin error", "Error"},
        {3, "Command error", "Error"}, {4, "Warning", "Warning"},   {5, "Info", "Info"},
        {6, "Verbose", "Verbose"},     {7, "????", "????"},         {8, "Unknown", "Unknown"},
        {9, "Unknown", "Unknown"},     {-1, "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        ErrorReport r("o", "c", 1, c.severity, 1, "t");
        EXPECT_STREQ(r.getSeverityName(), c.name) << c.severity;
        EXPECT_STREQ(r.getSeverityType(), c.type) << c.severity;
    }
}

TEST_F(ErrorReportTest, MessageNumberDisplay) {
    struct Case {
        int number;
        const char* text;
    } cases[] = {{1104, "0001-104"}, {1171, "0001-171"}, {2663, "0002-663"},
                 {0, "0000-000"},    {999, "0000-999"},  {12345, "0012-345"}};
    for (const Case& c : cases) {
        char buf[16];
        EXPECT_EQ(ErrorReport::formatMessageNumber(buf, c.number), 8);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(ErrorReportTest, FindAndClean) {
    ErrorReportList list;
    list.push_back(ErrorReport::create("Operation", "???", 1, 3, 1, "first"));
    list.push_back(ErrorReport::create("filer1", "Filer", 2, 3, 2, "second"));
    list.push_back(ErrorReport::create("Operation", "???", 3, 3, 3, "third"));

    ErrorReport* found = ErrorReport::find(list, "???", "Operation");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getMessage(), "first");
    found = ErrorReport::find(list, "Filer", "filer1");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getMessage(), "second");
    // Class and object name are not interchangeable.
    EXPECT_EQ(ErrorReport::find(list, "filer1", "Filer"), nullptr);
    EXPECT_EQ(ErrorReport::find(list, "Filer", "filer2"), nullptr);

    EXPECT_EQ(ErrorReport::cleanErrorReportList(list, "Error Report"), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ErrorReport::find(list, "Filer", "filer1"), nullptr);
}

TEST_F(ErrorReportTest, SpareReport) {
    delete g_emergencyErrorReport;
    g_emergencyErrorReport = nullptr;
    ASSERT_EQ(createEmergencyErrorReport(), 0);
    ErrorReport* spare = g_emergencyErrorReport;
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->getObjectName(), "Emergency");
    EXPECT_EQ(spare->getClassName(), "???");
    EXPECT_EQ(spare->getCode(), CRBL_ERROR_NO_MEMORY);
    EXPECT_EQ(spare->getSeverity(), CRBL_FATALERROR_LEVEL);
    EXPECT_EQ(spare->getMessageNumber(), 1249);
    EXPECT_EQ(spare->getMessage(), "");
    // Created once: a second call keeps the same spare.
    ASSERT_EQ(createEmergencyErrorReport(), 0);
    EXPECT_EQ(g_emergencyErrorReport, spare);
}

}  // namespace
