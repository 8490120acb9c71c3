// Reading every record of a management-server list iteration page by page.
#ifndef SBL_COMMANDS_OWMPAGES_H
#define SBL_COMMANDS_OWMPAGES_H

#include <stdint.h>

#include <list>

// Every record of an iteration whose start counted `records`, fetched by next(maximum, page,
// returned) in pages of at most `pageSize` records (0: all that remain). A page without any
// record ends the walk, so that a server that counted more than it hands out cannot hold it.
template <class Record, class Next>
std::list<Record> collectPages(int32_t records, int32_t pageSize, Next next) {
    std::list<Record> collected;
    int32_t remaining = records;
    while (remaining > 0) {
        std::list<Record> page;
        int32_t returned = 0;
        next(pageSize > 0 ? pageSize : remaining, page, returned);
        if (page.empty()) break;
        remaining -= static_cast<int32_t>(page.size());
        collected.splice(collected.end(), page);
    }
    return collected;
}

#endif  // SBL_COMMANDS_OWMPAGES_H
