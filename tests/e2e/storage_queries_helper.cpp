// Test helper run inside a simulated host: one web-service query of the storage commands (the
// host information, the discovery lists, the can-create check) run as the daemon runs its job —
// the storage command family's entry with a request context and the query's reply — and the
// reply written as the service would send it. It runs beside the host's daemon: the host-wide
// lock sets are the daemon's.
//
//   storage_queries_helper TYPE [all] [devices] [nolvm] [KIND=NAME]...
//
// TYPE is the command type (37 to 42, 49); KIND one of lun, dg, hvol, fs (the element list the
// name goes into, as the services put them). Prints "status N", the reports ("error CODE MSGNO
// TEXT"), then "reply" and the reply's XML. Exit status 0 (2: usage, 3: start-up failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdsoap2.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblcommands.h"
#include "soap/soapH.h"
#include "tests/e2e/helper_startup.h"

namespace {

const std::map<std::string, int> kKinds = {{"lun", CMD_ELEMENT_LUN},
                                           {"dg", CMD_ELEMENT_DG},
                                           {"hvol", CMD_ELEMENT_HVOL},
                                           {"fs", CMD_ELEMENT_FS}};

void addName(command_info& record, int kind, const std::string& name) {
    cmd_element& list = record.cmd_elements[kind];
    list.type = kind;
    list.names = static_cast<char**>(realloc(list.names, sizeof(char*) * (list.count + 1)));
    list.names[list.count++] = strdup(name.c_str());
}

// The reply of the type, made in the request's context, and the function that writes it.
struct Reply {
    void* record = nullptr;
    int (*write)(struct soap*, void*) = nullptr;
};

template <class T>
Reply replyOf(struct soap* soap, T* (*make)(struct soap*, int),
              int (*write)(struct soap*, const T*)) {
    Reply reply;
    reply.record = make(soap, -1);
    static int (*writer)(struct soap*, const T*) = nullptr;
    writer = write;
    reply.write = [](struct soap* s, void* r) { return writer(s, static_cast<const T*>(r)); };
    return reply;
}

Reply makeReply(struct soap* soap, int type) {
    switch (type) {
        case KVAPI_DISCOVERY_GET_INFO:
            return replyOf(soap, soap_new__KVDiscovery__KVDiscoveryGetInfoResponse,
                           soap_write__KVDiscovery__KVDiscoveryGetInfoResponse);
        case KVAPI_DISCOVERY_RESOURCE_LIST_INFO:
            return replyOf(soap, soap_new__KVDiscovery__KVDiscoveryStorageResourceListInfoResponse,
                           soap_write__KVDiscovery__KVDiscoveryStorageResourceListInfoResponse);
        case KVAPI_DISCOVERY_BASE_DEVICE:
            return replyOf(soap, soap_new__KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse,
                           soap_write__KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse);
        case KVAPI_DISCOVERY_DISK_GROUP:
            return replyOf(soap, soap_new__KVDiscovery__KVDiscoveryDiskGroupListInfoResponse,
                           soap_write__KVDiscovery__KVDiscoveryDiskGroupListInfoResponse);
        case KVAPI_DISCOVERY_HOST_VOLUME:
            return replyOf(soap, soap_new__KVDiscovery__KVDiscoveryVolumeListInfoResponse,
                           soap_write__KVDiscovery__KVDiscoveryVolumeListInfoResponse);
        case KVAPI_DISCOVERY_FILE_SYSTEM:
            return replyOf(soap, soap_new__KVDiscovery__KVDiscoveryFileSystemListInfoResponse,
                           soap_write__KVDiscovery__KVDiscoveryFileSystemListInfoResponse);
        case KVAPI_PROVISION_CAN_CREATE_STORAGE:
            return replyOf(soap, soap_new__KVProvision__KVProvisionCanCreateStorageResponse,
                           soap_write__KVProvision__KVProvisionCanCreateStorageResponse);
        default:
            return Reply();
    }
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        fprintf(stderr, "usage: %s TYPE [all] [devices] [nolvm] [KIND=NAME]...\n", argv[0]);
        return 2;
    }
    const int type = atoi(argv[1]);
    command_info* record = static_cast<command_info*>(calloc(1, sizeof(command_info)));
    record->version = CMD_INFO_VERSION;
    record->output = stdout;
    record->errors = stdout;
    const char* line = getCommandLineText(type);
    record->cmd_line = strdup(line != nullptr ? line : "");
    record->userid = strdup("root");
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        const size_t eq = word.find('=');
        if (word == "all") {
            record->all = 1;
        } else if (word == "devices") {
            record->devices = 1;
        } else if (word == "nolvm") {
            record->nolvm = 1;
        } else if (eq != std::string::npos && kKinds.count(word.substr(0, eq))) {
            const int kind = kKinds.at(word.substr(0, eq));
            addName(*record, kind, word.substr(eq + 1));
            record->resource_type = kind;
        } else {
            fprintf(stderr, "%s: unknown word %s\n", argv[0], argv[i]);
            free_command_info(record);
            return 2;
        }
    }
    if (e2ehelper::startBesideTheDaemon(argc, argv) != 0) return 3;

    struct soap* soap = soap_new();
    soap->userid = "root";
    Reply reply = makeReply(soap, type);
    if (reply.record == nullptr) {
        fprintf(stderr, "%s: no reply for type %d\n", argv[0], type);
        return 2;
    }
    job_input input = {};
    input.cmd_type = type;
    input.in_arg = record;
    input.out_arg = reply.record;
    input.flag = JOB_INPUT_SYNC_REQUEST;
    Job* job = new Job(soap, &input);
    const int status = storageCommand(job, type, record);
    printf("status %d\nreply\n", status);
    std::ostringstream xml;
    soap->os = &xml;
    reply.write(soap, reply.record);
    soap->os = nullptr;
    printf("%s\n", xml.str().c_str());

    Job::lockQueue();
    Job::lock(job);
    delete job;
    Job::unlockQueue();
    free_command_info(record);
    // As a child daemon ends after its job: the registry's objects go with the process.
    FilerQuillon::shutdown();
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}
