// Big-endian fields of SCSI command blocks and pages.
#include "assistant/i86pc/hostdev/sls_scsi.h"

uint64_t SLSGetBigEndian(const unsigned char* bytes, int n) {
    if (n < 1 || n > 8) return 0;
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 8) | bytes[i];
    return value;
}

void SLSPutBigEndian(unsigned char* bytes, uint64_t value, int n) {
    if (n < 1 || n > 8) return;
    for (int i = n - 1; i >= 0; --i) {
        bytes[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

uint16_t SLSGetBE16(const unsigned char* bytes) {
    return static_cast<uint16_t>(SLSGetBigEndian(bytes, 2));
}

uint32_t SLSGetBE32(const unsigned char* bytes) {
    return static_cast<uint32_t>(SLSGetBigEndian(bytes, 4));
}

uint64_t SLSGetBE64(const unsigned char* bytes) {
    return SLSGetBigEndian(bytes, 8);
}
