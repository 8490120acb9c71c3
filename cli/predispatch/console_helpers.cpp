// The wizard console helpers (console_helpers.h).
#include "cli/predispatch/console_helpers.h"

#include <arpa/inet.h>
#include <errno.h>
#include <math.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <vector>

#include "cli/kelvane/run_perl_cli.h"
#include "cli/perl.h"
#include "cli/predispatch/service_client.h"

namespace {

const char kBlanks[] = " \t\n";

// One line of standard input without its newline. End of input or a failed read ends the
// wizard: looping on it would never end, and an empty answer could pick a default the user
// never chose.
std::string readLine() {
    fflush(stdout);
    std::string line;
    int c;
    while ((c = fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF) {
        fputs("\n", stdout);
        fflush(stdout);
        exit(1);
    }
    return line;
}

std::string readTrimmed() {
    std::string line = readLine();
    Trim(line);
    return line;
}

void print(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

bool sameWord(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The resolver's answer for a name or address, or null; found tells the not-found case
// with error code 0 (no such host) from a lookup failure.
struct hostent* lookUp(const std::string& host, bool byAddress) {
    if (byAddress) {
        struct in_addr address;
        if (inet_aton(host.c_str(), &address) == 0) return nullptr;
        return gethostbyaddr(&address, 4, AF_INET);
    }
    return gethostbyname(host.c_str());
}

}  // namespace

void API_handler(int) {
    fputs("\n^CRequest could not be cancelled.\n\n", stdout);
    fflush(stdout);
    _exit(1);
}

void handler(int) {
    fputs("\n^Ccancel succeeded\n\n", stdout);
    fflush(stdout);
    _exit(1);
}

std::string ReadLineAsTyped() {
    return readLine();
}

std::string Trim(std::string& text) {
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        text.clear();
        return text;
    }
    size_t last = text.find_last_not_of(kBlanks);
    text = text.substr(first, last - first + 1);
    return text;
}

int PromptAnswer(const std::string& prompt, std::string& answer, bool required,
                 const std::string& help, bool acceptAnything) {
    print(prompt);
    for (;;) {
        answer = readTrimmed();
        if (acceptAnything) return 0;
        if (answer.empty() && required) {
            print(prompt);
            continue;
        }
        if (answer != "?") return 0;
        if (help.empty()) return 0;
        print(help);
    }
}

int PromptSelection(const std::string& prompt, const std::string& help, const char* const* choices,
                    int count, std::string& answer, const std::string& defaultAnswer) {
    for (;;) {
        print(prompt);
        answer = readTrimmed();
        if (answer == "?" && !help.empty()) print(help + "\n");
        if (answer.empty() && !defaultAnswer.empty()) {
            answer = defaultAnswer;
            return 0;
        }
        for (int i = 0; i < count; ++i)
            if (sameWord(answer, choices[i])) return 0;
        print("Enter a valid selection.\n");
    }
}

int PromptYesNo(const std::string& prompt, bool& value, const std::string& help) {
    for (;;) {
        print(prompt);
        std::string answer = readTrimmed();
        if (answer.empty()) return 0;
        if (sameWord(answer, "y")) {
            value = true;
            return 0;
        }
        if (sameWord(answer, "n")) {
            value = false;
            return 0;
        }
        if (answer == "?" && !help.empty()) {
            print(help + "\n");
            continue;
        }
        print("\nEnter a valid selection. Enter 'y' or 'n' based on your preference.\n");
    }
}

const char* YesNoText(bool value) {
    return value ? "yes" : "no";
}

int IsValidName(const std::string& text) {
    static const char kAccepted[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.{}";
    if (text.empty()) return 0;
    return text.find_first_not_of(kAccepted) == std::string::npos ? 1 : 0;
}

int HasNoBlank(const std::string& text) {
    return text.find_first_of(" \t") == std::string::npos ? 1 : 0;
}

void EntityTypeFromWord(const std::string& word, int& code) {
    if (word.empty()) {
        code = 3;
        return;
    }
    static const struct {
        int code;
        const char* word;
    } kWords[] = {{3, "lun"},
                  {2, "dg"},
                  {2, "vg"},
                  {2, "disk group"},
                  {1, "hvol"},
                  {1, "lvol"},
                  {1, "logical volume"},
                  {0, "fs"},
                  {0, "filesystem"},
                  {0, "file system"}};
    for (const auto& row : kWords)
        if (sameWord(word, row.word)) code = row.code;
}

const char* EntityTypeWord(int type) {
    switch (type) {
        case kEntityFileSystem:
            return "file system";
        case kEntityHostVolume:
            return "logical volume";
        case kEntityDiskGroup:
            return "disk group";
        case kEntityLun:
            return "LUN";
        default:
            return "";
    }
}

int IsIpAddress(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        fields.push_back(text.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (fields.size() != 4) return 0;
    long value[4];
    for (int i = 0; i < 4; ++i) value[i] = fields[i].empty() ? -1 : atol(fields[i].c_str());
    const long a = value[0], b = value[1], c = value[2], d = value[3];
    if (a == -1 || b == -1 || c == -1 || d == -1) return 0;
    if (!(a >= 1 && (a <= 255 || b >= 1) && (b <= 255 || c >= 1) && (c <= 255 || d >= 1) &&
          d <= 255))
        return 0;
    return inet_addr(text.c_str()) != INADDR_NONE ? 1 : 0;
}

int HostToAddress(const std::string& host, std::string& address) {
    struct hostent* entry = lookUp(host, false);
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
        if (entry == nullptr && h_errno != 0 && h_errno != HOST_NOT_FOUND) return 1;
        address.clear();
        return 0;
    }
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, entry->h_addr_list[0], text, sizeof text);
    address = text;
    return 0;
}

int HostToShortName(const std::string& host, std::string& shortName) {
    struct hostent* entry = lookUp(host, IsIpAddress(host) != 0);
    if (entry == nullptr || entry->h_name == nullptr) {
        if (entry == nullptr && h_errno != 0 && h_errno != HOST_NOT_FOUND) return 1;
        shortName.clear();
        return 0;
    }
    shortName = entry->h_name;
    size_t dot = shortName.find('.');
    if (dot != std::string::npos) shortName.resize(dot);
    return 0;
}

void StripVolPrefix(std::string& text) {
    if (text.compare(0, 5, "/vol/") == 0) text.erase(0, 5);
}

int SplitSnapshotName(const std::string& longName, std::string& snapshot, std::string& system,
                      std::string& volume) {
    size_t first = longName.find(':');
    size_t last = longName.rfind(':');
    if (first == std::string::npos || first == last) return 1;
    system = longName.substr(0, first);
    volume = longName.substr(first + 1, last - first - 1);
    StripVolPrefix(volume);
    snapshot = longName.substr(last + 1);
    Trim(snapshot);
    return 0;
}

int SplitAtSlash(const std::string& text, std::string& first, std::string& second) {
    size_t slash = text.find('/');
    if (text.empty() || slash == std::string::npos || slash == 0) return 0;
    first = text.substr(0, slash);
    second = text.substr(slash + 1);
    return 1;
}

void MetaDevicePathToName(std::string& path) {
    static const std::string kMetaPrefix = "/dev/md/";
    if (path.compare(0, kMetaPrefix.size(), kMetaPrefix) == 0) {
        std::string rest = path.substr(kMetaPrefix.size());
        size_t last = rest.rfind('/');
        if (last != std::string::npos && last != 0) {
            std::string head = rest.substr(0, last);
            size_t cut = head.rfind('/');
            if (cut != std::string::npos) head.resize(cut);
            path = head + "/" + rest.substr(last + 1);
        } else {
            path = rest;
        }
        return;
    }
    size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return;
    size_t before = path.rfind('/', last - 1);
    // A path of fewer than two components below its root stays as it is.
    if (before == std::string::npos || before == 0) return;
    path = path.substr(before + 1);
}

void SplitCommaList(std::string& text, std::set<std::string>& names) {
    Trim(text);
    if (text.empty()) return;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        Trim(item);
        if (!item.empty()) names.insert(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

int ParseSize(const std::string& text, double& bytes) {
    bytes = 0;
    if (text.empty()) return 1;
    if (text.find('-') != std::string::npos) return 0;
    const std::string number = text.substr(0, text.size() - 1);
    errno = 0;
    char* end = nullptr;
    double value = strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size() || errno == ERANGE || value == 0)
        return 0;
    const char unit = static_cast<char>(tolower(static_cast<unsigned char>(text.back())));
    const double kKilo = 1024.0;
    switch (unit) {
        case 'k':
            bytes = value * kKilo;
            return 1;
        case 'm':
            bytes = value * kKilo * kKilo;
            return 1;
        case 'g':
            bytes = value * kKilo * kKilo * kKilo;
            return 1;
        case 't':
            bytes = value * kKilo * kKilo * kKilo * kKilo;
            return 1;
        default:
            break;
    }
    if (isalpha(static_cast<unsigned char>(unit))) return 0;
    errno = 0;
    value = strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE) return 0;
    bytes = value * kKilo * kKilo;
    return 1;
}

int PromptUserAndSetCredentials(const std::string& storageSystem) {
    const uid_t effectiveUser = geteuid();
    const gid_t effectiveGroup = getegid();
    std::string user;
    PromptAnswer("User name: ", user, true, "", false);
    std::vector<std::string> words = {"kelvane", "config", "set", user, storageSystem};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (seteuid(getuid()) != 0) fprintf(stderr, "seteuid failed with %d\n", errno);
    if (setegid(getgid()) != 0) fprintf(stderr, "setgid failed with %d\n", errno);
    perl_cli_start(static_cast<int>(words.size()), argv.data());
    int status = crbl_perl_run_main();
    if (seteuid(effectiveUser) != 0) print("seteuid failed. \n");
    if (setegid(effectiveGroup) != 0) print("setgid failed. \n");
    crbl_perl_deinit();
    return status;
}
