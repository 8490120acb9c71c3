#include "sbl/owm/OwmTextConversions.h"

#include <strings.h>

namespace {

struct Word {
    const char* word;
    int code;
};

template <size_t N>
int codeOf(const Word (&table)[N], const std::string& word, int other) {
    for (const Word& w : table)
        if (strcasecmp(w.word, word.c_str()) == 0) return w.code;
    return other;
}

const Word kConnectionTypes[] = {{"backup", 0}, {"mirror", 1}};
const Word kStatusLevels[] = {{"unknown", -1}, {"normal", 0}, {"information", 1}, {"unmanaged", 2},
                              {"warning", 3},  {"error", 4},  {"critical", 5},    {"emergency", 6}};
const Word kMemberTypes[] = {{"volume", 0}, {"qtree", 1}, {"oshf_directory", 2}};
const Word kTransferStatuses[] = {
    {"", 3}, {"transferred", 2}, {"transferring", 1}, {"transfer_failed", 0}};

}  // namespace

std::string getRetentionTypeName(int code) {
    static const char* const kNames[] = {"hourly", "daily", "weekly", "monthly", "unlimited"};
    return code >= 0 && code < 5 ? kNames[code] : "";
}

int getConnectionTypeCode(const std::string& word) {
    return codeOf(kConnectionTypes, word, -1);
}

int getStatusLevelCode(const std::string& word) {
    return codeOf(kStatusLevels, word, -1);
}

int getMemberTypeCode(const std::string& word) {
    return codeOf(kMemberTypes, word, -1);
}

int getTransferStatusCode(const std::string& word) {
    return codeOf(kTransferStatuses, word, 5);
}
