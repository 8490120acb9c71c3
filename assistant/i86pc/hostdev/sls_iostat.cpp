// One I/O statistics sample of a disk device from iostat's comma-separated records.
//
// iostat writes into a scratch file made with mkstemp (never a predictable name that a shell
// redirection would follow as root), and the device's records are picked out here as plain
// text, so the device name never reaches a shell or a pattern.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "assistant/i86pc/hostdev/sls_disk.h"
#include "assistant/i86pc/hostdev/sls_run.h"

namespace {

constexpr const char* kIostat = "/bin/iostat";
// Bytes of the device's records that are looked at: enough for two records.
constexpr size_t kSampleBytes = 128;
constexpr size_t kMaxScratchBytes = 1024 * 1024;

bool readAll(int fd, std::string& text) {
    if (lseek(fd, 0, SEEK_SET) != 0) return false;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) return true;
        if (text.size() < kMaxScratchBytes) text.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

int slsParseIostatRecord(const char* line, size_t length, SLSIostat* stats) {
    // A copy that ends where the record does, so no field is read beyond it.
    std::string record(line, strnlen(line, length));
    size_t cut = record.find('\n');
    if (cut != std::string::npos) record.erase(cut);
    double* numbers[] = {&stats->readsPerSecond,  &stats->writesPerSecond,
                         &stats->kbReadPerSecond, &stats->kbWrittenPerSecond,
                         &stats->averageWaiting,  &stats->averageActive,
                         &stats->waitServiceTime, &stats->activeServiceTime};
    int* integers[] = {&stats->percentWaiting, &stats->percentBusy};
    const char* p = record.c_str();
    int fields = 0;
    for (int i = 0; i < 10; ++i) {
        char* end = nullptr;
        double value = strtod(p, &end);
        if (end == p || (*end != ',' && *end != '\0')) break;
        if (i < 8)
            *numbers[i] = value;
        else
            *integers[i - 8] = static_cast<int>(value);
        ++fields;
        if (*end == '\0') break;
        p = end + 1;
    }
    return fields;
}

int SLSGetIostat(const char* device, SLSIostat* stats) {
    char scratch[] = "/tmp/slsXXXXXX";
    int fd = mkstemp(scratch);
    if (fd < 0) return 2;
    stats->time = static_cast<int32_t>(time(nullptr));
    const char* argv[] = {kIostat, "-xnrzT", "u", "1", "2", nullptr};
    int rc = 1;
    std::string output;
    if (slsRunProgramTo(argv, fd) == 0 && readAll(fd, output)) {
        // The device's records in order, as a line filter would keep them.
        std::string kept;
        size_t start = 0;
        while (start < output.size() && kept.size() < kSampleBytes) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            std::string line = output.substr(start, end - start);
            if (line.find(device) != std::string::npos) kept += line + "\n";
            start = end + 1;
        }
        if (kept.size() > kSampleBytes) kept.resize(kSampleBytes);
        if (!kept.empty()) {
            // The second record covers the last second; the first the time since boot.
            size_t lineEnd = kept.find('\n');
            size_t from =
                lineEnd != std::string::npos && lineEnd + 1 < kept.size() ? lineEnd + 1 : 0;
            if (slsParseIostatRecord(kept.c_str() + from, kept.size() - from, stats) == 10) rc = 0;
        }
    }
    close(fd);
    unlink(scratch);
    return rc;
}
