// The host's raw whole-disk devices, and the list they come in.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "assistant/i86pc/hostdev/sls_disk.h"

namespace {

constexpr char kRawDiskDir[] = "/dev/rdsk";

const char* digits(const char* p) {
    while (*p >= '0' && *p <= '9') ++p;
    return p;
}

}  // namespace

bool slsIsRawWholeDiskName(const char* name) {
    const char* p = name;
    if (*p++ != 'c') return false;
    p = digits(p);
    if (*p++ != 't') return false;
    while ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z')) ++p;
    if (*p++ != 'd') return false;
    p = digits(p);
    return p[0] == 's' && p[1] == '2';
}

int SLSListRawDisks(SLSDeviceName** head, int* count) {
    DIR* dir = opendir(kRawDiskDir);
    if (dir == nullptr) {
        int error = errno;
        perror("Directory open gives error");
        return error;
    }
    int found = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (!slsIsRawWholeDiskName(entry->d_name)) continue;
        char path[sizeof kRawDiskDir + 1 + sizeof entry->d_name];
        snprintf(path, sizeof path, "%s/%s", kRawDiskDir, entry->d_name);
        SLSDeviceName* node = SLSNewDeviceName(path);
        // A node that cannot be had leaves the name out rather than a hole in the list.
        if (node == nullptr) continue;
        SLSAppendDeviceName(head, node);
        ++found;
    }
    if (closedir(dir) != 0) {
        int error = errno;
        SLSFreeDeviceNameList(head);
        return error;
    }
    *count = found;
    return 0;
}

SLSDeviceName* SLSNewDeviceName(const char* path) {
    SLSDeviceName* node = static_cast<SLSDeviceName*>(calloc(1, sizeof(SLSDeviceName)));
    if (node == nullptr) return nullptr;
    node->path = strdup(path);
    if (node->path == nullptr) {
        free(node);
        return nullptr;
    }
    return node;
}

void SLSFreeDeviceName(SLSDeviceName* node) {
    if (node == nullptr) return;
    free(node->path);
    free(node);
}

void SLSAppendDeviceName(SLSDeviceName** head, SLSDeviceName* node) {
    node->next = nullptr;
    SLSDeviceName** at = head;
    while (*at != nullptr) at = &(*at)->next;
    *at = node;
}

void SLSFreeDeviceNameList(SLSDeviceName** head) {
    SLSDeviceName* node = *head;
    while (node != nullptr) {
        SLSDeviceName* next = node->next;
        SLSFreeDeviceName(node);
        node = next;
    }
    *head = nullptr;
}
