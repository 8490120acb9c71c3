// Parsers of the management network addresses page (INQUIRY page 0x85) and of the storage
// systems' vendor LUN-information page.
//
// Every length in these pages is the device's word; none of them is trusted further than the
// caller's buffer reaches. A parser reads only the bytes of the buffer it was given, and within
// the page only the bytes the page's own length covers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "assistant/i86pc/hostdev/sls_scsi.h"

namespace {

// A new NUL-terminated copy of the bytes [from, to) up to their first NUL.
char* textOf(const unsigned char* from, const unsigned char* to) {
    size_t most = to > from ? static_cast<size_t>(to - from) : 0;
    size_t length = strnlen(reinterpret_cast<const char*>(from), most);
    char* text = static_cast<char*>(malloc(length + 1));
    if (text == nullptr) return nullptr;
    memcpy(text, from, length);
    text[length] = '\0';
    return text;
}

// Replaces *slot with the text of [from, to); false when no memory is left.
bool setText(char** slot, const unsigned char* from, const unsigned char* to) {
    char* text = textOf(from, to);
    if (text == nullptr) return false;
    free(*slot);
    *slot = text;
    return true;
}

void clearTexts(SLSLunInfo* info) {
    for (char** slot :
         {&info->text0, &info->text16, &info->text17, &info->text18, &info->text19, &info->text33,
          &info->text39, &info->text65, &info->text64, &info->addresses}) {
        free(*slot);
        *slot = nullptr;
    }
    info->addressCount = 0;
    info->raw35Length = 0;
    memset(info->raw35, 0, sizeof info->raw35);
}

// Stores one element's value. `e` is the element's first byte, `length` its whole length
// (at least 4, and within the page). False when no memory is left.
bool takeElement(const unsigned char* e, size_t length, SLSLunInfo* info) {
    const unsigned char* end = e + length;
    switch (e[0]) {
        case 0:
            return setText(&info->text0, e + 4, end);
        case 16:
            return setText(&info->text16, e + 4, end);
        case 33:
            return setText(&info->text33, e + 4, end);
        case 65:
            return setText(&info->text65, e + 4, end);
        case 1: {
            if (length < 8) return true;
            // Only as many addresses as the element holds, whatever its count says.
            uint32_t count =
                std::min<uint32_t>(SLSGetBE32(e + 4), static_cast<uint32_t>((length - 8) / 4));
            char* list = count > 0 ? static_cast<char*>(calloc(count, 16)) : nullptr;
            if (count > 0 && list == nullptr) return false;
            for (uint32_t i = 0; i < count; ++i) {
                const unsigned char* a = e + 8 + 4 * i;
                snprintf(list + 16 * i, 16, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
            }
            free(info->addresses);
            info->addresses = list;
            info->addressCount = count;
            return true;
        }
        case 17:
        case 18: {
            if (length < 8) return true;
            bool is17 = e[0] == 17;
            (is17 ? info->number17 : info->number18) = SLSGetBE32(e + 4);
            return setText(is17 ? &info->text17 : &info->text18, e + 8, end);
        }
        case 19:
            info->marker19 = 0;
            return length < 5 || setText(&info->text19, e + 4, end);
        case 20:
            if (length >= 8) info->number20 = SLSGetBE32(e + 4);
            return true;
        case 21:
            if (length >= 28)
                for (int i = 0; i < 3; ++i) info->values21[i] = SLSGetBE64(e + 4 + 8 * i);
            return true;
        case 32:
            if (length >= 24) {
                memcpy(info->name32a, e + 8, 8);
                memcpy(info->name32b, e + 16, 8);
            }
            return true;
        case 35:
            // The element's length is kept; the copy stops at the raw area's end.
            info->raw35Length = static_cast<uint32_t>(length);
            memset(info->raw35, 0, sizeof info->raw35);
            memcpy(info->raw35, e, std::min(length, sizeof info->raw35));
            return true;
        case 39:
            return length <= 12 || setText(&info->text39, e + 12, end);
        case 64: {
            bool wide = e[1] == 1;
            if (length < (wide ? 27u : 14u)) return true;
            info->number64 = SLSGetBE32(e + 4);
            info->port64 = SLSGetBE16(e + 8);
            memset(info->address64, 0, sizeof info->address64);
            if (wide) {
                info->family64 = e[10];
                memcpy(info->address64, e + 11, 16);
            } else {
                info->family64 = 0;
                memcpy(info->address64, e + 10, 4);
            }
            return setText(&info->text64, e + (wide ? 27 : 14), end);
        }
        default:
            return true;
    }
}

}  // namespace

int SLSParseLunInfo(const unsigned char* page, size_t pageSize, SLSLunInfo* info) {
    if (page == nullptr || pageSize < 8 || page[4] != 0x0A || page[5] != 0x98 || page[6] != 0x0A ||
        (page[7] != 0 && page[7] != 1))
        return SLS_PAGE_WRONG;
    uint32_t pageLength = SLSGetBE32(page);
    if (pageLength > pageSize) {
        info->neededLength = pageLength;
        return SLS_PAGE_TOO_SMALL;
    }
    bool empty = true;
    for (size_t i = 8; i < pageLength && empty; ++i) empty = page[i] == 0;
    if (empty) return SLS_PAGE_NO_DATA;
    clearTexts(info);
    size_t offset = 8;
    while (offset + 1 < pageLength) {
        if (offset + 4 > pageLength) return SLS_PAGE_WRONG;
        const unsigned char* e = page + offset;
        size_t length = SLSGetBE16(e + 2);
        // An element shorter than its own head ends the walk: zeros after the last element
        // would otherwise never advance it.
        if (length < 4) break;
        if (length > pageLength - offset) return SLS_PAGE_WRONG;
        if (!takeElement(e, length, info)) return SLS_PAGE_NO_MEMORY;
        offset += length;
    }
    return SLS_PAGE_OK;
}

int SLSParseMgmtAddresses(const unsigned char* page, size_t pageSize, void* area, size_t areaSize) {
    if (page == nullptr || area == nullptr || areaSize == 0 || pageSize < 4 || page[1] != 0x85)
        return SLS_PAGE_WRONG;
    memset(area, 0, areaSize);
    size_t pageLength = SLSGetBE16(page + 2);
    if (pageLength == 0) return SLS_PAGE_EMPTY;
    // The descriptors end here; the buffer must hold all of them.
    size_t end = pageLength + 4;
    if (end > pageSize) return SLS_PAGE_TOO_SMALL;
    // The real size of an entry's head, and the alignment the next entry needs.
    const size_t head = offsetof(SLSMgmtAddress, text);
    const size_t align = alignof(SLSMgmtAddress);
    auto fits = [&](size_t at, size_t textLength) {
        return at + head + textLength + 4 <= areaSize;
    };

    size_t offset = 4;
    if (offset + 4 > end) return SLS_PAGE_WRONG;
    size_t length = SLSGetBE16(page + offset + 2);
    if (!fits(0, length)) return SLS_PAGE_TOO_SMALL;
    unsigned char* base = static_cast<unsigned char*>(area);
    size_t at = 0;
    SLSMgmtAddress* previous = nullptr;
    while (pageLength >= offset + 4) {
        if (offset + 4 + length > end) return SLS_PAGE_WRONG;
        SLSMgmtAddress* entry = reinterpret_cast<SLSMgmtAddress*>(base + at);
        // Chained only once filled, so the list never ends in an entry the page did not give.
        if (previous != nullptr) previous->next = entry;
        entry->length = static_cast<uint32_t>(length);
        memcpy(entry->text, page + offset + 4, length);
        offset += 4 + length;
        if (offset + 4 > end) return SLS_PAGE_OK;
        size_t nextLength = SLSGetBE16(page + offset + 2);
        // A descriptor longer than 54 bytes ends the list.
        if (nextLength > 54) return SLS_PAGE_OK;
        size_t next = (at + head + length + 4 + align - 1) / align * align;
        if (!fits(next, nextLength)) return SLS_PAGE_TOO_SMALL;
        previous = entry;
        at = next;
        length = nextLength;
    }
    return SLS_PAGE_OK;
}

void SLSFreeLunInfo(SLSLunInfo* info) {
    if (info != nullptr) clearTexts(info);
}
