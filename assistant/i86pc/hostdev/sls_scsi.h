// SCSI pass-through of the host device layer: commands sent to an opened disk device through
// the Solaris user SCSI interface, the parsers of two vital-product and vendor pages, the texts
// of sense data, and big-endian field readers and writers.
//
// Senders answer "the code": 0 when the command went through, a system error number when the
// request itself failed, 5 for a status other than good, 16 for CHECK CONDITION with ILLEGAL
// REQUEST, 17 when the logical unit is moreover not supported, 22 for a null buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    SLS_SCSI_STATUS_ERROR = 5,
    SLS_SCSI_ILLEGAL_REQUEST = 16,
    SLS_SCSI_LUN_NOT_SUPPORTED = 17,
    SLS_SCSI_NULL_BUFFER = 22
};

// Parser results.
enum {
    SLS_PAGE_OK = 0,
    SLS_PAGE_EMPTY = 1,      // page 0x85 without descriptors
    SLS_PAGE_NO_MEMORY = 2,  // a text or list could not be allocated
    SLS_PAGE_WRONG = 3,      // not the page asked for, or its own lengths disagree
    SLS_PAGE_TOO_SMALL = 4,  // the page or the result does not fit the caller's buffer
    SLS_PAGE_NO_DATA = 5     // the LUN information page holds only zeros
};

// Bytes of the local buffers of the inquiry and LUN-information senders.
constexpr size_t SLS_MGMT_PAGE_SIZE = 2048;
constexpr size_t SLS_LUN_INFO_PAGE_SIZE = 4096;
constexpr size_t SLS_SENSE_SIZE = 255;
constexpr size_t SLS_TUR_SENSE_SIZE = 18;
constexpr size_t SLS_INQUIRY_SIZE = 48;
constexpr size_t SLS_SUPPORTED_PAGES_SIZE = 11;
constexpr size_t SLS_TEXT_SIZE = 512;  // size of every sense text handed out
constexpr size_t SLS_RAW35_SIZE = 72;

// One command: each sender starts from a zero-filled block.
struct SLSScsiCommand {
    unsigned char cdb[64];
    int cdbLength;   // 6, 10 or 16 (low 8 bits used)
    int flags;       // USCSI_* flags
    void* data;      // where the data goes
    int dataLength;  // bytes expected
    unsigned char* sense;
    int senseLength;        // size of the sense buffer (low 8 bits used)
    int timeout;            // seconds (low 16 bits used)
    unsigned short status;  // SCSI status, written by the sender
};

struct SLSCapacity {
    uint64_t lastBlock;    // last logical block address
    uint32_t blockLength;  // bytes per block
};

// An entry of the management-address chain laid out inside the caller's area: the address text
// follows the head, its length plus 4 zero bytes (so it always ends with a NUL).
struct SLSMgmtAddress {
    uint32_t length;
    SLSMgmtAddress* next;
    char text[4];
};

// The vendor LUN-information page, element by element. Start from a zeroed record
// (SLSLunInfo info{}); every text and the address list are new allocations that
// SLSFreeLunInfo releases.
struct SLSLunInfo {
    uint32_t neededLength;  // set only when the caller's buffer is too small
    char* text0;
    char* text16;
    uint32_t addressCount;
    char* addresses;  // addressCount slots of 16 bytes, each a dotted-decimal IPv4 text
    uint32_t number17;
    char* text17;
    uint32_t number18;
    char* text18;
    int32_t marker19;
    char* text19;
    unsigned char name32a[8];
    unsigned char name32b[8];
    uint32_t number20;
    char* text33;
    char* text39;
    uint64_t values21[3];
    char* text65;
    uint32_t number64;
    uint16_t port64;
    uint8_t family64;
    unsigned char address64[16];
    char* text64;
    uint32_t raw35Length;  // the element's own length (the copy holds at most 72 bytes)
    unsigned char raw35[SLS_RAW35_SIZE];
};

int SLSScsiSend(int fd, SLSScsiCommand* command, int* code);
// The code of a command from the request's result, its errno, the SCSI status and the sense
// bytes returned (only senseLength of them are looked at).
int slsScsiResultCode(int requestResult, int requestErrno, unsigned short status,
                      const unsigned char* sense, int senseLength);

int SLSTestUnitReady(int fd, int* status, unsigned char* sense /* 18 bytes */);
int SLSInquiry(int fd, unsigned char* buffer /* 48 bytes */);
int SLSInquirySupportedPages(int fd, unsigned char* buffer /* 11 bytes */);
int SLSInquiryMgmtAddresses(int fd, int* found, void* area, size_t areaSize);
int SLSInquiryPageC1(int fd, int* found, unsigned char* out /* 4 bytes */);
int SLSReadCapacity16(int fd, SLSCapacity* capacity);
int SLSReadCapacity(int fd, SLSCapacity* capacity);
int SLSRead6(int fd, uint32_t block, void* buffer, int length);
int SLSGetLunInfo(int fd, SLSLunInfo* info);

// The parsers read only the `pageSize` bytes the caller's buffer holds, whatever lengths the
// device wrote into the page. A management-address area is aligned as SLSMgmtAddress; each
// entry takes its head, its text and 4 bytes, the next one starting aligned after it.
int SLSParseLunInfo(const unsigned char* page, size_t pageSize, SLSLunInfo* info);
int SLSParseMgmtAddresses(const unsigned char* page, size_t pageSize, void* area, size_t areaSize);
void SLSFreeLunInfo(SLSLunInfo* info);

// Texts of sense data: new SLS_TEXT_SIZE-byte allocations the caller frees (null when no
// memory is left, and for sense data whose valid bit is clear).
char* SLSSenseKeyText(int senseKey);
char* SLSAscText(int code, int qualifier);
char* SLSScsiErrorText(const unsigned char* sense);

uint16_t SLSGetBE16(const unsigned char* bytes);
uint32_t SLSGetBE32(const unsigned char* bytes);
uint64_t SLSGetBE64(const unsigned char* bytes);
// n from 1 to 8; 0 (nothing written) for any other n.
uint64_t SLSGetBigEndian(const unsigned char* bytes, int n);
void SLSPutBigEndian(unsigned char* bytes, uint64_t value, int n);
