// Argument vectors of the command-line layer.
#include "cli/cli_stdio.h"

#include <ctype.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "assistant/common/assist_util.h"
#include "log/trace.h"

int _cli_debug = 0;

namespace {
// The utility library's skip_command reads with this layer's plain-mode reader.
const bool g_commandLineReaderSet =
    set_command_line_reader({argv_read1cmd, argv_destroy, ARGV_STATUS_NO_MEMORY});
}  // namespace

namespace {

const size_t kInitialEntries = 1024;
const size_t kInitialBuffer = 4096;
// Room kept free in the vector (the trailer) and in the buffer (a word's end, "shell").
const size_t kMargin = 6;

bool mallocTrace() {
    return g_DebugModeEnabled && (_cli_debug & CLI_DEBUG_MALLOC_TRACE);
}

// A broken trailer means a vector that is not ours or was freed: stop in every build.
void checkTrailer(bool intact, const char* expression, const char* file, int line) {
    if (intact) return;
    if (g_DebugModeEnabled) CrblAssertAbort(expression, file, line, "argv trailer");
    CrblAssertFail(expression, file, line);
}
#define ARGV_CHECK(expr) checkTrailer((expr), #expr, __FILE__, __LINE__)

// One command being read.
struct Reader {
    char** argv = nullptr;
    size_t entries = 0;
    char* buffer = nullptr;
    size_t size = 0;
    size_t used = 0;
    long last = -1;  // index of the last word
    bool wordOpen = false;

    void release() {
        free(argv);
        free(buffer);
        argv = nullptr;
        buffer = nullptr;
    }

    bool inBuffer(const char* p) const { return p >= buffer && p < buffer + size; }

    // Makes room before a character: false (message printed) when memory runs out.
    bool reserve() {
        if (static_cast<size_t>(last + 1) + kMargin >= entries) {
            size_t grown = entries * 4;
            char** moved = static_cast<char**>(realloc(argv, grown * sizeof(char*)));
            if (moved == nullptr) {
                fputs("Error (Command error 9000-003): Cannot grow argument buffer.\n", stderr);
                return false;
            }
            if (mallocTrace())
                fprintf(stderr, "Realloc Old=%p to Argv=%p\n", (void*)argv, (void*)moved);
            memset(moved + entries, 0, (grown - entries) * sizeof(char*));
            argv = moved;
            entries = grown;
        }
        if (used + kMargin >= size) {
            size_t grown = size * 4;
            // Which words lie in the buffer, by offset: the old block is gone after realloc.
            std::vector<long> offsets(static_cast<size_t>(last + 1), -1);
            for (long i = 0; i <= last; ++i)
                if (inBuffer(argv[i])) offsets[static_cast<size_t>(i)] = argv[i] - buffer;
            uintptr_t oldAddress = reinterpret_cast<uintptr_t>(buffer);
            char* moved = static_cast<char*>(realloc(buffer, grown));
            if (moved == nullptr) {
                fputs("Error (Command error 9000-004): Cannot grow input buffer.\n", stderr);
                return false;
            }
            if (mallocTrace())
                fprintf(stderr, "Realloc Old=0x%jx to Buff=%p\n",
                        static_cast<uintmax_t>(oldAddress), (void*)moved);
            memset(moved + size, 0, grown - size);
            for (long i = 0; i <= last; ++i) {
                long offset = offsets[static_cast<size_t>(i)];
                if (offset < 0) continue;
                char* now = moved + offset;
                if (mallocTrace()) {
                    fprintf(stderr, "Adjusting%s\n", "");
                    fprintf(stderr, "\told=0x%jx ",
                            static_cast<uintmax_t>(oldAddress + static_cast<uintptr_t>(offset)));
                    fprintf(stderr, "new=%p\n", (void*)now);
                }
                argv[i] = now;
            }
            buffer = moved;
            size = grown;
        }
        return true;
    }

    void startWord() {
        argv[++last] = buffer + used;
        wordOpen = true;
    }
    void append(char c) { buffer[used++] = c; }
    void endWord() {
        if (!wordOpen) return;
        buffer[used++] = '\0';
        wordOpen = false;
    }
    // A word of the reader's own (the '!' rewrite), stored in the buffer like any other.
    void addWord(const char* word) {
        argv[++last] = buffer + used;
        size_t n = strlen(word) + 1;
        memcpy(buffer + used, word, n);
        used += n;
    }
};

int fail(Reader& r, int* status, int code) {
    r.release();
    *status = code;
    return 0;
}

}  // namespace

int argv_read1cmd(FILE* stream, const char* program_name, int command_mode, int* argc, char*** argv,
                  int* status) {
    *argc = 0;
    *argv = nullptr;
    Reader r;
    r.argv = static_cast<char**>(calloc(kInitialEntries, sizeof(char*)));
    if (r.argv == nullptr) {
        fputs("Error (Command error 9000-001): Cannot allocate argument buffer.\n", stderr);
        *status = ARGV_STATUS_NO_MEMORY;
        return 0;
    }
    r.entries = kInitialEntries;
    r.buffer = static_cast<char*>(calloc(kInitialBuffer, 1));
    if (r.buffer == nullptr) {
        fputs("Error (Command error 9000-002): Cannot allocate input buffer.\n", stderr);
        return fail(r, status, ARGV_STATUS_NO_MEMORY);
    }
    r.size = kInitialBuffer;
    if (mallocTrace()) {
        fprintf(stderr, "Alloc Argv=%p ", (void*)r.argv);
        fprintf(stderr, "Buff=%p\n", (void*)r.buffer);
    }

    if (command_mode) {
        r.argv[0] = const_cast<char*>(program_name);
        r.last = 0;
        bool comment = false, escape = false, dquote = false, squote = false;
        for (;;) {
            if (!r.reserve()) return fail(r, status, ARGV_STATUS_NO_MEMORY);
            int c = getc(stream);
            if (c == EOF) {
                bool had = r.wordOpen;
                const char* word = had ? r.argv[r.last] : nullptr;
                r.endWord();
                if (dquote || squote) {
                    if (had)
                        fprintf(stderr,
                                "Error (Command error 9000-006): Unterminated quoted string (%s)\n",
                                word);
                    else
                        fputs("Error (Command error 9000-005): Unterminated empty string\n",
                              stderr);
                    return fail(r, status, ARGV_STATUS_UNTERMINATED);
                }
                *status = ARGV_STATUS_EOF;
                break;
            }
            if (c == '\n' || c == '\r') {
                bool had = r.wordOpen;
                const char* word = had ? r.argv[r.last] : nullptr;
                r.endWord();
                if (!escape) {
                    if (dquote || squote) {
                        if (had)
                            fprintf(stderr,
                                    "Error (Command error 9000-008): Unterminated quoted string "
                                    "(%s)\n",
                                    word);
                        else
                            fputs("Error (Command error 9000-007): Unterminated empty string\n",
                                  stderr);
                        return fail(r, status, ARGV_STATUS_UNTERMINATED);
                    }
                    break;
                }
                // An escaped line break: the command goes on on the next line, and the break
                // itself counts as white space.
                comment = false;
                escape = false;
                continue;
            }
            if (isspace(c)) {
                if (escape || dquote || squote) {
                    escape = false;
                    // White space stored while no word is open belongs to no word.
                    if (r.wordOpen) r.append(static_cast<char>(c));
                } else {
                    r.endWord();
                }
                continue;
            }
            if (c == '\\' && !escape) {
                escape = true;
                continue;
            }
            if (comment) {
                escape = false;
                continue;
            }
            if (!r.wordOpen) {
                // An escaped character is always an ordinary one.
                if (!escape) {
                    if (c == '"' && !squote) {
                        dquote = !dquote;  // an empty quoted string yields no word
                        continue;
                    }
                    if (c == '\'' && !dquote) {
                        squote = !squote;
                        continue;
                    }
                    if (c == '#' && !dquote && !squote) {
                        comment = true;
                        continue;
                    }
                    if (c == '!' && !dquote && !squote && r.last == 0) {
                        r.addWord("shell");
                        continue;
                    }
                }
                escape = false;
                r.startWord();
                r.append(static_cast<char>(c));
                continue;
            }
            if (!escape) {
                if (c == '"' && dquote) {
                    dquote = false;
                    r.endWord();
                    continue;
                }
                if (c == '\'' && squote) {
                    squote = false;
                    r.endWord();
                    continue;
                }
                if (c == '#' && !dquote && !squote) {
                    r.endWord();
                    comment = true;
                    continue;
                }
            }
            escape = false;
            r.append(static_cast<char>(c));
        }
    } else {
        for (;;) {
            if (!r.reserve()) return fail(r, status, ARGV_STATUS_NO_MEMORY);
            int c = getc(stream);
            if (c == EOF) {
                r.endWord();
                *status = ARGV_STATUS_EOF;
                break;
            }
            if (c == '\n' || c == '\r') {
                r.endWord();
                break;
            }
            if (isspace(c)) {
                r.endWord();
                continue;
            }
            if (!r.wordOpen) r.startWord();
            r.append(static_cast<char>(c));
        }
        if (r.last < 0) {
            r.release();
            return 0;
        }
    }

    int count = static_cast<int>(r.last + 1);
    // The command text holds every word, the program name included, which does not lie in the
    // buffer: size it for what it holds, never less than the buffer.
    size_t needed = 1;
    for (int i = 0; i < count; ++i) needed += strlen(r.argv[i]) + 1;
    size_t textSize = needed > r.size ? needed : r.size;
    char* command = static_cast<char*>(malloc(textSize));
    if (command == nullptr) {
        fputs("Error (Command error 9000-009): Cannot allocate command buffer.\n", stderr);
        return fail(r, status, ARGV_STATUS_NO_MEMORY);
    }
    r.argv[count] = nullptr;
    r.argv[count + 1] = r.buffer;
    r.argv[count + 2] = command;
    r.argv[count + 3] = nullptr;
    if (command_mode && count >= 2 && strcmp(r.argv[1], "source") == 0) {
        memcpy(r.argv[1], "run", 4);  // shorter: it fits where "source" stood
    }
    char* p = command;
    for (int i = 0; i < count; ++i) {
        if (i > 0) *p++ = ' ';
        size_t n = strlen(r.argv[i]);
        memcpy(p, r.argv[i], n);
        p += n;
    }
    *p = '\0';
    if (mallocTrace()) {
        fprintf(stderr, "Read1Cmd argc=%d ", count);
        fprintf(stderr, "argv=%p ", (void*)r.argv);
        fprintf(stderr, "buffer=%p ", (void*)r.buffer);
        fprintf(stderr, "cmdp=%p\n", (void*)command);
    }
    *argc = count;
    *argv = r.argv;
    return count;
}

int argv_clone(const char* first, int count, char** vector, int* argc, char*** argv) {
    if (count <= 0) return 0;
    if (first == nullptr) first = "";
    size_t total = strlen(first) + 1;
    for (int i = 1; i < count; ++i) total += strlen(vector[i] ? vector[i] : "") + 1;
    char** out = static_cast<char**>(calloc(static_cast<size_t>(count) + 6, sizeof(char*)));
    if (out == nullptr) {
        fputs("Error (Command error 9000-010): Cannot allocate argument buffer.\n", stderr);
        return 0;
    }
    char* buffer = static_cast<char*>(malloc(total));
    if (buffer == nullptr) {
        fputs("Error (Command error 9000-011): Cannot allocate argument buffer.\n", stderr);
        free(out);
        return 0;
    }
    char* command = static_cast<char*>(malloc(total));
    if (command == nullptr) {
        fputs("Error (Command error 9000-012): Cannot allocate argument buffer.\n", stderr);
        free(buffer);
        free(out);
        return 0;
    }
    char* b = buffer;
    char* c = command;
    for (int i = 0; i < count; ++i) {
        const char* word = i == 0 ? first : (vector[i] ? vector[i] : "");
        size_t n = strlen(word);
        memcpy(b, word, n + 1);
        out[i] = b;
        b += n + 1;
        memcpy(c, word, n);
        c += n;
        *c++ = ' ';
    }
    c[-1] = '\0';
    out[count] = nullptr;
    out[count + 1] = buffer;
    out[count + 2] = command;
    out[count + 3] = nullptr;
    if (mallocTrace()) {
        fprintf(stderr, "Clone Argc=%d ", count);
        fprintf(stderr, "Argv=%p ", (void*)out);
        fprintf(stderr, "Buff=%p ", (void*)buffer);
        fprintf(stderr, "Cmd=%p\n", (void*)command);
    }
    *argc = count;
    *argv = out;
    return count;
}

char* argv_command_string(int argc, char** argv) {
    if (argv == nullptr) return nullptr;
    ARGV_CHECK(argv[argc] == nullptr && argv[argc + 1] != nullptr && argv[argc + 2] != nullptr);
    if (mallocTrace()) {
        fprintf(stderr, "CommandString argc=%d ", argc);
        fprintf(stderr, "argv=%p\n", (void*)argv);
        fprintf(stderr, "Argv=%p ", (void*)argv);
        fprintf(stderr, "Command=%p\n", (void*)argv[argc + 2]);
    }
    return argv[argc + 2];
}

void argv_concatenate(int argc, char** argv) {
    if (argv == nullptr || argc < 2) return;
    ARGV_CHECK(argv[argc] == nullptr && argv[argc + 1] != nullptr);
    if (mallocTrace()) {
        fprintf(stderr, "Concatenate argc=%d ", argc);
        fprintf(stderr, "argv=%p\n", (void*)argv);
    }
    // Words 2 onwards follow word 1 in the buffer: move each to just after the text joined so
    // far (a no-op when they lie back to back).
    char* end = argv[1] + strlen(argv[1]);
    for (int i = 2; i < argc; ++i) {
        size_t n = strlen(argv[i]);
        *end++ = ' ';
        memmove(end, argv[i], n + 1);
        end += n;
    }
    if (mallocTrace()) fprintf(stderr, "\tResult='%s'\n", argv[1]);
}

void argv_destroy(int* argc, char*** argv) {
    char** v = *argv;
    if (v != nullptr) {
        int n = *argc;
        ARGV_CHECK(v[n] == nullptr && v[n + 1] != nullptr && v[n + 2] != nullptr);
        if (mallocTrace()) {
            fprintf(stderr, "Destroy argc=%d ", n);
            fprintf(stderr, "argv=%p\n", (void*)v);
            fprintf(stderr, "Free Argc=%d ", n);
            fprintf(stderr, "Argv=%p ", (void*)v);
            fprintf(stderr, "Buff=%p ", (void*)v[n + 1]);
            fprintf(stderr, "Cmd=0%p\n", (void*)v[n + 2]);
        }
        free(v[n + 2]);
        free(v[n + 1]);
        free(v);
    }
    *argc = 0;
    *argv = nullptr;
}

int cli_debug_switch(int argc, char** argv) {
    if (g_DebugModeEnabled && (_cli_debug & CLI_DEBUG_PARSER_LINES)) {
        fputs("ECHO ", stderr);
        for (int i = 0; i < argc; ++i) fprintf(stderr, " [%s]", argv[i]);
        fputc('\n', stderr);
    }
    if (argc < 2) return 0;
    const char* name = argv[1];
    bool off = argc > 2 && strcmp(argv[2], "off") == 0;
    auto apply = [&](int bit) {
        if (argc > 2) {
            if (off)
                _cli_debug &= ~bit;
            else
                _cli_debug |= bit;
        }
        return 0;
    };
    if (strcmp(name, "off") == 0) {
        _cli_debug = 0;
        return 0;
    }
    if (strcmp(name, "parser_test") == 0) return apply(CLI_DEBUG_PARSER_TEST);
    if (g_DebugModeEnabled) {
        if (strcmp(name, "parser_lines") == 0) return apply(CLI_DEBUG_PARSER_LINES);
        if (strcmp(name, "parser_stubs") == 0) return apply(CLI_DEBUG_PARSER_STUBS);
        if (strcmp(name, "malloc_trace") == 0) return apply(CLI_DEBUG_MALLOC_TRACE);
    }
    fprintf(stderr, "Error (Command error 9000-014): %s: cannot debug %s\n", argv[0], name);
    return 1;
}
