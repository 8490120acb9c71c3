#include "tools/ehup.h"

#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/core/pwcipher.h"

namespace ehup {

namespace {

// Far above any real password file; a wrong file cannot take the program's memory.
constexpr off_t kMaxPwFileSize = 16 * 1024 * 1024;

const char kUsage[] =
    "Usage:\n"
    "       ehup <echoline> <update> <destFiler>:<dest_vol_name|dest_qtree_path>\n"
    "       ehup <holdfast> <update> <destFiler>:<dest_qtree_path>";

// A NUL-terminated copy of length bytes; null when memory is short.
char* copy(const char* from, size_t length) {
    char* to = static_cast<char*>(malloc(length + 1));
    if (to == nullptr) return nullptr;
    memcpy(to, from, length);
    to[length] = '\0';
    return to;
}

}  // namespace

void print_usage() {
    printf("%s\n", kUsage);
}

Parse parse_command_line(int argc, const char* const* argv, Command* command) {
    if (argc != 4) return Parse::Usage;
    if (strcasecmp(argv[2], "update") != 0) return Parse::Usage;
    if (strcasecmp(argv[1], "echoline") == 0)
        command->kind = Kind::Echoline;
    else if (strcasecmp(argv[1], "holdfast") == 0)
        command->kind = Kind::Holdfast;
    else
        return Parse::Usage;

    command->target = argv[3];
    // The path part holds no colon, so the last one ends the storage system's name.
    size_t colon = command->target.rfind(':');
    if (colon == std::string::npos) return Parse::InvalidPath;
    command->filer = command->target.substr(0, colon);
    return Parse::Ok;
}

int read_pw_file(char** text, size_t* size) {
    *text = nullptr;
    *size = 0;
    std::string path = GetConfigFilePath();
    path.erase(path.rfind('/') + 1);  // npos + 1 == 0: a bare file name leaves no directory
    path += ".pwfile";

    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        printf("KVX password file not available.\n");
        return -1;
    }
    // Only a regular file is read: a FIFO in its place would block the open for good, and a
    // device would be read without end. O_NONBLOCK keeps the open itself from waiting.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPwFileSize)) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (f == nullptr) {
        if (fd >= 0) close(fd);
        printf("Could not open KVX password file.\n");
        return -1;
    }
    // Up to ten bytes more than the file had when examined are read, and the cipher writes
    // whole 8-byte blocks: room for the rounded-up length and the closing NUL.
    size_t limit = static_cast<size_t>(st.st_size) + 10;
    size_t length = (limit + 7) / 8 * 8 + 8;
    auto* cipher = static_cast<unsigned char*>(calloc(1, length));
    auto* plain = static_cast<unsigned char*>(calloc(1, length));
    if (cipher == nullptr || plain == nullptr) {
        free(cipher);
        free(plain);
        fclose(f);
        printf("Could not allocate memory for buffer.\n");
        return -1;
    }

    size_t got = 0;
    if (f != nullptr) {
        got = fread(cipher, 1, limit, f);
        if (ferror(f)) {
            fclose(f);
            f = nullptr;
        }
    }
    if (f == nullptr) {
        crush(cipher, length);
        crush(plain, length);
        printf("Could not open KVX password file.\n");
        return -1;
    }
    // Unusable cipher settings leave the plain text zeroed: no line then matches.
    do_encryption(cipher, plain, static_cast<long>(got), 0);
    crush(cipher, length);
    plain[got] = '\0';
    fclose(f);
    *text = reinterpret_cast<char*>(plain);
    *size = length;
    return 0;
}

int check_line(const char* line, const char* filer, char** user, char** password, int* match) {
    *match = 0;
    size_t n = strlen(filer);
    if (strncmp(line, filer, n) != 0 || line[n] != ' ') return 0;

    if (user != nullptr && password != nullptr) {
        const char* u = line + n + 1;
        const char* end = strchr(u, '\n');
        if (end == nullptr) return 0;
        const char* blank = static_cast<const char*>(memchr(u, ' ', static_cast<size_t>(end - u)));
        if (blank == nullptr) return 0;
        char* uc = copy(u, static_cast<size_t>(blank - u));
        if (uc == nullptr) return -1;
        size_t plen = static_cast<size_t>(end - blank - 1);
        char* pc = copy(blank + 1, plen);
        if (pc == nullptr) {
            crush(uc, strlen(uc) + 1);
            return -1;
        }
        *user = uc;
        *password = pc;
    }
    *match = 1;
    return 0;
}

int scan_for(const char* text, const char* filer, char** user, char** password, const char** line) {
    *line = nullptr;
    const char* p = text;
    while (p != nullptr && *p != '\0') {
        int match = 0;
        int rc = check_line(p, filer, user, password, &match);
        if (rc != 0) return rc;
        if (match) {
            *line = p;
            return 0;
        }
        p = strchr(p, '\n');
        if (p != nullptr) p++;
    }
    return 0;
}

int get_userpass(const char* filer, char** user, char** password) {
    char* text = nullptr;
    size_t size = 0;
    if (read_pw_file(&text, &size) != 0) return -1;
    const char* line = nullptr;
    int rc = scan_for(text, filer, user, password, &line);
    if (rc == 0 && line == nullptr) {
        printf(
            "Could not get password for the filer.\nUse kelvane config set command to set the "
            "password for the filer.\n");
        rc = -1;
    }
    // The whole buffer, not just the text up to its first NUL: a damaged file may leave
    // deciphered bytes beyond it.
    crush(text, size);
    return rc == 0 ? 0 : -1;
}

qa_server_t* open_filer(const char* filer) {
    qa_server_t* server = qa_server_open(filer, 1, 3);
    if (server == nullptr || *filer == '\0') {
        if (server != nullptr) qa_server_close(server);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(filer, nullptr, &hints, &found) != 0) {
        qa_server_close(server);
        return nullptr;
    }
    freeaddrinfo(found);
    return server;
}

namespace {

int report(qa_elem_t* result, const char* what) {
    if (qa_results_status(result) == 1) {
        printf("\n%s update Success.\n", what);
        qa_elem_free(result);
        return 0;
    }
    const char* reason = qa_results_reason(result);
    printf("%s update failed:%s errno:%ld\n", what, reason != nullptr ? reason : "",
           qa_results_errno(result));
    qa_elem_free(result);
    return -1;
}

}  // namespace

int echoline_update(qa_server_t* server, const char* target) {
    qa_elem_t* result = qa_server_invoke(server, "echoline-update", "destination-location", target,
                                         static_cast<const char*>(nullptr));
    return report(result, "Echoline");
}

int holdfast_update(qa_server_t* server, const char* target) {
    const char* colon = strrchr(target, ':');
    const char* path = colon != nullptr ? colon + 1 : target;
    qa_elem_t* result = qa_server_invoke(server, "holdfast-secondary-initiate-incremental-transfer",
                                         "secondary-path", path, static_cast<const char*>(nullptr));
    return report(result, "Holdfast");
}

}  // namespace ehup
