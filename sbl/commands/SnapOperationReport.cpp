// What the snapshot commands print about their work: the host entities and storage objects a
// create, connect or restore worked on, and the error reports snap show prints by name at its
// end. The web-service copy of the snapshot list is in SnapOperationReportKvList.cpp.
//
// The printing runs after the command's work is done and its callers carry on whatever it
// answers; the reports it adds therefore become warnings (see keepAddedReportsAsWarnings), so a
// create whose snapshots exist is never turned into a failed command by its own listing.
#include <algorithm>
#include <list>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/HostVolume.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/Viziz.h"

#define REPORT_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObject = "SnapOperation";
constexpr const char* kClass = "???";

// What tells two reports apart for the user; pointers do not, since a callee that saves and
// restores the report list hands back copies of the reports that were there before.
using ReportKey = std::tuple<std::string, std::string, int32_t, int32_t, int32_t, std::string>;

ReportKey keyOf(const ErrorReport* report) {
    return ReportKey(report->getObjectName(), report->getClassName(), report->getCode(),
                     report->getSeverity(), report->getMessageNumber(), report->getMessage());
}

std::vector<ReportKey> keysOf(const ErrorReportList& reports) {
    std::vector<ReportKey> keys;
    for (const ErrorReport* report : reports)
        if (report != nullptr) keys.push_back(keyOf(report));
    return keys;
}

// Every error report that is not among before (counting equal reports) is replaced by a
// warning with the same names, code, number and text.
void keepAddedReportsAsWarnings(Operation& op, std::vector<ReportKey> before) {
    for (ErrorReport* report : op.getErrorReports()) {
        if (report == nullptr) continue;
        auto old = std::find(before.begin(), before.end(), keyOf(report));
        if (old != before.end()) {
            before.erase(old);
            continue;
        }
        ErrorReport* warning = new (std::nothrow)
            ErrorReport(report->getObjectName(), report->getClassName(), report->getCode(),
                        CRBL_WARNING_LEVEL, report->getMessageNumber(), report->getMessage());
        REPORT_TRACE(CRBL_INFO_LEVEL,
                     "SnapOperation::printSnappedEntities: report %d kept as a warning: %s\n",
                     report->getMessageNumber(), report->getMessage().c_str());
        op.removeErrorReport(report);
        if (warning != nullptr) op.addErrorReport(warning);
    }
}

OsAssistant* theOsAssistant() {
    if (OsAssistant::assistantList == nullptr) return nullptr;
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    CRBL_ASSERT(assistants.size() == 1);
    return assistants.size() == 1 ? assistants.front() : nullptr;
}

}  // namespace

int SnapOperation::printSnappedEntities(const std::list<SoftPointer*>& hostEntitySps,
                                        const std::list<SoftPointer*>& storageSps) {
    const std::vector<ReportKey> before = keysOf(getErrorReports());

    // One host entity that does not lie on a volume manager: a file system or a host file.
    auto printPlain = [this](FileSpec* entity) {
        const std::string name = entity->getObjectName();
        std::string path;
        // A restore that keeps symbolic links shows the name as the command gave it.
        if (getCmdType() == SNAP_RESTORE && g_processSoftlinks == 1) {
            path = name;
        } else {
            OsAssistant* os = theOsAssistant();
            std::string errorText = "no operating-system assistant";
            int status = os != nullptr ? os->canonicalizePath(name, path, errorText)
                                       : CRBL_ERROR_INTERNAL_ERROR;
            if (status != 0) {
                REPORT_TRACE(CRBL_ADMINERROR_LEVEL,
                             "SnapOperation::printSnappedEntities: canonicalizePath %s failed "
                             "%d: %s\n",
                             name.c_str(), status, errorText.c_str());
                reportError(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1898,
                            "Error getting absolute path for file system %s: %s", name.c_str(),
                            errorText.c_str());
                return static_cast<int>(CRBL_ERROR_INTERNAL_ERROR);
            }
        }
        printOutput("\t" + entity->getTypeWord() + ": " + path + "\n");
        return 0;
    };

    // A disk group with the host volumes the volume manager names in it.
    auto printDiskGroup = [this](DiskGroup* dg) {
        std::list<SoftPointer*> hostVolumes;
        int status = dg->getHostVolumeSoftPtrs(hostVolumes);
        if (status != 0) {
            REPORT_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "SnapOperation::printSnappedEntities: host volumes of %s: %d\n",
                         dg->getObjectName(), status);
            return status;
        }
        std::string lines;
        for (SoftPointer* hvSp : hostVolumes) {
            if (hvSp == nullptr) continue;
            int hvStatus = 0;
            Held<HostVolume> hv(HostVolume::acquire(this, hvStatus, *hvSp));
            if (!hv) {
                REPORT_TRACE(CRBL_COMMANDERROR_LEVEL,
                             "SnapOperation::printSnappedEntities: skipped host volume %s: %d\n",
                             hvSp->getName().c_str(), hvStatus);
                continue;
            }
            const std::string shortName = hv->getShortName();
            if (!shortName.empty()) {
                lines += "\t\t" + shortName;
                SoftPointer* fsSp = nullptr;
                if (hv->getFileSystem(fsSp) == 0 && fsSp != nullptr)
                    lines += " (filesystem: " + fsSp->getName() + ")";
                lines += "\n";
            }
        }
        std::string text = "\t" + dg->getTypeWord() + " " + dg->getDgName();
        text += lines.empty() ? "\n" : " containing host volumes\n" + lines;
        printOutput(text);
        return 0;
    };

    auto printAll = [&]() {
        for (SoftPointer* sp : hostEntitySps) {
            CRBL_ASSERT(sp != NULL);
            if (sp == nullptr) continue;
            int status = 0;
            Held<FileSpec> entity(FileSpec::acquire(this, status, *sp));
            if (!entity) {
                REPORT_TRACE(CRBL_COMMANDERROR_LEVEL,
                             "SnapOperation::printSnappedEntities: acquire %s failed %d\n",
                             sp->getName().c_str(), status);
                return status != 0 ? status : static_cast<int>(CRBL_ERROR_INTERNAL_ERROR);
            }
            bool volMgr = false;
            if (FileSpec::isVolMgr(entity.get(), volMgr) != 0) {
                REPORT_TRACE(CRBL_COMMANDERROR_LEVEL,
                             "SnapOperation::printSnappedEntities: isVolMgr %s failed; skipped\n",
                             entity->getObjectName());
                continue;
            }
            // Entities on a volume manager come as their disk groups; anything else there (a
            // file system on a host volume) is shown by its path like one on a LUN.
            DiskGroup* dg = volMgr ? dynamic_cast<DiskGroup*>(entity.get()) : nullptr;
            status = dg != nullptr ? printDiskGroup(dg) : printPlain(entity.get());
            if (status != 0) return status;
        }
        for (SoftPointer* sp : storageSps) {
            CRBL_ASSERT(sp != NULL);
            if (sp == nullptr) continue;
            int status = 0;
            Held<FilerFile> file(FilerFile::acquire(this, status, *sp));
            if (!file) {
                REPORT_TRACE(CRBL_COMMANDERROR_LEVEL,
                             "SnapOperation::printSnappedEntities: acquire %s failed %d\n",
                             sp->getName().c_str(), status);
                return status != 0 ? status : static_cast<int>(CRBL_ERROR_INTERNAL_ERROR);
            }
            if (Viziz* lun = dynamic_cast<Viziz*>(file.get())) {
                // LUNs reached through a disk group or file system are shown by those.
                if (!lun->m_givenName.empty())
                    printOutput("\traw LUN: " + lun->getFilerName() + ":" + lun->getPathName() +
                                "\n");
            } else if (dynamic_cast<FilerDirectory*>(file.get()) != nullptr) {
                printOutput("\tfiler directory: " + file->getFilerName() + ":" +
                            file->getPathName() + "\n");
            }
        }
        return 0;
    };

    const int status = printAll();
    keepAddedReportsAsWarnings(*this, before);
    return status;
}

int SnapOperation::findAndPrintErrorReports(const char* className,
                                            const std::list<std::string>& objNames) {
    if (className == nullptr) return 0;
    for (const std::string& name : objNames) {
        // A report made for an empty name (an empty -filervol) is filed under "???".
        const char* filed = name.empty() ? "???" : name.c_str();
        if (!findErrorReport(className, filed)) continue;
        ErrorReport* report = ErrorReport::find(getErrorReports(), className, filed);
        if (report == nullptr) continue;
        printOutput(name + " -- " + report->getSeverityType() + ": " + report->getMessage());
        removeErrorReport(report);
    }
    return 0;
}
