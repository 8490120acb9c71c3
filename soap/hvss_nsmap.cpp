// The namespace table of the requests kelvaned sends to the virtualization plug-in service
// (soap/hvss.h). A request context is switched to it before its header is built, so the
// envelope is SOAP 1.1, which the service speaks, and the service's prefixes are bound; the
// daemon's own services keep the program's table (soap/kvxcli_nsmap.cpp).
#include <stdsoap2.h>

SOAP_NMAC struct Namespace HypervisorService_namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"VizizCommon", "http://localhost/viziz/v1/common", nullptr, nullptr},
    {"VizizDiscovery", "http://localhost/viziz/v1/discovery", nullptr, nullptr},
    {"VizizDomainTopologyGeneric", "http://localhost/viziz/v1/domain/topology/generic", nullptr,
     nullptr},
    {"VizizMessage", "http://localhost/viziz/v1/message", nullptr, nullptr},
    {"VizizDomain", "http://localhost/viziz/v1/domain", nullptr, nullptr},
    {"VizizError", "http://localhost/viziz/v1/error", nullptr, nullptr},
    {"VizizOperation", "http://localhost/viziz/v1/operation", nullptr, nullptr},
    {"VizizIteration", "http://localhost/viziz/v1/iteration", nullptr, nullptr},
    {"Viziz", "http://localhost/viziz/v1", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
