// The VMware flavour of the guest virtualization client: a SOAP client of the virtualization
// plug-in service (binding soap/hvss.h). Each request gets a context of its own, with the
// credential, client, guest and version header elements, and is released after it whatever its
// outcome; asynchronous operations are polled once a second on one context up to the
// configured time limit, then cancelled.
//
// The service's endpoint and credentials come from the virtual-interface credential file
// (kind 2) and are loaded again at every command start; the adapter lists live for one command.
#ifndef SBL_VMWAREVIRTUALIZATION_H
#define SBL_VMWAREVIRTUALIZATION_H

#include <list>
#include <string>
#include <utility>

#include "sbl/virt/VirtualInterface.h"

class VizizOperation__OperationInformation;

class VMwareVirtualization : public VirtualInterface {
  public:
    VMwareVirtualization();
    ~VMwareVirtualization() override;

    int ExportLunsToGuest(const std::list<SoftPointer*>& luns, std::string& errorText) override;
    int DeportLunsFromGuest(const std::list<SoftPointer*>& luns, std::string& errorText) override;
    int DiscoverLunsForGuest(std::list<std::pair<std::string, std::string>>& luns,
                             std::string& errorText) override;
    int GetControllers(std::list<VIFcAdapter>& fcAdapters, std::list<VIOtherAdapter>& otherAdapters,
                       std::string& errorText) override;
    int IsGuestOSSupported(unsigned char& supported, std::string& errorText) override;
    int GetVersion(std::string& major, std::string& minor, std::string& errorText) override;
    int GetAttributeList(VIAttributes& attributes, std::string& errorText) override;
    int getControllers(StringList& controllers, StringList& portNames,
                       std::string& errorText) override;
    int GetHbaType(crbl_hba_type& type, unsigned short& portCount, std::string& errorText) override;
    int GetEndpointId(int32_t port, std::string& portName, std::string& errorText) override;
    int init() override;
    int deinit() override;
    int setVIAdmn() override;
    int OperationQuery(struct soap*& context, VizizOperation__OperationReference* reference,
                       _VizizOperation__OperationQueryResponse*& response,
                       std::string& errorText) override;
    int OperationCancel(VizizOperation__OperationReference* reference,
                        std::string& errorText) override;
    int VirtualizationRequest(struct soap* context) override;

    // The service's endpoint URL; empty when no server is configured.
    const std::string& getEndpoint() const { return endpoint; }

    // The client identification text every request carries.
    static const char* const kClientIdentification;
    // The name under which users know the service's server side.
    static const char* const kServiceSideName;

  protected:
    // A new, initialised request context, or null; and its release with its header elements.
    // Every request goes through these two, so each context made is released on every path.
    virtual struct soap* newContext();
    virtual void releaseContext(struct soap* context);

  private:
    // An empty endpoint answers with one of these; each request keeps the spelling its users
    // have always seen.
    static constexpr const char* kNotConfiguredMisspelt = "Virtaul Interface admin not configured.";
    static constexpr const char* kNotConfigured = "Virtual Interface admin not configured.";

    std::list<VIFcAdapter> fcCache;
    std::list<VIOtherAdapter> otherCache;
    std::string endpoint;
    std::string user;
    std::string password;

    // Request steps 1 to 3: a prepared context, or a status with the error text (the context
    // made is released again on failure). notConfigured is the text of an empty endpoint.
    int prepareRequest(const char* caller, struct soap*& context, std::string& errorText,
                       const char* notConfigured);
    // Clears the four header elements of the context (they belong to it).
    static void freeHeader(struct soap* context);
    // The fault text of a failed call, for the trace.
    static void traceFault(struct soap* context, const char* caller);

    // The FC adapters of GetControllers for the HBA questions.
    int fcAdapters(const char* caller, std::list<VIFcAdapter>& fc, std::string& errorText);
    // The common start of both parsers: the error text of a missing operation information.
    static bool noInformation(const VizizOperation__OperationInformation* info, const char* caller,
                              std::string& errorText);
    // The service's reason of a failed operation into the error text, when it gave one.
    static bool failureReason(const VizizOperation__OperationInformation* info, const char* caller,
                              std::string& errorText);

    int mapOrUnmapLuns(const std::list<SoftPointer*>& luns, bool map, std::string& errorText);
    int parseMapLunsResponse(VizizOperation__OperationInformation* info, std::string& errorText);
    int parseUnMapLunsResponse(VizizOperation__OperationInformation* info, std::string& errorText);
};

#endif  // SBL_VMWAREVIRTUALIZATION_H
