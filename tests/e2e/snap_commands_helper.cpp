// Test helper run inside a simulated host: one web-service snapshot command (the snapshot
// create, type 43, or the snapshot list, type 48) run as the daemon runs its job — the
// command dispatcher with a job holding the request's context and the command's response
// record — and the response written as the service would send it. It runs beside the host's
// daemon: the host-wide lock sets are the daemon's.
//
//   snap_commands_helper TYPE [force] [noprompt] [verbose] [KIND=NAME]...
//
// TYPE is 43 or 48; KIND one of lun, dg, hvol, fs, filervol, snap (the element list the name
// goes into, as the services put them). Prints "status N", then "reply" and the response's
// XML. Exit status 0 (2: usage, 3: start-up failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdsoap2.h>

#include <map>
#include <sstream>
#include <string>

#include "common/command_types.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "soap/soapH.h"
#include "tests/e2e/helper_startup.h"

namespace {

const std::map<std::string, int> kKinds = {
    {"lun", CMD_ELEMENT_LUN},           {"dg", CMD_ELEMENT_DG},
    {"hvol", CMD_ELEMENT_HVOL},         {"fs", CMD_ELEMENT_FS},
    {"filervol", CMD_ELEMENT_FILERVOL}, {"snap", CMD_ELEMENT_SNAPNAME}};

void addName(command_info& record, int kind, const std::string& name) {
    cmd_element& list = record.cmd_elements[kind];
    list.type = kind;
    list.names = static_cast<char**>(realloc(list.names, sizeof(char*) * (list.count + 1)));
    list.names[list.count++] = strdup(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        fprintf(stderr, "usage: %s TYPE [force] [noprompt] [verbose] [KIND=NAME]...\n", argv[0]);
        return 2;
    }
    const int type = atoi(argv[1]);
    if (type != KVAPI_SNAPSHOT_CREATE && type != KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO) {
        fprintf(stderr, "%s: no response record for type %d\n", argv[0], type);
        return 2;
    }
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
        if (word == "force") {
            record->force = 1;
        } else if (word == "noprompt") {
            record->noprompt = 1;
        } else if (word == "verbose") {
            record->verbose = 1;
        } else if (eq != std::string::npos && kKinds.count(word.substr(0, eq))) {
            addName(*record, kKinds.at(word.substr(0, eq)), word.substr(eq + 1));
        } else {
            fprintf(stderr, "%s: unknown word %s\n", argv[0], argv[i]);
            free_command_info(record);
            return 2;
        }
    }
    if (e2ehelper::startBesideTheDaemon(argc, argv) != 0) return 3;

    struct soap* soap = soap_new();
    soap->userid = "root";
    void* reply = nullptr;
    if (type == KVAPI_SNAPSHOT_CREATE)
        reply = soap_new__KVSnapshot__KVSnapshotCreateResponse(soap, -1);
    else
        reply = soap_new__KVDiscovery__KVDiscoverySnapshotListInfoResponse(soap, -1);
    job_input input = {};
    input.cmd_type = type;
    input.in_arg = record;
    input.out_arg = reply;
    input.flag = JOB_INPUT_SYNC_REQUEST;
    Job* job = new Job(soap, &input);
    const int status = crbl_command(job->m_tag, type, record);
    printf("status %d\nreply\n", status);
    std::ostringstream xml;
    soap->os = &xml;
    if (type == KVAPI_SNAPSHOT_CREATE)
        soap_write__KVSnapshot__KVSnapshotCreateResponse(
            soap, static_cast<_KVSnapshot__KVSnapshotCreateResponse*>(reply));
    else
        soap_write__KVDiscovery__KVDiscoverySnapshotListInfoResponse(
            soap, static_cast<_KVDiscovery__KVDiscoverySnapshotListInfoResponse*>(reply));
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
