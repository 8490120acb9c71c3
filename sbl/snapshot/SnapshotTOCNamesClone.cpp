// The volume clones' own copy of a table: a clone made from a snapshot carries the snapshot's
// ".stoc.xml" at its root, which describes the parent volume. The connect replaces it by
// ".kvx-clonestoc.xml" naming the clone itself, whose modification time also marks when the
// clone was made; the volume objects read it back to tell the clones this product made.
#include <unistd.h>

#include "common/process.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/SnapshotTOCNamesCommon.h"
#include "sbl/storage/FilerVolume.h"

using tocnames::kNotFound;
using tocnames::shown;

namespace {

// The debug source of a table: a local file named after the snapshot and its volume.
std::string debugStocFile(const Snapshot* snapshot) {
    std::string filer, volPath;
    ParseNames::parseFilerName(snapshot->getFilerVolumeName(), filer, volPath);
    const size_t slash = volPath.rfind('/');
    const std::string bare = slash == std::string::npos ? volPath : volPath.substr(slash + 1);
    return std::string(config_get_string("testonly-local-stoc-file-prefix")) +
           snapshot->getShortName() + "." + filer + "_" + bare;
}

}  // namespace

int SnapshotTOC::readVolumeTOC(STOC_info*& out) {
    out = nullptr;
    purgeSTOCInfo();
    Operation* operation = getOperation();
    std::string local;
    bool fetched = false;
    if (g_DebugModeEnabled != 0 && g_testonly_read_local_stoc_file != 0) {
        local = debugStocFile(m_snapshot);
        if (operation != nullptr)
            operation->printOutput("\nTEST -- Reading STOC from " + local + "\n");
        g_deleteStocTempFile = 0;
        fetched = true;
    }
    if (!fetched) {
        int ret = makeStocTempFile(local);
        if (ret != 0) return ret;
        std::string remote;
        ret = makeVolSTOCFilePath(remote);
        if (ret == 0) {
            FilerVolume* volume =
                FilerVolume::acquire(operation, ret, m_snapshot->getFilerVolumeSoftPointer());
            if (volume == nullptr) {
                if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
            } else {
                // A volume without the file is simply not a clone of ours: nothing to report.
                // A read that failed for another reason keeps its status, so that a caller
                // can tell a table it could not read from no table.
                ErrorReportList saved;
                if (operation != nullptr) operation->saveErrorReportList(saved);
                const int copied = volume->getFile(local, remote, kMaxSTOCFileBytes);
                FilerVolume::release(volume);
                if (operation != nullptr) {
                    operation->clearErrorReports();
                    operation->restoreErrorReportList(saved);
                }
                if (copied != 0)
                    ret = FilerVolume::isAbsentFile(copied) || copied == FilerVolume::kFileTooLarge
                              ? kNotFound
                              : copied;
            }
        }
        if (ret != 0) {
            unlink(local.c_str());
            TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::readVolumeTOC: %s: no clone table => %d\n",
                       shown(m_snapname), ret);
            return ret;
        }
    }
    const int parsed = parseSTOCFile(local.c_str());
    if (g_deleteStocTempFile != 0) unlink(local.c_str());
    out = &m_STOC;
    m_stocRead = true;
    TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::readVolumeTOC: %s => %d\n", shown(m_snapname),
               parsed);
    return parsed;
}

int SnapshotTOC::moveTOCtoFilerVols(const std::list<std::string>& volumeNames) {
    Operation* operation = getOperation();
    for (const std::string& name : volumeNames) {
        std::string volumeName = name;
        Held<FilerVolume> volume;
        {
            HeldSoftPointer volumeSp;
            SoftPointer* madeVolumeSp = nullptr;
            int ret = FilerVolume::makeCname(operation, volumeName, madeVolumeSp);
            volumeSp.reset(madeVolumeSp);
            if (ret != 0) return ret;
            volume.reset(FilerVolume::acquire(operation, ret, *volumeSp));
            if (!volume) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        }

        if (!stocSetText(m_STOC.snap_filervol_name, volume->getObjectName())) {
            if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
            return tocnames::kNoMemory;
        }
        std::string local, fileName;
        int ret = makeStocTempFile(local);
        if (ret == 0) ret = makeVolSTOCFileName(fileName);
        if (ret != 0) {
            if (!local.empty()) unlink(local.c_str());
            return ret;
        }
        const std::string volPath = volume->getShortName();
        if (createSTOCFile(local.c_str()) == 0) {
            const std::string remote = volPath + "/" + fileName;
            const int put = volume->putFile(remote, local);
            if (put != 0 && operation != nullptr)
                operation->reportError(shown(m_snapname), "SnapshotTOC", put,
                                       CRBL_COMMANDERROR_LEVEL, 2245,
                                       "cannot write Twinvol metadata to %s storage system "
                                       "volume.\n",
                                       volume->getObjectName());
        }
        if (g_deleteStocTempFile != 0) unlink(local.c_str());

        // The copy that came along from the snapshot describes the parent volume.
        ErrorReportList saved;
        if (operation != nullptr) operation->saveErrorReportList(saved);
        const int deleted = volume->deleteFile(volPath + "/.stoc.xml");
        if (deleted != 0) {
            if (deleted != CRBL_ERROR_FILE_NOT_EXIST && operation != nullptr) {
                std::string filer, path;
                ParseNames::parseFilerName(volume->getObjectName(), filer, path);
                operation->printOutput(
                    "WARNING: Couldn't delete .stoc.xml file from the root of Volume Clone " +
                    filer + ":" + volPath + "\n");
            }
            if (operation != nullptr) {
                operation->clearErrorReports();
                operation->restoreErrorReportList(saved);
            }
        } else {
            for (ErrorReport* report : saved) delete report;
        }
    }
    return 0;
}
