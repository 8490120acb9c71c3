// The storage systems the table-of-contents tests reach, started once per test process (every
// test file of this folder is one program, and a process can hold one private world only), and
// an operation that gives its storage objects back when it ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sbl/core/SblDataBank.h"
#include "sbl/core/pwfile.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/storagesim_env.h"

namespace toctest {

// sys1, sys2: classic systems; holm1: clustered.
inline const char* const kSystems = R"(<storage-sim>
  <system name="sys1" address="127.0.0.2" user="root" password="simpw" serial="7000000001">
    <volume name="vol1" size="1g"><qtree name="qt1"/></volume>
    <volume name="vol2" size="1g"/>
  </system>
  <system name="sys2" address="127.0.0.3" user="root" password="simpw" serial="7000000002">
    <volume name="vol1" size="1g"/>
    <volume name="vol2" size="1g"/>
  </system>
  <system name="holm1" address="127.0.0.5" mode="cluster" user="root" password="simpw"
          holmrack="vs1" uuid="4f2c8a10-0000-4000-8000-00000000d0c1">
    <volume name="vol1" size="1g"/>
  </system>
</storage-sim>
)";

inline const char* const kHosts = "127.0.0.2 sys1 sys1-alias\n127.0.0.3 sys2\n127.0.0.5 holm1\n";

struct Started {
    simenv::World world;
    std::string error;
};

inline Started& started() {
    static Started* s = [] {
        auto* st = new Started;
        st->error = st->world.start(kSystems, kHosts);
        atexit([] {
            // The registered storage-system objects go first, with their kept-alive
            // connections, so that the simulator need not wait for them to time out.
            SblDataBank::removeAll();
            started().world.stop();
        });
        return st;
    }();
    return *s;
}

// The world configured afresh, with the credentials of the three systems stored; false when
// that fails.
inline bool configureWithCredentials(const credtest::Settings& settings = {}) {
    if (!started().world.configure(settings)) return false;
    for (const char* system : {"sys1", "sys2", "holm1"})
        if (access_set(system, "root", "simpw", 0) != 0) return false;
    return true;
}

// An operation of a command type that hands its storage-layer objects back when it ends.
class Command : public optest::TestOperation {
  public:
    explicit Command(int type = 0) : TestOperation(type) {}
    ~Command() override { deinit(); }
};

#define TOC_WORLD_OR_SKIP()                                                                  \
    do {                                                                                     \
        if (!::toctest::started().error.empty()) GTEST_SKIP() << ::toctest::started().error; \
    } while (0)

}  // namespace toctest
