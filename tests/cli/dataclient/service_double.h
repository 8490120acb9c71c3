// A scripted double of the daemon's dataset and clone-split services for the client's tests,
// built from the same generated stubs as the daemon: a SOAP server on a loopback port in the
// test process answers each operation with what the test scripted for it (by default a
// message with result code 0), and keeps the operations called and the request bodies as they
// arrived on the wire (namespace prefixes removed, so tests match <DatasetName>ds1</...>).
//
// The client under test is the real one: its process context, endpoint and credentials are
// the globals of the command protocol, pointed at the double by ServiceDouble::connectClient.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include "tests/bounded_wait.h"
#include <thread>
#include <vector>

#include "cli/kelvane/cli_command_info.h"
#include "soap/soapH.h"

namespace cstest {

// One operation as the double received it.
struct Call {
    std::string operation;
    std::string body;  // the request's XML, prefixes removed
    std::string raw;   // the request as received (HTTP header and envelope)
};

// What is wrong with the operation element of a request under the services' published
// schemas (empty when it is valid).
std::vector<std::string> schemaProblems(const std::string& raw);

class ServiceDouble {
  public:
    static ServiceDouble& instance();

    // Starts serving on a free port of 127.0.0.1; false when the port cannot be bound.
    bool start();
    void stop();
    int port() const { return port_; }

    // Points the client's globals (endpoint, credentials) at the double and initialises its
    // process context, as the command protocol does before routing a command.
    void connectClient();
    // Points the client at a port where nothing listens.
    void connectClientNowhere();

    // Scripts the reply of an operation: the handler fills the reply (in the server's memory)
    // and returns the SOAP status (0, or for example 401).
    template <class Request, class Reply>
    void on(const std::string& operation,
            std::function<int(struct soap*, Request*, Reply&)> handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[operation] = handler;
    }

    // The same for a lambda (its request and reply types are those of its parameters).
    template <class Handler>
    void on(const std::string& operation, Handler handler) {
        on(operation, std::function(handler));
    }

    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::string> operations();
    // The body of the only call of an operation ("" and a test failure otherwise).
    std::string bodyOf(const std::string& operation);
    void reset();

    // Used by the double's operation functions.
    template <class Request, class Reply>
    int handle(const char* operation, struct soap* soap, Request* request, Reply& reply) {
        std::function<int(struct soap*, Request*, Reply&)> handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back({operation, stripped(received_), received_});
            auto found = handlers_.find(operation);
            if (found != handlers_.end())
                handler = std::any_cast<std::function<int(struct soap*, Request*, Reply&)>>(
                    found->second);
        }
        if (handler) return handler(soap, request, reply);
        if constexpr (requires { reply.Message; }) reply.Message = message(soap, 0, "");
        return SOAP_OK;
    }

    // A message record in the server's memory.
    static KVCommon__KVMessage* message(struct soap* soap, int code, const char* text);

    // Appends received bytes of the current request.
    void received(const char* data, size_t length);

  private:
    ServiceDouble() = default;
    void serve();
    static std::string stripped(const std::string& raw);

    std::mutex mutex_;
    std::map<std::string, std::any> handlers_;
    std::vector<Call> calls_;
    std::string received_;
    struct soap* server_ = nullptr;
    kvtest::BoundedThread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

// A zero-filled command record whose element lists and texts the test fills; it owns them.
class Record {
  public:
    Record();
    cli_command_info* get() { return &info_; }
    cli_command_info* operator->() { return &info_; }
    // Sets the list of an element kind.
    Record& names(int kind, const std::vector<std::string>& names);
    // A text option (dn, bv ...) kept alive by the record.
    char* text(const std::string& value);

  private:
    cli_command_info info_;
    // deques: growing them moves no element, so the pointers handed out stay valid
    std::deque<std::vector<std::string>> storage_;
    std::deque<std::vector<char*>> pointers_;
    std::deque<std::string> texts_;
};

// What a client call printed and returned.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs body with standard output and standard error captured.
Outcome captured(const std::function<int()>& body);

// Runs body with standard input reading the given text (end of input after it).
Outcome capturedWithInput(const std::string& input, const std::function<int()>& body);

// Base of the client tests: starts the double once per test.
class ClientTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    ServiceDouble& service() { return ServiceDouble::instance(); }
};

}  // namespace cstest
