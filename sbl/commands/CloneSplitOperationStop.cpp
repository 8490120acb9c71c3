// Clone split stop: stops the running splits of the command's host entities and LUNs, a LUN
// clone split through its volume, a volume clone split through its storage system. A clone
// reached twice is stopped once; a failing stop leaves the others going on.
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

bool containsName(const std::list<std::string>& names, const std::string& name) {
    for (const std::string& entry : names)
        if (entry == name) return true;
    return false;
}

}  // namespace

int CloneSplitOperation::cloneSPlitStop(void* request, void* response) {
    auto* req = static_cast<_KVCloneSplit__KVCloneSplitStop*>(request);
    auto* resp = static_cast<_KVCloneSplit__KVCloneSplitStopResponse*>(response);
    struct soap* soap = soapContext();
    CS_TRACE(CRBL_INFO_LEVEL, "CloneSplitOperation::cloneSPlitStop Entered:\n");
    if (resp == nullptr) return 0;
    if (resp->Results == nullptr)
        resp->Results = soap_new_KVCloneSplit__ArrayOfSplitStopResult(soap, -1);
    if (resp->Message == nullptr) resp->Message = soap_new_KVCommon__KVMessage(soap, -1);
    if (resp->Message == nullptr) return 0;
    resp->Message->returnCode = 0;
    resp->Stopped = 1;
    auto fail = [&](int32_t code, const char* text) {
        resp->Message->returnCode = code;
        resp->Message->text = soaprecord::text(soap, text);
        resp->Stopped = 0;
        return 0;
    };
    if (req != nullptr && req->JobId != nullptr && req->JobId[0] != '\0') {
        if (crbl_job_find(req->JobId) == nullptr) return fail(CS_MSG_JOB_NOT_VALID, "Job Id is not valid");
    }
    if (m_fileSpecList.empty() && m_vizizSoftPointerList.empty())
        return fail(CS_MSG_STOP_FAILED, "No valid Filespecs passed");
    CloneLists lists;
    populateClonesListsFromStatusMap(response, lists);
    auto record = [&](SoftPointer* fileSpec, const std::string& text, int32_t code, bool setCode) {
        addSplitStopResult(soap, resp, displayNameOf(fileSpec), text, code, 0, setCode);
    };
    // A failure of the stop or of getting at the clone: an 808 record with the storage
    // layer's text, and the phone-home event of the kind.
    auto stopFailed = [&](SoftPointer* fileSpec, int status, int32_t hcalId,
                          const std::string& what, const std::string& name) {
        record(fileSpec, lastErrorText(), CS_MSG_STOP_FAILED, true);
        setHcal(hcalId, "Could not stop split of " + what + " " + name);
        reportCloneSplitError(status, CRBL_FATALERROR_LEVEL, hcalId,
                              "Could not stop split of " + what + " " + name + ".");
    };

    std::list<std::string> lunsStopped;
    auto fsIt = lists.lunFileSpecs.begin();
    for (auto it = lists.lunClones.begin(); it != lists.lunClones.end(); ++it, ++fsIt) {
        const std::string name = (*it)->getName();
        if (containsName(lunsStopped, name)) {
            record(*fsIt, "", 0, false);
            continue;
        }
        int status = 0;
        Held<Viziz> lun(Viziz::acquire(this, status, **it));
        Held<FilerVolume> volume(lun ? lun->getFilerVolume() : nullptr);
        if (volume) {
            status = volume->stopSplitViziz(**it);
            volume.reset();
        } else if (status == 0) {
            status = CRBL_ERROR_NOT_FOUND;
        }
        lun.reset();
        if (status != 0) {
            stopFailed(*fsIt, status, 3104, "lun", name);
            continue;
        }
        record(*fsIt, "", 0, false);
        lunsStopped.push_back(name);
    }

    std::list<std::string> volsStopped;
    fsIt = lists.volFileSpecs.begin();
    for (auto it = lists.volClones.begin(); it != lists.volClones.end(); ++it, ++fsIt) {
        const std::string name = (*it)->getName();
        if (containsName(volsStopped, name)) {
            record(*fsIt, "", 0, false);
            continue;
        }
        int status = 0;
        SoftPointer* filerSp = nullptr;
        Held<Filer> filer;
        Held<FilerVolume> volume;
        status = Filer::makeCname(this, filerNameOfVolume(**it), filerSp);
        HeldSoftPointer filerSpHeld(filerSp);
        if (status == 0 && filerSp != nullptr) filer.reset(Filer::acquire(this, status, *filerSp));
        filerSpHeld.reset();
        if (filer) volume.reset(FilerVolume::acquire(this, status, **it));
        if (volume) {
            // The name after ":/" and the "vol/" that follows it.
            std::string volName = name.substr(name.find(":/") + 2);
            if (volName.compare(0, 4, "vol/") == 0) volName = volName.substr(4);
            status = filer->volume_clone_split_stop(volName);
            volume.reset();
        } else if (status == 0) {
            status = CRBL_ERROR_NOT_FOUND;
        }
        filer.reset();
        if (status != 0) {
            stopFailed(*fsIt, status, 3105, "VolClone", name);
            continue;
        }
        record(*fsIt, "", 0, false);
        volsStopped.push_back(name);
    }
    resp->Stopped = resp->Message->returnCode == 0;
    return 0;
}
