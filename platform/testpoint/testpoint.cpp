// The test-point table: read from CORBEL_TESTPOINTS at the first query, changed by the test
// program's own calls, queried from any thread.
#include "platform/testpoint/testpoint.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

const char* const kEnvironmentVariable = "CORBEL_TESTPOINTS";

std::mutex g_mutex;
bool g_environmentRead = false;
bool g_environmentArmed = false;  // the environment's list armed at least one point
std::map<std::pair<std::string, std::string>, int> g_armed;

// One entry "module:point[=value]"; entries that are not of that form are ignored, so that a
// mistyped list arms nothing rather than something else.
void armEntry(const std::string& entry) {
    size_t colon = entry.find(':');
    size_t equals = entry.find('=');
    if (colon == std::string::npos || colon == 0 || (equals != std::string::npos && equals < colon))
        return;
    std::string module = entry.substr(0, colon);
    std::string point = entry.substr(
        colon + 1, equals == std::string::npos ? std::string::npos : equals - colon - 1);
    if (point.empty()) return;
    int value = 1;
    if (equals != std::string::npos) {
        const char* text = entry.c_str() + equals + 1;
        char* end = nullptr;
        long parsed = strtol(text, &end, 10);
        if (*text == '\0' || *end != '\0' || parsed < -2147483647L || parsed > 2147483647L) return;
        value = static_cast<int>(parsed);
    }
    g_armed[{module, point}] = value;
    g_environmentArmed = true;
}

// A fork while another thread queries would leave the child's table locked for good: the
// table's lock is held across every fork of the process.
void lockForFork() {
    g_mutex.lock();
}
void unlockAfterFork() {
    g_mutex.unlock();
}
[[maybe_unused]] const int g_forkHandlers =
    pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);

void readEnvironmentLocked() {
    if (g_environmentRead) return;
    g_environmentRead = true;
    const char* list = getenv(kEnvironmentVariable);
    if (list == nullptr) return;
    std::string entry;
    for (const char* c = list;; ++c) {
        if (*c == '\0' || *c == ',' || *c == ' ' || *c == '\t' || *c == '\n') {
            if (!entry.empty()) armEntry(entry);
            entry.clear();
            if (*c == '\0') break;
        } else {
            entry += *c;
        }
    }
}

}  // namespace

const char* testpoint_environment(void) {
    std::lock_guard<std::mutex> hold(g_mutex);
    readEnvironmentLocked();
    return g_environmentArmed ? getenv(kEnvironmentVariable) : nullptr;
}

int testpoint_hitn(int, const char* module, const char* point, const char*, int, int* value) {
    std::lock_guard<std::mutex> hold(g_mutex);
    readEnvironmentLocked();
    auto found =
        module != nullptr && point != nullptr ? g_armed.find({module, point}) : g_armed.end();
    if (found == g_armed.end()) {
        if (value != nullptr) *value = 2;
        return 0;
    }
    if (value != nullptr) *value = found->second;
    return 1;
}

void testpoint_arm(const char* module, const char* point, int value) {
    if (module == nullptr || point == nullptr) return;
    std::lock_guard<std::mutex> hold(g_mutex);
    readEnvironmentLocked();
    g_armed[{module, point}] = value;
}

void testpoint_disarm_all(void) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_environmentRead = true;
    g_armed.clear();
}
