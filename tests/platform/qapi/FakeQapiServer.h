// Small servers the storage-API client is tried against: an HTTP(S) server answering the
// management API's paths with a reply of the test's choice, a raw socket server that
// misbehaves on purpose, a throw-away certificate authority, and a private network namespace.
#ifndef KV_TESTS_PLATFORM_QAPI_FAKEQAPISERVER_H
#define KV_TESTS_PLATFORM_QAPI_FAKEQAPISERVER_H

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/private_network.h"

namespace qapitest {

// Moves the calling thread (call it from main, before any thread starts) into a network
// namespace of its own with loopback up, so ports never clash with other tests.
inline std::string enterPrivateNetwork() {
    return kvtest::EnterPrivateNetwork();
}

// ---- throw-away PKI ----

struct Pki {
    std::string dir;
    std::string caFile, certFile, keyFile;
    std::string otherCaFile;  // a CA that signed nothing here
};

namespace detail {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

inline KeyPtr newKey() {
    return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

inline void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline CertPtr makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                        const char* san) {
    CertPtr cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : cert.get();
    if (ca) {
        addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(cert.get(), iss, NID_subject_key_identifier, "hash");
    } else {
        addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert.get(), iss, NID_ext_key_usage, "serverAuth");
        addExt(cert.get(), iss, NID_subject_alt_name, san);
        addExt(cert.get(), iss, NID_authority_key_identifier, "keyid");
    }
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        throw std::runtime_error("signing certificate");
    return cert;
}

inline void writeCert(const std::string& path, X509* cert) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f || !PEM_write_X509(f, cert)) throw std::runtime_error("writing " + path);
    fclose(f);
}

inline void writeKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f || !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr))
        throw std::runtime_error("writing " + path);
    fclose(f);
}

// A server's thread whose join is bounded: a thread that does not end within the limit cannot
// be stopped from outside, and joining it would hang the program, so the program ends at once
// saying what it waited for. (The benchmarks use these servers too: no test framework here.)
class ServerThread {
  public:
    ServerThread() = default;
    explicit ServerThread(std::function<void()> body) {
        std::promise<void> ended;
        done_ = ended.get_future();
        thread_ = std::thread([body = std::move(body), ended = std::move(ended)]() mutable {
            body();
            ended.set_value();
        });
    }
    ServerThread(ServerThread&&) = default;
    ServerThread& operator=(ServerThread&&) = default;
    ~ServerThread() {
        if (thread_.joinable()) join("a fake server's thread");
    }

    void join(const char* what, std::chrono::seconds limit = std::chrono::seconds(60)) {
        if (done_.wait_for(limit) != std::future_status::ready) {
            std::fprintf(stderr, "%s did not end within %lld s; ending the program\n", what,
                         static_cast<long long>(limit.count()));
            std::fflush(nullptr);
            std::_Exit(1);
        }
        thread_.join();
    }

  private:
    std::thread thread_;
    std::future<void> done_;
};

}  // namespace detail

// A CA and a server certificate for 127.0.0.1 and localhost (not for 127.0.0.2), in a new
// temporary directory.
inline Pki makePki() {
    char tmpl[] = "/tmp/qapi-pki-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    Pki p;
    p.dir = tmpl;
    p.caFile = p.dir + "/ca.pem";
    p.certFile = p.dir + "/server.pem";
    p.keyFile = p.dir + "/server.key";
    p.otherCaFile = p.dir + "/other-ca.pem";
    auto caKey = detail::newKey();
    auto ca = detail::makeCert(caKey.get(), "qapi test CA", nullptr, nullptr, true, nullptr);
    auto key = detail::newKey();
    auto cert = detail::makeCert(key.get(), "127.0.0.1", ca.get(), caKey.get(), false,
                                 "IP:127.0.0.1,DNS:localhost");
    auto otherKey = detail::newKey();
    auto other = detail::makeCert(otherKey.get(), "other CA", nullptr, nullptr, true, nullptr);
    detail::writeCert(p.caFile, ca.get());
    detail::writeCert(p.certFile, cert.get());
    detail::writeKey(p.keyFile, key.get());
    detail::writeCert(p.otherCaFile, other.get());
    return p;
}

inline void removePki(const Pki& p) {
    for (const auto& f : {p.caFile, p.certFile, p.keyFile, p.otherCaFile}) unlink(f.c_str());
    rmdir(p.dir.c_str());
}

// ---- HTTP(S) server ----

struct SeenRequest {
    std::string path;
    std::string body;
    std::string authorization;
    int remotePort = -1;
};

// Answers POSTs to /qapi/storage and /qapi/mgmt with what the handler sets; by default a
// passed result. Records every request.
class FakeQapiServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // cert/key empty: plain HTTP.
    explicit FakeQapiServer(const std::string& cert = "", const std::string& key = "",
                            const std::string& addr = "127.0.0.1") {
        if (cert.empty())
            server_ = std::make_unique<httplib::Server>();
        else
            server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        server_->set_keep_alive_max_count(100000);
        server_->set_keep_alive_timeout(10);
        server_->set_tcp_nodelay(true);
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> g(mu_);
                seen_.push_back(
                    {req.path, req.body, req.get_header_value("Authorization"), req.remote_port});
            }
            Handler h;
            {
                std::lock_guard<std::mutex> g(mu_);
                h = handler_;
            }
            if (h)
                h(req, res);
            else
                res.set_content(passed(""), "text/xml");
        };
        server_->Post("/qapi/storage", route);
        server_->Post("/qapi/mgmt", route);
        port_ = server_->bind_to_any_port(addr);
        if (port_ <= 0) throw std::runtime_error("bind failed");
        thread_ = detail::ServerThread([this] { server_->listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!server_->is_running()) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("the fake qapi server did not start listening");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FakeQapiServer() {
        server_->stop();
        thread_.join("the fake qapi server's listen thread");
    }
    FakeQapiServer(const FakeQapiServer&) = delete;
    FakeQapiServer& operator=(const FakeQapiServer&) = delete;

    int port() const { return port_; }
    void setHandler(Handler h) {
        std::lock_guard<std::mutex> g(mu_);
        handler_ = std::move(h);
    }
    // Always answer this body (HTTP 200).
    void setReply(const std::string& body) {
        setHandler([body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/xml");
        });
    }
    std::vector<SeenRequest> seen() const {
        std::lock_guard<std::mutex> g(mu_);
        return seen_;
    }
    std::set<int> connections() const {
        std::set<int> ports;
        for (const auto& r : seen()) ports.insert(r.remotePort);
        return ports;
    }

    static std::string passed(const std::string& outputs) {
        return "<qapi version=\"1.3\"><results status=\"passed\">" + outputs + "</results></qapi>";
    }
    static std::string failed(long err, const std::string& reason) {
        return "<qapi version=\"1.3\"><results status=\"failed\" errno=\"" + std::to_string(err) +
               "\" reason=\"" + reason + "\"/></qapi>";
    }

  private:
    std::unique_ptr<httplib::Server> server_;
    detail::ServerThread thread_;
    int port_ = -1;
    mutable std::mutex mu_;
    Handler handler_;
    std::vector<SeenRequest> seen_;
};

// ---- raw socket server for broken peers ----

// What the raw server does with each connection after reading the request head.
enum class RawMode { CloseAtOnce, Hang, SendText };

class RawServer {
  public:
    explicit RawServer(RawMode mode, std::string text = "") : mode_(mode), text_(std::move(text)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0)
            throw std::runtime_error("raw server bind");
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = detail::ServerThread([this] { run(); });
    }
    ~RawServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join("the raw test server's accept thread");
        for (int c : clients_) close(c);
    }
    int port() const { return port_; }

  private:
    void run() {
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            // Read until the end of the request head (the body may follow; it does not matter).
            std::string got;
            char buf[4096];
            while (got.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
            if (mode_ == RawMode::SendText) {
                ssize_t ignored = send(c, text_.data(), text_.size(), MSG_NOSIGNAL);
                (void)ignored;
                shutdown(c, SHUT_WR);
                clients_.push_back(c);
            } else if (mode_ == RawMode::CloseAtOnce) {
                // A reset, not an orderly close: the peer sees ECONNRESET.
                struct linger lg = {1, 0};
                setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                close(c);
            } else {
                clients_.push_back(c);  // keeps it open and silent
            }
        }
    }

    RawMode mode_;
    std::string text_;
    int fd_ = -1;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    detail::ServerThread thread_;
    std::vector<int> clients_;
};

}  // namespace qapitest

#endif
