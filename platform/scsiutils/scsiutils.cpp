// The device library behind ScsiInterface: each call opens the node, sends one user SCSI
// request (USCSICMD) with its own data and sense buffers, and reads the answer within what the
// device says it returned and what the buffer holds.
#include "platform/scsiutils/scsiutils.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/solaris-io/sys_uscsi.h"

namespace {

constexpr short kTimeoutSeconds = 30;
// Standard inquiry: vendor 8-15, product 16-31, revision 32-35, then 20 vendor bytes in which
// the storage system names its operating system.
constexpr size_t kInquirySize = 96;
constexpr size_t kVendorAt = 8, kVendorLen = 8;
constexpr size_t kProductAt = 16, kProductLen = 16;
constexpr size_t kRevisionAt = 32, kRevisionLen = 4;
constexpr size_t kStorageOsAt = 36, kStorageOsLen = 20;
// The storage system's LUN information request and its answer: a 4-byte length, the 4-byte
// signature, then elements of kind, flags, 2-byte length (header included) and value.
constexpr size_t kAttrSize = 4096;
constexpr unsigned char kAttrOpcode = 0xC0;
constexpr unsigned char kAttrSignature[4] = {0x0A, 0x98, 0x0A, 0x01};
constexpr size_t kAttrHeader = 8, kElementHeader = 4;
enum AttrElement : unsigned char {
    kElemSystem = 0,
    kElemLunState = 2,
    kElemPathFlags = 3,
    kElemLunPath = 16,
    kElemSize = 21,
};
constexpr uint32_t kPathPreferred = 0x1;
// Longest text kept from any element: a storage-system name or LUN path is far shorter.
constexpr size_t kMaxText = 1024;
constexpr size_t kSenseSize = 255;
constexpr unsigned char kSenseIllegalRequest = 0x05, kAscLunNotSupported = 0x25;

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t be64(const unsigned char* p) {
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

// A fixed-width field: up to the first NUL, trailing blanks dropped.
std::string field(const unsigned char* data, size_t length, size_t at, size_t width) {
    if (at >= length) return "";
    size_t n = std::min(width, length - at);
    const char* p = reinterpret_cast<const char*>(data + at);
    size_t len = strnlen(p, n);
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\0')) --len;
    return std::string(p, len);
}

// A NUL-terminated text of an element value (the terminator may be missing).
std::string ctext(const unsigned char* value, size_t length) {
    size_t n = std::min(length, kMaxText);
    return std::string(reinterpret_cast<const char*>(value),
                       strnlen(reinterpret_cast<const char*>(value), n));
}

class DeviceLibrary : public ScsiInterface {};

DeviceLibrary g_deviceLibrary;
std::atomic<ScsiInterface*> g_installed{nullptr};

// One read request to the node: the result convention of the interface; `received` is the
// number of bytes the device returned (never more than length).
int sendRead(const std::string& node, const unsigned char* cdb, unsigned char cdbLength,
             unsigned char* data, size_t length, size_t& received, const char* what,
             ScsiStatusRecord& status) {
    received = 0;
    status.request = what;
    int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        status.request = "open";
        status.reason = strerror(e);
        // A node whose device is gone does not answer; any other refusal is a failure.
        return e == ENXIO || e == ENODEV ? ScsiInterface::kNoAnswer : ScsiInterface::kFailed;
    }
    unsigned char sense[kSenseSize] = {};
    struct uscsi_cmd u;
    memset(&u, 0, sizeof u);
    u.uscsi_flags = USCSI_READ | USCSI_SILENT | USCSI_RQENABLE;
    u.uscsi_timeout = kTimeoutSeconds;
    u.uscsi_cdb = reinterpret_cast<char*>(const_cast<unsigned char*>(cdb));
    u.uscsi_cdblen = cdbLength;
    u.uscsi_bufaddr = reinterpret_cast<char*>(data);
    u.uscsi_buflen = length;
    u.uscsi_rqbuf = reinterpret_cast<char*>(sense);
    u.uscsi_rqlen = sizeof sense;
    int rc = ioctl(fd, USCSICMD, &u);
    int e = errno;
    close(fd);
    if (rc < 0) {
        status.reason = strerror(e);
        return e == ENXIO || e == ETIMEDOUT || e == EIO || e == ENODEV ? ScsiInterface::kNoAnswer
                                                                       : ScsiInterface::kFailed;
    }
    if (u.uscsi_status != USCSI_STATUS_GOOD) {
        size_t senseLen = sizeof sense - std::min<size_t>(u.uscsi_rqresid, sizeof sense);
        bool lunGone = (u.uscsi_status & 0x3E) == USCSI_STATUS_CHECK && senseLen > 12 &&
                       (sense[2] & 0x0F) == kSenseIllegalRequest &&
                       sense[12] == kAscLunNotSupported;
        status.reason = lunGone ? "logical unit not supported"
                                : "SCSI status " + std::to_string(u.uscsi_status);
        return lunGone ? ScsiInterface::kNoAnswer : ScsiInterface::kFailed;
    }
    received = u.uscsi_resid <= length ? length - u.uscsi_resid : 0;
    status.reason.clear();
    return ScsiInterface::kAnswered;
}

}  // namespace

namespace scsiutils {

bool parseInquiry(const unsigned char* data, size_t length, InquiryData& out) {
    if (data == nullptr || length < kProductAt + kProductLen) return false;
    // The device's additional length bounds the data as much as the transfer does.
    length = std::min(length, size_t(data[4]) + 5);
    if (length < kProductAt + kProductLen) return false;
    out.vendorId = field(data, length, kVendorAt, kVendorLen);
    out.productId = field(data, length, kProductAt, kProductLen);
    out.revision = field(data, length, kRevisionAt, kRevisionLen);
    out.storageOs = field(data, length, kStorageOsAt, kStorageOsLen);
    return true;
}

bool parseAttrData(const unsigned char* data, size_t length, AttrData& out) {
    if (data == nullptr || length < kAttrHeader) return false;
    if (memcmp(data + 4, kAttrSignature, sizeof kAttrSignature) != 0) return false;
    length = std::min(length, size_t(be32(data)));
    if (length < kAttrHeader) return false;
    out = AttrData();
    for (size_t at = kAttrHeader; at < length;) {
        if (length - at < kElementHeader) return false;
        unsigned char kind = data[at];
        size_t size = size_t(data[at + 2]) << 8 | data[at + 3];
        if (size < kElementHeader || size > length - at) return false;
        const unsigned char* value = data + at + kElementHeader;
        size_t valueLen = size - kElementHeader;
        switch (kind) {
            case kElemSystem:
                out.filerName = ctext(value, valueLen);
                break;
            case kElemLunPath:
                out.lunPath = ctext(value, valueLen);
                break;
            case kElemLunState:
                if (valueLen >= 4) out.lunState = static_cast<int32_t>(be32(value));
                break;
            case kElemPathFlags:
                if (valueLen >= 4) out.scsiFlag = (be32(value) & kPathPreferred) != 0;
                break;
            case kElemSize:
                if (valueLen >= 16) {
                    out.sizeBytes = be64(value);
                    out.sizeBlocks = be64(value + 8);
                }
                break;
            default:
                break;
        }
        at += size;
    }
    return true;
}

}  // namespace scsiutils

ScsiInterface* ScsiInterface::GetInstance() {
    ScsiInterface* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? installed : &g_deviceLibrary;
}

ScsiInterface* ScsiInterface::SetInstance(ScsiInterface* instance) {
    ScsiInterface* previous = g_installed.exchange(instance, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &g_deviceLibrary;
}

int ScsiInterface::scsiInquiry(const std::string& rdskName, std::string& vendorId,
                               std::string& productId, std::string& revision,
                               std::string& storageOs, ScsiStatusRecord& status) {
    unsigned char data[kInquirySize] = {};
    const unsigned char cdb[6] = {0x12, 0, 0, 0, static_cast<unsigned char>(kInquirySize), 0};
    size_t received = 0;
    int rc = sendRead(rdskName, cdb, sizeof cdb, data, sizeof data, received, "inquiry", status);
    if (rc != kAnswered) return rc;
    scsiutils::InquiryData inq;
    if (!scsiutils::parseInquiry(data, received, inq)) {
        status.reason = "short inquiry data";
        return kFailed;
    }
    vendorId = inq.vendorId;
    productId = inq.productId;
    revision = inq.revision;
    storageOs = inq.storageOs;
    return kAnswered;
}

int ScsiInterface::scsiGetVizizAttrData(const std::string& rdskName, std::string& lunPath,
                                        std::string& filerName, int32_t& lunState,
                                        uint64_t& sizeBytes, uint64_t& sizeBlocks, bool& scsiFlag,
                                        ScsiStatusRecord& status) {
    static unsigned char const kAllocHi = (kAttrSize >> 8) & 0xFF, kAllocLo = kAttrSize & 0xFF;
    unsigned char data[kAttrSize];
    memset(data, 0, sizeof data);
    const unsigned char cdb[10] = {kAttrOpcode, 0, 0, 0x0A, 0x98, 0x0A, 0, kAllocHi, kAllocLo, 0};
    size_t received = 0;
    int rc = sendRead(rdskName, cdb, sizeof cdb, data, sizeof data, received, "attributes", status);
    if (rc != kAnswered) return rc;
    scsiutils::AttrData attr;
    if (!scsiutils::parseAttrData(data, received, attr)) {
        status.reason = "malformed LUN attribute data";
        return kFailed;
    }
    lunPath = attr.lunPath;
    filerName = attr.filerName;
    lunState = attr.lunState;
    sizeBytes = attr.sizeBytes;
    sizeBlocks = attr.sizeBlocks;
    scsiFlag = attr.scsiFlag;
    return kAnswered;
}
