/*
 * Readies the host side in two separate steps. startup_discovery builds a gSOAP context and a
 * command record by hand, queues them as an internal job, and then runs sbl_init for that job on
 * the calling thread. stackInit reads the configured types, marks which components of the shared
 * storage stack have a registered flavour, and lets StorageInterface look for driver conflicts
 * before it chooses a default. A registry that does not exist yet counts as empty, so stackInit
 * has nothing to mark until the assistants have registered.
 */
#include "sbl/daemon/daemon_startup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdsoap2.h>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sbl_init.h"
#include "sbl/daemon/sblapi.h"

namespace {

#define KVD_TRACE(level, ...) CrblTrace((level), CRBL_DAEMON, DAEMON_CONFIG, __VA_ARGS__)

const char* const kDiscoveryCommandLine = "KVAPI command discover all the resources";
const char* const kCheckStackText =
    "Please verify that the appropriate transport protocol, volume manager, file system and "
    "multipathing type are installed and configured in the system. If NFS is being used, this "
    "warning message can be ignored. ";

// The kind's registered flavours; none when its registry was never made.
template <class Kind>
std::list<Kind*> registered() {
    // A null assistantList gives an empty list instead of a call to getAssistants, so the marking
    // loop for that kind simply does nothing.
    return Kind::assistantList != nullptr ? Kind::getAssistants() : std::list<Kind*>();
}

}  // namespace

int startup_discovery(void) {
    struct soap* soap = soap_new();
    if (soap == nullptr) return CRBL_ERROR_NO_MEMORY;
    char* user = strdup("root");
    command_info* record = static_cast<command_info*>(calloc(1, sizeof(command_info)));
    char* commandLine = strdup(kDiscoveryCommandLine);
    int rc = 0;
    // One test covers all three allocations, since free accepts null. user is not freed here
    // because the common exit below frees it on both paths.
    if (user == nullptr || record == nullptr || commandLine == nullptr) {
        free(commandLine);
        free(record);
        rc = CRBL_ERROR_NO_MEMORY;
    } else {
        // The context only borrows user; the pointer is taken back out before the string is freed
        // at the end.
        soap->userid = user;
        record->output = stdout;
        record->errors = stderr;
        record->cmd_line = commandLine;
        record->all = 1;
        job_input input = {};
        input.cmd_type = KVAPI_DISCOVERY_RESOURCE_LIST_INFO;
        input.in_arg = record;
        input.free_inarg = free_command_info_arg;
        input.flag = JOB_INPUT_INTERNAL;
        char* tag = nullptr;
        // The queued job owns the record from here on.
        rc = crbl_create_job(soap, &input, &tag);
        Job* job = nullptr;
        if (rc == 0) {
            // The result is judged by the pointer, which stays null when no queued job carries the
            // tag.
            Job::find(tag, &job);
            if (job == nullptr) {
                CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_DAEMON, DAEMON_JOB,
                          "crbl_status_kvapi_job: unable to find job with tag %s\n",
                          tag != nullptr ? tag : "");
                rc = CRBL_ERROR_OBJECT_NOT_FOUND;
            }
        }
        if (job != nullptr) {
            // Runs on this thread and reaches the record through the local pointer although the
            // job owns it by now, so nothing below may free the record.
            rc = sbl_init(record, job);
            // The job is in the queue, where other threads can reach it, so its error text and its
            // context pointer are touched only under its lock.
            Job::lock(job);
            // The start's terminal is still the daemon's: the report lines go there.
            if (rc != 0) {
                fputs(job->m_errors.c_str(), stdout);
                fflush(stdout);
            }
            // The job stays queued until the first clean-up; the context goes now.
            job->m_soap = nullptr;
            Job::unlock(job);
        }
    }
    // userid points to strdup memory that gSOAP did not allocate, so it is detached before the
    // free. The three gSOAP calls then go in their required order: managed objects, temporary
    // data, the context itself.
    soap->userid = nullptr;
    free(user);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return rc;
}

int stackInit(void) {
    std::string fsType = config_get_string("fstype");
    std::string vmType = config_get_string("vmtype");
    std::string mpType = config_get_string("multipathing-type");
    std::string transport = config_get_string("default-transport");

    std::list<FsAssistant*> fsFlavours = registered<FsAssistant>();
    std::list<VmAssistant*> vmFlavours = registered<VmAssistant>();
    std::list<MpAssistant*> mpFlavours = registered<MpAssistant>();
    std::list<HbaAssistant*> hbaFlavours = registered<HbaAssistant>();

    storagestack::Stack& stack = storagestack::Stack::Instance();
    // A load error is only traced; selection goes on with whatever the stack holds.
    if (!stack.LoadError().empty())
        KVD_TRACE(CRBL_ADMINERROR_LEVEL, "kelvaned:stackInit(): storage stack description: %s\n",
                  stack.LoadError().c_str());
    // Marking comes before DetectSupported and SelectDefault, which work on the stack's
    // components.
    markAvailableComponents(stack.m_FileSystems, fsFlavours);
    markAvailableComponents(stack.m_VolumeManagers, vmFlavours);
    markAvailableComponents(stack.m_MultipathTypes, mpFlavours);
    markAvailableComponents(stack.m_Transports, hbaFlavours);

    StorageInterface& storage = StorageInterface::Instance();
    storage.DetectSupported(transport);

    std::string first, second;
    // A conflict ends the selection unless a transport flavour named "vmwarefcp" is registered.
    // With that flavour present the two drivers are accepted together and a default is still
    // chosen.
    if (storage.DetectConflicts(first, second) == StorageInterface::STACK_CONFLICT) {
        bool virtualFc = false;
        for (HbaAssistant* hba : hbaFlavours)
            if (hba->getName() == "vmwarefcp") virtualFc = true;
        if (!virtualFc) {
            KVD_TRACE(CRBL_FATALERROR_LEVEL,
                      "kelvaned:stackInit(): Coexistence of %s %s drivers is not supported. "
                      "Please ensure only one of the drivers is loaded in the host and retry.",
                      first.c_str(), second.c_str());
            fputs("WARNING!!! Co-existence of iscsi and fcp drivers is not supported\n", stderr);
            fflush(stderr);
            return CRBL_ERROR_NOT_SUPPORTED;
        }
    }

    if (storage.SelectDefault(fsType, vmType, mpType, transport) ==
        StorageInterface::STACK_NONE_AVAILABLE) {
        KVD_TRACE(CRBL_FATALERROR_LEVEL,
                  "kelvaned:stackInit(): No available supported storage stack\n");
        fprintf(stderr, "WARNING!!! Unable to find a SAN storage stack. %s\n", kCheckStackText);
        fflush(stderr);
        return CRBL_ERROR_NOT_FOUND;
    }
    KVD_TRACE(
        CRBL_INFO_LEVEL, "kelvaned:stackInit(): Selected default stack :fs=%s; vm = %s, mp = %s\n",
        storage.GetFSType().c_str(), storage.GetVMType().c_str(), storage.GetMPType().c_str());
    return 0;
}
