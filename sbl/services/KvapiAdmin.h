// The admin services: KVAdmin sends a phone-home event to a storage system through the
// phone-home command, run as a synchronous job; KVAdmin2 lists the daemon's web services and
// their addresses, answered by the handler itself without a job and without authentication.
// The product and credential operations of KVAdmin, and the phone-home send of its NetTcp
// binding, are declared but not served (a fault).
#pragma once

#include <string>
#include <vector>

struct soap;
struct command_info;
class _KVAdmin__KVAdminSendHomecall;

class KvapiAdmin {
  public:
    // The command record of a phone-home send, in the request's SOAP memory: 0 with *record, or
    // the refusal's status (260 and 10; 2 out of memory) with *text.
    static int build_kvapi_create_hcal_command_info(struct soap* soap,
                                                    const _KVAdmin__KVAdminSendHomecall* request,
                                                    command_info** record, const char** text);

    // One web service as the listing names it: its name, its Http binding and the address of
    // that binding on this daemon.
    struct ServiceEntry {
        std::string service;
        std::string binding;
        std::string address;
    };
    // The services in answer order, at "<scheme>://localhost:<port>".
    static std::vector<ServiceEntry> webServices(const std::string& scheme, int port);
};
