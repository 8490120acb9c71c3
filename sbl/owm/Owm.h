// Clients of the configured management servers. This build opens none yet: getServers always
// throws, so callers see every management server as not reachable.
#ifndef SBL_OWM_H
#define SBL_OWM_H

#include <list>
#include <string>

struct _tagKVXException {
    int code;
    std::string message;
    std::string reason;
};

class COWMServer {
  public:
    virtual ~COWMServer() = default;
    virtual std::string getServerName() const = 0;
    virtual std::string getVersion() const = 0;
};

class COWMFactory {
  public:
    // One client per usable configured server (the caller deletes them); throws
    // _tagKVXException when none is usable.
    static int getServers(std::list<COWMServer*>& servers);
};

#endif  // SBL_OWM_H
