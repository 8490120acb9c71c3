// scsi_probe: a test tool run inside a simulated host. It opens a disk device with the host
// device layer and prints what the layer reads through the user SCSI interface, one
// "key: value" line each. With --wait it prints "opened" after the open and reads a line from
// standard input before it sends anything, so a test can change the LUN in between.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "assistant/i86pc/hostdev/sls_disk.h"
#include "assistant/i86pc/hostdev/sls_scsi.h"

namespace {

std::string field(const unsigned char* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

const char* orNone(const char* text) {
    return text != nullptr ? text : "(none)";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: scsi_probe DEVICE [--wait]\n");
        return 2;
    }
    const char* device = argv[1];
    int fd = -1, error = 0;
    int rc = SLSOpenDevice(device, &fd, &error);
    printf("open: %d %d\n", rc, error);
    if (rc != 0) return 1;
    if (argc > 2 && strcmp(argv[2], "--wait") == 0) {
        printf("opened\n");
        fflush(stdout);
        char line[16];
        if (fgets(line, sizeof line, stdin) == nullptr) return 1;
    }

    int status = 0;
    unsigned char sense[SLS_TUR_SENSE_SIZE];
    int code = SLSTestUnitReady(fd, &status, sense);
    printf("tur: %d %d\n", code, status);
    if (code != 0) {
        char* text = SLSScsiErrorText(sense);
        printf("tur-sense: %s\n", orNone(text));
        free(text);
    }

    unsigned char inquiry[SLS_INQUIRY_SIZE] = {};
    code = SLSInquiry(fd, inquiry);
    printf("inquiry: %d %s|%s|%s\n", code, field(inquiry + 8, 8).c_str(),
           field(inquiry + 16, 16).c_str(), field(inquiry + 32, 4).c_str());

    unsigned char pages[SLS_SUPPORTED_PAGES_SIZE] = {};
    if (SLSInquirySupportedPages(fd, pages) == 0) {
        printf("pages:");
        for (int i = 0; i < pages[3] && 4 + i < static_cast<int>(sizeof pages); ++i)
            printf(" %02x", pages[4 + i]);
        printf("\n");
    }

    SLSCapacity capacity{};
    code = SLSReadCapacity(fd, &capacity);
    printf("capacity: %d %llu %u\n", code, static_cast<unsigned long long>(capacity.lastBlock),
           capacity.blockLength);

    alignas(SLSMgmtAddress) unsigned char area[512];
    int found = 0;
    code = SLSInquiryMgmtAddresses(fd, &found, area, sizeof area);
    printf("mgmt: %d %d", code, found);
    if (code == 0 && found)
        for (auto* a = reinterpret_cast<SLSMgmtAddress*>(area); a != nullptr; a = a->next)
            printf(" %s", a->text);
    printf("\n");

    unsigned char c1[4] = {};
    SLSInquiryPageC1(fd, &found, c1);
    printf("c1: %d %u\n", found, SLSGetBE32(c1));

    SLSLunInfo info{};
    code = SLSGetLunInfo(fd, &info);
    printf("luninfo: %d\n", code);
    if (code == 0) {
        printf("luninfo-system: %s\n", orNone(info.text0));
        printf("luninfo-path: %s\n", orNone(info.text16));
        printf("luninfo-serial: %s\n", orNone(info.text33));
        printf("luninfo-volume: %s\n", orNone(info.text65));
        printf("luninfo-address: %s\n", info.addressCount > 0 ? info.addresses : "(none)");
        printf("luninfo-lun: %u\n", info.number17);
        printf("luninfo-size: %llu\n", static_cast<unsigned long long>(info.values21[0]));
    }
    SLSFreeLunInfo(&info);

    // The disk's name is the node's without its slice: c0t0d0 of /dev/rdsk/c0t0d0s2.
    std::string name = device;
    name = name.substr(name.rfind('/') + 1);
    if (name.size() > 2 && name[name.size() - 2] == 's') name.resize(name.size() - 2);
    SLSIostat stats{};
    rc = SLSGetIostat(name.c_str(), &stats);
    printf("iostat: %d %s %d\n", rc, stats.time > 0 ? "timed" : "untimed", stats.percentBusy);

    int instance = -1;
    SLSDiskLabel label{};
    SLSDiskInfo disk{};
    rc = SLSProbeDisk(fd, device, &capacity, &instance, &label, &disk);
    printf("probe: %d %s %d\n", rc, label.driver, instance);
    if (rc != SLS_DEVICE_ERROR) {
        printf("label: %d %d %d %s\n", label.labelCheck, disk.labelFound, label.sizeRelation,
               disk.comment);
        SLSCloseDevice(fd);
    }
    return 0;
}
