// The configured management servers: their connection settings, and the factory that asks
// each for its release and makes one client of the matching release class per usable server.
#ifndef SBL_OWM_COWMFACTORY_H
#define SBL_OWM_COWMFACTORY_H

#include <stdint.h>

#include <list>
#include <string>

#include "platform/qapi/qapi.h"

class COWM;

// API time-out of a server until the configuration is read, in seconds.
constexpr int32_t kOwmDefaultTimeout = 60;

struct OwmServerRecord {
    std::string serverName;
    std::string userName;
    std::string password;  // never traced or shown
    int32_t timeout = kOwmDefaultTimeout;
    int32_t lastErrno = 0;
    std::string versionText;
    std::string failureReason;
    int32_t port = 0;
    bool useHttps = false;
    qa_server_t* serverHandle = nullptr;
};

// One record per configured management server, in the order of the credential store. Throws
// code 9 when the list cannot be read, code 10 (records emptied) when a server's credential
// entry is missing or incomplete.
void readOWMConfigParms(std::list<OwmServerRecord>& records);

// Opens and configures a connection (the steps the factory and the clients share). timeout
// not positive: the library's default. Throws code 4 with the server name when no handle can
// be had; traceName is the caller named in the trace.
qa_server_t* openOwmConnection(const char* traceName, const std::string& serverName,
                               const std::string& userName, const std::string& password,
                               int32_t port, bool useHttps, int32_t timeout);

class COWMFactory {
  public:
    // Opens the record's connection (its time-out, 60 s when not positive).
    static void connect(OwmServerRecord& record);
    // Connects and reads the server's release into versionText: true when read; false when the
    // server answered "owm-about" with a failure (lastErrno and failureReason set).
    static bool getOWMVersion(OwmServerRecord& record);
    // Appends one client per usable configured server to clients (owned by the caller).
    static void getServers(std::list<COWM*>& clients);
    // Disconnects and frees every client, then empties the list.
    static void deinit(std::list<COWM*>& clients);
};

#endif  // SBL_OWM_COWMFACTORY_H
