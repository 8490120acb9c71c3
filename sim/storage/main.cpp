// storage-sim: serves simulated storage systems over the management API (HTTP and HTTPS).
#include <fcntl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>

#include "sim/storage/Certs.h"
#include "sim/storage/Config.h"
#include "sim/storage/ConnectionPool.h"
#include "sim/storage/Sim.h"

using namespace storagesim;

namespace {

const char* kUsage =
    "usage: storage-sim --state DIR --config FILE\n"
    "       storage-sim --make-ca DIR      (creates DIR/ca/ca.crt and DIR/ca/ca.key)\n";

bool decodeBasic(const std::string& header, std::string& user, std::string& pass) {
    if (header.rfind("Basic ", 0) != 0) return false;
    std::string b64 = header.substr(6);
    while (!b64.empty() && (b64.back() == ' ' || b64.back() == '\r')) b64.pop_back();
    if (b64.empty() || b64.size() > 4096 || b64.size() % 4) return false;
    std::string out(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0) return false;
    size_t len = static_cast<size_t>(n);
    if (b64.size() >= 1 && b64[b64.size() - 1] == '=') --len;
    if (b64.size() >= 2 && b64[b64.size() - 2] == '=') --len;
    out.resize(len);
    size_t colon = out.find(':');
    if (colon == std::string::npos) return false;
    user = out.substr(0, colon);
    pass = out.substr(colon + 1);
    return true;
}

bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void answer(httplib::Response& res, const Simulator::Reply& r) {
    if (r.drop) {
        // Announce a body and never send it: the client sees the connection end mid-answer.
        res.set_content_provider(64, "text/xml",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    res.status = r.http;
    res.set_content(r.body, "text/xml");
}

// What main needs of a listener, whatever its protocol.
class Listening {
  public:
    virtual ~Listening() = default;
    virtual void serve() = 0;
    virtual void stopServing() = 0;
    virtual bool running() const = 0;
};

// The library's accept loop ends for good at the first accept() error it does not expect (a
// kernel short of sockets or memory under load answers ENFILE, ENOMEM or ENOBUFS) and closes
// the listening socket, while the simulator runs on and every later client is refused. A
// listener keeps a descriptor of its own on the socket, so the socket stays bound and its
// backlog holds the clients that come meanwhile, and serves it again, saying so.
template <class Base>
class SteadyListener : public Base, public Listening {
  public:
    using Base::Base;
    ~SteadyListener() override {
        if (held_ >= 0) close(held_);
    }

    // Binds. The library listens with a backlog of five, so clients that connect all at once
    // lose connections; listening again on the bound socket raises it (the kernel caps it).
    bool bindWide(const std::string& address, int port) {
        if (!this->bind_to_port(address, port)) return false;
        held_ = fcntl(this->svr_sock_, F_DUPFD_CLOEXEC, 0);
        if (held_ < 0) return false;
        listen(held_, 4096);
        where_ = address + ":" + std::to_string(port);
        return true;
    }

    void serve() override {
        for (;;) {
            this->listen_after_bind();
            const int err = errno;
            std::unique_lock lk(mu_);
            if (stopping_) return;
            // A failure that lasts is said once a second, not at every attempt.
            const auto now = std::chrono::steady_clock::now();
            if (err != lastError_ || now - lastSaid_ >= std::chrono::seconds(1)) {
                std::cerr << "storage-sim: accepting on " << where_ << " failed ("
                          << strerror(err) << "); serving it again" << std::endl;
                lastError_ = err;
                lastSaid_ = now;
            }
            // The library closed its descriptor; a new one on the same socket takes its place,
            // after a pause that keeps a lasting failure from spinning.
            socket_t again = -1;
            do {
                lk.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                lk.lock();
                if (stopping_) return;
            } while ((again = fcntl(held_, F_DUPFD_CLOEXEC, 0)) < 0);
            this->svr_sock_ = again;
        }
    }

    // Ends serve: the library's stop when its loop runs, and a shut-down socket, whose accept
    // fails at once, when it is about to start again.
    void stopServing() override {
        std::lock_guard lk(mu_);
        stopping_ = true;
        this->stop();
        shutdown(held_, SHUT_RDWR);
    }

    bool running() const override { return this->is_running(); }

  private:
    std::mutex mu_;
    bool stopping_ = false;
    socket_t held_ = -1;
    std::string where_;
    int lastError_ = 0;
    std::chrono::steady_clock::time_point lastSaid_;
};

// Every kept-alive client holds a descriptor; the usual soft limit of 1,024 would refuse
// connections long before the pool is full.
void raiseDescriptorLimit() {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    rlim_t want = ConnectionPool::kMaxThreads * 4 + 1024;
    if (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) want = rl.rlim_max;
    if (rl.rlim_cur < want) {
        rl.rlim_cur = want;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

void routes(httplib::Server& srv, Simulator& sim, System& sys) {
    if (sys.cfg.virtServer) {
        // The virtualization plug-in service checks the credential of each request's SOAP
        // header itself: a wrong one is a SOAP fault.
        srv.Post("/ostrel/services/hvss",
                 [&sim, &sys](const httplib::Request& req, httplib::Response& res) {
                     answer(res, sim.handleVirt(sys, req.body));
                 });
    }
    // A management server is reached on its own path, a storage system on the storage path.
    const char* apiPath = sys.cfg.mgmtServer ? "/qapi/mgmt" : "/qapi/storage";
    srv.Post(apiPath, [&sim, &sys](const httplib::Request& req, httplib::Response& res) {
        std::string user, pass;
        if (!decodeBasic(req.get_header_value("Authorization"), user, pass) ||
            !sameSecret(user, sys.cfg.user) || !sameSecret(pass, sys.cfg.password)) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"storage\"");
            return;
        }
        answer(res, sim.handle(sys, req.body, false));
    });
    // Simulator-only calls: test infrastructure, taken from loopback peers only.
    srv.Post("/sim", [&sim, &sys](const httplib::Request& req, httplib::Response& res) {
        if (req.remote_addr.rfind("127.", 0) != 0) {
            res.status = 403;
            return;
        }
        answer(res, sim.handle(sys, req.body, true));
    });
    srv.set_payload_max_length(64 << 20);
    // A connection holds a thread while it is kept alive (see ConnectionPool); idle ones are
    // closed after 5 s and the clients open a new one for their next call. A longer wait would
    // also delay every stop, which waits for the idle connections.
    srv.new_task_queue = [] { return new ConnectionPool; };
    srv.set_keep_alive_timeout(5);
    // Without no-delay every reply waits for the client's delayed acknowledgement, and the
    // library's default of five calls per connection would defeat the clients' kept-alive handle.
    srv.set_tcp_nodelay(true);
    srv.set_keep_alive_max_count(1000);
}

}  // namespace

int main(int argc, char** argv) {
    std::string state, config, makeCa;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--state" || a == "--config" || a == "--make-ca") && i + 1 < argc) {
            (a == "--state" ? state : a == "--config" ? config : makeCa) = argv[++i];
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "storage-sim: unknown argument " << a << "\n" << kUsage;
            return 2;
        }
    }
    try {
        if (!makeCa.empty()) {
            ensureCa(makeCa);
            std::cout << (std::filesystem::path(makeCa) / "ca" / "ca.crt").string() << "\n";
            return 0;
        }
        if (state.empty() || config.empty()) {
            std::cerr << kUsage;
            return 2;
        }
        SimConfig cfg = loadConfig(config);
        raiseDescriptorLimit();
        std::filesystem::create_directories(state);
        int lock = open((std::filesystem::path(state) / "lock").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
            std::cerr << "storage-sim: state directory " << state << " is in use\n";
            return 1;
        }
        ensureCa(state);

        // Signals go to the waiting main thread only.
        sigset_t sigs;
        sigemptyset(&sigs);
        sigaddset(&sigs, SIGTERM);
        sigaddset(&sigs, SIGINT);
        sigaddset(&sigs, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
        signal(SIGPIPE, SIG_IGN);

        Simulator sim(state, std::move(cfg));
        std::vector<std::unique_ptr<Listening>> servers;
        for (auto& sys : sim.systems()) {
            if (sys->cfg.httpPort > 0) {
                auto srv = std::make_unique<SteadyListener<httplib::Server>>();
                routes(*srv, sim, *sys);
                if (!srv->bindWide(sys->cfg.address, sys->cfg.httpPort)) {
                    std::cerr << "storage-sim: cannot listen on " << sys->cfg.address << ":"
                              << sys->cfg.httpPort << "\n";
                    return 1;
                }
                servers.push_back(std::move(srv));
            }
            if (sys->cfg.httpsPort > 0) {
                std::string crt, key;
                ensureServerCert(state, sys->cfg.name, sys->cfg.address, crt, key);
                auto srv =
                    std::make_unique<SteadyListener<httplib::SSLServer>>(crt.c_str(), key.c_str());
                if (!srv->is_valid()) {
                    std::cerr << "storage-sim: cannot load the certificate of " << sys->cfg.name
                              << "\n";
                    return 1;
                }
                routes(*srv, sim, *sys);
                if (!srv->bindWide(sys->cfg.address, sys->cfg.httpsPort)) {
                    std::cerr << "storage-sim: cannot listen on " << sys->cfg.address << ":"
                              << sys->cfg.httpsPort << "\n";
                    return 1;
                }
                servers.push_back(std::move(srv));
            }
        }
        std::vector<std::thread> threads;
        for (auto& s : servers) threads.emplace_back([srv = s.get()] { srv->serve(); });
        // Ready only once every listener runs: a stop that came earlier would be lost, and
        // the listener would then block in accept for ever.
        for (auto& s : servers)
            for (int i = 0; i < 5000 && !s->running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::cout << "storage-sim: ready" << std::endl;
        int sig = 0;
        sigwait(&sigs, &sig);
        for (auto& s : servers) s->stopServing();
        for (auto& t : threads) t.join();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "storage-sim: " << e.what() << "\n";
        return 1;
    }
}
