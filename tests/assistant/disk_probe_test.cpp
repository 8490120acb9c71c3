// Disk probes: the label of block 0 against the capacity, the names of raw whole-disk nodes and
// of targets, one iostat record, and opening a device.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "assistant/i86pc/hostdev/sls_disk.h"

namespace {

// Builds disk label sectors in memory and passes them, like device names, iostat text and paths,
// to the probe functions, then compares return codes and output fields. The two little-endian
// writers serve label(), which computes its checksum last so that it covers the fields written
// before it. The tests share no state. Several output fields are preset to marker values, so that
// a field the probe left alone can be told from one it wrote.
void put16(unsigned char* s, size_t at, uint16_t v) {
    s[at] = static_cast<unsigned char>(v);
    s[at + 1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* s, size_t at, uint32_t v) {
    // Byte i takes bits 8*i to 8*i+7: 1000 (0x3E8) is stored as E8 03 00 00.
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// An x86 label of this geometry, its checksum word made to cancel the others out.
std::vector<unsigned char> label(uint32_t ncyl, uint16_t acyl, uint32_t heads, uint32_t sectors) {
    std::vector<unsigned char> s(SLS_SECTOR_SIZE, 0);
    put32(s.data(), 460, ncyl);
    put16(s.data(), 464, acyl);
    put32(s.data(), 468, heads);
    put32(s.data(), 472, sectors);
    put16(s.data(), 508, 0xDABE);
    uint16_t sum = 0;
    // Words 0 to 254 are folded into word 255, so this must follow every other write to the
    // sector.
    for (size_t i = 0; i < 510; i += 2) sum ^= static_cast<uint16_t>(s[i] | (s[i + 1] << 8));
    put16(s.data(), 510, sum);
    return s;
}

TEST(DiskLabel, ChecksAndSizeAgainstTheCapacity) {
    std::vector<unsigned char> good = label(1000, 0, 16, 128);
    std::vector<unsigned char> badSum = good;
    // Byte 100 lies outside the geometry and the magic, so the checksum is all that this flip
    // spoils.
    badSum[100] ^= 0x01;
    std::vector<unsigned char> noMagic = good;
    // The magic with its bytes swapped. The checksum is not renewed and is now wrong too, so the
    // expected NO_MAGIC also shows that the magic is judged first.
    put16(noMagic.data(), 508, 0xBEDA);
    EXPECT_EQ(SLSCheckVtocLabel(good.data()), SLS_LABEL_VALID);
    EXPECT_EQ(SLSCheckVtocLabel(badSum.data()), SLS_LABEL_BAD_CHECKSUM);
    EXPECT_EQ(SLSCheckVtocLabel(noMagic.data()), SLS_LABEL_NO_MAGIC);

    // The label's size is (ncyl + acyl) * heads * sectors, the disk's is lastBlock + 1. 1000 * 16
    // * 128 = 2048000 matches 2047999 + 1, and acyl 2 adds 4096 sectors. 100000 * 255 * 255 =
    // 6502500000 exceeds 2^32, but its low 32 bits, 2207532704, would wrongly compare as smaller.
    struct Case {
        std::vector<unsigned char> sector;
        uint64_t lastBlock;
        int result, found, relation;
        const char* comment;
    } cases[] = {
        {good, 2047999, 0, 1, SLS_SIZE_EQUAL, "no clue"},
        {label(1000, 2, 16, 128), 2047999, 0, 1, SLS_SIZE_LABEL_LARGER, "no clue"},
        {good, 4095999, 0, 1, SLS_SIZE_LABEL_SMALLER, "no clue"},
        // A label size beyond 32 bits is not taken modulo 2^32.
        {label(100000, 0, 255, 255), 0xFFFFFFFFull, 0, 1, SLS_SIZE_LABEL_LARGER, "no clue"},
        {badSum, 2047999, SLS_LABEL_BAD_CHECKSUM, 0, -1,
         "there is no valid disk label on this disk"},
    };
    for (const Case& c : cases) {
        SLSCapacity capacity{c.lastBlock, 512};
        SLSDiskLabel result{};
        // Markers: a refused label must leave sizeRelation at -1, while labelFound has to change
        // from 7 in every case.
        result.sizeRelation = -1;
        SLSDiskInfo info{};
        info.labelFound = info.labelUsable = 7;
        EXPECT_EQ(SLSCheckLabelSize(c.sector.data(), &capacity, &result, &info), c.result);
        EXPECT_EQ(info.labelFound, c.found);
        EXPECT_EQ(result.sizeRelation, c.relation);
        EXPECT_STREQ(info.comment, c.comment);
        // The sector is handed back even when its label is refused.
        EXPECT_EQ(memcmp(result.sector, c.sector.data(), SLS_SECTOR_SIZE), 0);
        if (c.result != 0) {
            EXPECT_EQ(info.labelUsable, 0);
            EXPECT_EQ(result.labelState, SLS_LABEL_STATE_NONE);
        }
    }
}

TEST(DiskNames, WholeDiskNodesAndTargets) {
    // Upper-case hex digits are accepted in a target and lower-case ones are not; text after "s2"
    // does not matter.
    struct Raw {
        const char* name;
        bool whole;
    } raws[] = {{"c0t0d0s2", true},         {"c0t600A0B8000D0E1F2d0s2", true},
                {"c12t5d3s2x", true},       {"c0t0d0s0", false},
                {"c0d0s2", false},          {"c0t0d0p0", false},
                {"c0t600a0b80d0s2", false}, {"c", false}};
    for (const Raw& r : raws) EXPECT_EQ(slsIsRawWholeDiskName(r.name), r.whole) << r.name;

    struct Target {
        const char* name;
        int result, target;
    } targets[] = {{"c1t5d0s2", 0, 5}, {"c2t10d0s2", 0, 10}, {"c0d0s2", 1, -1}, {"c1t5s2", 1, -1}};
    for (const Target& t : targets) {
        SLSDiskInfo info{};
        // A name without both a target and a disk part returns 1 and leaves this -1 in place.
        info.target = -1;
        EXPECT_EQ(SLSGetTargetNumber(&info, t.name), t.result) << t.name;
        EXPECT_EQ(info.target, t.target) << t.name;
    }
}

TEST(Iostat, OneCommaSeparatedRecord) {
    SLSIostat stats{};
    const char* record = "1.5,2.5,30.0,40.0,0.1,0.2,3.0,4.0,1,7,c3t1d0\n";
    // The result counts the numeric fields converted; the device name at the end is not among
    // them.
    EXPECT_EQ(slsParseIostatRecord(record, strlen(record), &stats), 10);
    EXPECT_DOUBLE_EQ(stats.readsPerSecond, 1.5);
    EXPECT_DOUBLE_EQ(stats.kbReadPerSecond, 30.0);
    EXPECT_DOUBLE_EQ(stats.kbWrittenPerSecond, 40.0);
    EXPECT_DOUBLE_EQ(stats.activeServiceTime, 4.0);
    EXPECT_EQ(stats.percentWaiting, 1);
    EXPECT_EQ(stats.percentBusy, 7);

    // A record cut by the sample's length: the fields after the cut are not read, whatever the
    // bytes behind it hold.
    SLSIostat cut{};
    const char* buffer = "1.5,2.5,30.0,40.0,0.1,0.2,3.0,4.0,1,7,c3t1d0";
    // Nine bytes are "1.5,2.5,3", hence three fields.
    EXPECT_EQ(slsParseIostatRecord(buffer, 9, &cut), 3);
    EXPECT_DOUBLE_EQ(cut.kbReadPerSecond, 3.0) << "\"30.0\" cut to \"3\"";
    EXPECT_DOUBLE_EQ(cut.kbWrittenPerSecond, 0.0);
    EXPECT_EQ(slsParseIostatRecord("r/s,w/s,kr/s", 12, &cut), 0);
}

TEST(OpenDevice, Failures) {
    int fd = -1, error = 0;
    EXPECT_EQ(SLSOpenDevice("/nonexistent/kvtest/c0t0d0s2", &fd, &error), SLS_DEVICE_MISSING);
    EXPECT_EQ(error, ENOENT);
    // A directory exists, so it gives the general error and not the missing one.
    EXPECT_EQ(SLSOpenDevice("/", &fd, &error), SLS_DEVICE_ERROR);
    EXPECT_EQ(error, EISDIR);
}

}  // namespace
