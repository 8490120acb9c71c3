// The clean-up of the files a volume clone, a restored volume or a restored qtree brings along
// from its snapshot: the table of contents, the snapshot-creation lock file and the restore's
// symbol table. They are deleted on the storage system, directory by directory.
#include <list>
#include <set>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerFile.h"

#define SUF_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kMountBackup = "mount_backup";
constexpr const char* kRestorePrimary = "restore_primary";
constexpr const char* kSymbolTable = "restore_symboltable";

bool isUnwantedAtTop(const std::string& name) {
    return name == ".stoc.xml" || name == kSymbolTable || name == ".kelvane_lock";
}

// Deletes each file, collecting "<system>:<path>" of those that could not go. The storage
// system's reports of the failures are dropped; the reports that were there before stay.
void deleteFiles(Operation* op, FilerQuillon* quillon, const std::string& filer,
                 const std::list<std::string>& files, std::list<std::string>& failed) {
    ErrorReportList saved;
    op->saveErrorReportList(saved);
    for (const std::string& path : files) {
        const int status =
            quillon != nullptr ? quillon->file_delete(path, true) : CRBL_ERROR_NOT_SUPPORTED;
        if (status != 0) {
            SUF_TRACE(CRBL_WARNING_LEVEL,
                      "SnapOperation::checkAndDeleteUnwantedFiles: failed to delete %s:%s => %d\n",
                      filer.c_str(), path.c_str(), status);
            failed.push_back(filer + ":" + path);
        }
    }
    op->clearErrorReports();
    op->restoreErrorReportList(saved);
}

}  // namespace

int SnapOperation::checkAndDeleteUnwantedFiles(const std::string& filer, const std::string& dirPath,
                                               bool deleteFromFirstLevelDirs,
                                               const std::string& mode) {
    SUF_TRACE(CRBL_INFO_LEVEL,
              "SnapOperation::checkAndDeleteUnwantedFiles: %s:%s firstLevel=%d mode=%s\n",
              filer.c_str(), dirPath.c_str(), deleteFromFirstLevelDirs ? 1 : 0, mode.c_str());
    HeldSoftPointer filerSp;
    SoftPointer* madeFilerSp = nullptr;
    int status = Filer::makeCname(this, filer, madeFilerSp);
    filerSp.reset(madeFilerSp);
    if (status != 0) return status;
    Held<Filer> filerObj(Filer::acquire(this, status, *filerSp));
    if (!filerObj) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

    std::list<QuillonFileInfo> records;
    status = filerObj->file_list_directory(dirPath, records);
    if (status != 0) return status;
    std::list<std::string> toDelete;
    std::list<std::string> firstLevelDirs;
    for (const QuillonFileInfo& record : records) {
        if (record.fileType == "file" && isUnwantedAtTop(record.name))
            toDelete.push_back(dirPath + "/" + record.name);
        else if (deleteFromFirstLevelDirs && record.fileType == "directory" && record.name != "." &&
                 record.name != "..")
            firstLevelDirs.push_back(dirPath + "/" + record.name);
    }
    std::list<std::string> failed;
    deleteFiles(this, filerObj->getQuillon(), filer, toDelete, failed);

    if (deleteFromFirstLevelDirs) {
        toDelete.clear();
        for (const std::string& dir : firstLevelDirs) {
            std::list<QuillonFileInfo> below;
            status = filerObj->file_list_directory(dir, below);
            if (status != 0) return status;
            for (const QuillonFileInfo& record : below)
                if (record.fileType == "file" && record.name == kSymbolTable)
                    toDelete.push_back(dir + "/" + kSymbolTable);
        }
        deleteFiles(this, filerObj->getQuillon(), filer, toDelete, failed);
    }

    status = 0;
    if (!failed.empty()) {
        std::string text = "The following files could not be deleted: ";
        for (const std::string& entry : failed) text += entry + ", ";
        if (mode == kMountBackup) {
            text +=
                " The corresponding volumes might be read-only. Retry the command with older "
                "snapshots.";
            status = CRBL_ERROR_DATASET_READONLY_CLONE;
            reportError("DatasetOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2805, "%s",
                        text.c_str());
        } else {
            reportError("SnapOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_WARNING_LEVEL,
                        2806, "%s", text.c_str());
        }
    }
    return status;
}

int SnapOperation::removeUnwantedFiles(const std::list<std::string>& paths, bool nfsEntities,
                                       const std::list<bool>& isNFSDirectoryFlags,
                                       const std::string& mode) {
    const bool mountBackup = mode == kMountBackup;
    // Keyed by storage system and directory: two systems may well hold volumes of one name.
    std::set<std::string> handled;
    int status = 0;
    auto flag = isNFSDirectoryFlags.begin();
    for (const std::string& path : paths) {
        bool isNFSDirectory = false;
        if (nfsEntities) isNFSDirectory = flag != isNFSDirectoryFlags.end() ? *flag : true;
        if (flag != isNFSDirectoryFlags.end()) ++flag;

        std::string filer, filerVolPath, dirName, fileShortName;
        const int split =
            ParseNames::splitFilerPath(path, filer, filerVolPath, dirName, fileShortName);
        if (split != 0) {
            SUF_TRACE(CRBL_WARNING_LEVEL,
                      "SnapOperation::removeUnwantedFiles: cannot split %s => %d\n", path.c_str(),
                      split);
            status = split;
            continue;
        }
        std::string pathToLook = filerVolPath + dirName;
        bool deleteFromFirstLevelDirs = false;
        if (nfsEntities && !mountBackup) {
            if (isNFSDirectory) {
                pathToLook += fileShortName;
                deleteFromFirstLevelDirs = mode == kRestorePrimary
                                               ? dirName.empty() && fileShortName.empty()
                                               : dirName.empty();
            } else {
                deleteFromFirstLevelDirs = dirName.empty();
            }
        }
        SUF_TRACE(CRBL_INFO_LEVEL,
                  "SnapOperation::removeUnwantedFiles: pathToLook %s filer %s filerVolPath %s "
                  "dirName %s fileShortName %s isNFSDirectory %d deleteFromFirstLevelDirs %d\n",
                  pathToLook.c_str(), filer.c_str(), filerVolPath.c_str(), dirName.c_str(),
                  fileShortName.c_str(), isNFSDirectory ? 1 : 0, deleteFromFirstLevelDirs ? 1 : 0);
        const std::string key = filer + ":" + pathToLook;
        if (handled.count(key) != 0) {
            status = 0;
            continue;
        }
        if (!mountBackup) {
            status = acquireDatasetLockOnPath(key);
            if (status != 0) return status;
        }
        status = checkAndDeleteUnwantedFiles(filer, pathToLook, deleteFromFirstLevelDirs, mode);
        if (!mountBackup) {
            const int released = releaseOrRefreshDatasetLockOnPath(key, true);
            if (released != 0) return released;
        }
        if (status != 0) return status;
        handled.insert(key);
    }
    return status;
}

int SnapOperation::removeUnwantedFiles(const std::list<SoftPointer*>& entities, bool nfsEntities,
                                       const std::string& mode) {
    std::list<std::string> paths;
    std::list<bool> flags;
    for (const SoftPointer* entity : entities) {
        if (entity == nullptr) continue;
        bool isNFSDirectory = false;
        if (nfsEntities && mode != kRestorePrimary) {
            isNFSDirectory = true;
        } else if (nfsEntities) {
            int status = 0;
            FilerFile* object = FilerFile::acquire(this, status, *entity);
            if (object == nullptr) {
                SUF_TRACE(CRBL_WARNING_LEVEL,
                          "SnapOperation::removeUnwantedFiles: cannot acquire %s => %d; left "
                          "out\n",
                          entity->getName().c_str(), status);
                continue;
            }
            isNFSDirectory = std::string(object->getClassName()) == "FilerDirectory";
            FilerFile::release(object);
        }
        paths.push_back(entity->getName());
        flags.push_back(isNFSDirectory);
    }
    return removeUnwantedFiles(paths, nfsEntities, flags, mode);
}
