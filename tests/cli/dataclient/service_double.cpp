// The scripted double of the dataset and clone-split services (service_double.h): its server
// loop, its operation functions (the names the generated dispatcher calls), and the helpers of
// the client tests.
#include "tests/cli/dataclient/service_double.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include "cli/kelvane/daemon_protocol.h"

namespace cstest {

namespace {

// The runtime's own receive function, wrapped to keep the request bytes.
size_t (*g_plainReceive)(struct soap*, char*, size_t) = nullptr;

size_t recordingReceive(struct soap* soap, char* buffer, size_t length) {
    size_t got = g_plainReceive(soap, buffer, length);
    if (got > 0) ServiceDouble::instance().received(buffer, got);
    return got;
}

char g_user[] = "root";
char g_password[] = "double-password";

}  // namespace

ServiceDouble& ServiceDouble::instance() {
    static ServiceDouble double_;
    return double_;
}

bool ServiceDouble::start() {
    reset();
    stopping_ = false;
    server_ = soap_new();
    server_->bind_flags = SO_REUSEADDR;
    server_->accept_timeout = -100000;  // 0.1 s, to notice stop()
    server_->recv_timeout = server_->send_timeout = 20;
    if (!soap_valid_socket(soap_bind(server_, "127.0.0.1", 0, 10))) return false;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(server_->master, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    g_plainReceive = server_->frecv;
    server_->frecv = recordingReceive;
    thread_ = kvtest::BoundedThread([this] { serve(); });
    return true;
}

void ServiceDouble::serve() {
    while (!stopping_) {
        if (!soap_valid_socket(soap_accept(server_))) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.clear();
        }
        soap_serve(server_);
        soap_destroy(server_);
        soap_end(server_);
    }
}

void ServiceDouble::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join("the service double", std::chrono::seconds(60));
    if (server_) {
        soap_destroy(server_);
        soap_end(server_);
        soap_free(server_);
        server_ = nullptr;
    }
}

void ServiceDouble::connectClient() {
    snprintf(server, sizeof server, "http://127.0.0.1:%d", port_);
    userid = g_user;
    passwd = g_password;
    soap_init(&soap);
    soap.recv_timeout = soap.send_timeout = soap.connect_timeout = 20;
}

void ServiceDouble::connectClientNowhere() {
    // A port of the double's own that it closed: nothing listens there.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    connectClient();
    snprintf(server, sizeof server, "http://127.0.0.1:%d", ntohs(address.sin_port));
}

std::vector<std::string> ServiceDouble::operations() {
    std::vector<std::string> names;
    for (const Call& call : calls()) names.push_back(call.operation);
    return names;
}

std::string ServiceDouble::bodyOf(const std::string& operation) {
    std::string body;
    int found = 0;
    for (const Call& call : calls())
        if (call.operation == operation) {
            body = call.body;
            ++found;
        }
    EXPECT_EQ(found, 1) << operation << " called " << found << " times";
    return body;
}

void ServiceDouble::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.clear();
    calls_.clear();
    received_.clear();
}

KVCommon__KVMessage* ServiceDouble::message(struct soap* soap, int code, const char* text) {
    KVCommon__KVMessage* message = soap_new_KVCommon__KVMessage(soap);
    message->returnCode = code;
    message->text = soap_strdup(soap, text);
    return message;
}

void ServiceDouble::received(const char* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(data, length);
}

std::string ServiceDouble::stripped(const std::string& raw) {
    size_t start = raw.find("\r\n\r\n");
    std::string body = start == std::string::npos ? raw : raw.substr(start + 4);
    static const std::regex prefix("<(/?)[A-Za-z0-9-]+:");
    return std::regex_replace(body, prefix, "<$1");
}

Record::Record() {
    memset(&info_, 0, sizeof info_);
    info_.version = CMD_INFO_VERSION;
    info_.output = stdout;
    info_.errors = stderr;
}

Record& Record::names(int kind, const std::vector<std::string>& names) {
    storage_.push_back(names);
    std::vector<char*> list;
    for (std::string& name : storage_.back()) list.push_back(name.data());
    pointers_.push_back(list);
    info_.cmd_elements[kind].type = kind;
    info_.cmd_elements[kind].count = (int32_t)names.size();
    info_.cmd_elements[kind].names = pointers_.back().data();
    return *this;
}

char* Record::text(const std::string& value) {
    texts_.push_back(value);
    return texts_.back().data();
}

namespace {

std::string readAll(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
}

}  // namespace

Outcome captured(const std::function<int()>& body) {
    fflush(stdout);
    fflush(stderr);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    int savedOut = dup(1), savedErr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    int status = body();
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    Outcome outcome{status, readAll(fileno(out)), readAll(fileno(err))};
    fclose(out);
    fclose(err);
    return outcome;
}

Outcome capturedWithInput(const std::string& input, const std::function<int()>& body) {
    FILE* in = tmpfile();
    fwrite(input.data(), 1, input.size(), in);
    fflush(in);
    lseek(fileno(in), 0, SEEK_SET);
    int savedIn = dup(0);
    dup2(fileno(in), 0);
    clearerr(stdin);
    Outcome outcome = captured(body);
    dup2(savedIn, 0);
    close(savedIn);
    clearerr(stdin);
    fclose(in);
    return outcome;
}

namespace {

// The probe schema the build writes when it checks the web services' schemas: it imports every
// namespace of the dataset and clone-split services with its file.
const char* const kServiceSchemas = KV_BINARY_DIR "/soap/services.probe.xsd";

void collectError(void* into, const xmlError* error) {
    static_cast<std::vector<std::string>*>(into)->push_back(error && error->message ? error->message
                                                                                    : "?");
}

xmlSchemaPtr serviceSchemas() {
    static xmlSchemaPtr schema = [] {
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(kServiceSchemas);
        xmlSchemaPtr parsed = parser ? xmlSchemaParse(parser) : nullptr;
        if (parser) xmlSchemaFreeParserCtxt(parser);
        return parsed;
    }();
    return schema;
}

xmlNodePtr firstElement(xmlNodePtr node) {
    for (; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE) return node;
    return nullptr;
}

}  // namespace

std::vector<std::string> schemaProblems(const std::string& raw) {
    xmlSchemaPtr schema = serviceSchemas();
    if (!schema) return {std::string("cannot load ") + kServiceSchemas};
    size_t start = raw.find("\r\n\r\n");
    std::string xml = start == std::string::npos ? raw : raw.substr(start + 4);
    xmlDocPtr doc = xmlReadMemory(xml.data(), (int)xml.size(), "request.xml", nullptr, 0);
    if (!doc) return {"not XML"};
    // Envelope, Body, then the operation's element
    xmlNodePtr envelope = xmlDocGetRootElement(doc);
    xmlNodePtr body = envelope ? firstElement(envelope->children) : nullptr;
    xmlNodePtr operation = body ? firstElement(body->children) : nullptr;
    std::vector<std::string> found;
    if (!operation) {
        found.push_back("no operation element");
    } else {
        xmlSchemaValidCtxtPtr check = xmlSchemaNewValidCtxt(schema);
        xmlSchemaSetValidStructuredErrors(
            check, [](void* into, xmlErrorPtr e) { collectError(into, e); }, &found);
        if (xmlSchemaValidateOneElement(check, operation) != 0 && found.empty())
            found.push_back("invalid");
        xmlSchemaFreeValidCtxt(check);
    }
    xmlFreeDoc(doc);
    return found;
}

void ClientTest::SetUp() {
    ASSERT_TRUE(service().start());
    service().connectClient();
}

void ClientTest::TearDown() {
    service().stop();
    // Whatever the client sent must be what the published description says.
    for (const Call& call : service().calls()) {
        std::vector<std::string> problems = schemaProblems(call.raw);
        std::string all;
        for (const std::string& problem : problems) all += problem;
        EXPECT_TRUE(problems.empty()) << call.operation << ": " << all << "\n" << call.body;
    }
}

}  // namespace cstest

// ----- the double's operation functions -----------------------------------------------------

#define DOUBLE_DATASET(NS, OP)                                                      \
    int __KVDatasetHttp__##OP(struct soap* soap, _##NS##__##OP* request,            \
                              _##NS##__##OP##Response& reply) {                     \
        return cstest::ServiceDouble::instance().handle(#OP, soap, request, reply); \
    }
#define DOUBLE_CLONE_SPLIT(OP)                                                      \
    int __KVCloneSplitHttp__##OP(struct soap* soap, _KVCloneSplit__##OP* request,   \
                                 _KVCloneSplit__##OP##Response& reply) {            \
        return cstest::ServiceDouble::instance().handle(#OP, soap, request, reply); \
    }

DOUBLE_DATASET(KVDataset, KVDatasetCreate)
DOUBLE_DATASET(KVDataset, KVDatasetDelete)
DOUBLE_DATASET(KVDataset, KVDatasetProtectionPolicyGet)
DOUBLE_DATASET(KVDataset, KVDatasetProtectionPolicySet)
DOUBLE_DATASET(KVDataset, KVDatasetMemberAdd)
DOUBLE_DATASET(KVDataset, KVDatasetMemberRemove)
DOUBLE_DATASET(KVDataset, KVDatasetMetadataGet)
DOUBLE_DATASET(KVDataset, KVDatasetMetadataSet)
DOUBLE_DATASET(KVDataset, KVDatasetBackupMetadataGet)
DOUBLE_DATASET(KVDataset, KVDatasetBackupMetadataSet)
DOUBLE_DATASET(KVDataset, KVDatasetJobStatus)
DOUBLE_DATASET(KVDataset, KVDatasetJobResult)
DOUBLE_DATASET(KVDataset, KVDatasetBackupDelete)
DOUBLE_DATASET(KVDataset, KVDatasetBackupAdd)
DOUBLE_DATASET(KVDataset, KVDatasetBackupStart)
DOUBLE_DATASET(KVDataset, KVDatasetBackupRetentionChange)
DOUBLE_DATASET(KVDataset, KVDatasetBackupSnapshotCreate)
DOUBLE_DATASET(KVDataset, KVDatasetTransferNow)
DOUBLE_DATASET(KVDataset, KVDatasetRestore)
DOUBLE_DATASET(KVDatasetV11, KVDatasetRestoreNewPath)
DOUBLE_DATASET(KVDatasetV11, KVDatasetBackupConnect)
DOUBLE_DATASET(KVDataset, KVDatasetSecondaryRetentionInfoGet)
DOUBLE_DATASET(KVDataset, KVDatasetConformanceInitiate)
DOUBLE_DATASET(KVDataset, KVDatasetProtect)
DOUBLE_DATASET(KVDataset, KVDatasetGetInfo)
DOUBLE_DATASET(KVDataset, KVDatasetPolicyIterStart)
DOUBLE_DATASET(KVDataset, KVDatasetPolicyIterNext)
DOUBLE_DATASET(KVDataset, KVDatasetPolicyIterEnd)
DOUBLE_DATASET(KVDataset, KVDatasetMemberIterStart)
DOUBLE_DATASET(KVDataset, KVDatasetMemberIterNext)
DOUBLE_DATASET(KVDataset, KVDatasetMemberIterEnd)
DOUBLE_DATASET(KVDataset, KVDatasetBackupVersionIterStart)
DOUBLE_DATASET(KVDataset, KVDatasetBackupVersionIterNext)
DOUBLE_DATASET(KVDataset, KVDatasetBackupVersionIterEnd)
DOUBLE_DATASET(KVDataset, KVDatasetBackupLocationGet)
DOUBLE_DATASET(KVDataset, KVDatasetBackupEnd)
DOUBLE_DATASET(KVDataset, KVDatasetBackupStatus)
DOUBLE_DATASET(KVDataset, KVDatasetListBackupStart)
DOUBLE_DATASET(KVDataset, KVDatasetListBackupNext)
DOUBLE_DATASET(KVDataset, KVDatasetListBackupEnd)
DOUBLE_DATASET(KVDataset, KVDatasetVSSBackupPrepare)
DOUBLE_DATASET(KVDataset, KVDatasetVSSBackupEnd)

DOUBLE_CLONE_SPLIT(KVCloneSplitEstimate)
DOUBLE_CLONE_SPLIT(KVCloneSplitStart)
DOUBLE_CLONE_SPLIT(KVCloneSplitStatus)
DOUBLE_CLONE_SPLIT(KVCloneSplitStop)
DOUBLE_CLONE_SPLIT(KVCloneSplitResult)

// The command-line service is not part of the double: the dispatcher's other operations
// refuse (so the daemon's own operations are not linked into a client test).
int __KVXCLI__KVXCommandExecute(struct soap*, _KVXCLI__KVXCommandInfo*,
                                _KVXCLI__KVXCommandExecuteOutput&) {
    return SOAP_NO_METHOD;
}
int __KVXCLI__KVXCommandStatus(struct soap*, _KVXCLI__StatusTag*,
                               _KVXCLI__KVXCommandStatusOutput&) {
    return SOAP_NO_METHOD;
}
int __KVXCLI__KVXCommandCancel(struct soap*, _KVXCLI__CancelTag*,
                               _KVXCLI__KVXCommandCancelOutput&) {
    return SOAP_NO_METHOD;
}
int __KVXCLI__KVXCommandUserInput(struct soap*, _KVXCLI__UserInput*,
                                  _KVXCLI__KVXCommandUserInputOutput&) {
    return SOAP_NO_METHOD;
}
int __KVXCLI__KVXDaemonStop(struct soap*, _KVXCLI__DaemonStopForce*,
                            _KVXCLI__KVXDaemonStopOutput&) {
    return SOAP_NO_METHOD;
}
int __KVXCLI__KVXDaemonStatus(struct soap*, _KVXCLI__DaemonStatusRequest*,
                              _KVXCLI__KVXDaemonStatusOutput&) {
    return SOAP_NO_METHOD;
}
int __KVXCLI__KVXDaemonRecover(struct soap*, _KVXCLI__DaemonRecoverForce*,
                               _KVXCLI__KVXDaemonRecoverOutput&) {
    return SOAP_NO_METHOD;
}
