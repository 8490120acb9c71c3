// The client with which a dataset command asks the daemon for the work of the snapshot
// commands (internal snapshot create, restore and connect, and their job status and result):
// the daemon on this host, or the cluster master's daemon for shared storage, at its own
// web-service port.
//
// One sender (one command method's series of calls) holds one client: one SOAP context of its
// own, reset before each call and released at the end, so that nothing of one call's answer
// outlives the next call and no context is shared between threads. Every call carries the HTTP
// basic-auth user and password of the web-service request being served: the answering daemon
// runs the work as that user, with that user's access checks. The client copies them when it
// is made, and erases its password copy when it is released. With HTTPS the client trusts only
// the daemon's certificate file and speaks the protocol versions the daemon serves
// (set_daemon_client_ssl). No time-out is set: each call waits until the daemon answers (the
// work it asks for, a snapshot of many LUNs, may take long) or the connection fails.
#ifndef SBL_DATASETLOOPBACK_H
#define SBL_DATASETLOOPBACK_H

#include <string>

struct soap;
class KVCommon__KVMessage;

class DatasetLoopback {
  public:
    // request: the SOAP context of the web-service request (null: no credentials are sent, and
    // the daemon refuses the calls).
    explicit DatasetLoopback(const struct soap* request);
    ~DatasetLoopback();
    DatasetLoopback(const DatasetLoopback&) = delete;
    DatasetLoopback& operator=(const DatasetLoopback&) = delete;

    // The daemon on this host: "https://localhost:<HTTPS port>" when use-https-to-daemon is on,
    // else "http://localhost:<HTTP port>".
    static std::string localAddress();

    // Before each call: frees what the previous call left in the context and, with HTTPS, sets
    // up the SSL client context. 0, or the SOAP error of the set-up (also when no context could
    // be made at all).
    int reset();
    // Puts the copies of the request's credentials on the context; false when they could not
    // be copied (memory).
    bool setCredentials();
    // The context of the calls (null when none could be made).
    struct soap* context() const {
        return m_soap;
    }

    // An internal operation's answer means success when it carries no message, or a message
    // without a severity or of a severity above 3 (4 warning, 5 information).
    static bool accepted(const KVCommon__KVMessage* message);
    // The answer's text, empty when it has none.
    static std::string textOf(const KVCommon__KVMessage* message);

  private:
    void release();

    struct soap* m_soap = nullptr;
    char* m_user = nullptr;
    char* m_password = nullptr;
    bool m_copied = false;
};

#endif  // SBL_DATASETLOOPBACK_H
