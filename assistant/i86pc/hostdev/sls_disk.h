// Disk probes of the host device layer: open a raw disk device, read and check its label
// against its capacity, find the driver or controller behind it, sample its I/O statistics,
// list the host's raw whole-disk devices and read the target number out of a disk name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "assistant/i86pc/hostdev/sls_scsi.h"

enum {
    SLS_LABEL_VALID = 0,
    SLS_LABEL_NO_MAGIC = 1,
    SLS_LABEL_BAD_CHECKSUM = 2,
    SLS_LABEL_STATE_NONE = 5  // label state: no valid label (yet)
};

enum { SLS_SIZE_EQUAL = 0, SLS_SIZE_LABEL_LARGER = 3, SLS_SIZE_LABEL_SMALLER = 4 };

// Results of SLSOpenDevice and SLSProbeDisk.
enum { SLS_DEVICE_MISSING = 6, SLS_DEVICE_DENIED = 7, SLS_DEVICE_ERROR = 9 };

constexpr size_t SLS_SECTOR_SIZE = 512;

struct SLSDiskLabel {
    unsigned char sector[SLS_SECTOR_SIZE];  // block 0 as read
    int labelCheck;                         // SLSCheckVtocLabel of the sector
    int labelState;                         // SLS_LABEL_STATE_NONE before and without a valid label
    int sizeRelation;                       // SLS_SIZE_*
    char driver[64];  // the device's driver, or the controller the disk driver names
};

// The caller's record of one disk; the probes fill these fields.
struct SLSDiskInfo {
    int labelFound;
    int labelUsable;  // cleared together with labelFound
    char comment[64];
    int target;  // from SLSGetTargetNumber
};

struct SLSIostat {
    int32_t time;  // seconds since the epoch of the sample
    double readsPerSecond;
    double writesPerSecond;
    double kbWrittenPerSecond;
    double kbReadPerSecond;
    double averageWaiting;
    double averageActive;
    double waitServiceTime;
    double activeServiceTime;
    int percentWaiting;
    int percentBusy;
};

struct SLSDeviceName {
    char* path;
    SLSDeviceName* next;
};

// 0 with *fd open for reading and writing without waiting; 6 no such file, 7 permission
// denied, 9 any other error. *error holds the system error number (0 on success).
int SLSOpenDevice(const char* path, int* fd, int* error);
int SLSCloseDevice(int fd);
int SLSCheckVtocLabel(const unsigned char* sector);
int SLSCheckLabelSize(const unsigned char* sector, const SLSCapacity* capacity, SLSDiskLabel* label,
                      SLSDiskInfo* info);
// 0 for a raw slice node, 1 for another path, 9 when the device does not answer (the
// descriptor is then closed).
int SLSProbeDisk(int fd, const char* path, const SLSCapacity* capacity, int* instance,
                 SLSDiskLabel* label, SLSDiskInfo* info);
// 0, 1 (iostat failed, or no complete record of the device), 2 (no scratch file).
int SLSGetIostat(const char* device, SLSIostat* stats);
// Reads one comma-separated iostat record (at most `length` bytes of `line`) into stats; the
// number of fields read.
int slsParseIostatRecord(const char* line, size_t length, SLSIostat* stats);
int SLSGetTargetNumber(SLSDiskInfo* record, const char* name);
// True for a whole-disk slice name: c<digits>t<digits or upper-case letters>d<digits>s2.
bool slsIsRawWholeDiskName(const char* name);
int SLSListRawDisks(SLSDeviceName** head, int* count);

SLSDeviceName* SLSNewDeviceName(const char* path);
void SLSFreeDeviceName(SLSDeviceName* node);
void SLSAppendDeviceName(SLSDeviceName** head, SLSDeviceName* node);
void SLSFreeDeviceNameList(SLSDeviceName** head);
