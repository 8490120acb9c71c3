// The published schemas of the services against what the stubs put on the wire: the generated
// schemas compile without an error (a type or element declared twice makes
// standard clients build a wrong model or none), and every request and reply element the
// stubs write, filled as our clients and the daemon fill them, is valid under it.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sbl/commands/CloneSplitRecords.h"
#include "soap/soapH.h"

namespace {

// The build's probe schema imports every generated schema (the services refer to each
// other's records), so one compiled schema validates the elements of every service.
const char* const kSchema = KV_BINARY_DIR "/soap/services.probe.xsd";

// Receives the structured errors of libxml2 for both compiling and validating. The callback
// context into must be a std::vector<std::string>*, because the cast is unchecked. An error
// without text is recorded as "?", so it still makes the list non-empty and fails the test that
// looks at it.
void collect(void* into, const xmlError* error) {
    static_cast<std::vector<std::string>*>(into)->push_back(error && error->message ? error->message
                                                                                    : "?");
}

// Each test gets its own compiled schema and gSOAP context. Problems found while compiling collect
// in errors_, while problems of a single message go into the list that invalidities() returns, so
// the two are not mixed.
class ServiceSchema : public testing::Test {
  protected:
    void SetUp() override {
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(kSchema);
        ASSERT_NE(parser, nullptr);
        // The handler has to be registered before xmlSchemaParse, which is the call that reports
        // the errors. The lambda captures nothing, so it converts to the plain C function pointer
        // libxml2 expects; the vector travels as the context pointer instead.
        xmlSchemaSetParserStructuredErrors(
            parser, [](void* into, xmlErrorPtr e) { collect(into, e); }, &errors_);
        // The result is null when the schema does not compile. That is not asserted here: each
        // test asserts it first and prints the collected errors with the failure.
        schema_ = xmlSchemaParse(parser);
        // The parser context is needed only for compiling; the schema lives on without it until
        // TearDown.
        xmlSchemaFreeParserCtxt(parser);
        soap_ = soap_new();
    }
    // The order of the three soap calls matters: soap_destroy deletes the C++ objects the context
    // manages, soap_end releases its other data such as soap_strdup copies, and only then may
    // soap_free release the context itself. The messages on a test's stack are already gone by
    // now, so nothing still reads those copies.
    void TearDown() override {
        if (schema_) xmlSchemaFree(schema_);
        soap_destroy(soap_);
        soap_end(soap_);
        soap_free(soap_);
    }
    // What write() puts out, as the stubs write it.
    std::string written(const std::function<int(struct soap*)>& write) {
        std::ostringstream out;
        // With os set, gSOAP writes to this stream instead of a socket, so no connection is needed
        // to see the message.
        soap_->os = &out;
        int rc = write(soap_);
        // The stream is a local variable, so the shared context must let go of it before this
        // function returns. The reset comes before the check of rc, so it happens for a failed
        // write too.
        soap_->os = nullptr;
        // A failed write is a non-fatal failure: the text produced so far is still returned and
        // goes through the caller's checks.
        EXPECT_EQ(rc, SOAP_OK);
        return out.str();
    }
    // Validates one message against the compiled schema and returns the complaints; an empty list
    // means valid. It needs a non-null schema_, which is why the tests assert that before they
    // call it.
    std::vector<std::string> invalidities(const std::string& xml) {
        std::vector<std::string> found;
        // The name message.xml opens no file; it only serves as the document's name in libxml2's
        // reports.
        xmlDocPtr doc = xmlReadMemory(xml.data(), (int)xml.size(), "message.xml", nullptr, 0);
        if (!doc) return {"not XML"};
        xmlSchemaValidCtxtPtr check = xmlSchemaNewValidCtxt(schema_);
        xmlSchemaSetValidStructuredErrors(
            check, [](void* into, xmlErrorPtr e) { collect(into, e); }, &found);
        // xmlSchemaValidateDoc returns 0 for a valid document, a positive code for an invalid one
        // and -1 for an internal error. If it fails without having called the handler, the
        // placeholder keeps the list from being empty and so from reading as valid.
        if (xmlSchemaValidateDoc(check, doc) != 0 && found.empty()) found.push_back("invalid");
        xmlSchemaFreeValidCtxt(check);
        // The collected texts are copies, so they stay usable after the document is freed.
        xmlFreeDoc(doc);
        return found;
    }

    // Its address is handed to the schema parser in SetUp, so the handler fills it during
    // compilation.
    std::vector<std::string> errors_;
    xmlSchemaPtr schema_ = nullptr;
    struct soap* soap_ = nullptr;
};

// Joins without a separator, since libxml2 normally ends its messages with a newline. An empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += t;
    return all;
}

// Fills one object for each message of the command service, requests first and then replies, and
// checks them in one loop at the end. The objects are linked by plain pointers and read only in
// that loop, so they all have to stay in the scope of the test body.
TEST_F(ServiceSchema, CompilesAndDescribesEveryMessage) {
    ASSERT_NE(schema_, nullptr) << joined(errors_);
    // Compilation can report a problem and still deliver a schema, so a non-null result is not
    // enough: the list of reports must be empty as well.
    EXPECT_TRUE(errors_.empty()) << joined(errors_);

    KVXCLI__KVXCommandInfo info;
    // soap_default gives the members their default values first, so that fields not set below do
    // not go out with indeterminate content.
    info.soap_default(soap_);
    info.version = 27;
    info.verbose = 1;
    info.cmd_line = "kelvane config list";
    info.cwd = "/";
    info.cmd_type = 18;
    // 1ull << 40 is 1099511627776, which does not fit in 32 bits, so the schema's type for this
    // element has to admit 64-bit values.
    info.lunsize = 1ull << 40;
    // Produces 17 elements with the types 0 to 16. Only type 3 carries names, so its count is 2
    // and the others have count 0; the schema must therefore accept an element with repeated names
    // as well as one with none.
    for (int i = 0; i < 17; ++i) {
        KVXCLI__CommandElement element;
        element.soap_default(soap_);
        if (i == 3) element.names = {"filer1:/vol/v1/lun1", "filer1:/vol/v1/lun2"};
        element.type = i;
        element.count = (int)element.names.size();
        // The element is copied into the list, so the loop can build the next one in a fresh local
        // variable.
        info.cmd_elements.push_back(element);
    }
    _KVXCLI__KVXCommandInfo execute;
    // The outer object is the message element on the wire and only points to the record. The same
    // pairing of wrapper and record recurs in the messages below.
    execute.KvxCommandInfo = &info;
    _KVXCLI__StatusTag status;
    status.tag = "Ab12Cd34Ef";
    _KVXCLI__CancelTag cancel;
    cancel.tag = status.tag;
    KVXCLI__UserInput answer;
    answer.soap_default(soap_);
    answer.tag = status.tag;
    answer.answer = "y";
    _KVXCLI__UserInput input;
    input.KvxUserInput = &answer;
    _KVXCLI__DaemonStopForce stop;
    stop.force = true;
    _KVXCLI__DaemonRecoverForce recover;
    recover.force = false;
    // Nothing is set in this request; it checks that an element without content from the test is
    // valid too.
    _KVXCLI__DaemonStatusRequest daemonStatus;

    KVXCLI__KVXCommandExecuteOutput executed;
    executed.soap_default(soap_);
    executed.tag = status.tag;
    executed.message = "No Error";
    _KVXCLI__KVXCommandExecuteOutput executeReply;
    executeReply.KvxCommandExecuteOutput = &executed;
    KVXCLI__KVXCommandStatusOutput statusOut;
    statusOut.soap_default(soap_);
    statusOut.status = 2;
    statusOut.output = "done\n";
    _KVXCLI__KVXCommandStatusOutput statusReply;
    statusReply.KvxCommandStatusOutput = &statusOut;
    KVXCLI__KVXCommandCancelOutput cancelOut;
    cancelOut.soap_default(soap_);
    cancelOut.cancelStatus = true;
    _KVXCLI__KVXCommandCancelOutput cancelReply;
    cancelReply.KvxCommandCancelOutput = &cancelOut;
    KVXCLI__KVXCommandUserInputOutput inputOut;
    // This reply goes out with its default values only, so the defaults themselves have to satisfy
    // the schema.
    inputOut.soap_default(soap_);
    _KVXCLI__KVXCommandUserInputOutput inputReply;
    inputReply.KvxCommandUserInputOutput = &inputOut;
    _KVXCLI__KVXDaemonStopOutput stopReply;
    KVXCLI__KVXDaemonStatusOutput daemonOut;
    daemonOut.soap_default(soap_);
    daemonOut.report = "Kelvane Daemon Version    : 5.2\n";
    _KVXCLI__KVXDaemonStatusOutput daemonReply;
    daemonReply.KvxDaemonStatusOutput = &daemonOut;
    KVXCLI__KVXDaemonRecoverOutput recoverOut;
    recoverOut.soap_default(soap_);
    recoverOut.message = "Daemon recovery done";
    _KVXCLI__KVXDaemonRecoverOutput recoverReply;
    recoverReply.KvxDaemonRecover = &recoverOut;

    // Pairs the element name expected on the wire with the generated function that writes it. The
    // lambdas capture by reference, so they see the objects as they are when the loop runs, not as
    // they were when the table was built.
    struct Message {
        const char* element;
        std::function<int(struct soap*)> write;
    } messages[] = {
        {"KVXCommandInfo",
         [&](soap* s) { return soap_write__KVXCLI__KVXCommandInfo(s, &execute); }},
        {"StatusTag", [&](soap* s) { return soap_write__KVXCLI__StatusTag(s, &status); }},
        {"CancelTag", [&](soap* s) { return soap_write__KVXCLI__CancelTag(s, &cancel); }},
        {"UserInput", [&](soap* s) { return soap_write__KVXCLI__UserInput(s, &input); }},
        {"DaemonStopForce", [&](soap* s) { return soap_write__KVXCLI__DaemonStopForce(s, &stop); }},
        {"DaemonRecoverForce",
         [&](soap* s) { return soap_write__KVXCLI__DaemonRecoverForce(s, &recover); }},
        {"DaemonStatusRequest",
         [&](soap* s) { return soap_write__KVXCLI__DaemonStatusRequest(s, &daemonStatus); }},
        {"KVXCommandExecuteOutput",
         [&](soap* s) { return soap_write__KVXCLI__KVXCommandExecuteOutput(s, &executeReply); }},
        {"KVXCommandStatusOutput",
         [&](soap* s) { return soap_write__KVXCLI__KVXCommandStatusOutput(s, &statusReply); }},
        {"KVXCommandCancelOutput",
         [&](soap* s) { return soap_write__KVXCLI__KVXCommandCancelOutput(s, &cancelReply); }},
        {"KVXCommandUserInputOutput",
         [&](soap* s) { return soap_write__KVXCLI__KVXCommandUserInputOutput(s, &inputReply); }},
        {"KVXDaemonStopOutput",
         [&](soap* s) { return soap_write__KVXCLI__KVXDaemonStopOutput(s, &stopReply); }},
        {"KVXDaemonStatusOutput",
         [&](soap* s) { return soap_write__KVXCLI__KVXDaemonStatusOutput(s, &daemonReply); }},
        {"KVXDaemonRecoverOutput",
         [&](soap* s) { return soap_write__KVXCLI__KVXDaemonRecoverOutput(s, &recoverReply); }},
    };
    for (const Message& m : messages) {
        // Adds the element name to failures reported in this round, including the one raised
        // inside written().
        SCOPED_TRACE(m.element);
        std::string xml = written(m.write);
        // The element names and the namespace on the wire stay those of our clients.
        EXPECT_NE(xml.find(std::string("<KVXCLI:") + m.element), std::string::npos) << xml;
        // The quotation marks are part of the search text, so the namespace must be a complete
        // attribute value and not just the beginning of a longer one.
        EXPECT_NE(xml.find("\"http://localhost/Kelvane/CLI/v_1.0\""), std::string::npos) << xml;
        // Here npos is the wanted result: the message must not carry xsi:type attributes.
        EXPECT_EQ(xml.find("xsi:type"), std::string::npos) << xml;
        std::vector<std::string> found = invalidities(xml);
        EXPECT_TRUE(found.empty()) << joined(found) << "\n" << xml;
    }
}

// The admin services' requests and replies as the daemon and a caller fill them.
TEST_F(ServiceSchema, DescribesTheAdminMessages) {
    // The schema is compiled anew for each test, so this has to be asserted again before
    // invalidities() uses it.
    ASSERT_NE(schema_, nullptr) << joined(errors_);
    KVAdmin__HomecallMessage event;
    event.soap_default(soap_);
    // The text members of these records are char pointers. soap_strdup places the copies in memory
    // of the context, which TearDown releases, so they must not be freed here.
    event.EventSource = soap_strdup(soap_, "src");
    event.ApplicationVersion = soap_strdup(soap_, "1.0");
    event.Category = soap_strdup(soap_, "cat");
    event.EventDescription = soap_strdup(soap_, "desc");
    event.EventId = 3;
    event.SendReport = 1;
    event.LogLevel = 5;
    _KVAdmin__KVAdminSendHomecall send;
    send.Message = &event;
    send.StorageControllerName = soap_strdup(soap_, "sys1");
    // severity and messageNumber are pointer members, which gSOAP uses for elements that may be
    // absent: null leaves the element out. Pointing them at locals makes both appear, and the
    // locals must live until the message is written.
    int severity = 3, number = 1;
    KVCommon__KVMessage message;
    message.soap_default(soap_);
    message.severity = &severity;
    message.messageNumber = &number;
    message.source = soap_strdup(soap_, "KVAPI handler");
    message.returnCode = 101;
    message.text = soap_strdup(soap_, "ERROR: Invalid storage controller name");
    _KVAdmin__KVAdminSendHomecallResponse sent;
    sent.Message = &message;
    _KVAdmin__KVAdminGetWebServicesInfo list;
    int major = 5, minor = 2;
    KVCommon__VersionInfo version;
    version.soap_default(soap_);
    version.Major = &major;
    version.Minor = &minor;
    KVAdmin__InterfaceInfo binding;
    binding.soap_default(soap_);
    binding.BindingName = soap_strdup(soap_, "KVDatasetHttp_1_1");
    binding.Address.push_back(soap_strdup(soap_, "http://localhost:4094/Kelvane/KVDataset/v_11"));
    KVAdmin__ArrayOfInterfaceInfo bindings;
    bindings.soap_default(soap_);
    // The lists hold pointers, not copies. The reply reaches the binding through services, service
    // and bindings, so each link of that chain has to outlive the write.
    bindings.InterfaceInfo.push_back(&binding);
    KVAdmin__WebServiceInfo service;
    service.soap_default(soap_);
    service.ServiceName = soap_strdup(soap_, "KelvaneDatasetService");
    service.Interfaces = &bindings;
    KVAdmin__ArrayOfWebServiceInfo services;
    services.soap_default(soap_);
    services.WebServiceInfo.push_back(&service);
    _KVAdmin__KVAdminGetWebServicesInfoResponse listed;
    listed.Version = &version;
    listed.Services = &services;
    // Like the list request above, this one is written without content.
    _KVAdmin__KVAdminProductListInfo reserved;

    struct Message {
        const char* element;
        std::function<int(struct soap*)> write;
    } messages[] = {
        {"KVAdminSendHomecall",
         [&](soap* s) { return soap_write__KVAdmin__KVAdminSendHomecall(s, &send); }},
        {"KVAdminSendHomecallResponse",
         [&](soap* s) { return soap_write__KVAdmin__KVAdminSendHomecallResponse(s, &sent); }},
        {"KVAdminGetWebServicesInfo",
         [&](soap* s) { return soap_write__KVAdmin__KVAdminGetWebServicesInfo(s, &list); }},
        {"KVAdminGetWebServicesInfoResponse",
         [&](soap* s) {
             return soap_write__KVAdmin__KVAdminGetWebServicesInfoResponse(s, &listed);
         }},
        {"KVAdminProductListInfo",
         [&](soap* s) { return soap_write__KVAdmin__KVAdminProductListInfo(s, &reserved); }},
    };
    // Makes the same checks as the loop for the command messages, with the prefix and namespace of
    // the admin service.
    for (const Message& m : messages) {
        SCOPED_TRACE(m.element);
        std::string xml = written(m.write);
        EXPECT_NE(xml.find(std::string("<KVAdmin:") + m.element), std::string::npos) << xml;
        EXPECT_NE(xml.find("\"http://localhost/Kelvane/Admin/v_1.0\""), std::string::npos) << xml;
        EXPECT_EQ(xml.find("xsi:type"), std::string::npos) << xml;
        std::vector<std::string> found = invalidities(xml);
        EXPECT_TRUE(found.empty()) << joined(found) << "\n" << xml;
    }
}

// The clone-split requests the daemon relays to itself (marker resource, "DaemonJob") and the
// replies its handlers fill.
TEST_F(ServiceSchema, DescribesTheCloneSplitMessages) {
    ASSERT_NE(schema_, nullptr) << joined(errors_);
    KVCommon__KVStorageResource marker;
    marker.soap_default(soap_);
    marker.ResourceType = 6;
    marker.ResourceName = soap_strdup(soap_, "Daemon Request");
    KVCommon__KVStorageResource lun;
    lun.soap_default(soap_);
    lun.ResourceType = 12;
    lun.ResourceName = soap_strdup(soap_, "sys1:/vol/vol1/lun1");
    // The array exists but has no entries, so an empty list of ranges is validated here, while the
    // marker leaves the member at its default. The object belongs to the context and is deleted by
    // soap_destroy.
    lun.Ranges = soap_new_KVCommon__ArrayOfRange(soap_);
    KVCommon__ArrayOfKVStorageResource resources;
    resources.soap_default(soap_);
    // The marker comes first and the LUN second. The start, stop and status requests all point to
    // this one list, so changing it changes all three messages.
    resources.KVStorageResource = {&marker, &lun};
    bool yes = true;
    _KVCloneSplit__KVCloneSplitStart start;
    start.soap_default(soap_);
    start.StorageResources = &resources;
    start.Force = &yes;
    start.NoPrompt = &yes;
    _KVCloneSplit__KVCloneSplitStop stop;
    stop.soap_default(soap_);
    stop.StorageResources = &resources;
    stop.JobId = soap_strdup(soap_, "DaemonJob");
    _KVCloneSplit__KVCloneSplitStatus status;
    status.soap_default(soap_);
    status.StorageResources = &resources;
    status.JobId = soap_strdup(soap_, "Ab12Cd34Ef");

    _KVCloneSplit__KVCloneSplitStartResponse started;
    started.soap_default(soap_);
    // The replies are filled by the helpers declared in CloneSplitRecords.h rather than by hand,
    // so the records those helpers build are what gets validated.
    addSplitStartRecord(soap_, &started, "sys1:/vol/vol1/lun1", "lun-clone", 0);
    started.JobId = soap_strdup(soap_, "Ab12Cd34Ef");
    SplitStatusEntry entry;
    entry.percentDone = 40;
    entry.blocksTotal = 100;
    entry.blocksCompleted = 40;
    // The map stores a pointer to entry, which must therefore stay alive while the map is in use.
    // The figures agree with each other: 40 of 100 blocks is 40 percent.
    SplitStatusMap map = {{"sys1:/vol/vol1/lun1", &entry}};
    _KVCloneSplit__KVCloneSplitStatusResponse statusReply;
    statusReply.soap_default(soap_);
    addSplitStatusResult(soap_, &map, &statusReply, "", 0, "Ab12Cd34Ef");
    _KVCloneSplit__KVCloneSplitStatusResponse none;
    none.soap_default(soap_);
    // The second form of the status reply has no map at all, only a message with its code 809.
    // Both forms go out under the same element name and must both be valid.
    addSplitStatusResult(soap_, nullptr, &none, "Job Id is not valid", 809, "");
    _KVCloneSplit__KVCloneSplitStopResponse stopped;
    stopped.soap_default(soap_);
    addSplitStopResult(soap_, &stopped, "sys1:/vol/vol1/lun1", "100% complete", 808, 0, true);
    _KVCloneSplit__KVCloneSplitResultResponse result;
    result.soap_default(soap_);
    addSplitJobResult(soap_, &result, "sys1:/vol/vol1/lun1", "", 0, -3);
    _KVCloneSplit__KVCloneSplitEstimateResponse estimate;
    estimate.soap_default(soap_);
    addSplitEstimateRecord(soap_, &estimate, "sys1:/vol/vol1/lun1", "",
                           "Split is already in progress", 801, false, 0, 0, 0, 0, false);
    // Applied to the same reply after its record was added, so one message carries both a record
    // with code 801 and a message set with code 812.
    setEstimateMessage(soap_, &estimate, "Split is already in progress", 812);

    struct Message {
        const char* element;
        std::function<int(struct soap*)> write;
    } messages[] = {
        {"KVCloneSplitStart",
         [&](soap* s) { return soap_write__KVCloneSplit__KVCloneSplitStart(s, &start); }},
        {"KVCloneSplitStop",
         [&](soap* s) { return soap_write__KVCloneSplit__KVCloneSplitStop(s, &stop); }},
        {"KVCloneSplitStatus",
         [&](soap* s) { return soap_write__KVCloneSplit__KVCloneSplitStatus(s, &status); }},
        {"KVCloneSplitStartResponse",
         [&](soap* s) { return soap_write__KVCloneSplit__KVCloneSplitStartResponse(s, &started); }},
        {"KVCloneSplitStatusResponse",
         [&](soap* s) {
             return soap_write__KVCloneSplit__KVCloneSplitStatusResponse(s, &statusReply);
         }},
        {"KVCloneSplitStatusResponse",
         [&](soap* s) { return soap_write__KVCloneSplit__KVCloneSplitStatusResponse(s, &none); }},
        {"KVCloneSplitStopResponse",
         [&](soap* s) { return soap_write__KVCloneSplit__KVCloneSplitStopResponse(s, &stopped); }},
        {"KVCloneSplitResultResponse",
         [&](soap* s) { return soap_write__KVCloneSplit__KVCloneSplitResultResponse(s, &result); }},
        {"KVCloneSplitEstimateResponse",
         [&](soap* s) {
             return soap_write__KVCloneSplit__KVCloneSplitEstimateResponse(s, &estimate);
         }},
    };
    for (const Message& m : messages) {
        // KVCloneSplitStatusResponse occurs twice in the table, so for that name the trace does
        // not tell which entry failed; the XML printed with the failure does.
        SCOPED_TRACE(m.element);
        std::string xml = written(m.write);
        EXPECT_NE(xml.find(std::string("<KVCloneSplit:") + m.element), std::string::npos) << xml;
        EXPECT_NE(xml.find("\"http://localhost/Kelvane/CloneSplit/v_1.0\""), std::string::npos)
            << xml;
        std::vector<std::string> found = invalidities(xml);
        EXPECT_TRUE(found.empty()) << joined(found) << "\n" << xml;
    }
}

}  // namespace
