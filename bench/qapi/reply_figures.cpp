// Figures of the storage-API client under large and hostile replies (not a test: run it by
// hand). Each figure runs in a child process of its own, so that one reply's memory does not
// count for the next; the server is another child answering one prepared body on 127.0.0.1.
//
//   qapi_reply_figures [MB]    MB: size of the element listings measured for memory (16)
//
// Prints, per reply: its size, the wall time of the whole call, the errno the call answered
// (0 = passed) and the peak resident memory the call added, also per MB of reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/qapi/qapi.h"

namespace {

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// A server process answering every request on one connection with the body, then exiting.
pid_t serve(const std::string& body, int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    pid_t pid = fork();
    if (pid != 0) {
        close(fd);
        return pid;
    }
    int c = accept(fd, nullptr, nullptr);
    std::string got;
    char buf[65536];
    while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) _exit(0);
        got.append(buf, static_cast<size_t>(n));
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    std::string all = head + body;
    for (size_t off = 0; off < all.size();) {
        ssize_t n = send(c, all.data() + off, all.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    // Wait for the client to go.
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    _exit(0);
}

void measure(const char* what, const std::string& body, int timeoutSeconds) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        int port = 0;
        pid_t server = serve(body, port);
        char err[256];
        qa_startup(err, sizeof err);
        qa_server_t* s = qa_server_open("127.0.0.1", 1, 3);
        qa_server_set_port(s, port);
        qa_server_set_admin_user(s, "root", "figures");
        qa_server_set_timeout(s, timeoutSeconds);
        long before = statusKb("VmRSS:");
        auto t0 = std::chrono::steady_clock::now();
        qa_elem_t* r = qa_server_invoke(s, "figures-call", nullptr);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        long peak = statusKb("VmHWM:");
        double mb = static_cast<double>(body.size()) / (1024.0 * 1024.0);
        double addedMb = static_cast<double>(peak - before) / 1024.0;
        std::printf("%-44s %8.2f MB %9.2f s  errno %-6ld  +%8.1f MB peak  %6.1f MB per MB\n", what,
                    mb, secs, qa_results_errno(r), addedMb, addedMb / mb);
        qa_elem_free(r);
        qa_server_close(s);
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        std::fflush(stdout);
        _exit(0);
    }
    waitpid(child, nullptr, 0);
}

std::string passed(const std::string& attrs, const std::string& inner) {
    return "<qapi version=\"1.3\"><results status=\"passed\"" + attrs + ">" + inner +
           "</results></qapi>";
}

}  // namespace

int main(int argc, char** argv) {
    size_t mb = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 16;
    if (mb == 0) mb = 16;

    // The hostile reply: 200,000 attributes on one element, about 2.3 MB.
    std::string attrs;
    for (int i = 0; i < 200000; ++i) attrs += " a" + std::to_string(i) + "=\"1\"";
    measure("200,000 attributes on one element (5 s)", passed(attrs, ""), 5);

    // Listings as storage systems send them: LUN records of four elements.
    std::string luns;
    for (int i = 0; luns.size() < mb * 1024 * 1024; ++i)
        luns += "<lun-info><path>/vol/vol1/lun" + std::to_string(i) +
                "</path><size>1073741824</size><online>true</online></lun-info>";
    measure("LUN listing (lun-info records)", passed("", "<luns>" + luns + "</luns>"), 300);

    // The densest tree a reply can ask for: empty elements.
    std::string tiny;
    tiny.reserve(mb * 1024 * 1024);
    while (tiny.size() < mb * 1024 * 1024) tiny += "<a/>";
    measure("empty elements only", passed("", tiny), 300);
    return 0;
}
