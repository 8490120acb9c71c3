// SCSI commands sent through the user SCSI interface, and the ready commands built on it.
#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

#include "assistant/i86pc/hostdev/sls_scsi.h"
#include "common/outside_steps.h"
#include "platform/solaris-io/sys_uscsi.h"

namespace {

// Builds SCSI commands, sends them through the USCSICMD ioctl and turns the outcome into one
// result code. The ready commands fill a command block with readCommand, or go through sendRead6
// when it has six bytes, and pass it to SLSScsiSend by way of send. SLSScsiSend copies the block
// into the system's uscsi_cmd, issues it, and lets slsScsiResultCode weigh the ioctl result, SCSI
// status and sense data. Data and sense buffers belong to the caller of each step and must outlive
// the send, since the block only points at them.
constexpr int kTimeoutSeconds = 10;
constexpr unsigned char kSenseKeyIllegalRequest = 0x05;
constexpr unsigned char kAscLunNotSupported = 0x25;

// A zeroed block for a read of `length` bytes into `data`, sense into `sense`.
SLSScsiCommand readCommand(const unsigned char* cdb, int cdbLength, void* data, int length,
                           unsigned char* sense, int senseLength) {
    // The block starts zeroed, so command bytes past cdbLength and the status are 0 until the
    // send. The command bytes are copied, the data and sense buffers are only pointed to;
    // cdbLength must fit the block's cdb array.
    SLSScsiCommand c;
    memset(&c, 0, sizeof c);
    memcpy(c.cdb, cdb, static_cast<size_t>(cdbLength));
    c.cdbLength = cdbLength;
    c.flags = USCSI_READ;
    c.data = data;
    c.dataLength = length;
    c.sense = sense;
    c.senseLength = senseLength;
    c.timeout = kTimeoutSeconds;
    return c;
}

int send(int fd, SLSScsiCommand& c) {
    // SLSScsiSend writes the code only when it fails, so this 0 is what a successful command
    // returns.
    int code = 0;
    SLSScsiSend(fd, &c, &code);
    return code;
}

// One 6-byte command reading `length` bytes, with a cleared 255-byte sense buffer.
int sendRead6(int fd, const unsigned char (&cdb)[6], void* data, int length) {
    unsigned char sense[SLS_SENSE_SIZE] = {};
    SLSScsiCommand c = readCommand(cdb, 6, data, length, sense, sizeof sense);
    return send(fd, c);
}

}  // namespace

// Checks in order of reach: a failed ioctl gives its errno, status 0 gives success, and only then
// is the sense looked at. Status 0x42 masked with 0x3E is 0x02 and counts as CHECK CONDITION,
// while BUSY, 0x08, stays a plain status error. Each sense byte is read only when senseLength
// covers it.
int slsScsiResultCode(int requestResult, int requestErrno, unsigned short status,
                      const unsigned char* sense, int senseLength) {
    if (requestResult < 0) return requestErrno;
    if (status == 0) return 0;
    int code = SLS_SCSI_STATUS_ERROR;
    // CHECK CONDITION, whatever the vendor and reserved bits around it say.
    if ((status & 0x3E) == USCSI_STATUS_CHECK && sense != nullptr && senseLength > 2 &&
        sense[2] == kSenseKeyIllegalRequest) {
        code = senseLength > 12 && sense[12] == kAscLunNotSupported ? SLS_SCSI_LUN_NOT_SUPPORTED
                                                                    : SLS_SCSI_ILLEGAL_REQUEST;
    }
    return code;
}

// Returns 0 and leaves *code alone on success, or returns -1 with the reason in *code. The
// device's status is stored in the command either way. Lengths are narrowed to the widths of the
// system's fields, so command and sense lengths must stay within 255.
int SLSScsiSend(int fd, SLSScsiCommand* command, int* code) {
    struct uscsi_cmd u;
    memset(&u, 0, sizeof u);
    u.uscsi_flags = command->flags;
    u.uscsi_timeout = static_cast<short>(command->timeout & 0xFFFF);
    u.uscsi_cdb = reinterpret_cast<char*>(command->cdb);
    u.uscsi_cdblen = static_cast<unsigned char>(command->cdbLength & 0xFF);
    u.uscsi_bufaddr = static_cast<char*>(command->data);
    u.uscsi_buflen = command->dataLength > 0 ? static_cast<size_t>(command->dataLength) : 0;
    u.uscsi_rqbuf = reinterpret_cast<char*>(command->sense);
    u.uscsi_rqlen = static_cast<unsigned char>(command->senseLength & 0xFF);
    // What only asks the device (inquiry, capacity, its LUNs, whether it is ready) changes
    // nothing the host's kept answers say.
    const unsigned char opcode = command->cdbLength > 0 ? command->cdb[0] : 0xFF;
    // The reads of SLSRead6 (0x08) and SLSGetLunInfo (0xC0) are not on this list, so they call
    // kv_outside_step before the ioctl goes out. An empty command gets opcode 0xFF and does so
    // too. A new command that only queries the device needs its opcode added here.
    if (opcode != 0x00 && opcode != 0x12 && opcode != 0x25 && opcode != 0x9E && opcode != 0xA0)
        kv_outside_step();
    int rc = ioctl(fd, USCSICMD, &u);
    // Saved at once, because later library calls may overwrite errno; it counts only when rc is
    // negative.
    int error = errno;
    command->status = static_cast<unsigned short>(u.uscsi_status);
    int result = slsScsiResultCode(rc, error, command->status, command->sense,
                                   command->sense != nullptr ? (command->senseLength & 0xFF) : 0);
    if (result == 0) return 0;
    *code = result;
    return -1;
}

// The caller's sense buffer must hold SLS_TUR_SENSE_SIZE bytes and is cleared first, so nothing
// from an earlier command is left in it. The raw status is handed out whether or not the command
// succeeds.
int SLSTestUnitReady(int fd, int* status, unsigned char* sense) {
    memset(sense, 0, SLS_TUR_SENSE_SIZE);
    const unsigned char cdb[6] = {0x00, 0, 0, 0, 0, 0};
    SLSScsiCommand c = readCommand(cdb, 6, nullptr, 0, sense, SLS_TUR_SENSE_SIZE);
    // No data is transferred; USCSI_RQENABLE asks the driver to fetch sense data into the caller's
    // buffer when the command fails.
    c.flags = USCSI_READ | USCSI_RQENABLE;
    int code = send(fd, c);
    *status = static_cast<short>(c.status);
    return code;
}

int SLSInquiry(int fd, unsigned char* buffer) {
    if (buffer == nullptr) return SLS_SCSI_NULL_BUFFER;
    // Byte 4 is the allocation length: 0x30 allows the device 48 bytes.
    const unsigned char cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x30, 0x00};
    return sendRead6(fd, cdb, buffer, static_cast<int>(SLS_INQUIRY_SIZE));
}

// Byte 1 set to 1 asks for a vital product data page, and page 0 lists the pages the device
// supports. Every failure is folded into -1, so the caller cannot tell an errno from a SCSI
// status.
int SLSInquirySupportedPages(int fd, unsigned char* buffer) {
    const unsigned char cdb[6] = {0x12, 0x01, 0x00, 0x00, 0x0B, 0x00};
    return sendRead6(fd, cdb, buffer, static_cast<int>(SLS_SUPPORTED_PAGES_SIZE)) == 0 ? 0 : -1;
}

int SLSInquiryMgmtAddresses(int fd, int* found, void* area, size_t areaSize) {
    *found = 0;
    unsigned char page[SLS_MGMT_PAGE_SIZE] = {};
    // Bytes 3 and 4 hold the allocation length, high byte first: 0x08 0x00 is 2048. A failed
    // command leaves *found at 0, while a page that arrives but does not parse returns the
    // parser's code with *found at 1.
    const unsigned char cdb[6] = {0x12, 0x01, 0x85, 0x08, 0x00, 0x00};
    int code = sendRead6(fd, cdb, page, sizeof page);
    if (code != 0) return code;
    *found = 1;
    return SLSParseMgmtAddresses(page, sizeof page, area, areaSize);
}

// A device that refuses the page is no error: the function returns 0 regardless, so callers must
// test *found before using out. On success out receives four bytes, 16 to 19 of the page.
int SLSInquiryPageC1(int fd, int* found, unsigned char* out) {
    *found = 0;
    unsigned char page[20] = {};
    const unsigned char cdb[6] = {0x12, 0x01, 0xC1, 0x00, 0x14, 0x00};
    if (sendRead6(fd, cdb, page, sizeof page) == 0) {
        *found = 1;
        memcpy(out, page + 16, 4);
    }
    return 0;
}

int SLSReadCapacity16(int fd, SLSCapacity* capacity) {
    if (capacity == nullptr) return SLS_SCSI_NULL_BUFFER;
    unsigned char cdb[16] = {0x9E, 0x10};
    // The allocation length, 32, goes into bytes 10 to 13 and must match the size of data.
    SLSPutBigEndian(cdb + 10, 32, 4);
    unsigned char data[32] = {};
    unsigned char sense[SLS_SENSE_SIZE] = {};
    SLSScsiCommand c = readCommand(cdb, 16, data, sizeof data, sense, sizeof sense);
    int code = send(fd, c);
    if (code == 0) {
        // The device gives the address of the last block, not a count: a last block of 2097151
        // with 512-byte blocks means 2097152 blocks, or 1 GiB.
        capacity->lastBlock = SLSGetBE64(data);
        capacity->blockLength = SLSGetBE32(data + 8);
    }
    return code;
}

int SLSReadCapacity(int fd, SLSCapacity* capacity) {
    if (capacity == nullptr) return SLS_SCSI_NULL_BUFFER;
    // The 16-byte form goes first because its block address has 64 bits; the 10-byte form below
    // has only 32. Any failure, not just a refused opcode, leads to the second try.
    if (SLSReadCapacity16(fd, capacity) == 0) return 0;
    // With the structure cleared, a caller whose fallback fails too sees zeros, not stale values.
    memset(capacity, 0, sizeof *capacity);
    const unsigned char cdb[10] = {0x25};
    unsigned char data[8] = {};
    unsigned char sense[SLS_SENSE_SIZE] = {};
    SLSScsiCommand c = readCommand(cdb, 10, data, sizeof data, sense, sizeof sense);
    int code = send(fd, c);
    if (code == 0) {
        capacity->lastBlock = SLSGetBE32(data);
        capacity->blockLength = SLSGetBE32(data + 4);
    }
    return code;
}

// The command carries the low 21 bits of block and a count of 512-byte units in one byte. A length
// of 4096 gives 4096 >> 9 = 8 blocks; 131072 gives 256, stored as 0, which READ(6) takes to mean
// 256 blocks.
int SLSRead6(int fd, uint32_t block, void* buffer, int length) {
    if (buffer == nullptr) return SLS_SCSI_NULL_BUFFER;
    const unsigned char cdb[6] = {0x08,
                                  static_cast<unsigned char>((block >> 16) & 0x1F),
                                  static_cast<unsigned char>((block >> 8) & 0xFF),
                                  static_cast<unsigned char>(block & 0xFF),
                                  static_cast<unsigned char>((length >> 9) & 0xFF),
                                  0x00};
    return sendRead6(fd, cdb, buffer, length);
}

int SLSGetLunInfo(int fd, SLSLunInfo* info) {
    if (info == nullptr) return SLS_SCSI_NULL_BUFFER;
    unsigned char cdb[10] = {0xC0, 0x00, 0x01, 0x0A, 0x98, 0x0A, 0xFF, 0x10, 0x00, 0x00};
    unsigned char page[SLS_LUN_INFO_PAGE_SIZE] = {};
    unsigned char sense[SLS_SENSE_SIZE] = {};
    SLSScsiCommand c = readCommand(cdb, 10, page, sizeof page, sense, sizeof sense);
    int code = send(fd, c);
    if (code != 0) {
        // Asked once more without the selector byte, which not every storage system takes.
        cdb[2] = 0x00;
        memset(sense, 0, sizeof sense);
        // The block holds its own copy of the command bytes, so changing cdb[2] has no effect
        // until the block is built again.
        c = readCommand(cdb, 10, page, sizeof page, sense, sizeof sense);
        code = send(fd, c);
        if (code != 0) return code;
    }
    return SLSParseLunInfo(page, sizeof page, info);
}
