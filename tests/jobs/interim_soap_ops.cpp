// Interim stand-in of the command-line service's operation functions, linked into the job
// tests only while the daemon's own are not part of the storage layer: the daemon password is
// checked and the request handed to the job, as the real operations do.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sbl/Job.h"
#include "sbl/crbl_errors.h"
#include "sbl/pwfile.h"
#include "soap/soapH.h"

namespace {

// Serves job status, user input and daemon stop, and answers the other operations with
// SOAP_NO_METHOD. A served call compares the password sent with the stored one before it acts; a
// failed lookup, a missing name or password, or a mismatch gives 401 and ends the call. The job
// calls then find the job by its tag and let it fill the reply, while stop passes its request on
// through the shared daemonState.
int authenticate(struct soap* soap) {
    char* user = nullptr;
    char* password = nullptr;
    int rc = get_userpass(KVX_DAEMON_ENTRY, &user, &password, 1);
    bool ok =
        rc == 0 && soap->userid && soap->passwd && password && strcmp(soap->passwd, password) == 0;
    free(user);
    free(password);
    return ok ? 0 : 401;
}

Job* findJob(const std::string& tag) {
    Job* job = nullptr;
    Job::find(tag.c_str(), &job);
    return job;
}

}  // namespace

int __KVXCLI__KVXCommandExecute(struct soap*, _KVXCLI__KVXCommandInfo*,
                                _KVXCLI__KVXCommandExecuteOutput&) {
    return SOAP_NO_METHOD;
}

int __KVXCLI__KVXCommandStatus(struct soap* soap, _KVXCLI__StatusTag* request,
                               _KVXCLI__KVXCommandStatusOutput& result) {
    if (int rc = authenticate(soap)) return rc;
    // The -1 asks for one object instead of an array. The soap context owns it, so nothing here
    // frees it, and soap_default gives its members defined values before some are set.
    result.KvxCommandStatusOutput =
        soap_instantiate_KVXCLI__KVXCommandStatusOutput(soap, -1, nullptr, nullptr, nullptr);
    result.KvxCommandStatusOutput->soap_default(soap);
    Job* job = request ? findJob(request->tag) : nullptr;
    // A job of another user gets the same answer as an unknown tag, so the reply does not reveal
    // that the tag exists. A null request also ends here, since it leaves job null.
    if (!job || job->m_user != soap->userid) {
        result.KvxCommandStatusOutput->status = JOB_STATUS_CREATED;
        result.KvxCommandStatusOutput->errorCode = CRBL_ERROR_OBJECT_NOT_FOUND;
        return SOAP_OK;
    }
    job->status(result.KvxCommandStatusOutput);
    return SOAP_OK;
}

int __KVXCLI__KVXCommandCancel(struct soap*, _KVXCLI__CancelTag*,
                               _KVXCLI__KVXCommandCancelOutput&) {
    return SOAP_NO_METHOD;
}

int __KVXCLI__KVXCommandUserInput(struct soap* soap, _KVXCLI__UserInput* request,
                                  _KVXCLI__KVXCommandUserInputOutput& result) {
    if (int rc = authenticate(soap)) return rc;
    result.KvxCommandUserInputOutput =
        soap_instantiate_KVXCLI__KVXCommandUserInputOutput(soap, -1, nullptr, nullptr, nullptr);
    result.KvxCommandUserInputOutput->soap_default(soap);
    // The request and its nested record may each be absent; either way input and then job stay
    // null, and the reply is the not-found error.
    KVXCLI__UserInput* input = request ? request->KvxUserInput : nullptr;
    Job* job = input ? findJob(input->tag) : nullptr;
    if (!job || job->m_user != soap->userid) {
        result.KvxCommandUserInputOutput->errorCode = CRBL_ERROR_OBJECT_NOT_FOUND;
        return SOAP_OK;
    }
    job->setUserInput(input->answer.c_str(), result.KvxCommandUserInputOutput);
    return SOAP_OK;
}

int __KVXCLI__KVXDaemonStop(struct soap* soap, _KVXCLI__DaemonStopForce* request,
                            _KVXCLI__KVXDaemonStopOutput&) {
    // Checked before the password store is read, so a caller other than root is refused without a
    // lookup.
    if (!soap->userid || strcmp(soap->userid, "root") != 0) return 401;
    if (int rc = authenticate(soap)) return rc;
    // A missing request counts as an ordinary stop. The release order lets a thread that reads the
    // state with acquire see what was written before it.
    __atomic_store_n(&daemonState, request && request->force ? DAEMON_FORCE_STOP : DAEMON_STOPPING,
                     __ATOMIC_RELEASE);
    return SOAP_OK;
}

int __KVXCLI__KVXDaemonStatus(struct soap*, _KVXCLI__DaemonStatusRequest*,
                              _KVXCLI__KVXDaemonStatusOutput&) {
    return SOAP_NO_METHOD;
}

int __KVXCLI__KVXDaemonRecover(struct soap*, _KVXCLI__DaemonRecoverForce*,
                               _KVXCLI__KVXDaemonRecoverOutput&) {
    return SOAP_NO_METHOD;
}
