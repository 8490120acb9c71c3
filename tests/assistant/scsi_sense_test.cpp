// SCSI pass-through: the code a command's outcome gives, the texts of sense data, and the
// big-endian field readers and writers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "assistant/i86pc/hostdev/sls_scsi.h"

namespace {

std::string take(char* text) {
    std::string s = text != nullptr ? text : "(null)";
    free(text);
    return s;
}

// Fixed-format sense data with the valid bit set.
std::vector<unsigned char> sense(unsigned char key, unsigned char asc, unsigned char ascq) {
    std::vector<unsigned char> s(18, 0);
    s[0] = 0xF0;
    s[2] = key;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

TEST(ScsiResultCode, FromStatusAndSense) {
    struct Case {
        const char* what;
        int result, error;
        unsigned short status;
        std::vector<unsigned char> sense;
        int code;
    } cases[] = {
        {"good status", 0, 0, 0x00, {}, 0},
        {"the request itself failed", -1, 6, 0x00, {}, 6},
        {"reservation conflict, sense not looked at", 0, 0, 0x18, sense(5, 0x25, 0), 5},
        {"unit not supported", 0, 0, 0x02, sense(5, 0x25, 0), 17},
        {"illegal request", 0, 0, 0x02, sense(5, 0x24, 0), 16},
        {"check condition with vendor bits", 0, 0, 0x02 | 0x40 | 0x01, sense(5, 0x24, 0), 16},
        {"a flag bit beside the key", 0, 0, 0x02, sense(0x25, 0x25, 0), 5},
        {"another sense key", 0, 0, 0x02, sense(6, 0x29, 0), 5},
        {"sense too short for its code", 0, 0, 0x02, {0xF0, 0, 5}, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slsScsiResultCode(c.result, c.error, c.status, c.sense.data(),
                                    static_cast<int>(c.sense.size())),
                  c.code)
            << c.what;
}

TEST(SenseTexts, KeysCodesAndMessages) {
    struct Key {
        int key;
        const char* text;
    } keys[] = {{0, "No Sense"}, {5, "Illegal Request"},   {9, "Vendor specific"},
                {10, "Unknown"}, {11, "Aborted Command"},  {13, "Volume Overflow"},
                {15, "Unknown"}, {0x25, "Illegal Request"}};
    for (const Key& k : keys) EXPECT_EQ(take(SLSSenseKeyText(k.key)), k.text) << k.key;

    struct Asc {
        int code, qualifier;
        const char* text;
    } codes[] = {
        {0x00, 0, "ASC None/ASCQ None"},
        {0x00, 7, "ASC None/qualifier(0x7)"},
        {0x04, 3, "Unit not ready/Manual intervention required"},
        {0x04, 9, "Unit not ready/qualifier(0x9)"},
        {0x11, 1, "Read retries exhausted/Unknown qualifier(0x1)"},
        {0x24, 0, "Invalid field in CDB/qualifier(0x0)"},
        {0x26, 1, "Invalid field in parameter list/parameter not supported"},
        {0x2A, 5, "Reservation preempted/registrations released"},
        {0x30, 2, "Cannot read medium/Incompatible format"},
        {0x30, 3, "Cannot write medium/qualifier(0x3)"},
        {0x80, 0x1f, "Vendor-specific (0x80)/qualifier(0x1f)"},
        {0x44, 0x10, "sense code(0x44)/qualifier(0x10)"},
    };
    for (const Asc& a : codes)
        EXPECT_EQ(take(SLSAscText(a.code, a.qualifier)), a.text) << a.code << "/" << a.qualifier;

    struct Message {
        std::vector<unsigned char> sense;
        const char* text;
    } messages[] = {
        {sense(5, 0x24, 0),
         "SCSI error (0x05/0x24/0x00):  Illegal Request:  Invalid field in "
         "CDB/qualifier(0x0)"},
        {sense(6, 0x04, 3),
         "LUN may be offline; check controller console and run strafs_check on controller"},
        {sense(2, 0x04, 3),
         "LUN may be offline due to NVRAM failure on controller; check controller console and "
         "controller NVFAIL documents"},
        {sense(5, 0x25, 0),
         "The LUN's volume may be offline; check controller console and run vol status\nOr the "
         "LUN may be have been unmapped; check controller console and run lun show"},
        {sense(5, 0x25, 1),
         "SCSI error (0x05/0x25/0x01):  Illegal Request:  Logical unit not "
         "supported/qualifier(0x1)"},
    };
    for (const Message& m : messages) EXPECT_EQ(take(SLSScsiErrorText(m.sense.data())), m.text);
    std::vector<unsigned char> invalid = sense(5, 0x24, 0);
    invalid[0] = 0x70;
    EXPECT_EQ(SLSScsiErrorText(invalid.data()), nullptr);
}

TEST(BigEndian, ReadAndWriteOneToEightBytes) {
    const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(SLSGetBE16(bytes), 0x0102u);
    EXPECT_EQ(SLSGetBE32(bytes), 0x01020304u);
    EXPECT_EQ(SLSGetBE64(bytes), 0x0102030405060708ull);
    EXPECT_EQ(SLSGetBigEndian(bytes, 3), 0x010203u);
    EXPECT_EQ(SLSGetBigEndian(bytes, 9), 0u);
    unsigned char out[10] = {};
    SLSPutBigEndian(out + 1, 0xAABBCCDDull, 3);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 5),
              (std::vector<unsigned char>{0, 0xBB, 0xCC, 0xDD, 0}));
    SLSPutBigEndian(out, 1, 0);
    SLSPutBigEndian(out, 1, 9);
    EXPECT_EQ(out[0], 0) << "lengths outside 1 to 8 write nothing";
}

}  // namespace
