// kelvane's Perl front end as the program runs it: the interpreter started from the client's
// module store with its extension initialiser, the command language run on the words, the
// script's status turned into the exit status. Each run is a child process (the front end ends
// the process).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kelvane/run_perl_cli.h"
#include "tests/bounded_wait.h"

extern "C" const char* perl_get_main_script(void);
extern "C" const char* const perl_string_cli_array[];

namespace {

TEST(ClientStartup, WordsToExitStatusAndFirstLine) {
    struct Case {
        std::vector<std::string> argv;
        int exitStatus;
        const char* firstLine;  // of standard output
    } cases[] = {
        {{"kelvane", "version"}, 0, "kelvane Version 5.2"},
        {{"/opt/TSLYkelvane/bin/kelvane", "snap", "show"}, 3, "Usage:"},
        // Under the debug name the main script parses nothing: status 0 whatever the words.
        {{"kelvn", "snap", "bogus"}, 0, ""},
    };
    char tmpl[] = "/tmp/kvstartup.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string out = std::string(tmpl) + "/out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
        int status = kvtest::RunInChildWithin(
            [&]() -> int {
                int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(fd, 1);
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
                std::vector<char*> argv;
                for (const std::string& word : c.argv) argv.push_back(strdup(word.c_str()));
                argv.push_back(nullptr);
                run_perl_cli(static_cast<int>(c.argv.size()), argv.data(), environ);
            },
            "the front end", std::chrono::seconds(60));
        EXPECT_EQ(status, c.exitStatus);
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line.substr(0, std::string(c.firstLine).size()), c.firstLine);
    }
    std::string command = std::string("rm -rf ") + tmpl;
    EXPECT_EQ(system(command.c_str()), 0);
}

TEST(ClientStartup, MainScriptIsTheStoreBootstrap) {
    EXPECT_EQ(perl_get_main_script(), perl_string_cli_array[1]);
    EXPECT_STREQ(perl_string_cli_array[0], "");
}

}  // namespace
