// Native helpers of the assistants.
#include "assistant/common/assist_util.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/close_range.h>

#include <string>

#include "log/trace.h"
#include "common/crbl_errors.h"

// ---------- String lists ----------

int string_array_create(int count, string_array** list) {
    *list = nullptr;
    string_array* created = static_cast<string_array*>(calloc(1, sizeof(string_array)));
    if (created == nullptr) return CRBL_ERROR_NO_MEMORY;
    if (count > 0) {
        created->strings = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
        if (created->strings == nullptr) {
            free(created);
            return CRBL_ERROR_NO_MEMORY;
        }
        created->count = count;
    }
    *list = created;
    return 0;
}

int string_array_new(string_array** list) {
    return string_array_create(0, list);
}

int string_array_resize(int count, string_array* list) {
    if (count < 0) count = 0;
    if (count == list->count) return 0;
    if (count == 0) {
        for (int i = 0; i < list->count; ++i) free(list->strings[i]);
        free(list->strings);
        list->strings = nullptr;
        list->count = 0;
        return 0;
    }
    if (count < list->count) {
        // Shrinking cannot fail for want of memory: free first, keep the block if realloc
        // declines to shrink it.
        for (int i = count; i < list->count; ++i) {
            free(list->strings[i]);
            list->strings[i] = nullptr;
        }
        char** shrunk =
            static_cast<char**>(realloc(list->strings, static_cast<size_t>(count) * sizeof(char*)));
        if (shrunk != nullptr) list->strings = shrunk;
        list->count = count;
        return 0;
    }
    char** grown =
        static_cast<char**>(realloc(list->strings, static_cast<size_t>(count) * sizeof(char*)));
    if (grown == nullptr) return CRBL_ERROR_NO_MEMORY;
    for (int i = list->count; i < count; ++i) grown[i] = nullptr;
    list->strings = grown;
    list->count = count;
    return 0;
}

int string_array_append(string_array* list, const char* text) {
    int rc = string_array_resize(list->count + 1, list);
    if (rc != 0) return rc;
    char* copy = strdup(text != nullptr ? text : "");
    if (copy == nullptr) return CRBL_ERROR_NO_MEMORY;
    list->strings[list->count - 1] = copy;
    return 0;
}

int string_array_contains(const string_array* list, const char* text) {
    if (list == nullptr || text == nullptr) return CRBL_ERROR_NOT_FOUND;
    for (int i = 0; i < list->count; ++i) {
        if (list->strings[i] != nullptr && strcmp(list->strings[i], text) == 0) return 0;
    }
    return CRBL_ERROR_NOT_FOUND;
}

int string_array_free(string_array* list) {
    if (list == nullptr) return 0;
    for (int i = 0; i < list->count; ++i) free(list->strings[i]);
    free(list->strings);
    free(list);
    return 0;
}

// ---------- Texts and lines ----------

int strip_line(char* text, size_t limit) {
    size_t length = strlen(text);
    if (length > limit) return CRBL_ERROR_NOT_FOUND;
    char* work = static_cast<char*>(malloc(length + 1));
    if (work == nullptr) return CRBL_ERROR_NO_MEMORY;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    size_t rest = strlen(p);
    memcpy(work, p, rest + 1);
    if (rest > 0 && work[rest - 1] == '\n') work[rest - 1] = '\0';
    memcpy(text, work, strlen(work) + 1);
    free(work);
    return 0;
}

int is_content_line(char* text, size_t limit) {
    if (strlen(text) > limit) return CRBL_ERROR_NOT_FOUND;
    int rc = strip_line(text, limit);
    if (rc != 0) return rc;
    return text[0] == '#' ? 0 : 1;
}

int read_next_line(FILE* stream, char* buffer, int size) {
    if (stream == nullptr || buffer == nullptr || size < 2) return 0;
    while (fgets(buffer, size, stream) != nullptr) {
        if (is_content_line(buffer, static_cast<size_t>(size)) != 1) continue;
        if (buffer[0] == '\0') continue;
        return static_cast<int>(strlen(buffer));
    }
    return 0;
}

char* copy_prefix(const char* text, size_t n) {
    if (text == nullptr || strnlen(text, n) < n) return nullptr;
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

void format_wwn(const unsigned char* bytes, char* buffer) {
    snprintf(buffer, CRBL_WWN_BUFLEN, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1],
             bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
}

// ---------- Messages ----------

char* format_message(const char* format, const char* argument) {
    if (argument == nullptr) argument = "";
    size_t size = strlen(format) - 2 + strlen(argument) + 1;
    char* text = static_cast<char*>(malloc(size));
    if (text == nullptr) return nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int printed = snprintf(text, size, format, argument);
#pragma GCC diagnostic pop
    CRBL_ASSERT(printed >= 0 && static_cast<size_t>(printed) == size - 1);
    return text;
}

char* add_errno_text(const char* text, int error_number) {
    size_t length = strlen(text);
    // " (errno = " and ")" are 11 characters; the number takes 1 to 11 (with a sign).
    size_t size = length + 23;
    char* result = static_cast<char*>(malloc(size));
    if (result == nullptr) return nullptr;
    int printed = snprintf(result, size, "%s (errno = %d)", text, error_number);
    CRBL_ASSERT(printed >= static_cast<int>(length + 12) &&
                printed <= static_cast<int>(length + 22));
    return result;
}

char* format_errno_message(const char* format, const char* argument, int error_number) {
    char* message = format_message(format, argument);
    if (message == nullptr) return nullptr;
    char* result = add_errno_text(message, error_number);
    free(message);
    return result;
}

// ---------- Files ----------

int read_text_file(const char* path, const char* display_name, char** text, char** message) {
    *text = nullptr;
    *message = nullptr;
    struct stat st;
    if (stat(path, &st) != 0) {
        int e = errno;
        if (e == EACCES) {
            *message = format_errno_message("Search permission denied while getting %s status",
                                            display_name, e);
            return CRBL_ERROR_NO_PERMISSION;
        }
        *message = format_errno_message("Unable to get %s status", display_name, e);
        return CRBL_ERROR_FILE_ERROR;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == EACCES) {
            *message = format_errno_message("Read permission denied to %s", display_name, e);
            return CRBL_ERROR_NO_PERMISSION;
        }
        *message = format_errno_message("Unable to open %s", display_name, e);
        return CRBL_ERROR_FILE_ERROR;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char* content = static_cast<char*>(malloc(size + 1));
    if (content == nullptr) {
        close(fd);
        *message = format_message("Not enough memory to read %s", display_name);
        return CRBL_ERROR_NO_MEMORY;
    }
    ssize_t got = read(fd, content, size);
    int e = errno;
    close(fd);
    if (got < 0) {
        free(content);
        *message = format_errno_message("Unable to read %s", display_name, e);
        return CRBL_ERROR_FILE_ERROR;
    }
    if (static_cast<size_t>(got) < size) {
        free(content);
        *message = format_message("Unable to read %s", display_name);
        return CRBL_ERROR_FILE_ERROR;
    }
    content[size] = '\0';
    *text = content;
    return 0;
}

int write_text_file(const char* path, const char* display_name, const char* text, char** message) {
    *message = nullptr;
    // The new text replaces the old one whole: a shorter text must not leave the old tail.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        int e = errno;
        if (e == EACCES) {
            *message =
                format_errno_message("Write/create permission denied to %s", display_name, e);
            return CRBL_ERROR_NO_PERMISSION;
        }
        if (e == ENOSPC) {
            *message = format_errno_message("Cannot create %s: file system full", display_name, e);
            return CRBL_ERROR_FS_FULL;
        }
        *message = format_errno_message("Unable to create %s", display_name, e);
        return CRBL_ERROR_FILE_ERROR;
    }
    size_t length = strlen(text);
    size_t done = 0;
    bool failed = false;  // a write failed (with an error number), not only came up short
    int e = 0;
    while (done < length) {
        ssize_t n = write(fd, text + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            e = errno;
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && !failed && done == length) {
        // A deferred write error (a full disk seen at close) is a failed write too.
        failed = true;
        e = errno;
    }
    if (!failed && done == length) return 0;
    if (e == ENOSPC) {
        *message = format_errno_message("Cannot write to %s: file system full", display_name, e);
        return CRBL_ERROR_FS_FULL;
    }
    *message = failed ? format_errno_message("Unable to write to %s", display_name, e)
                      : format_message("Unable to write to %s", display_name);
    return CRBL_ERROR_FILE_ERROR;
}

char* make_temp_name(void) {
    const char* dir = getenv("TMPDIR");
    if (dir == nullptr || dir[0] != '/') dir = "/tmp";
    std::string templ = std::string(dir) + "/CrblXXXXXX";
    char* name = strdup(templ.c_str());
    if (name == nullptr) return nullptr;
    // Created here, exclusively and private: nobody can put a link or a file of theirs in its
    // place before the command writes to it.
    int fd = mkstemp(name);
    if (fd < 0) {
        free(name);
        return nullptr;
    }
    fchmod(fd, 0600);
    close(fd);
    return name;
}

void remove_temp_file(char* path) {
    if (path == nullptr) return;
    unlink(path);
    free(path);
}

namespace {

// The path as one shell word.
std::string shellQuote(const char* text) {
    std::string quoted = "'";
    for (const char* p = text; *p; ++p) {
        if (*p == '\'')
            quoted += "'\\''";
        else
            quoted += *p;
    }
    return quoted + "'";
}

}  // namespace

int run_command_to_file(const char* command, char** path, char** error_text) {
    *path = nullptr;
    if (error_text != nullptr) *error_text = nullptr;
    if (command == nullptr) return CRBL_ERROR_UNEXPECTED_FORMAT;
    char* name = make_temp_name();
    if (name == nullptr) return CRBL_ERROR_NO_MEMORY;
    std::string line;
    try {
        line = std::string(command) + " > " + shellQuote(name) + " 2>&1";
    } catch (...) {
        remove_temp_file(name);
        return CRBL_ERROR_NO_MEMORY;
    }
    // system() does not run the fork handlers: the marks are set here.
    close_inherited_on_exec();
    int result = system(line.c_str());
    if (result == 0) {
        *path = name;
        return 0;
    }
    if (result == -1) {
        remove_temp_file(name);
        return CRBL_ERROR_UNEXPECTED_FORMAT;
    }
    if (error_text != nullptr) {
        struct stat st;
        if (stat(name, &st) != 0) {
            *error_text = strdup("Can't stat command log");
        } else {
            FILE* in = fopen(name, "re");
            if (in == nullptr) {
                *error_text = strdup("Can't open file containing output of command");
            } else {
                size_t size = static_cast<size_t>(st.st_size);
                char* content = static_cast<char*>(malloc(size + 1));
                if (content == nullptr) {
                    *error_text = strdup("Can't alloc space for error_string!!");
                } else {
                    size_t got = fread(content, 1, size, in);
                    content[got] = '\0';
                    *error_text = content;
                }
                fclose(in);
            }
        }
    }
    remove_temp_file(name);
    return result;
}

int run_command_output(const char* command, char** output, char** error_text) {
    *output = nullptr;
    char* path = nullptr;
    int rc = run_command_to_file(command, &path, error_text);
    if (rc != 0) return rc;
    struct stat st;
    if (stat(path, &st) != 0) {
        remove_temp_file(path);
        return CRBL_ERROR_UNKNOWN;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char* content = static_cast<char*>(malloc(size + 1));
    if (content == nullptr) {
        remove_temp_file(path);
        return CRBL_ERROR_NO_MEMORY;
    }
    FILE* in = fopen(path, "re");
    size_t got = in != nullptr ? fread(content, 1, size, in) : 0;
    if (in != nullptr) fclose(in);
    remove_temp_file(path);
    if (in == nullptr || got < size) {
        free(content);
        return CRBL_ERROR_NO_MEMORY;
    }
    content[size] = '\0';
    *output = content;
    return 0;
}

// ---------- Key/value records ----------

namespace {

const char kKeyTag[] = "Key: ";
const size_t kKeyTagLength = sizeof kKeyTag - 1;
const char kLengthTag[] = "\nValue length: ";
const size_t kLengthTagLength = sizeof kLengthTag - 1;
const size_t kLengthField = 10;
// From the line break after the key to the first byte of the value.
const size_t kLengthLine = kLengthTagLength + kLengthField + 1;

// One record at text: its key and value (pointers into text), and where the next begins.
// 0, or 821 for a malformed record.
int readRecord(const char* text, const char** key, size_t* keyLength, const char** value,
               size_t* valueLength, const char** next) {
    if (strncmp(text, kKeyTag, kKeyTagLength) != 0) return CRBL_ERROR_BAD_PARAM;
    const char* k = text + kKeyTagLength;
    const char* lineEnd = strchr(k, '\n');
    if (lineEnd == nullptr) return CRBL_ERROR_BAD_PARAM;
    if (strncmp(lineEnd, kLengthTag, kLengthTagLength) != 0) return CRBL_ERROR_BAD_PARAM;
    const char* field = lineEnd + kLengthTagLength;
    // The field: right-aligned digits in exactly ten characters, then a line break.
    size_t i = 0;
    while (i < kLengthField && field[i] == ' ') ++i;
    if (i == kLengthField) return CRBL_ERROR_BAD_PARAM;
    unsigned long long length = 0;
    for (; i < kLengthField; ++i) {
        if (field[i] < '0' || field[i] > '9') return CRBL_ERROR_BAD_PARAM;
        length = length * 10 + static_cast<unsigned>(field[i] - '0');
    }
    if (field[kLengthField] != '\n') return CRBL_ERROR_BAD_PARAM;
    const char* v = lineEnd + kLengthLine;
    // The value must be there whole, without a NUL, and be followed by a line break.
    if (strnlen(v, length) < length) return CRBL_ERROR_BAD_PARAM;
    if (v[length] != '\n') return CRBL_ERROR_BAD_PARAM;
    *key = k;
    *keyLength = static_cast<size_t>(lineEnd - k);
    *value = v;
    *valueLength = static_cast<size_t>(length);
    *next = v + length + 1;
    return 0;
}

int appendCopy(string_array* list, const char* text, size_t length) {
    std::string copy(text, length);
    return string_array_append(list, copy.c_str());
}

}  // namespace

int append_records(char** text, const string_array* keys, const string_array* values) {
    if (keys->count != values->count) return CRBL_ERROR_BAD_PARAM;
    // A key ends at its line break: one inside it would make the text unreadable.
    for (int i = 0; i < keys->count; ++i)
        if (strchr(keys->strings[i], '\n') != nullptr) return CRBL_ERROR_BAD_PARAM;
    size_t added = 0;
    for (int i = 0; i < keys->count; ++i)
        added += strlen(keys->strings[i]) + strlen(values->strings[i]) + 32;
    size_t old = *text != nullptr ? strlen(*text) : 0;
    char* grown = static_cast<char*>(realloc(*text, old + added + 1));
    if (grown == nullptr) return CRBL_ERROR_NO_MEMORY;
    grown[old] = '\0';
    *text = grown;
    char* p = grown + old;
    for (int i = 0; i < keys->count; ++i) {
        size_t valueLength = strlen(values->strings[i]);
        size_t expected = strlen(keys->strings[i]) + valueLength + 32;
        int printed =
            snprintf(p, expected + 1, "Key: %s\nValue length: %10u\n%s\n", keys->strings[i],
                     static_cast<unsigned>(valueLength), values->strings[i]);
        CRBL_ASSERT(printed >= 0 && static_cast<size_t>(printed) == expected);
        p += expected;
    }
    return 0;
}

int parse_records(const char* text, string_array* keys, string_array* values) {
    if (keys->count != values->count) return CRBL_ERROR_BAD_PARAM;
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p != '\0') {
        const char *key, *value, *next;
        size_t keyLength, valueLength;
        int rc = readRecord(p, &key, &keyLength, &value, &valueLength, &next);
        if (rc != 0) return rc;
        if (appendCopy(keys, key, keyLength) != 0) return CRBL_ERROR_NO_MEMORY;
        if (appendCopy(values, value, valueLength) != 0) {
            string_array_resize(keys->count - 1, keys);
            return CRBL_ERROR_NO_MEMORY;
        }
        p = next;
    }
    return 0;
}

int find_record_value(const char* text, const char* key, char** value) {
    *value = nullptr;
    if (text == nullptr) return 0;
    size_t wanted = strlen(key);
    const char* p = text;
    while (*p != '\0') {
        const char *k, *v, *next;
        size_t keyLength, valueLength;
        int rc = readRecord(p, &k, &keyLength, &v, &valueLength, &next);
        if (rc != 0) return rc;
        if (keyLength == wanted && memcmp(k, key, wanted) == 0) {
            char* copy = static_cast<char*>(malloc(valueLength + 1));
            if (copy == nullptr) return CRBL_ERROR_NO_MEMORY;
            memcpy(copy, v, valueLength);
            copy[valueLength] = '\0';
            *value = copy;
            return 0;
        }
        p = next;
    }
    return 0;
}

// ---------- Paths ----------

namespace {

void replaceAll(char* path, const char* what, size_t keep) {
    // Replaces each occurrence of what by its first keep characters, until none is left.
    size_t length = strlen(what);
    char* hit;
    while ((hit = strstr(path, what)) != nullptr)
        memmove(hit + keep, hit + length, strlen(hit + length) + 1);
}

const size_t kPathMax = 1024;

}  // namespace

int collapse_path_dots(char* path) {
    replaceAll(path, "/./", 1);
    char* hit;
    while ((hit = strstr(path, "/../")) != nullptr) {
        if (hit == path) return -1;  // ".." would climb above the start
        char* previous = hit - 1;
        while (previous > path && *previous != '/') --previous;
        if (*previous != '/') return -1;
        // previous points at the '/' before the component; keep the '/' after "..".
        memmove(previous, hit + 3, strlen(hit + 3) + 1);
    }
    replaceAll(path, "//", 1);
    return 0;
}

int resolve_path(const char* path, char* result) {
    std::string full;
    if (path[0] != '/') {
        char cwd[kPathMax + 1];
        if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
        full = std::string(cwd) + "/" + path;
    } else {
        full = path;
    }
    if (full.size() > kPathMax) return -1;
    std::string work = full;
    if (collapse_path_dots(work.data()) != 0) return -1;
    work.resize(strlen(work.c_str()));

    int links = 0;
    size_t pos = 1;
    while ((pos = work.find('/', pos)) != std::string::npos) {
        std::string prefix = work.substr(0, pos);
        std::string rest = work.substr(pos);
        struct stat st;
        if (lstat(prefix.c_str(), &st) != 0) return -1;
        if (!S_ISLNK(st.st_mode)) {
            ++pos;
            continue;
        }
        if (++links > CRBL_RESOLVE_PATH_MAX_LINKS) return -1;
        char target[kPathMax + 1];
        ssize_t n = readlink(prefix.c_str(), target, kPathMax);
        if (n < 0) return -1;
        target[n] = '\0';
        std::string replaced;
        if (target[0] == '/') {
            replaced = target;
        } else {
            // Relative: in place of the prefix's last component, each leading "../" taking one
            // more component away.
            std::string base = prefix.substr(0, prefix.rfind('/'));
            const char* t = target;
            while (strncmp(t, "../", 3) == 0) {
                size_t cut = base.rfind('/');
                if (cut == std::string::npos) return -1;
                base.resize(cut);
                t += 3;
            }
            replaced = base + "/" + t;
        }
        if (replaced.size() > kPathMax) return -1;
        if (collapse_path_dots(replaced.data()) != 0) return -1;
        replaced.resize(strlen(replaced.c_str()));
        if (replaced.size() + rest.size() > kPathMax) return -1;
        work = replaced + rest;
        // Examine the new prefix again: chains of links are followed.
        pos = 1;
    }
    if (work.size() > kPathMax) return -1;
    memcpy(result, work.c_str(), work.size() + 1);
    return 0;
}

// ---------- Command lines ----------

namespace {
// Constant-initialised, so a reader handed over during static initialisation is never lost.
CommandLineReader g_commandLineReader = {nullptr, nullptr, 0};
}  // namespace

bool set_command_line_reader(const CommandLineReader& reader) {
    g_commandLineReader = reader;
    return true;
}

int skip_command(FILE* stream, const char* program_name, int* status) {
    const CommandLineReader& reader = g_commandLineReader;
    if (reader.read1cmd == nullptr || reader.destroy == nullptr) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_ASSISTANTS,
                  "skip_command: no command-line reader is linked\n");
        return CRBL_ERROR_UNKNOWN;
    }
    int argc = 0;
    char** argv = nullptr;
    int words = reader.read1cmd(stream, program_name, 0, &argc, &argv, status);
    if (words > 0) {
        reader.destroy(&argc, &argv);
        return 0;
    }
    CRBL_ASSERT(argv == nullptr && argc == 0);
    return *status == reader.noMemoryStatus ? CRBL_ERROR_NO_MEMORY : CRBL_ERROR_UNKNOWN;
}

// ---------- Descriptors of started programs ----------

void close_inherited_on_exec(void) {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels without the call: one descriptor at a time, up to the process's limit.
    struct rlimit limit;
    int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                       limit.rlim_cur < 1048576
                   ? static_cast<int>(limit.rlim_cur)
                   : 1048576;
    for (int fd = 3; fd < last; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void keep_descriptors_from_programs(void) {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { pthread_atfork(nullptr, nullptr, close_inherited_on_exec); });
}
