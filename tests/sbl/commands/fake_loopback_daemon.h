// A stand-in for the daemon's internal snapshot create, served over HTTP or HTTPS on
// 127.0.0.1 by the same SOAP runtime the daemon uses, in the test's own network namespace: it
// decodes each request, remembers what the dataset command's loopback client sent (path,
// SOAP action, credentials and the request's members) and answers the next reply of a list.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "soap/soapH.h"
#include "tests/bounded_wait.h"

namespace loopbacktest {

// An optional member stays unset when the request left the element out, which lets a test tell a
// missing value from 0 or false. Missing strings become empty ones. The strings are copies,
// because the request's own memory is freed once the connection is done.
struct SeenCreate {
    std::string path;
    std::string action;
    std::string user;
    std::string password;
    std::string snapshotName;
    std::vector<std::pair<int, std::string>> resources;
    std::optional<int> fileSystemType;
    std::optional<std::string> volumeManagerType;
    std::optional<bool> consistencyGroup;
    std::optional<bool> force;
    bool dataset = false;
};

// The answer to one create: a message with that severity and text, or no message.
struct Reply {
    // When unset, the message goes out without a severity, which is not the same as severity 0.
    std::optional<int> severity;
    std::string text;
    bool withMessage = true;
};

// Once the constructor has started the loop, the SOAP context belongs to that thread until the
// destructor has joined it. The test's thread and the loop share replies_ and seen_, both under
// mu_. If setup fails the constructor returns early, no thread runs and port() stays -1.
class FakeLoopbackDaemon {
  public:
    // keyFile: a PEM holding the server's key and certificate (HTTPS), empty for HTTP.
    // tls12: serve only TLS 1.2 and newer (as the daemon does with strong ciphers).
    explicit FakeLoopbackDaemon(const std::string& keyFile = "", bool tls12 = true) {
        server_ = soap_new();
        server_->bind_flags = SO_REUSEADDR;
        // Accept gives up after one second, so the loop gets to look at stop_ even when no client
        // calls. Without a limit the join in the destructor could wait for a connection that never
        // comes.
        server_->accept_timeout = 1;
        if (!keyFile.empty()) {
            unsigned short flags = SOAP_SSL_NO_AUTHENTICATION;
            flags |= tls12 ? (SOAP_TLSv1_2 | SOAP_TLSv1_3) : SOAP_TLSv1;
            if (soap_ssl_server_context(server_, flags, keyFile.c_str(), nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr) != SOAP_OK)
                return;
            https_ = true;
        }
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // getsockname then reads which one it was.
        if (!soap_valid_socket(soap_bind(server_, "127.0.0.1", 0, 10))) return;
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(server_->master, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        // The thread starts last, when https_ and port_ have their final values, so neither needs
        // the lock.
        loop_ = kvtest::BoundedThread([this] { serve(); });
    }
    ~FakeLoopbackDaemon() {
        stop_ = true;
        // The loop has to end before the context is freed, since it uses server_ up to its last
        // round. After a failed setup there is no thread to join.
        if (loop_.joinable()) loop_.join("the fake daemon's accept loop", std::chrono::seconds(30));
        soap_destroy(server_);
        soap_end(server_);
        soap_free(server_);
    }
    FakeLoopbackDaemon(const FakeLoopbackDaemon&) = delete;
    FakeLoopbackDaemon& operator=(const FakeLoopbackDaemon&) = delete;

    int port() const { return port_; }
    // The answers in call order; calls beyond the list get no message (success).
    void setReplies(std::vector<Reply> replies) {
        std::lock_guard<std::mutex> g(mu_);
        replies_ = std::move(replies);
    }
    std::vector<SeenCreate> seen() const {
        std::lock_guard<std::mutex> g(mu_);
        return seen_;
    }

  private:
    void serve() {
        while (!stop_) {
            if (!soap_valid_socket(soap_accept(server_))) continue;
            // The TLS handshake has to come before the HTTP header is read. A client that breaks
            // it off, for example because it rejects the certificate, leaves no entry in seen().
            if ((!https_ || soap_ssl_accept(server_) == SOAP_OK) && soap_begin_serve(server_) == 0)
                answer();
            // The request and the reply live in the context's memory, so they are released after
            // each connection and not before answer() has returned.
            soap_destroy(server_);
            soap_end(server_);
            soap_closesock(server_);
        }
    }

    void answer() {
        struct soap* s = server_;
        struct __KVXCLI__KVXInternalKVSnapshotCreate in;
        soap_default___KVXCLI__KVXInternalKVSnapshotCreate(s, &in);
        // A request that cannot be read to its end is neither recorded nor answered; the
        // connection is just closed.
        if (!soap_get___KVXCLI__KVXInternalKVSnapshotCreate(
                s, &in, "-KVXCLI:KVXInternalKVSnapshotCreate", nullptr) ||
            soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s))
            return;
        SeenCreate seen;
        seen.path = s->path;
        seen.action = s->action ? s->action : "";
        seen.user = s->userid ? s->userid : "";
        seen.password = s->passwd ? s->passwd : "";
        Reply reply;
        // A request without parameters is still recorded, with its path, action and credentials,
        // and uses up a reply.
        if (in.KVXCLI__KVXInternalKVSnapshotCreate &&
            in.KVXCLI__KVXInternalKVSnapshotCreate->SnapshotCreateParams) {
            const KVXCLI__KVXInternalSnapshotCreateParams* p =
                in.KVXCLI__KVXInternalKVSnapshotCreate->SnapshotCreateParams;
            seen.snapshotName = p->SnapshotName ? p->SnapshotName : "";
            if (p->StorageResources)
                for (const KVCommon__KVStorageResource* r : p->StorageResources->KVStorageResource)
                    seen.resources.emplace_back(r->ResourceType,
                                                r->ResourceName ? r->ResourceName : "");
            if (p->FileSystemType) seen.fileSystemType = *p->FileSystemType;
            if (p->VolumeManagerType) seen.volumeManagerType = p->VolumeManagerType;
            if (p->ConsistencyGroup) seen.consistencyGroup = *p->ConsistencyGroup;
            if (p->Force) seen.force = *p->Force;
            seen.dataset = p->Dataset;
        }
        {
            std::lock_guard<std::mutex> g(mu_);
            // The number of requests seen so far is the index of the reply, so this has to happen
            // before push_back. With two replies set, the first request takes replies_[0] and the
            // third gets no message.
            if (seen_.size() < replies_.size())
                reply = replies_[seen_.size()];
            else
                reply.withMessage = false;
            seen_.push_back(seen);
        }
        _KVSnapshot__KVSnapshotCreateResponse out;
        out.soap_default(s);
        // The message holds a pointer to this local, so it has to live until the reply has been
        // sent below.
        int severity = reply.severity.value_or(0);
        if (reply.withMessage) {
            out.Message = soap_new_KVCommon__KVMessage(s);
            out.Message->severity = reply.severity ? &severity : nullptr;
            out.Message->text = soap_strdup(s, reply.text.c_str());
        }
        s->encodingStyle = nullptr;
        soap_serializeheader(s);
        out.soap_serialize(s);
        if (soap_begin_count(s)) return;
        // This first pass sends nothing: it counts the bytes for the length in the HTTP header. It
        // has to put out the same parts in the same order as the sending pass after it, or the
        // length would be wrong.
        if ((s->mode & SOAP_IO_LENGTH) &&
            (soap_envelope_begin_out(s) || soap_putheader(s) || soap_body_begin_out(s) ||
             out.soap_put(s, "KVSnapshot:KVSnapshotCreateResponse", "") || soap_body_end_out(s) ||
             soap_envelope_end_out(s)))
            return;
        if (soap_end_count(s) || soap_response(s, SOAP_OK) || soap_envelope_begin_out(s) ||
            soap_putheader(s) || soap_body_begin_out(s) ||
            out.soap_put(s, "KVSnapshot:KVSnapshotCreateResponse", "") || soap_body_end_out(s) ||
            soap_envelope_end_out(s) || soap_end_send(s))
            return;
    }

    struct soap* server_ = nullptr;
    bool https_ = false;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    kvtest::BoundedThread loop_;
    // Mutable, so that the const seen() can lock it.
    mutable std::mutex mu_;
    std::vector<Reply> replies_;
    std::vector<SeenCreate> seen_;
};

}  // namespace loopbacktest
