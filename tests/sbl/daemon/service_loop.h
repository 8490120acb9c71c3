// The daemon's serving loop for tests that talk SOAP to it over loopback: a private network
// namespace, the credential files and the daemon password in a temporary directory, the real
// accept loop on a free port of 127.0.0.1, and client contexts with or without credentials.
// Construct it in the fixture's SetUp (it needs root), after any extra settings are known.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_soap.h"
#include "sbl/core/daemon_transport.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/daemon/soaptest_util.h"

namespace soaptest {

class ServiceLoop {
  public:
    // Starts serving; ok() says whether every step went well, refusal() why the namespaces
    // could not be had.
    ServiceLoop(const char* password, const credtest::Settings& extra = {}) {
        refusal_ = credtest::enterPrivateNamespaces(true);
        if (!refusal_.empty() || !enterPrivateNetwork()) return;
        dir_ = credtest::makeTempDir();
        auto settings = credtest::credentialFiles(dir_);
        settings.push_back({"daemon-trace-log-file", dir_ + "/kelvaned.trace"});
        settings.insert(settings.end(), extra.begin(), extra.end());
        if (!credtest::loadConfig(dir_, settings) ||
            access_set(KVX_DAEMON_ENTRY, "kvx-daemon", password, 1) != 0)
            return;
        daemonState = DAEMON_RUNNING;
        daemonMaster = 1;
        server_ = soap_new();
        server_->bind_flags = SO_REUSEADDR;
        server_->accept_timeout = 1;
        if (!soap_valid_socket(soap_bind(server_, "127.0.0.1", 0, 10))) return;
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(server_->master, reinterpret_cast<sockaddr*>(&sa), &len);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
        loop_ = kvtest::BoundedThread([this] { kvx_accept_loop(server_); });
        ok_ = true;
    }
    ~ServiceLoop() {
        if (loop_.joinable()) {
            daemonState = DAEMON_FORCE_STOP;
            loop_.join("the service loop (after the forced stop state)", std::chrono::seconds(30));
        }
        if (server_) soap_free(server_);
        for (struct soap* c : clients_) {
            soap_destroy(c);
            soap_end(c);
            soap_free(c);
        }
    }
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    bool ok() const { return ok_; }
    const credtest::Refusal& refusal() const { return refusal_; }
    const char* url() const { return url_.c_str(); }
    // A client context calling as root with the password, or without credentials (null).
    struct soap* client(const char* password) {
        struct soap* c = soap_new();
        c->connect_timeout = c->recv_timeout = c->send_timeout = 20;
        if (password) set_daemon_credentials(c, "root", password);
        clients_.push_back(c);
        return c;
    }

  private:
    bool ok_ = false;
    credtest::Refusal refusal_;
    std::string dir_, url_;
    struct soap* server_ = nullptr;
    kvtest::BoundedThread loop_;
    std::vector<struct soap*> clients_;
};

}  // namespace soaptest
