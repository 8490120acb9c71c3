// Fuzz target: requests to the simulated storage systems. storage-sim answers whatever the
// product (or a test, or anything else on the host's network) posts to /qapi/storage, so its
// request parser and the handlers behind it must answer every body with a result document.
//
// The first byte picks the system (even: a classic one, odd: a cluster-mode one); the rest is
// the body as posted. The simulator keeps its state (SQLite and files) in a temporary
// directory for the whole run, as a long-running simulator would. Simulator-only calls (fault
// rules, delays) are not reached: they are test control, not storage API.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sim/storage/Config.h"
#include "sim/storage/Sim.h"
#include "sim/storage/Xml.h"

namespace {

std::string g_dir;
std::unique_ptr<storagesim::Simulator> g_sim;

const char* const kConfig = R"(<storage-sim>
  <system name="fz1" address="127.0.0.2" user="root" password="pw" api="1.15" cifs="started">
    <volume name="vol1" size="64m"><qtree name="q1"/></volume>
    <volume name="vol2" size="16m"/>
    <igroup name="ig1" type="iscsi" os-type="solaris">
      <initiator name="iqn.1986-03.com.example:host1"/>
    </igroup>
  </system>
  <system name="hr1" address="127.0.0.3" mode="cluster" user="admin" password="pw" api="1.21"
          holmrack="svm1" uuid="11111111-2222-3333-4444-555555555555">
    <aggregate name="aggr_a" size="1g"/>
  </system>
</storage-sim>)";

void cleanUp() {
    g_sim.reset();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

bool sameTree(const storagesim::Elem& a, const storagesim::Elem& b) {
    return storagesim::toXml(a) == storagesim::toXml(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory-backed when the host has it: the simulator syncs its database on every call.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/kvfuzz-sim.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    g_dir = tmpl;
    std::string conf = g_dir + "/storage-sim.xml";
    std::ofstream(conf) << kConfig;
    g_sim = std::make_unique<storagesim::Simulator>(g_dir + "/state", storagesim::loadConfig(conf));
    atexit(cleanUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto& systems = g_sim->systems();
    storagesim::System& sys = *systems[data[0] % systems.size()];
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    // The parser alone: what it reads, written out, reads back the same.
    if (auto tree = storagesim::parseXml(body)) {
        std::string text = storagesim::toXml(*tree);
        auto again = storagesim::parseXml(text);
        if (!again || !sameTree(*tree, *again)) {
            fprintf(stderr, "a parsed request does not read back: %s\n", text.c_str());
            abort();
        }
    }

    storagesim::Simulator::Reply reply = g_sim->handle(sys, body, false);
    // Every request is answered with a result document.
    auto doc = storagesim::parseXml(reply.body);
    if (!doc || doc->name != "qapi" || doc->child("results") == nullptr) {
        fprintf(stderr, "the answer is no result document: %s\n", reply.body.c_str());
        abort();
    }
    return 0;
}
