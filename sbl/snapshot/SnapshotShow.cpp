// Snapshot show: one row of the listing per snapshot, the host objects the snapshot holds in
// verbose mode, or one record of the web service's snapshot list. Everything told about the
// contents comes from the snapshot's table of contents; a snapshot that is gone or was not
// made by this product still gets its row (or record) and a status of 0, so one odd snapshot
// does not end the listing of the others.
#include <stdsoap2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblglobals.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

#define SHOW_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);

// Resource types of the web-service records.
constexpr int kDiskGroupResource = 4;
constexpr int kHostVolumeResource = 5;
constexpr int kFileSystemResource = 6;
constexpr int kLunResource = 12;

// The message severity of the snapshot records that say why nothing more is told.
constexpr int kShowMessageSeverity = 3;

// Column widths, header rule and "no date" text of the listing.
constexpr size_t kNameWidth = 36;
constexpr size_t kHostWidth = 22;
constexpr size_t kDateWidth = 12;
constexpr size_t kRuleWidth = 80;
constexpr const char* kNoDate = "--";

std::string str(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// Left-aligned in width columns, as "%-<width>s" would print it.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The row "%-36s %-22s %-12s %s\n" as one text. Recorded names are data: they fill the row's
// fields, never a format.
std::string row(const std::string& name, const std::string& host, const std::string& date,
                const std::string& snapped) {
    return padded(name, kNameWidth) + " " + padded(host, kHostWidth) + " " +
           padded(date, kDateWidth) + " " + snapped + "\n";
}

// Text after the last '/' (the whole text when it has none).
std::string lastComponent(const char* path) {
    const std::string text = str(path);
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// "Wed Jan 12 14:33:12 2011" -> "Jan 12 14:33": the text after the first blank, cut at the
// last ':'. Without a date or a blank: "--".
std::string showDate(const char* snapDate) {
    const std::string date = str(snapDate);
    const size_t blank = date.find(' ');
    if (date.empty() || blank == std::string::npos) return kNoDate;
    std::string rest = date.substr(blank + 1);
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos) rest.resize(colon);
    return rest;
}

bool isNfs4(const char* options) {
    return options != nullptr &&
           (strstr(options, "vers=4") != nullptr || strstr(options, "NFSv4") != nullptr);
}

// The SOAP context records of the owning operation's request go into; null without one (the
// records are then made on the heap).
struct soap* requestSoap(Operation* op) {
    return (op != nullptr && op->getJob() != nullptr) ? crbl_job_soap_context(op->getJob()) : nullptr;
}

}  // namespace

void Snapshot::printLunPaths(Operation* operation, const STOC_luninfo* luns,
                             ShowResourceList& resources, bool webService) {
    auto print = [operation](const std::string& text) {
        if (operation != nullptr) operation->printOutput(text);
    };
    auto field = [](const char* text) { return text != nullptr ? std::string(text) : "?"; };
    print("\nlun path                        dev paths\n");
    print("-------------------------------------------------------\n");
    for (const STOC_luninfo* lun = luns; lun != nullptr; lun = lun->next) {
        const std::string path =
            field(lun->filer_name) + ":" + field(lun->filervol_name) + "/" + field(lun->lun_name);
        if (webService)
            resources.emplace_back(kLunResource, path);
        else
            print(path + "\t" + field(lun->path_list) + "\n");
    }
    print("\n");
}

void Snapshot::freeShowRecord(KVCommon__KVStorageSnapshot* record) {
    if (record == nullptr) return;
    if (KVCommon__SnapshotLocator* locator = record->SnapshotLocator) {
        free(locator->SnapshotName);
        free(locator->StorageSystemName);
        free(locator->StorageVolumeName);
        delete locator;
    }
    if (KVCommon__ArrayOfKVStorageResource* array = record->StorageResources) {
        for (KVCommon__KVStorageResource* resource : array->KVStorageResource) {
            if (resource == nullptr) continue;
            free(resource->ResourceName);
            delete resource;
        }
        delete array;
    }
    if (KVCommon__KVMessage* message = record->Message) {
        delete message->severity;
        free(message->text);
        delete message;
    }
    delete record;
}

namespace {

// One web-service snapshot record under construction: filled where the record lives (see
// SoapRecordMemory.h); appended to the caller's list only when complete, and freed here when
// it was made on the heap and never handed over.
class ShowRecord {
  public:
    explicit ShowRecord(struct soap* soap) : m_record(soap_new_KVCommon__KVStorageSnapshot(soap)) {}
    ~ShowRecord() {
        if (m_record != nullptr && m_record->soap == nullptr) Snapshot::freeShowRecord(m_record);
    }
    ShowRecord(const ShowRecord&) = delete;
    ShowRecord& operator=(const ShowRecord&) = delete;

    bool made() const { return m_record != nullptr; }

    bool setLocator(const std::string& shortName, const std::string& filerName,
                    const std::string& volumeName) {
        struct soap* soap = m_record->soap;
        KVCommon__SnapshotLocator* locator = soap_new_KVCommon__SnapshotLocator(soap);
        if (locator == nullptr) return false;
        m_record->SnapshotLocator = locator;
        locator->SnapshotName = soaprecord::text(soap, shortName.c_str());
        locator->StorageSystemName = soaprecord::text(soap, filerName.c_str());
        locator->StorageVolumeName = soaprecord::text(soap, volumeName.c_str());
        return locator->SnapshotName != nullptr && locator->StorageSystemName != nullptr &&
               locator->StorageVolumeName != nullptr;
    }

    bool setMessage(const std::string& text) {
        struct soap* soap = m_record->soap;
        KVCommon__KVMessage* message = soap_new_KVCommon__KVMessage(soap);
        if (message == nullptr) return false;
        m_record->Message = message;
        message->severity = soaprecord::value<int>(soap, kShowMessageSeverity);
        message->text = soaprecord::text(soap, text.c_str());
        return message->severity != nullptr && message->text != nullptr;
    }

    bool setResources(const Snapshot::ShowResourceList& resources) {
        struct soap* soap = m_record->soap;
        KVCommon__ArrayOfKVStorageResource* array =
            soap_new_KVCommon__ArrayOfKVStorageResource(soap);
        if (array == nullptr) return false;
        m_record->StorageResources = array;
        for (const auto& [type, name] : resources) {
            KVCommon__KVStorageResource* resource = soap_new_KVCommon__KVStorageResource(soap);
            if (resource == nullptr) return false;
            array->KVStorageResource.push_back(resource);
            resource->ResourceType = type;
            resource->ResourceName = soaprecord::text(soap, name.c_str());
            if (resource->ResourceName == nullptr) return false;
        }
        return true;
    }

    void handOver(std::vector<KVCommon__KVStorageSnapshot*>& records) {
        records.push_back(m_record);
        m_record = nullptr;
    }

  private:
    KVCommon__KVStorageSnapshot* m_record;
};

}  // namespace

int Snapshot::show(FILE* output, bool first, std::vector<KVCommon__KVStorageSnapshot*>& records,
                   bool webService, SnapshotTOC* read) {
    CRBL_ASSERT(output != nullptr);
    if (output == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    Operation* op = getOwnerOperation();
    auto print = [op](const std::string& text) {
        if (op != nullptr) op->printOutput(text);
    };
    const command_info* cmdInfo = op != nullptr ? op->getCmdInfo() : nullptr;
    const bool verbose = cmdInfo != nullptr && cmdInfo->verbose != 0;

    if (!webService && (first || verbose)) {
        print("\n");
        print(row("snap name", "host", "date", "snapped"));
        print(std::string(kRuleWidth, '-') + "\n");
    }

    // What the volume says of the snapshot.
    int status = 0;
    const SoftPointer volumeSp = getFilerVolumeSoftPointer();
    FilerVolume* volume = FilerVolume::acquire(op, status, volumeSp);
    if (volume == nullptr) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        SHOW_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::show: FilerVolume::acquire %s failed => %d\n",
                   volumeSp.getName().c_str(), status);
        return status;
    }
    const std::string shortName = getShortName();
    const bool present = volume->hasSnapshot(shortName);
    const std::string volumeName = volume->getObjectName();
    FilerVolume::release(volume);
    const std::string bareVolume = lastComponent(volumeName.c_str());
    std::string filerName, pathName;
    ParseNames::parseFilerName(getObjectName(), filerName, pathName);

    char* longNameText = ParseNames::makeLongSnapshotName(volumeName.c_str(), shortName.c_str());
    if (longNameText == nullptr) return kNoMemory;
    const std::string longName = longNameText;
    free(longNameText);

    ShowRecord record(webService ? requestSoap(op) : nullptr);
    if (webService) {
        if (!record.made() || !record.setLocator(shortName, filerName, bareVolume))
            return kNoMemory;
    }

    // A row (rowText in the host column) or a record (message) saying why nothing more is
    // told; 0.
    auto endWithText = [&](const std::string& rowText, const std::string& message) {
        if (!webService) {
            print(row(longName, rowText, "", ""));
            return 0;
        }
        if (!record.setMessage(message)) return kNoMemory;
        record.handOver(records);
        return 0;
    };

    if (!present) {
        SHOW_TRACE(CRBL_COMMANDERROR_LEVEL, "Snapshot::show: Snapshot %s not found\n",
                   shortName.c_str());
        return endWithText("not found", "Snapshot not found");
    }

    // The table of contents: a dataset operation's own, as it is, the one the caller read of
    // this snapshot in this command, or this snapshot's, read here.
    SnapshotTOC* stoc = nullptr;
    Held<SnapshotTOC, DeleteObject<SnapshotTOC>> ownStoc;  // only the one read here
    if (op != nullptr && op->isDatasetOperation()) {
        if (auto* fso = dynamic_cast<FileSpecOperation*>(op)) stoc = fso->m_stoc_p;
    }
    if (stoc == nullptr) stoc = read;
    if (stoc == nullptr) {
        ownStoc.reset(new (std::nothrow) SnapshotTOC(this, getSnapQtree()));
        stoc = ownStoc.get();
        if (stoc == nullptr) {
            SHOW_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::show: NO Memory for SnapshotTOC %s\n",
                       getObjectName());
            return kNoMemory;
        }
        ErrorReportList saved;
        if (op != nullptr) op->saveErrorReportList(saved);
        STOC_info* info = nullptr;
        status = stoc->readSTOC(info);
        if (status != 0) {
            SHOW_TRACE(CRBL_COMMANDERROR_LEVEL, "Snapshot::show: readSTOC failed\n");
            // Not one of this product's snapshots: the read's reports say nothing the user
            // needs, the earlier ones stay.
            if (op != nullptr) {
                op->clearErrorReports();
                op->restoreErrorReportList(saved);
            } else {
                ErrorReport::cleanErrorReportList(saved, "Snapshot::show saved");
            }
            const std::string text =
                std::string("non-") + (g_productName ? g_productName : "kelvane") + " snapshot";
            return endWithText(text, text);
        }
        ErrorReport::cleanErrorReportList(saved, "Snapshot::show saved");
    }
    const STOC_info& info = stoc->getSTOC();

    // The row: disk groups, raw LUNs, file systems on LUNs, NFS file systems.
    std::string snapped;
    for (const STOC_dginfo* dg = info.dg_info; dg != nullptr; dg = dg->next)
        snapped += str(dg->dg_name) + " ";
    std::list<SoftPointer*> rawLuns;
    if (stoc->getRawLunsFromSTOC(rawLuns) == 0) {
        for (const SoftPointer* lun : rawLuns) snapped += lun->getName() + " ";
    }
    SoftPointer::clearList(rawLuns);
    for (STOC_basedeviceinfo* bd = info.basedevice_info; bd != nullptr; bd = bd->next) {
        const STOC_fsinfo* fs = SnapshotTOC::getNodeValue(bd);
        if (fs != nullptr && fs->fs_mntpt != nullptr) snapped += str(fs->fs_mntpt) + " ";
    }
    for (const STOC_nfsinfo* nfs = info.nfs_info; nfs != nullptr; nfs = nfs->next) {
        if (nfs->fsinfo != nullptr && nfs->fsinfo->fs_mntpt != nullptr)
            snapped += str(nfs->fsinfo->fs_mntpt) + " ";
    }
    if (!webService) {
        print(row(longName.empty() ? "UNKNOWN" : longName,
                  info.host_name != nullptr ? info.host_name : "UNKNOWN", showDate(info.snap_date),
                  snapped));
        if (!verbose) return 0;
        print("\nhost OS: " + str(info.host_os_name) + " " + str(info.host_os_version) + " " +
              str(info.host_os_release) + "\n");
        print("\nsnapshot name: " + shortName + "\n");
    }

    // The contents, printed or collected as resources.
    ShowResourceList resources;
    auto orDash = [](const char* text) { return text != nullptr ? std::string(text) : kNoDate; };
    for (const STOC_dginfo* dg = info.dg_info; dg != nullptr; dg = dg->next) {
        if (webService) {
            resources.emplace_back(kDiskGroupResource, str(dg->dg_name));
        } else {
            print("\nVolume Manager: " + orDash(dg->vm_name) + " " + orDash(dg->vm_version) + "\n");
            print("\ndisk group:     " + str(dg->dg_name) + "\n");
        }
        // The host volumes, then the file systems they carry (each naming its host volume).
        for (const STOC_hvinfo* hv = dg->hv_info; hv != nullptr; hv = hv->next) {
            if (webService)
                resources.emplace_back(kHostVolumeResource, lastComponent(dg->dg_name) + "/" +
                                                                lastComponent(hv->hv_name));
            else
                print("host volume:    " + lastComponent(hv->hv_name) + "\n");
        }
        for (const STOC_hvinfo* hv = dg->hv_info; hv != nullptr; hv = hv->next) {
            if (hv->fs_info.fs_mntpt == nullptr) continue;
            if (webService)
                resources.emplace_back(kFileSystemResource, str(hv->fs_info.fs_mntpt));
            else
                print("file system:    " + lastComponent(hv->hv_name) +
                      "\tfile system type:  " + str(hv->fs_info.fs_type) +
                      "\t\tmountpoint: " + str(hv->fs_info.fs_mntpt) + "\n");
        }
        printLunPaths(op, dg->lun_info, resources, webService);
    }
    for (STOC_basedeviceinfo* bd = info.basedevice_info; bd != nullptr; bd = bd->next) {
        const STOC_fsinfo* fs = SnapshotTOC::getNodeValue(bd);
        if (fs != nullptr && fs->fs_mntpt != nullptr) {
            if (webService)
                resources.emplace_back(kFileSystemResource, str(fs->fs_mntpt));
            else
                print("file system:    type:  " + str(fs->fs_type) +
                      "\t\tmountpoint: " + str(fs->fs_mntpt) + "\n");
        }
        printLunPaths(op, bd->lun_info, resources, webService);
    }
    for (const STOC_nfsinfo* nfs = info.nfs_info; nfs != nullptr; nfs = nfs->next) {
        const STOC_fsinfo* fs = nfs->fsinfo;
        if (fs == nullptr) continue;
        if (webService) {
            resources.emplace_back(kFileSystemResource, str(fs->fs_mntpt));
            continue;
        }
        const std::string type = isNfs4(fs->fs_mnt_options) ? "nfs4" : str(fs->fs_type);
        print("file system:    type:  " + type + "\t\tmountpoint: " + str(fs->fs_mntpt) + "\n");
        print("                         \t\tfiler dir: " + str(nfs->filerdir_name) + "\n");
        print("\n");
    }

    if (webService) {
        if (!record.setResources(resources)) return kNoMemory;
        record.handOver(records);
    }
    return 0;
}
