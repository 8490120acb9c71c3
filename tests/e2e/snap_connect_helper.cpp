// Test helper run inside a simulated host: one web-service snapshot connect (type 44, or the
// dataset snap connect, type 76) run as the daemon runs its job — the command dispatcher with a
// job holding the request's context and the connect's response record — and the response
// written as the service would send it. It runs beside the host's daemon: the host-wide lock
// sets are the daemon's.
//
//   snap_connect_helper TYPE [force] [noprompt] [verbose] [readonly] [autorename] [split]
//                       [clone=METHOD] [KIND=NAME]...
//
// TYPE is 44 or 76; KIND one of lun, dg, hvol, fs, filervol, snap, clonevol (the element list
// the name goes into, in the order given: a destination follows its source with its marker,
// e.g. fs=/mnt/a fs=-destfs fs=/mnt/b). Prints "status N", then "reply" and the response's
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
    {"filervol", CMD_ELEMENT_FILERVOL}, {"snap", CMD_ELEMENT_SNAPNAME},
    {"clonevol", CMD_ELEMENT_CLONEVOL}};

void addName(command_info& record, int kind, const std::string& name) {
    cmd_element& list = record.cmd_elements[kind];
    list.type = kind;
    list.names = static_cast<char**>(realloc(list.names, sizeof(char*) * (list.count + 1)));
    list.names[list.count++] = strdup(name.c_str());
}

// The flags a word sets, by the word.
int32_t* flagOf(command_info& record, const std::string& word) {
    const std::map<std::string, int32_t*> flags = {
        {"force", &record.force},           {"noprompt", &record.noprompt},
        {"verbose", &record.verbose},       {"readonly", &record.readonly},
        {"autorename", &record.autorename}, {"split", &record.split}};
    auto it = flags.find(word);
    return it == flags.end() ? nullptr : it->second;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        fprintf(stderr, "usage: %s TYPE [FLAG]... [clone=METHOD] [KIND=NAME]...\n", argv[0]);
        return 2;
    }
    const int type = atoi(argv[1]);
    if (type != KVAPI_SNAPSHOT_CONNECT && type != KVAPI_DATASET_SNAP_CONNECT) {
        fprintf(stderr, "%s: no connect response record for type %d\n", argv[0], type);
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
        if (int32_t* flag = flagOf(*record, word)) {
            *flag = 1;
        } else if (word.rfind("clone=", 0) == 0) {
            free(record->clone);
            record->clone = strdup(word.substr(6).c_str());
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
    auto* reply = soap_new__KVSnapshotV11__KVSnapshotConnectResponse(soap, -1);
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
    soap_write__KVSnapshotV11__KVSnapshotConnectResponse(soap, reply);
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
