// Where the master daemon keeps its pid file: beside the installation's data directory. The
// daemon holds a write lock on it for its whole life; the tools that must not run beside a
// daemon test that lock.
#pragma once

#include <string>

#include "platform/pathmgmt/path_mgmt.h"

inline std::string daemonPidFilePath() {
    return std::string(GetXmlDataDirectory()) + "../.kelvaned.pid";
}
