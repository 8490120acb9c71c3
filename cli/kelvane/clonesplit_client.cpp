// The clone-split client: estimate, start, status, stop and result of splitting LUN clones and
// volume clones from their backing snapshots, through the daemon's clone-split service. Every
// operation uses a SOAP context of its own, opened and released around its call; the start
// runs an estimate first and refuses (or asks) when space is short.
#include "cli/kelvane/clonesplit_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/kelvane/daemon_protocol.h"
#include "cli/kelvane/dataset_client.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"

namespace {

// Shared space of an estimate when the daemon has no figure for it.
constexpr LONG64 kUnknownSpace = -1;
// Widest slice of a name in one line of the estimate table.
constexpr size_t kColumnWidth = 10;
// Longest answer read at the space question.
constexpr int kAnswerSize = 128;

// One record of an estimate, kept for the start.
struct EstimateEntry {
    // Copied out of the reply, because the estimate's context and the records in it are released
    // before the start reads the entry.
    std::string name;
    // 0 when the estimate succeeded for this resource; any other value keeps it out of the start
    // request.
    int code;
    std::string text;
};

// A context of the operation's own, released on every path once opened.
class CallContext {
  public:
    // A failed HTTPS set-up ends the process inside this call, so a constructed object holds a
    // usable context.
    CallContext() { open_daemon_call_context(&context_); }
    // Releases the requests, replies and strings allocated from the context too, so a text that
    // must outlive the operation has to be copied first.
    ~CallContext() { close_daemon_call_context(&context_); }
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;
    struct soap* get() {
        return &context_;
    }

  private:
    struct soap context_;
};

// Turns a missing message or text into "", which keeps null away from printf and std::string. The
// pointer still belongs to the reply.
const char* textOf(const KVCommon__KVMessage* message) {
    return message && message->text ? message->text : "";
}

// A missing message counts as code 0, that is, as success.
int codeOf(const KVCommon__KVMessage* message) {
    return message ? message->returnCode : 0;
}

// For a reply that arrived without its result list, or an estimate with a null record in it; there
// is no daemon text to show.
int internalError() {
    fputs("Internal error\n", stdout);
    return CRBL_ERROR_CLONE_SPLIT_OPERATION;
}

// The storage resources of the record, in the order file systems, host volumes (both kinds),
// disk groups, LUNs.
KVCommon__ArrayOfKVStorageResource* resourceList(struct soap* context,
                                                 const cli_command_info* info) {
    // The two tables are read in step: kKinds[k] picks the record's list and kTypes[k] the type
    // sent with its names. CMD_ELEMENT_LUN at index 4 goes out as 12, and both volume kinds go out
    // as 5. A further kind needs an entry in both tables and a higher loop bound.
    static const int kKinds[] = {CMD_ELEMENT_FS, CMD_ELEMENT_HVOL, CMD_ELEMENT_LVOL, CMD_ELEMENT_DG,
                                 CMD_ELEMENT_LUN};
    static const int kTypes[] = {6, 5, 5, 4, 12};
    auto* list = soap_new_KVCommon__ArrayOfKVStorageResource(context);
    for (int k = 0; k < 5; ++k) {
        const cli_command_info::cmd_element& element = info->cmd_elements[kKinds[k]];
        // A list the script did not give has no array, so the test of names skips it.
        for (int i = 0; element.names && i < element.count; ++i) {
            auto* resource = soap_new_KVCommon__KVStorageResource(context);
            resource->ResourceType = kTypes[k];
            // A null name is sent as an empty text instead of being dropped. The copy belongs to
            // the context and goes with it.
            resource->ResourceName = soap_strdup(context, element.names[i] ? element.names[i] : "");
            list->KVStorageResource.push_back(resource);
        }
    }
    return list;
}

// Null when the user gave no job id, which leaves the request's field unset.
char* jobIdOf(struct soap* context, const cli_command_info* info) {
    return info->job ? soap_strdup(context, info->job) : nullptr;
}

// One line's slice of a name: characters [offset, offset + width) padded with blanks to width.
std::string slice(const char* name, size_t length, size_t offset, size_t width) {
    std::string part;
    // A name of 23 characters at width 10 gives 10 characters at offset 0, 10 at offset 10 and 3
    // at offset 20; from offset 30 on the slice is all blanks.
    if (offset < length) part.assign(name + offset, std::min(width, length - offset));
    // The padding keeps the second column in place on lines where the first name has already
    // ended.
    part.resize(width, ' ');
    return part;
}

void printEstimateRow(const KVCloneSplit__SplitEstimateResult* record, bool verbose) {
    const char* resource = record->ResourceName ? record->ResourceName : "";
    const char* container = record->ContainerName ? record->ContainerName : "";
    size_t resourceLength = strlen(resource);
    size_t containerLength = strlen(container);
    // A column is no wider than its name: 4 characters give width 4 and one line, 23 characters
    // give width 10 and three lines.
    size_t w1 = std::min(resourceLength, kColumnWidth);
    size_t w2 = std::min(containerLength, kColumnWidth);
    size_t lines = 0;
    // Division rounded up: (23 + 9) / 10 = 3 lines. An empty name has width 0, and the test keeps
    // it from being a divisor. The longer of the two names sets the number of lines.
    if (w1) lines = std::max(lines, (resourceLength + w1 - 1) / w1);
    if (w2) lines = std::max(lines, (containerLength + w2 - 1) / w2);
    for (size_t line = 0; line < lines; ++line) {
        printf("%s\t\t", slice(resource, resourceLength, line * w1, w1).c_str());
        printf("%s\t\t", slice(container, containerLength, line * w2, w2).c_str());
        // The figures stand on the first line alone; further lines carry just the rest of the
        // names.
        if (line > 0) {
            fputs("\n", stdout);
            continue;
        }
        if (verbose) {
            // An unknown shared space replaces the owned figure with dashes as well, so neither of
            // the two is shown.
            if (record->SharedSpace == kUnknownSpace) {
                printf("%s\t\t ", "---");
                printf("%s\t\t ", "---");
            } else {
                printf("%lld\t\t ", (long long)record->OwnedSpace);
                printf("%lld\t\t ", (long long)record->SharedSpace);
            }
        }
        printf("\t%lld\t\t\t ", (long long)record->RequiredSpace);
        printf("%lld\t\t ", (long long)record->AvailableSpace);
        // Equality is enough: 500 required with 500 available prints AVAILABLE. The estimate's own
        // space test draws the line at the same point, so table and start agree.
        printf("%s\n",
               record->RequiredSpace <= record->AvailableSpace ? "AVAILABLE" : "NOT AVAILABLE");
    }
    fputs("\n", stdout);
}

}  // namespace

// mode 0: the estimate command; mode 1: the start's estimate, which hands back every record
// and prints no INFO lines.
int cli_clone_split_estimate(cli_command_info* info, std::vector<EstimateEntry>* entries,
                             int* enoughSpace, int mode) {
    // Lives to the end of the function; request, reply and records are allocated from it and must
    // not be used after the return.
    CallContext call;
    struct soap* context = call.get();
    auto* request = soap_new__KVCloneSplit__KVCloneSplitEstimate(context);
    auto* reply = soap_new__KVCloneSplit__KVCloneSplitEstimateResponse(context);
    request->StorageResources = resourceList(context, info);
    const cli_command_info::cmd_element& snapshots = info->cmd_elements[CMD_ELEMENT_SNAPNAME];
    // One snapshot name at most is sent, the first. The LUN clone flag goes with it, and without a
    // snapshot both fields stay unset.
    if (snapshots.names && snapshots.count > 0) {
        request->SnapshotName = soap_strdup(context, snapshots.names[0] ? snapshots.names[0] : "");
        request->IsLunClone = soap_new_int(context);
        *request->IsLunClone = info->lunclone ? 1 : 0;
    }
    set_daemon_credentials(context, userid, passwd);
    // daemon_call sets the credentials before each attempt and repeats only exchanges the daemon
    // refused. The outcome is read from context->error afterwards, not from a return value.
    daemon_call(context, [&] {
        return soap_call___KVCloneSplitHttp__KVCloneSplitEstimate(context, server, "", request,
                                                                  *reply);
    });
    if (context->error != SOAP_OK) {
        // Begins with the same two numbers as the transport-error lines of the command protocol.
        print_transport_error(context, 9000, 15);
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    // Without a result list the message is the only explanation the daemon gave, so it is printed
    // whatever its code.
    if (!reply->Results) {
        if (reply->Message) {
            printf("%s\n", textOf(reply->Message));
            return CRBL_ERROR_CLONE_SPLIT_OPERATION;
        }
        return internalError();
    }
    const std::vector<KVCloneSplit__SplitEstimateResult*>& records =
        reply->Results->SplitEstimateResult;
    if (records.empty()) {
        printf("%s\n", textOf(reply->Message));
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    int status = CRBL_SUCCESS;
    int successes = 0;
    for (const KVCloneSplit__SplitEstimateResult* record : records) {
        // This first pass goes over the whole list before the table is printed, so the later loops
        // may use each record without a null test.
        if (!record) return internalError();
        if (codeOf(record->Message) != 0) {
            printf("Split estimate for %s failed: %s\n",
                   record->ResourceName ? record->ResourceName : "", textOf(record->Message));
            // Provisional: if no record succeeds, the test after the loop turns it into the full
            // failure. One failure among three records stays a partial success, three failures do
            // not.
            status = CRBL_ERROR_PARTIAL_SUCCESS;
        } else {
            ++successes;
        }
    }
    if (successes == 0) {
        status = CRBL_ERROR_CLONE_SPLIT_OPERATION;
    } else {
        if (info->verbose)
            fputs(
                "\nResource\t\tContainer\tOwned Space(MB)\tShared Space(MB)\tRequired "
                "Space(MB)\tAvailable Space(MB)\tStorage Status\n",
                stdout);
        else
            fputs(
                "\nResource\t\tContainer\t\tRequired Space(MB)\tAvailable Space(MB)\tStorage "
                "Status\n",
                stdout);
        for (const KVCloneSplit__SplitEstimateResult* record : records) {
            // Failed records had their line in the first pass and have no row in the table.
            if (codeOf(record->Message) != 0) continue;
            printEstimateRow(record, info->verbose != 0);
            // In and out: the start passes 1, and a single resource short of space turns it to 0
            // for good. The estimate command passes 0, which skips the test. Each resource is
            // compared on its own; the requirements are not added up.
            if (*enoughSpace && record->RequiredSpace > record->AvailableSpace) *enoughSpace = 0;
        }
    }
    if (mode == 0) {
        if (successes > 0) {
            for (const KVCloneSplit__SplitEstimateResult* record : records) {
                // A successful record may still carry a text, such as a remark on the resource;
                // records without one print nothing here.
                if (codeOf(record->Message) != 0 || !*textOf(record->Message)) continue;
                printf("INFO: %s - %s\n", record->ResourceName ? record->ResourceName : "",
                       textOf(record->Message));
            }
        }
        return status;
    }
    // Failed records are handed over too, since the start reports each of them as not started. The
    // texts are copied here, before the context goes.
    if (entries) {
        for (const KVCloneSplit__SplitEstimateResult* record : records)
            entries->push_back({record->ResourceName ? record->ResourceName : "",
                                codeOf(record->Message), textOf(record->Message)});
    }
    return status;
}

// Works in three stages: an estimate, the decision on space, and a start request built from the
// entries that the estimate passed.
int cli_clone_split_start(cli_command_info* info) {
    std::vector<EstimateEntry> estimate;
    int enoughSpace = 1;
    // Prints its table and failure lines as it goes, and has released its own context by the time
    // the start opens one.
    int estimated = cli_clone_split_estimate(info, &estimate, &enoughSpace, 1);
    // A partial success goes on, as the resources that passed can still be started.
    if (estimated != CRBL_SUCCESS && estimated != CRBL_ERROR_PARTIAL_SUCCESS) {
        fputs("Clone split start failed\n", stdout);
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    if (estimate.empty()) return CRBL_ERROR_CLONE_SPLIT_OPERATION;

    CallContext call;
    struct soap* context = call.get();
    bool force = info->force != 0;
    bool noprompt = info->noprompt != 0;
    // Without force, short space ends the command whether or not noprompt is set. With force the
    // user is asked, and with force and noprompt together the start goes on without a question.
    if (!enoughSpace) {
        if (!force) {
            fputs("Clone-Split start failed: Not enough space available for Clone-Split.\n",
                  stdout);
            fputs("Please use -f option to force the split to continue.\n", stdout);
            return CRBL_ERROR_NO_SPACE;
        }
        if (!noprompt) {
            fputs("Not enough space available for Clone-Split.  Do you want to continue (y/n)?",
                  stdout);
            // The question ends without a newline, so it might otherwise stay in the buffer while
            // fgets waits.
            fflush(stdout);
            char answer[kAnswerSize];
            // End of input or a read error counts as a refusal, so a run without anyone to answer
            // does not start a split on short space.
            if (!fgets(answer, sizeof answer, stdin) || answer[0] == 'n' || answer[0] == 'N')
                return CRBL_ERROR_NO_SPACE;
        }
    }

    int status = CRBL_SUCCESS;
    int counted = 0;
    for (const EstimateEntry& entry : estimate) {
        if (entry.code != 0) {
            printf("Clone-Split for \"%s\" is not started: %s\n", entry.name.c_str(),
                   entry.text.c_str());
            // Kept to the final return: even if all remaining resources start, the command reports
            // a partial success.
            status = CRBL_ERROR_PARTIAL_SUCCESS;
        } else {
            ++counted;
        }
    }
    // Each entry had its line above; there is nothing left to ask the daemon for.
    if (counted == 0) return CRBL_ERROR_CLONE_SPLIT_OPERATION;

    // The estimate may name resources the user did not (the LUNs of a named disk group): they
    // go with the type of the user-named resource before them.
    auto* resources = soap_new_KVCommon__ArrayOfKVStorageResource(context);
    // -1 until an entry matches a resource the user named. If the user names only dg1 and the
    // estimate lists dg1, lun1 and lun2, all three go out with the type found for dg1. The order
    // of the estimate's records therefore matters.
    int lastType = -1;
    for (const EstimateEntry& entry : estimate) {
        if (entry.code != 0) continue;
        // A name the estimate lists twice is sent once, at its first place.
        bool seen = false;
        for (const KVCommon__KVStorageResource* sent : resources->KVStorageResource)
            if (sent->ResourceName && entry.name == sent->ResourceName) seen = true;
        if (seen) continue;
        int index = 0, kind = 0, type = -1;
        const char* name = entry.name.c_str();
        // On success index and kind address the user's own entry in the record, and type is the
        // resource type to send with it.
        if (find_command_entity(info, name, &index, &kind, &type) == CRBL_SUCCESS) {
            name = info->cmd_elements[kind].names[index];
            lastType = type;
        } else if (lastType < 0) {
            // No user-named resource came before this entry, so there is no type to inherit and it
            // is left out of the request.
            continue;
        } else {
            type = lastType;
        }
        auto* resource = soap_new_KVCommon__KVStorageResource(context);
        resource->ResourceType = type;
        // The copy is needed because name may point into the entry, which estimate.clear() frees
        // before the request is sent.
        resource->ResourceName = soap_strdup(context, name);
        resources->KVStorageResource.push_back(resource);
    }
    estimate.clear();
    if (resources->KVStorageResource.empty()) return CRBL_ERROR_CLONE_SPLIT_OPERATION;

    auto* request = soap_new__KVCloneSplit__KVCloneSplitStart(context);
    auto* reply = soap_new__KVCloneSplit__KVCloneSplitStartResponse(context);
    request->StorageResources = resources;
    // Optional fields of the request are pointers, so their values are allocated from the context.
    // NoPrompt carries the user's option even when the question was already answered here.
    request->Force = soap_new_bool(context);
    *request->Force = force;
    request->NoPrompt = soap_new_bool(context);
    *request->NoPrompt = noprompt;
    set_daemon_credentials(context, userid, passwd);
    daemon_call(context, [&] {
        return soap_call___KVCloneSplitHttp__KVCloneSplitStart(context, server, "", request,
                                                               *reply);
    });
    if (context->error != SOAP_OK) {
        print_transport_error(context, 9000, 15);
        // The runtime's error code becomes the status, as in stop and result; estimate and status
        // return the clone-split code instead.
        return context->error;
    }
    if (!reply->Results) return internalError();
    const std::vector<KVCloneSplit__SplitStartResult*>& records = reply->Results->SplitStartResult;
    // A job id of "-1" means that no job was made; the first record's message, if there is one,
    // gives the reason.
    if (reply->JobId && strcmp(reply->JobId, "-1") == 0) {
        const KVCloneSplit__SplitStartResult* first = records.empty() ? nullptr : records[0];
        fprintf(stderr, "%s\n", first ? textOf(first->Message) : "");
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    // A missing or empty id only drops this line; the records below are still reported.
    if (reply->JobId && *reply->JobId) printf("Job ID: %s\n", reply->JobId);
    if (records.empty()) return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    // Used afresh: so far it held the resources that passed the estimate, from here on those the
    // daemon started.
    counted = 0;
    for (const KVCloneSplit__SplitStartResult* record : records) {
        if (!record) continue;
        printf("\tClone-Split for \"%s\" is ", record->ResourceName ? record->ResourceName : "");
        if (codeOf(record->Message) == 0) {
            fputs("started\n", stdout);
            ++counted;
        } else {
            fputs("not started : ", stdout);
            if (record->Message) printf("%s\n", textOf(record->Message));
            status = CRBL_ERROR_PARTIAL_SUCCESS;
        }
    }
    // With three resources, one failed in the estimate and two started, counted is 2 and the
    // status stays the partial success set before the request.
    return counted == 0 ? CRBL_ERROR_CLONE_SPLIT_OPERATION : status;
}

int cli_clone_split_stop(cli_command_info* info) {
    CallContext call;
    struct soap* context = call.get();
    auto* request = soap_new__KVCloneSplit__KVCloneSplitStop(context);
    auto* reply = soap_new__KVCloneSplit__KVCloneSplitStopResponse(context);
    // Resources and job id both go into the request, and either may be empty, as the user chose.
    request->StorageResources = resourceList(context, info);
    request->JobId = jobIdOf(context, info);
    set_daemon_credentials(context, userid, passwd);
    daemon_call(context, [&] {
        return soap_call___KVCloneSplitHttp__KVCloneSplitStop(context, server, "", request, *reply);
    });
    if (context->error != SOAP_OK) {
        print_transport_error(context, 9000, 15);
        return context->error;
    }
    if (!reply->Results) return internalError();
    const std::vector<KVCloneSplit__SplitStopResult*>& records = reply->Results->SplitStopResult;
    // With no record to report on, the reply's own message is all there is to print.
    if (records.empty()) {
        printf("%s\n", textOf(reply->Message));
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    int status = CRBL_SUCCESS;
    int counted = 0;
    for (const KVCloneSplit__SplitStopResult* record : records) {
        if (!record) continue;
        printf("\tClone-Split for \"%s\" is ", record->ResourceName ? record->ResourceName : "");
        if (record->Success == 1) {
            // Value is the percentage the split had reached when it was stopped.
            printf("%d%% Completed and Stopped.\n", record->Value);
            ++counted;
        } else if (record->Success == 0) {
            fputs("not stopped : ", stdout);
            if (record->Message) printf("%s\n", textOf(record->Message));
            status = CRBL_ERROR_PARTIAL_SUCCESS;
        }
    }
    // An error for the whole request outweighs the single results, but is tested after the loop so
    // that the lines per resource are still printed.
    if (codeOf(reply->Message) != 0) {
        fprintf(stderr, "%s\n", textOf(reply->Message));
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    return counted == 0 ? CRBL_ERROR_CLONE_SPLIT_OPERATION : status;
}

int cli_clone_split_status(cli_command_info* info) {
    CallContext call;
    struct soap* context = call.get();
    auto* request = soap_new__KVCloneSplit__KVCloneSplitStatus(context);
    auto* reply = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(context);
    request->StorageResources = resourceList(context, info);
    request->JobId = jobIdOf(context, info);
    set_daemon_credentials(context, userid, passwd);
    daemon_call(context, [&] {
        return soap_call___KVCloneSplitHttp__KVCloneSplitStatus(context, server, "", request,
                                                                *reply);
    });
    if (context->error != SOAP_OK) {
        print_transport_error(context, 9000, 15);
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    if (!reply->Results) return internalError();
    int status = CRBL_SUCCESS;
    int counted = 0;
    // Borrowed from the reply, which stays valid until the function returns.
    const char* lastJob = nullptr;
    for (const KVCloneSplit__SplitStatusResult* record : reply->Results->SplitStatusResult) {
        if (!record) continue;
        // With the all option a heading is printed whenever the job id differs from the last one
        // printed. Records in the order J1, J1, J2 give two headings; J1, J2, J1 would give three,
        // so the grouping relies on the daemon's order.
        if (info->all == 1 && record->JobId && (!lastJob || strcmp(lastJob, record->JobId) != 0)) {
            printf("Job ID: %s:\n", record->JobId);
            lastJob = record->JobId;
        }
        const char* name = record->ResourceName ? record->ResourceName : "";
        if (codeOf(record->Message) != 0) {
            printf("\tClone-Split-Status for %s failed: ", name);
            printf("%s.\n", textOf(record->Message));
            // The other records are still printed; one failure only lowers the status.
            status = CRBL_ERROR_PARTIAL_SUCCESS;
        } else {
            printf("\tClone-Split-Status for %s is ", name);
            printf("%d%% Complete %s\n", record->PercentDone, textOf(record->Message));
            ++counted;
        }
    }
    if (codeOf(reply->Message) != 0) {
        printf("\n%s\n", textOf(reply->Message));
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    // An empty result list needs no test of its own: the loop does not run, counted stays 0 and
    // the command fails.
    return counted == 0 ? CRBL_ERROR_CLONE_SPLIT_OPERATION : status;
}

int cli_clone_split_result(cli_command_info* info) {
    CallContext call;
    struct soap* context = call.get();
    auto* request = soap_new__KVCloneSplit__KVCloneSplitResult(context);
    auto* reply = soap_new__KVCloneSplit__KVCloneSplitResultResponse(context);
    request->StorageResources = resourceList(context, info);
    request->JobId = jobIdOf(context, info);
    set_daemon_credentials(context, userid, passwd);
    daemon_call(context, [&] {
        return soap_call___KVCloneSplitHttp__KVCloneSplitResult(context, server, "", request,
                                                                *reply);
    });
    if (context->error != SOAP_OK) {
        print_transport_error(context, 9000, 15);
        return context->error;
    }
    if (!reply->Results) return internalError();
    const std::vector<KVCloneSplit__SplitJobResult*>& records = reply->Results->SplitJobResult;
    if (records.empty()) {
        printf("%s\n", textOf(reply->Message));
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    int status = CRBL_SUCCESS;
    int counted = 0;
    for (const KVCloneSplit__SplitJobResult* record : records) {
        if (!record) continue;
        const char* name = record->ResourceName ? record->ResourceName : "";
        // Value is either a percentage or one of three negative codes. Those codes change neither
        // counted nor status: one beside a finished split leaves a success, but a reply made up of
        // nothing else fails because counted is 0.
        switch (record->Value) {
            case -2:
                printf("Storage resource %s already removed from the job.\n", name);
                break;
            case -1:
                printf("Storage resource %s does not belong to any job.\n", name);
                break;
            case -3:
                printf("Storage resource %s passed does not belong to the same job.\n", name);
                break;
            default:
                printf("\tClone-Split for \"%s\" is %d%% completed and ", name, record->Value);
                printf("%s\n", textOf(record->Message));
                // The Success flag decides, not the percentage printed above.
                if (record->Success)
                    ++counted;
                else
                    status = CRBL_ERROR_PARTIAL_SUCCESS;
                break;
        }
    }
    // A daemon that leaves the flag out says through its message whether the job id was valid.
    int allValid = reply->AllValid ? *reply->AllValid : (codeOf(reply->Message) != 0 ? 0 : 1);
    // Tested after the loop, so the user sees what is known of each resource even when the job id
    // is refused.
    if (allValid == 0) {
        fprintf(stderr, "%s\n", textOf(reply->Message));
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    return counted == 0 ? CRBL_ERROR_CLONE_SPLIT_OPERATION : status;
}

// Needs server, userid and passwd to be set, which send_command_to_daemon does before it calls
// this. Whatever the operation returns, control passes through the shared clean-up at the end.
int run_clone_split_command(int type, cli_command_info* info) {
    int status;
    switch (type) {
        case KVAPI_CLONE_SPLIT_START:
            status = cli_clone_split_start(info);
            break;
        case KVAPI_CLONE_SPLIT_STOP:
            status = cli_clone_split_stop(info);
            break;
        case KVAPI_CLONE_SPLIT_ESTIMATE: {
            // The estimate reads through this pointer in both modes, so it may not be null. The
            // value 0 turns its space test off, and the null entries are never touched in mode 0.
            int enoughSpace = 0;
            status = cli_clone_split_estimate(info, nullptr, &enoughSpace, 0);
            break;
        }
        case KVAPI_CLONE_SPLIT_STATUS:
            status = cli_clone_split_status(info);
            break;
        case KVAPI_CLONE_SPLIT_RESULT:
            status = cli_clone_split_result(info);
            break;
        // An unknown type sends nothing, but still goes through the clean-up below.
        default:
            fprintf(stderr, "Invalid Clone Split commmand type %d\n", type);
            status = CRBL_ERROR_CLONE_SPLIT_OPERATION;
            break;
    }
    // Brings the command's text out before the collector, a process of its own, can write to the
    // same output.
    fflush(stdout);
    run_diagnostics_collector(info);
    // Closes the process's shared context, opened by send_command_to_daemon; the operations above
    // used contexts of their own and have already released them.
    close_daemon_call_context(&soap);
    return status;
}
