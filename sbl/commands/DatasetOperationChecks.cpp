// The checks the dataset commands share: the access gate of the commands that do not go
// through a checked layer operation, the snapshot and LUN-name checks of the restores and
// backups, and the snapshot locator of a web-service answer.
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/owm/KVXException.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "soap/soapH.h"

// Answers yes-or-no questions for the dataset commands as status codes, 0 meaning the check
// passed, and fills the snapshot locator of an answer. Existence of a dataset or policy is decided
// by the record count the management server gives for its name, and the access gate runs that
// check before it asks for the access decision. Snapshot and LUN checks work on parsed names and
// on objects held only for the length of the call. Many failures are reported where they are
// found, so a caller can often just pass the status on.
#define DS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, 0, __VA_ARGS__)

namespace {

// The management server's count of objects of a name: one start and its end, no record read.
template <class Start, class End>
int countObjects(DatasetOperation& op, COWMDataset* layer, Start start, End end,
                 int32_t messageNumber, int32_t& records) {
    // The layer may not exist before the first query. It has to be fetched again after
    // setupConnection, since the pointer passed in was read before the connection was made.
    if (layer == nullptr) {
        int status = op.setupConnection();
        if (status != 0) return status;
        layer = op.getOWMDatasetLayer();
    }
    try {
        std::string tag;
        // The start call delivers both the count and the tag, and the tag is what the end call
        // needs to close the same listing. If the start throws, there is no end call.
        start(*layer, records, tag);
        end(*layer, tag);
    } catch (const _tagKVXException& e) {
        // The layer signals errors by exception. Here they become a report and a status, so
        // callers need to test only the return value, and must do so before they trust the count.
        DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation: existence query failed: %s",
                 e.message.c_str());
        op.reportError("DatasetOperation", "???", e.status, CRBL_ADMINERROR_LEVEL, messageNumber,
                       "%s", e.message.c_str());
        return e.status;
    }
    return 0;
}

}  // namespace

// Lists datasets under this one name and looks at the count alone: 1 passes, while 0 or 2 ends as
// not found. A failed query has already been reported by countObjects and is returned as it is.
int DatasetOperation::checkDatasetExistance(const std::string& name) {
    int32_t records = 0;
    int status = countObjects(
        *this, m_owmDataset,
        [&](COWMDataset& l, int32_t& n, std::string& tag) {
            l.qapi_dataset_list_info_iter_start(n, tag, &name, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        },
        [](COWMDataset& l, const std::string& tag) { l.qapi_dataset_list_info_iter_end(tag); },
        2820, records);
    if (status != 0) return status;
    if (records == 1) return 0;
    // A dataset the server lists other than once is a failure the caller must be able to
    // show: it gets the same report as a failed query, in the words of the layer's not-found.
    reportError("DatasetOperation", "???", CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2820,
                "Could not find dataset %s", name.c_str());
    return CRBL_ERROR_OBJECT_NOT_FOUND;
}

// Works like the dataset check with the policy listing; its own message number, 2821, tells the
// two apart in reports.
int DatasetOperation::checkPolicyExistance(const std::string& name) {
    int32_t records = 0;
    int status = countObjects(
        *this, m_owmDataset,
        [&](COWMDataset& l, int32_t& n, std::string& tag) {
            l.qapi_dp_policy_list_iter_start(n, tag, &name);
        },
        [](COWMDataset& l, const std::string& tag) { l.qapi_dp_policy_list_iter_end(tag); }, 2821,
        records);
    if (status != 0) return status;
    if (records == 1) return 0;
    reportError("DatasetOperation", "???", CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2821,
                "Could not obtain the records for policy %s", name.c_str());
    return CRBL_ERROR_OBJECT_NOT_FOUND;
}

// With any access method other than "owm" the gate is open, and not even existence is checked.
// Otherwise a missing dataset or policy is returned as such before access is asked about; a
// resource of another type goes straight to the access check.
int DatasetOperation::checkDatasetRbac(const RbacResource& resource) {
    if (!isRbacMethod("owm")) return 0;
    int status = 0;
    if (resource.type == kRbacTypeDataset)
        status = checkDatasetExistance(resource.name);
    else if (resource.type == kRbacTypePolicy)
        status = checkPolicyExistance(resource.name);
    if (status != 0) return status;
    // The caller's resource is const, so the access check works on a copy of its own.
    RbacResource asked = resource;
    return checkRbacOnFiler(asked);
}

// Takes the long name, with system, volume and snapshot joined by colons. Existence is tested
// before origin, so a missing snapshot is reported as 2484 and not as one kelvane did not create.
// Errors from makeCname or acquire are returned without a report from this method.
int DatasetOperation::checkSnapshots(const std::string& longSnapName) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::checkSnapshots() starting.");
    HeldSoftPointer pointer;
    SoftPointer* madePointer = nullptr;
    int ret = Snapshot::makeCname(this, longSnapName, madePointer);
    pointer.reset(madePointer);
    if (ret == 0) {
        // The holder covers every way out of this block, including the two failed checks.
        Held<Snapshot> snapshot(Snapshot::acquire(this, ret, *pointer));
        if (ret == 0 && snapshot) {
            if (!snapshot->exists()) {
                reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                            CRBL_ADMINERROR_LEVEL, 2484, "Snapshot %s does not exist.",
                            longSnapName.c_str());
                ret = CRBL_ERROR_DATASET_OPERATION;
            } else if (!snapshot->isCreatedByKelvane()) {
                reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                            CRBL_ADMINERROR_LEVEL, 2485, "Snapshot %s is not created by kelvane.",
                            longSnapName.c_str());
                ret = CRBL_ERROR_DATASET_OPERATION;
            }
        } else if (ret == 0) {
            // No object although the status is 0 would otherwise count as a passed check.
            ret = CRBL_ERROR_NO_MEMORY;
        }
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::checkSnapshots() done. ret = %d", ret);
    return ret;
}

// Passes when the LUN and the snapshot lie on the same volume of the same storage system. Parse
// errors return the parser's status and a mismatch returns plain 1, so callers should test for
// nonzero and not for one code.
int DatasetOperation::verifyLongLunsNames(const std::string& lunName, const std::string& snapName) {
    std::string lunFiler, lunVol, qtree, lun;
    int ret = ParseNames::splitLunPath(lunName, lunFiler, lunVol, qtree, lun);
    if (ret != 0) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2750, "Lun name parse error %s.", lunName.c_str());
        return ret;
    }
    std::string snapFiler, volPath, snapshot;
    ret = ParseNames::parseSnapshotName(snapName, snapFiler, volPath, snapshot);
    if (ret != 0) {
        reportError("DatasetOperation", "???", ret, CRBL_ADMINERROR_LEVEL, 2751,
                    "Error parsing snapshot name %s.", snapName.c_str());
        return ret;
    }
    std::string snapVol = volPath;
    const size_t at = snapVol.find("/vol/");
    // Brings the snapshot's volume to the bare form the LUN's is compared in: "/vol/v1" has the
    // match at 0 and keeps the text from 5 on, "v1". A path without "/vol/" is compared unchanged.
    if (at != std::string::npos) snapVol = snapVol.substr(at + 5);
    const std::string& lunVolume = lunVol;
    DS_TRACE(CRBL_INFO_LEVEL,
             "DatasetOperation::verifyLongLunsNames: Snap Filer Name %s, Snap Filer Vol %s, Lun "
             "Filer Name %s, Lun Filer Vol %s",
             snapFiler.c_str(), snapVol.c_str(), lunFiler.c_str(), lunVolume.c_str());
    // Systems are compared by address, so two different names of one host can match. When a lookup
    // fails, the name stands in for the address: two unresolved names match only if they are
    // spelled alike, and an unresolved name does not match a resolved address.
    auto addressOf = [](const std::string& name) {
        std::string address;
        if (Filer::getIpAddressByDns(name, address) != 0 || address.empty()) {
            DS_TRACE(CRBL_INFO_LEVEL,
                     "DatasetOperation::verifyLongLunsNames(): getIpAddressByDns failed for %s.",
                     name.c_str());
            return name;
        }
        return address;
    };
    if (addressOf(snapFiler) != addressOf(lunFiler) || snapVol != lunVolume) {
        reportError("DatasetOperation", "???", 1, CRBL_ADMINERROR_LEVEL, 2754,
                    "Unable to match the storage system name and storage system volume of the "
                    "snapshot (%s) and the lun (%s) which is specified as source access point.",
                    snapName.c_str(), lunName.c_str());
        return 1;
    }
    return 0;
}

// Splits an object name of the form <system>:/<volume>, with or without a path behind it.
// "sys1:/v1/q1" gives system sys1 and volume v1. The name must not contain the /vol part, because
// the first element after ":/" is taken as the volume.
int DatasetOperation::makeSnapshotLocator(KVCommon__SnapshotLocator* locator,
                                          const std::string& snapName,
                                          const std::string& objectName) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::makeSnapshotLocator() starting %s",
             snapName.c_str());
    // A caller without a locator to fill gets success, and nothing is done.
    if (locator == nullptr) return 0;
    struct soap* soap = responseSoap();
    // Without an object name the whole locator is cleared, the snapshot name included, even if
    // snapName was given.
    if (objectName.empty()) {
        locator->SnapshotName = nullptr;
        locator->StorageSystemName = nullptr;
        locator->StorageVolumeName = nullptr;
    } else {
        // These defaults hold when there is no ":/" in the name: all of it counts as the system,
        // and the volume is an empty text, not null.
        std::string filer = objectName, vol;
        const size_t sep = objectName.find(":/");
        if (sep != std::string::npos) {
            filer = objectName.substr(0, sep);
            const std::string rest = objectName.substr(sep + 2);
            const size_t slash = rest.find('/');
            vol = slash == std::string::npos ? rest : rest.substr(0, slash);
        }
        DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::makeSnapshotLocator() filer = %s vol = %s",
                 filer.c_str(), vol.c_str());
        // filer and vol end with this method, so their c_str() pointers must not be stored in the
        // locator; the texts are made with the response's soap context instead.
        locator->SnapshotName = soaprecord::text(soap, snapName.c_str());
        locator->StorageSystemName = soaprecord::text(soap, filer.c_str());
        locator->StorageVolumeName = soaprecord::text(soap, vol.c_str());
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::makeSnapshotLocator() done. ret = %d", 0);
    return 0;
}
