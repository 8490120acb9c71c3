// What a storage system said about itself on this process's connections to it: that a user
// and password logged on, its API version, its release text and whether it runs in cluster
// mode. Making the registered storage-system object of a command asked each of these two or
// three times (once to name the system, once when the object was set up, once more in its
// adapter); the answers cannot change while the system stays reachable, so each is asked once
// per management interface. A failure that drops the connection, or a refused log-on, forgets
// what was learnt of that interface, so the next connection asks again. An interface counts
// with the protocol and port it is reached over. Only the steps that set up a connection ask
// here (the log-on test, the mode check, an adapter's set-up); a caller that asks the adapter
// itself is answered by the system. A child daemon starts with nothing kept (forget), so
// answers never outlive one command.
#ifndef SBL_ADAPTER_FILERIDENTITY_H
#define SBL_ADAPTER_FILERIDENTITY_H

#include <cstdint>
#include <string>

#include "platform/qapi/qapi.h"

class FilerIdentity {
  public:
    // True when this user logged on to the interface with this password.
    static bool loggedOn(const std::string& host, const std::string& user,
                         const std::string& password);
    static void setLoggedOn(const std::string& host, const std::string& user,
                            const std::string& password);

    // The API version the interface announced; false when not known.
    static bool apiVersion(const std::string& host, int32_t& major, int32_t& minor);
    static void setApiVersion(const std::string& host, int32_t major, int32_t minor);

    // The release text and the cluster-mode flag of its version answer; false when not known.
    static bool release(const std::string& host, std::string& version);
    static bool clustered(const std::string& host, bool& clustered);
    static void setRelease(const std::string& host, const std::string& version);
    static void setClustered(const std::string& host, bool clustered);

    // The interface a handle opened by FilerQuillon::connect talks to ("" when unknown).
    static void noteHandle(qa_server_t* server, const std::string& host);
    static void forgetHandle(qa_server_t* server);
    static std::string hostOf(qa_server_t* server);

    // True for the storage-API error numbers of a connection that was lost, could not be
    // made, or whose log-on was refused.
    static bool dropsConnection(long errorNumber);
    // Forgets everything learnt of the interface (of the handle's interface).
    static void drop(const std::string& host);
    static void dropHandle(qa_server_t* server);

    // Forgets everything: a child daemon at its start, while it runs one thread only.
    static void forget();
};

#endif  // SBL_ADAPTER_FILERIDENTITY_H
