// The detection of untyped file specs and the threaded entity lister, timed inside a simulated
// host against its running daemon (driven by detection_figures.py, not a test).
//
//     detection_bench detect REPEAT WORD...   cli_pre_dispatch of "snap list WORD..."
//     detection_bench list REPEAT NAME,...     ListEntities of the comma list
//
// Prints one line: "seconds=S queries=Q" for the mean wall time of one run over REPEAT runs
// and the daemon queries of one run (what the pre-dispatcher prints goes to /dev/null). Each
// query is one connection to the daemon: the program counts the connections it opens.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "cli/predispatch/entity_lister.h"
#include "cli/predispatch/pre_dispatch.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"

namespace {
std::atomic<int> g_connections{0};
}  // namespace

// Every connection the program opens, counted, then opened by the C library.
extern "C" int connect(int socket, const struct sockaddr* address, socklen_t length) {
    using Connect = int (*)(int, const struct sockaddr*, socklen_t);
    static Connect real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    ++g_connections;
    return real(socket, address, length);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s detect|list REPEAT WORDS...\n", argv[0]);
        return 2;
    }
    Dynamic_Libs_Init();
    PathManager_Library_Init(argc, argv);
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath())) return 1;
    const std::string mode = argv[1];
    const int repeat = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
    // Keep the real standard output for the figure; the runs print to /dev/null.
    int figures = dup(1);
    int null = open("/dev/null", O_WRONLY);
    double total = 0;
    for (int run = 0; run < repeat; ++run) {
        fflush(stdout);
        dup2(null, 1);
        dup2(null, 2);
        auto start = std::chrono::steady_clock::now();
        if (mode == "detect") {
            std::vector<std::string> words = {"kelvane", "snap", "list"};
            for (int i = 3; i < argc; ++i) words.push_back(argv[i]);
            std::vector<char*> args;
            for (std::string& word : words) args.push_back(word.data());
            cli_argument_vector record{};
            cli_pre_dispatch(static_cast<int>(args.size()), args.data(), &record);
            for (int i = 0; i < record.count; ++i) free(record.vector[i]);
            free(record.vector);
        } else {
            std::map<int, EntityRecord> records;
            try {
                ListEntities(argv[3], records);
            } catch (...) {
            }
        }
        fflush(stdout);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    dprintf(figures, "seconds=%.4f queries=%d\n", total / repeat, g_connections.load() / repeat);
    return 0;
}
