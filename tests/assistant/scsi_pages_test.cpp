// The parsers of the vendor LUN-information page and of the management network addresses page.
// Each fixture lies in a buffer whose bytes beyond the page the parser is given are '#': a
// parser that read past its buffer would carry them into a text.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "assistant/i86pc/hostdev/sls_scsi.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

Bytes element(unsigned char type, const Bytes& value, unsigned char flags = 0) {
    Bytes e = {type, flags, 0, 0};
    e.insert(e.end(), value.begin(), value.end());
    put16(e, 2, static_cast<unsigned>(e.size()));
    return e;
}

Bytes text(const std::string& s, bool nul = true) {
    Bytes b(s.begin(), s.end());
    if (nul) b.push_back(0);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A LUN-information page of these elements; its length field says `length` when given.
Bytes lunPage(const Bytes& elements, long length = -1) {
    Bytes page = {0, 0, 0, 0, 0x0A, 0x98, 0x0A, 0x01};
    page.insert(page.end(), elements.begin(), elements.end());
    unsigned n = length >= 0 ? static_cast<unsigned>(length) : static_cast<unsigned>(page.size());
    page[0] = static_cast<unsigned char>(n >> 24);
    page[1] = static_cast<unsigned char>(n >> 16);
    page[2] = static_cast<unsigned char>(n >> 8);
    page[3] = static_cast<unsigned char>(n);
    return page;
}

// The page in a larger buffer of '#' bytes; the parser is given the page's own size.
struct Guarded {
    explicit Guarded(const Bytes& page) : buffer(page.size() + 64, '#'), size(page.size()) {
        memcpy(buffer.data(), page.data(), page.size());
    }
    Bytes buffer;
    size_t size;
};

std::string str(const char* s) {
    return s != nullptr ? s : "(null)";
}

TEST(LunInfoPage, ElementsByType) {
    Bytes four = {0, 0, 0, 3, 192, 0, 2, 7, 10, 1, 2, 3, 172, 16, 0, 9};  // count 3, 3 addresses
    Bytes numbers(24);
    numbers[7] = 1, numbers[15] = 2, numbers[23] = 3;
    Bytes port64 = cat({{0, 0, 0, 5, 0x01, 0xBB, 127, 0, 0, 2}, text("https")});
    Bytes page = lunPage(cat({
        element(0, text("fs1")),
        element(16, text("/vol/vol1/lun0")),
        element(1, four),
        element(17, cat({{0, 0, 0, 7}, text("iqn.1986-03.com.example:01:kvhost1")})),
        element(99, text("not a type of the page")),
        element(21, numbers),
        element(64, port64),
        element(19, text("abc", false)),
        element(39, cat({Bytes(8, 0), text("after twelve")})),
    }));
    SLSLunInfo info{};
    ASSERT_EQ(SLSParseLunInfo(page.data(), page.size(), &info), SLS_PAGE_OK);
    EXPECT_EQ(str(info.text0), "fs1");
    EXPECT_EQ(str(info.text16), "/vol/vol1/lun0");
    ASSERT_EQ(info.addressCount, 3u);
    EXPECT_EQ(std::string(info.addresses), "192.0.2.7");
    EXPECT_EQ(std::string(info.addresses + 32), "172.16.0.9");
    EXPECT_EQ(info.number17, 7u);
    EXPECT_EQ(str(info.text17), "iqn.1986-03.com.example:01:kvhost1");
    EXPECT_EQ(info.values21[2], 3u);
    EXPECT_EQ(info.number64, 5u);
    EXPECT_EQ(info.port64, 443);
    EXPECT_EQ(info.address64[3], 2);
    EXPECT_EQ(str(info.text64), "https");
    EXPECT_EQ(str(info.text19), "abc");
    EXPECT_EQ(str(info.text39), "after twelve");
    SLSFreeLunInfo(&info);
}

TEST(LunInfoPage, HeaderAndLengthChecks) {
    SLSLunInfo info{};
    Bytes wrongMark = lunPage(element(0, text("x")));
    wrongMark[5] = 0x99;
    EXPECT_EQ(SLSParseLunInfo(wrongMark.data(), wrongMark.size(), &info), SLS_PAGE_WRONG);
    Bytes version2 = lunPage(element(0, text("x")));
    version2[7] = 2;
    EXPECT_EQ(SLSParseLunInfo(version2.data(), version2.size(), &info), SLS_PAGE_WRONG);

    Bytes zeros = lunPage(Bytes(40, 0));
    EXPECT_EQ(SLSParseLunInfo(zeros.data(), zeros.size(), &info), SLS_PAGE_NO_DATA);

    // A page longer than the buffer: nothing is read, the length it needs is told.
    Guarded longer(lunPage(element(0, text("fs1")), 6000));
    EXPECT_EQ(SLSParseLunInfo(longer.buffer.data(), longer.size, &info), SLS_PAGE_TOO_SMALL);
    EXPECT_EQ(info.neededLength, 6000u);
    EXPECT_EQ(info.text0, nullptr);
}

TEST(LunInfoPage, DeviceLengthsNeverReachPastThePage) {
    SLSLunInfo info{};
    // An element claiming more bytes than the page holds, the bytes beyond the page '#'.
    Bytes claims = lunPage(element(0, text("fs1", false)));
    put16(claims, 10, 200);
    Guarded overrun(claims);
    EXPECT_EQ(SLSParseLunInfo(overrun.buffer.data(), overrun.size, &info), SLS_PAGE_WRONG);
    EXPECT_EQ(info.text0, nullptr);

    // A text without its NUL ends with its element, not with the next NUL in memory.
    Bytes unterminated = lunPage(cat({element(0, text("fs1", false)), element(16, text("p"))}));
    ASSERT_EQ(SLSParseLunInfo(unterminated.data(), unterminated.size(), &info), SLS_PAGE_OK);
    EXPECT_EQ(str(info.text0), "fs1");

    // A count of addresses beyond what its element holds.
    Bytes many = lunPage(element(1, {0, 0, 0x10, 0, 10, 0, 0, 1}));
    ASSERT_EQ(SLSParseLunInfo(many.data(), many.size(), &info), SLS_PAGE_OK);
    EXPECT_EQ(info.addressCount, 1u);

    // The whole of a long type 35 element is not copied into its 72-byte area.
    Bytes raw(100, 0xAB);
    Bytes big = lunPage(cat({element(35, raw), element(33, text("serial"))}));
    ASSERT_EQ(SLSParseLunInfo(big.data(), big.size(), &info), SLS_PAGE_OK);
    EXPECT_EQ(info.raw35Length, 104u);
    EXPECT_EQ(info.raw35[71], 0xAB);
    EXPECT_EQ(str(info.text33), "serial") << "the element after it is still read";

    // An element of length 0 ends the walk instead of holding it on one place.
    Bytes stuck =
        lunPage(cat({element(0, text("fs1")), Bytes{16, 0, 0, 0}, element(33, text("s"))}));
    ASSERT_EQ(SLSParseLunInfo(stuck.data(), stuck.size(), &info), SLS_PAGE_OK);
    EXPECT_EQ(str(info.text0), "fs1");
    EXPECT_EQ(info.text33, nullptr);
    SLSFreeLunInfo(&info);
}

// Page 0x85 of these address texts (each a descriptor with its length).
Bytes mgmtPage(const std::vector<std::string>& texts, long length = -1) {
    Bytes page = {0, 0x85, 0, 0};
    for (const std::string& t : texts) {
        Bytes d = {0x01, 0, 0, 0};
        put16(d, 2, static_cast<unsigned>(t.size()));
        d.insert(d.end(), t.begin(), t.end());
        page.insert(page.end(), d.begin(), d.end());
    }
    put16(page, 2,
          length >= 0 ? static_cast<unsigned>(length) : static_cast<unsigned>(page.size() - 4));
    return page;
}

std::vector<std::string> chain(const void* area) {
    std::vector<std::string> out;
    for (auto* a = static_cast<const SLSMgmtAddress*>(area); a != nullptr; a = a->next)
        out.push_back(std::string(a->text, a->length));
    return out;
}

TEST(MgmtAddressPage, DescriptorsBecomeAChain) {
    alignas(SLSMgmtAddress) unsigned char area[256];
    Bytes two = mgmtPage({"http://127.0.0.2:80/", "https://127.0.0.2:443/"});
    ASSERT_EQ(SLSParseMgmtAddresses(two.data(), two.size(), area, sizeof area), SLS_PAGE_OK);
    EXPECT_EQ(chain(area),
              (std::vector<std::string>{"http://127.0.0.2:80/", "https://127.0.0.2:443/"}));
    Bytes longSecond = mgmtPage({"http://a/", std::string(60, 'x')});
    ASSERT_EQ(SLSParseMgmtAddresses(longSecond.data(), longSecond.size(), area, sizeof area),
              SLS_PAGE_OK);
    EXPECT_EQ(chain(area), (std::vector<std::string>{"http://a/"}));

    Bytes empty = mgmtPage({});
    EXPECT_EQ(SLSParseMgmtAddresses(empty.data(), empty.size(), area, sizeof area), SLS_PAGE_EMPTY);
    Bytes other = mgmtPage({"x"});
    other[1] = 0x83;
    EXPECT_EQ(SLSParseMgmtAddresses(other.data(), other.size(), area, sizeof area), SLS_PAGE_WRONG);
    alignas(SLSMgmtAddress) unsigned char small[24];
    EXPECT_EQ(SLSParseMgmtAddresses(two.data(), two.size(), small, sizeof small),
              SLS_PAGE_TOO_SMALL);
}

TEST(MgmtAddressPage, DeviceLengthsNeverReachPastThePage) {
    alignas(SLSMgmtAddress) unsigned char area[512];
    // The page says it is longer than the buffer that holds it.
    Guarded longer(mgmtPage({"http://a/"}, 300));
    EXPECT_EQ(SLSParseMgmtAddresses(longer.buffer.data(), longer.size, area, sizeof area),
              SLS_PAGE_TOO_SMALL);
    // A descriptor says its text is longer than the page.
    Bytes claims = mgmtPage({"http://a/"});
    put16(claims, 6, 40);
    Guarded overrun(claims);
    EXPECT_EQ(SLSParseMgmtAddresses(overrun.buffer.data(), overrun.size, area, sizeof area),
              SLS_PAGE_WRONG);
    EXPECT_EQ(reinterpret_cast<SLSMgmtAddress*>(area)->length, 0u) << "nothing was copied";
}

}  // namespace
