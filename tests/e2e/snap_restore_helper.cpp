// Test helper run inside a simulated host: one web-service snapshot restore (the snapshot
// restore, type 46, or the dataset snapshot restore, type 75) run as the daemon runs its job —
// the command dispatcher with a job holding the request's context — and what the job hands
// back printed. It runs beside the host's daemon: the host-wide lock sets are the daemon's.
//
//   snap_restore_helper TYPE [force] [noprompt] [vbbs=METHOD] [dataset] [dn=NAME] [bv=N]
//                       [bi=N] [stoc=FILE] [KIND=NAME]...
//
// TYPE is 46 or 75; KIND one of lun, dg, hvol, fs, filervol, snap. "dataset" marks the request
// as a dataset's own (as the dataset restore sends it), dn, bv and bi name its dataset and
// backup, stoc the local copy of the snapshot's table of contents the dataset restore read.
// Prints "status N", then
// "result" and, when the job produced a restore result, one line "check RESULT OVERRIDABLE"
// per check record and "message TEXT" for its message. Exit status 0 (2: usage, 3: start-up
// failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdsoap2.h>

#include <map>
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

// The dataset options of the record.
const std::map<std::string, char* command_info::*> kDatasetTexts = {
    {"dn", &command_info::dn},
    {"bv", &command_info::bv},
    {"bi", &command_info::bi},
    {"stoc", &command_info::dataset_parameter}};

void addName(command_info& record, int kind, const std::string& name) {
    cmd_element& list = record.cmd_elements[kind];
    list.type = kind;
    list.names = static_cast<char**>(realloc(list.names, sizeof(char*) * (list.count + 1)));
    list.names[list.count++] = strdup(name.c_str());
}

void printResult(const KVCommon__JobResult* result) {
    printf("result\n");
    if (result == nullptr) return;
    if (result->Message != nullptr && result->Message->text != nullptr)
        printf("message %s\n", result->Message->text);
    const auto* restore = dynamic_cast<const KVSnapshot__RestoreJobResult*>(result);
    if (restore == nullptr || restore->CheckResults == nullptr) return;
    for (const KVSnapshot__CheckResult* check : restore->CheckResults->CheckResult)
        if (check != nullptr) printf("check %d %d\n", check->Result, check->Overridable ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        fprintf(stderr,
                "usage: %s TYPE [force] [noprompt] [vbbs=METHOD] [dataset] [dn=NAME] [bv=N] "
                "[bi=N] [stoc=FILE] [KIND=NAME]...\n",
                argv[0]);
        return 2;
    }
    const int type = atoi(argv[1]);
    if (type != KVAPI_SNAPSHOT_RESTORE && type != KVAPI_DATASET_SNAP_RESTORE) {
        fprintf(stderr, "%s: not a restore type: %d\n", argv[0], type);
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
        } else if (eq != std::string::npos && word.substr(0, eq) == "vbbs") {
            free(record->vbbs);
            record->vbbs = strdup(word.substr(eq + 1).c_str());
        } else if (word == "dataset") {
            record->dataset_context = 1;
        } else if (eq != std::string::npos && kDatasetTexts.count(word.substr(0, eq))) {
            char*& text = record->*kDatasetTexts.at(word.substr(0, eq));
            free(text);
            text = strdup(word.substr(eq + 1).c_str());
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
    // The job's result response: the restore puts its result record there.
    _KVSnapshot__KVSnapshotJobResultResponse response;
    KVCommon__JobResult*& result = response.Result;
    job_input input = {};
    input.cmd_type = type;
    input.in_arg = record;
    input.out_arg = &response;
    input.flag = JOB_INPUT_SYNC_REQUEST;
    Job* job = new Job(soap, &input);
    const int status = crbl_command(job->m_tag, type, record);
    printf("status %d\n", status);
    printResult(result);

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
