// Opening a disk device, checking its label against its capacity, and the driver behind it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "assistant/i86pc/hostdev/sls_disk.h"
#include "assistant/i86pc/hostdev/sls_hba.h"
#include "platform/solaris-io/sys_dkio.h"

namespace {

// The x86 disk label: little-endian fields at fixed offsets of block 0.
constexpr size_t kNcylOffset = 460;
constexpr size_t kAcylOffset = 464;
constexpr size_t kNheadOffset = 468;
constexpr size_t kNsectOffset = 472;
constexpr size_t kMagicOffset = 508;
constexpr uint16_t kVtocMagic = 0xDABE;

uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void setComment(SLSDiskInfo* info, const char* text) {
    snprintf(info->comment, sizeof info->comment, "%s", text);
}

}  // namespace

int SLSOpenDevice(const char* path, int* fd, int* error) {
    *fd = open(path, O_RDWR | O_NDELAY | O_CLOEXEC);
    *error = *fd >= 0 ? 0 : errno;
    if (*fd >= 0) return 0;
    if (*error == ENOENT) return SLS_DEVICE_MISSING;
    if (*error == EACCES) return SLS_DEVICE_DENIED;
    return SLS_DEVICE_ERROR;
}

int SLSCloseDevice(int fd) {
    close(fd);
    return 0;
}

int SLSCheckVtocLabel(const unsigned char* sector) {
    if (le16(sector + kMagicOffset) != kVtocMagic) return SLS_LABEL_NO_MAGIC;
    // The checksum word makes the words of the whole sector cancel out.
    uint16_t sum = 0;
    for (size_t i = 0; i < SLS_SECTOR_SIZE; i += 2) sum ^= le16(sector + i);
    return sum == 0 ? SLS_LABEL_VALID : SLS_LABEL_BAD_CHECKSUM;
}

int SLSCheckLabelSize(const unsigned char* sector, const SLSCapacity* capacity, SLSDiskLabel* label,
                      SLSDiskInfo* info) {
    memcpy(label->sector, sector, SLS_SECTOR_SIZE);
    setComment(info, "no clue");
    label->labelCheck = SLSCheckVtocLabel(sector);
    if (label->labelCheck != SLS_LABEL_VALID) {
        info->labelFound = 0;
        info->labelUsable = 0;
        setComment(info, "there is no valid disk label on this disk");
        label->labelState = SLS_LABEL_STATE_NONE;
        return label->labelCheck;
    }
    info->labelFound = 1;
    uint64_t heads = le32(sector + kNheadOffset);
    uint64_t sectors = le32(sector + kNsectOffset);
    uint64_t labelBlocks = le32(sector + kNcylOffset) * heads * sectors;
    if (le16(sector + kAcylOffset) != 0) labelBlocks += 2 * heads * sectors;
    uint64_t deviceBlocks = capacity->lastBlock + 1;
    label->sizeRelation = labelBlocks < deviceBlocks    ? SLS_SIZE_LABEL_SMALLER
                          : labelBlocks == deviceBlocks ? SLS_SIZE_EQUAL
                                                        : SLS_SIZE_LABEL_LARGER;
    return 0;
}

int SLSProbeDisk(int fd, const char* path, const SLSCapacity* capacity, int* instance,
                 SLSDiskLabel* label, SLSDiskInfo* info) {
    struct dk_cinfo cinfo;
    memset(&cinfo, 0, sizeof cinfo);
    if (ioctl(fd, DKIOCINFO, &cinfo) < 0) {
        SLSCloseDevice(fd);
        return SLS_DEVICE_ERROR;
    }
    if (SLSFindDeviceDriver(path, label->driver, sizeof label->driver, instance) != 0) {
        *instance = cinfo.dki_cnum;
        snprintf(label->driver, sizeof label->driver, "%.*s",
                 static_cast<int>(strnlen(cinfo.dki_cname, sizeof cinfo.dki_cname)),
                 cinfo.dki_cname);
    }
    unsigned char work[SLS_SECTOR_SIZE] = {};
    SLSRead6(fd, 0, work, sizeof work);
    if (SLSRead6(fd, 0, label->sector, sizeof label->sector) != 0) {
        SLSCloseDevice(fd);
        return SLS_DEVICE_ERROR;
    }
    label->labelState = SLS_LABEL_STATE_NONE;
    SLSCheckLabelSize(work, capacity, label, info);
    const char* raw = strstr(path, "/dev/rdsk/");
    return raw != nullptr && strchr(raw + strlen("/dev/rdsk/"), 's') != nullptr ? 0 : 1;
}

int SLSGetTargetNumber(SLSDiskInfo* record, const char* name) {
    char* copy = strdup(name);
    if (copy == nullptr) return 2;
    char* t = strchr(copy, 't');
    char* d = t != nullptr ? strchr(t + 1, 'd') : nullptr;
    if (d == nullptr) {
        free(copy);
        return 1;
    }
    *d = '\0';
    record->target = atoi(t + 1);
    free(copy);
    return 0;
}
