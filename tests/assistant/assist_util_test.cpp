// The assistants' native helpers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assistant/common/assist_util.h"
#include "common/crbl_errors.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char templ[] = "/tmp/kvP-utilXXXXXX";
        path = mkdtemp(templ);
    }
    ~TempDir() { fs::remove_all(path); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
        return names;
    }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string take(char* text) {
    std::string s = text ? text : "(null)";
    free(text);
    return s;
}

string_array* listOf(std::vector<std::string> items) {
    string_array* list = nullptr;
    EXPECT_EQ(string_array_new(&list), 0);
    for (const std::string& i : items) EXPECT_EQ(string_array_append(list, i.c_str()), 0);
    return list;
}

std::vector<std::string> itemsOf(const string_array* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count; ++i)
        items.push_back(list->strings[i] ? list->strings[i] : "(null)");
    return items;
}

// Points TMPDIR at a private directory for the lifetime of the object.
struct PrivateTmp {
    TempDir dir;
    std::string saved;
    bool had;
    PrivateTmp() {
        const char* old = getenv("TMPDIR");
        had = old != nullptr;
        if (had) saved = old;
        setenv("TMPDIR", dir.path.c_str(), 1);
    }
    ~PrivateTmp() {
        if (had)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
};

}  // namespace

TEST(StringArray, CreateResizeAppendContains) {
    string_array* list = nullptr;
    ASSERT_EQ(string_array_create(3, &list), 0);
    EXPECT_EQ(list->count, 3);
    EXPECT_EQ(list->strings[2], nullptr);
    ASSERT_EQ(string_array_resize(1, list), 0);
    EXPECT_EQ(list->count, 1);
    ASSERT_EQ(string_array_append(list, "x"), 0);
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"(null)", "x"}));
    EXPECT_EQ(string_array_contains(list, "x"), 0);
    EXPECT_EQ(string_array_contains(list, "y"), CRBL_ERROR_NOT_FOUND);
    ASSERT_EQ(string_array_resize(0, list), 0);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->strings, nullptr);
    EXPECT_EQ(string_array_contains(list, "x"), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(string_array_contains(nullptr, "x"), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(string_array_free(list), 0);

    ASSERT_EQ(string_array_create(-2, &list), 0);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->strings, nullptr);
    string_array_free(list);
}

TEST(Lines, StripContentAndNextLine) {
    struct Case {
        const char* text;
        size_t limit;
        int strip;
        const char* stripped;
        int content;
    } cases[] = {
        {"  \tvalue\n", 100, 0, "value", 1},
        {"# remark\n", 100, 0, "# remark", 0},
        {"   # indented remark", 100, 0, "# indented remark", 0},
        {"\n", 100, 0, "", 1},
        {"two\n\n", 100, 0, "two\n", 1},
        {"too long", 3, CRBL_ERROR_NOT_FOUND, "too long", CRBL_ERROR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        std::string a = c.text, b = c.text;
        EXPECT_EQ(strip_line(a.data(), c.limit), c.strip) << c.text;
        EXPECT_STREQ(a.c_str(), c.stripped) << c.text;
        EXPECT_EQ(is_content_line(b.data(), c.limit), c.content) << c.text;
    }

    std::string file = "# comment line\n   \n  value one\n\nvalue two\n";
    FILE* in = fmemopen(file.data(), file.size(), "r");
    char buffer[64];
    EXPECT_EQ(read_next_line(in, buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "value one");
    EXPECT_EQ(read_next_line(in, buffer, sizeof buffer), 9);
    EXPECT_STREQ(buffer, "value two");
    EXPECT_EQ(read_next_line(in, buffer, sizeof buffer), 0);
    fclose(in);
    EXPECT_EQ(read_next_line(nullptr, buffer, sizeof buffer), 0);
}

TEST(Texts, PrefixWwnAndMessages) {
    EXPECT_EQ(take(copy_prefix("abcdef", 3)), "abc");
    EXPECT_EQ(take(copy_prefix("ab", 3)), "(null)");
    EXPECT_EQ(take(copy_prefix("abc", 0)), "");

    const unsigned char wwn[8] = {0x50, 0x0a, 0x09, 0x81, 0x86, 0x27, 0x6b, 0xe2};
    char text[CRBL_WWN_BUFLEN];
    format_wwn(wwn, text);
    EXPECT_STREQ(text, "50:0a:09:81:86:27:6b:e2");

    EXPECT_EQ(take(format_message("Unable to open %s", "/etc/vfstab")),
              "Unable to open /etc/vfstab");
    EXPECT_EQ(take(add_errno_text("failed", 2)), "failed (errno = 2)");
    EXPECT_EQ(take(add_errno_text("failed", -2147483647 - 1)), "failed (errno = -2147483648)");
    EXPECT_EQ(take(format_errno_message("Unable to read %s", "x", 13)),
              "Unable to read x (errno = 13)");
}

TEST(Files, ReadWithMessages) {
    TempDir dir;
    std::string path = dir.path + "/data";
    std::ofstream(path) << "line 1\nline 2\n";
    char* text = nullptr;
    char* message = nullptr;
    EXPECT_EQ(read_text_file(path.c_str(), "the data file", &text, &message), 0);
    EXPECT_EQ(take(text), "line 1\nline 2\n");
    EXPECT_EQ(take(message), "(null)");

    struct Case {
        std::string path;
        int status;
        const char* message;
    } cases[] = {
        {dir.path + "/missing", CRBL_ERROR_FILE_ERROR, "Unable to get the file status (errno = 2)"},
        {dir.path, CRBL_ERROR_FILE_ERROR, "Unable to read the file (errno = 21)"},
        {"/proc/self/status", CRBL_ERROR_FILE_ERROR, "Unable to read the file"},  // size 0, text
    };
    for (const Case& c : cases) {
        text = reinterpret_cast<char*>(1);
        int rc = read_text_file(c.path.c_str(), "the file", &text, &message);
        if (c.path == "/proc/self/status") {
            // A file whose size says 0 reads as empty: nothing is lost, nothing is invented.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(take(text), "");
            EXPECT_EQ(take(message), "(null)");
            continue;
        }
        EXPECT_EQ(rc, c.status) << c.path;
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(take(message), c.message) << c.path;
    }
}

TEST(Files, WriteReplacesTheWholeText) {
    TempDir dir;
    std::string path = dir.path + "/vfstab";
    char* message = nullptr;
    ASSERT_EQ(write_text_file(path.c_str(), "vfstab", "a long first text\n", &message), 0);
    ASSERT_EQ(write_text_file(path.c_str(), "vfstab", "short\n", &message), 0);
    EXPECT_EQ(slurp(path), "short\n");
    EXPECT_EQ(take(message), "(null)");

    EXPECT_EQ(write_text_file((dir.path + "/no/such/dir").c_str(), "the copy", "x", &message),
              CRBL_ERROR_FILE_ERROR);
    EXPECT_EQ(take(message), "Unable to create the copy (errno = 2)");
    EXPECT_EQ(write_text_file("/dev/full", "the copy", "x", &message), CRBL_ERROR_FS_FULL);
    EXPECT_EQ(take(message), "Cannot write to the copy: file system full (errno = 28)");
}

TEST(Commands, OutputGoesThroughAPrivateTemporaryFile) {
    PrivateTmp tmp;
    char* path = nullptr;
    char* error = reinterpret_cast<char*>(1);
    ASSERT_EQ(run_command_to_file("sh -c 'echo out; echo err 1>&2'", &path, &error), 0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(std::string(path).rfind(tmp.dir.path + "/Crbl", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(path), "out\nerr\n");
    remove_temp_file(path);
    EXPECT_TRUE(tmp.dir.entries().empty());

    // A failing command: its output as the error text, its wait status, no file left.
    EXPECT_EQ(run_command_to_file("sh -c 'echo broken; exit 1'", &path, &error), 256);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(take(error), "broken\n");
    EXPECT_TRUE(tmp.dir.entries().empty());
    EXPECT_EQ(run_command_to_file(nullptr, &path, &error), CRBL_ERROR_UNEXPECTED_FORMAT);

    char* output = nullptr;
    EXPECT_EQ(run_command_output("printf 'a\\nb'", &output, &error), 0);
    EXPECT_EQ(take(output), "a\nb");
    EXPECT_EQ(run_command_output("exit 3", &output, &error), 768);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(take(error), "");
    EXPECT_TRUE(tmp.dir.entries().empty());

    char* name = make_temp_name();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).rfind(tmp.dir.path + "/Crbl", 0), 0u);
    EXPECT_TRUE(fs::exists(name));
    remove_temp_file(name);
    remove_temp_file(nullptr);
    EXPECT_TRUE(tmp.dir.entries().empty());
}

TEST(Records, AppendParseFind) {
    string_array* keys = listOf({"a"});
    string_array* values = listOf({"x\ny"});
    char* text = nullptr;
    ASSERT_EQ(append_records(&text, keys, values), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), 36u);
    EXPECT_EQ(std::string(text), "Key: a\nValue length:          3\nx\ny\n");
    string_array* moreKeys = listOf({"second key", "empty"});
    string_array* moreValues = listOf({"v2", ""});
    ASSERT_EQ(append_records(&text, moreKeys, moreValues), 0);

    string_array* gotKeys = listOf({});
    string_array* gotValues = listOf({});
    EXPECT_EQ(parse_records(text, gotKeys, gotValues), 0);
    EXPECT_EQ(itemsOf(gotKeys), (std::vector<std::string>{"a", "second key", "empty"}));
    EXPECT_EQ(itemsOf(gotValues), (std::vector<std::string>{"x\ny", "v2", ""}));

    char* value = nullptr;
    EXPECT_EQ(find_record_value(text, "second key", &value), 0);
    EXPECT_EQ(take(value), "v2");
    EXPECT_EQ(find_record_value(text, "second", &value), 0);
    EXPECT_EQ(value, nullptr);

    // Lists of different counts, and keys that would break the format, are refused.
    EXPECT_EQ(append_records(&text, keys, moreValues), CRBL_ERROR_BAD_PARAM);
    string_array* badKey = listOf({"two\nlines"});
    EXPECT_EQ(append_records(&text, badKey, values), CRBL_ERROR_BAD_PARAM);
    EXPECT_EQ(parse_records(text, keys, gotValues), CRBL_ERROR_BAD_PARAM);
    EXPECT_EQ(keys->count, 1);
    free(text);
    for (string_array* l : {keys, values, moreKeys, moreValues, gotKeys, gotValues, badKey})
        string_array_free(l);
}

TEST(Records, MalformedTexts) {
    const std::string good = "Key: a\nValue length:          1\nx\n";
    struct Case {
        std::string text;
        int parse;
        int parsedCount;  // records read before the error
        const char* findKey;
        int find;
        const char* found;
    } cases[] = {
        {"", 0, 0, "a", 0, nullptr},
        {"Key: a\nValue length:          1\nx\n", 0, 1, "ab", 0, nullptr},
        {good + "garbage", CRBL_ERROR_BAD_PARAM, 1, "a", 0, "x"},
        {"garbage" + good, CRBL_ERROR_BAD_PARAM, 0, "a", CRBL_ERROR_BAD_PARAM, nullptr},
        {"Key: a\nValue length: 1\nx\n", CRBL_ERROR_BAD_PARAM, 0, "a", CRBL_ERROR_BAD_PARAM,
         nullptr},
        {"Key: a\nValue length:         1x\nx\n", CRBL_ERROR_BAD_PARAM, 0, "a",
         CRBL_ERROR_BAD_PARAM, nullptr},
        {"Key: a\nValue length:          5\nx\n", CRBL_ERROR_BAD_PARAM, 0, "a",
         CRBL_ERROR_BAD_PARAM, nullptr},
        {"Key: a\nValue length:          1\nxy", CRBL_ERROR_BAD_PARAM, 0, "a", CRBL_ERROR_BAD_PARAM,
         nullptr},
        {"Key: a\nValue length:          1\nx", CRBL_ERROR_BAD_PARAM, 0, "b", CRBL_ERROR_BAD_PARAM,
         nullptr},
    };
    for (const Case& c : cases) {
        string_array* keys = listOf({});
        string_array* values = listOf({});
        EXPECT_EQ(parse_records(c.text.c_str(), keys, values), c.parse) << c.text;
        EXPECT_EQ(keys->count, c.parsedCount) << c.text;
        EXPECT_EQ(values->count, c.parsedCount) << c.text;
        char* value = reinterpret_cast<char*>(1);
        EXPECT_EQ(find_record_value(c.text.c_str(), c.findKey, &value), c.find) << c.text;
        EXPECT_EQ(take(value), c.found ? c.found : "(null)") << c.text;
        string_array_free(keys);
        string_array_free(values);
    }
}

TEST(Paths, CollapseDots) {
    struct Case {
        const char* path;
        int status;
        const char* result;
    } cases[] = {
        {"/a/./b//c/../d", 0, "/a/b/d"}, {"/../x", -1, nullptr},  {"/a/b/../../c", 0, "/c"},
        {"/a/../../c", -1, nullptr},     {"/a/b/.", 0, "/a/b/."}, {"/a/b/..", 0, "/a/b/.."},
        {"a/../b", -1, nullptr},         {"//x///y", 0, "/x/y"},
    };
    for (const Case& c : cases) {
        std::string p = c.path;
        EXPECT_EQ(collapse_path_dots(p.data()), c.status) << c.path;
        if (c.result) {
            EXPECT_STREQ(p.c_str(), c.result) << c.path;
        }
    }
}

TEST(Paths, ResolveLinks) {
    TempDir dir;
    std::string d = fs::canonical(dir.path);
    fs::create_directories(d + "/real/sub");
    fs::create_directory_symlink(d + "/real", d + "/abs");           // absolute target
    fs::create_directory_symlink("real/sub", d + "/rel");            // relative target
    fs::create_directory_symlink("../../real", d + "/real/sub/up");  // climbs two components
    fs::create_directory_symlink("rel", d + "/chain");               // a link to a link
    fs::create_directory_symlink("loop2", d + "/loop1");
    fs::create_directory_symlink("loop1", d + "/loop2");
    char result[CRBL_RESOLVE_PATH_BUFLEN];
    struct Case {
        std::string path;
        int status;
        std::string result;
    } cases[] = {
        {d + "/abs/sub/file", 0, d + "/real/sub/file"},
        {d + "/rel/file", 0, d + "/real/sub/file"},
        {d + "/real/sub/up/sub/x", 0, d + "/real/sub/x"},
        {d + "/chain/./x/../y", 0, d + "/real/sub/y"},
        {d + "/abs", 0, d + "/abs"},  // the last component is not examined
        {d + "/loop1/x", -1, ""},     // a cycle ends
        {d + "/missing/x", -1, ""},
        {"/" + std::string(1100, 'n'), -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_path(c.path.c_str(), result), c.status) << c.path;
        if (c.status == 0) {
            EXPECT_EQ(std::string(result), c.result) << c.path;
        }
    }
    // A relative path is taken from the current directory.
    std::string cwd = fs::current_path();
    fs::current_path("/");
    int rc = resolve_path("tmp/x", result);
    fs::current_path(cwd);
    if (!fs::is_symlink("/tmp")) {
        EXPECT_EQ(rc, 0);
        EXPECT_STREQ(result, "/tmp/x");
    }
}

TEST(Commands, SkipCommand) {
    std::string text = "one two\n\n";
    FILE* in = fmemopen(text.data(), text.size(), "r");
    int status = 0;
    EXPECT_EQ(skip_command(in, "kv", &status), 0);
    EXPECT_EQ(skip_command(in, "kv", &status), CRBL_ERROR_UNKNOWN);  // a blank line
    EXPECT_EQ(skip_command(in, "kv", &status), CRBL_ERROR_UNKNOWN);  // the end
    EXPECT_EQ(status, 1);
    fclose(in);
}
