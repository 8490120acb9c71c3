// Before a whole-volume snapshot restore the snapshot objects ask which files and directories
// the volume holds besides its LUNs, and which of its LUNs are unmapped: a level-by-level walk
// of the volume's tree on the storage system that recognises the volume's LUNs among the
// entries of each listing.
#include <deque>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

// The tables of contents the product keeps at a volume root are never the user's files.
bool isIgnoredFile(const std::string& name) {
    return name == ".stoc.xml" || name == ".kvx-clonestoc.xml";
}

bool isWalkedDirectory(const std::string& name) {
    return name != "." && name != ".." && name != ".snapshot";
}

bool startsWithAny(const std::string& path, const std::list<std::string>& prefixes) {
    for (const std::string& prefix : prefixes)
        if (path.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

bool equalsAny(const std::string& path, const std::list<std::string>& texts) {
    for (const std::string& text : texts)
        if (path == text) return true;
    return false;
}

// One walk: the volume, its storage system, and what it has found so far.
class NormalFilesWalk {
  public:
    NormalFilesWalk(FilerVolume& volume, Filer& filer, const std::list<SoftPointer*>& luns,
                    std::list<std::string>& unmapped)
        : m_volume(volume),
          m_filer(filer),
          m_luns(luns),
          m_unmapped(unmapped),
          m_root(volume.getShortName()) {}

    int list(const std::string& directory, std::list<QuillonFileInfo>& entries) {
        entries.clear();
        int status = m_filer.file_list_directory(directory, entries);
        if (status != 0)
            FV_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FilerVolume::checkforNormalFiles: listing %s failed: %d\n", directory.c_str(),
                     status);
        return status;
    }

    // Marks the entries of directory's listing that are LUNs of the volume as "lun". An entry
    // is a LUN only when its whole path is the LUN's: the name alone in the root listing
    // (against the LUN's path within the volume), directory/name elsewhere (against the
    // volume path and the LUN's path). A file qt1/lun0 is no LUN lun0.
    int recognise(const std::string& directory, std::list<QuillonFileInfo>& entries,
                  bool collectUnmapped) {
        const bool atRoot = directory == m_root;
        for (SoftPointer* sp : m_luns) {
            int status = 0;
            Held<Viziz> lun(acquireOrFail<Viziz>(m_volume.getOwnerOperation(), status, *sp));
            if (!lun) return status;
            const std::string lunPath =
                atRoot ? lun->getShortName() : m_root + "/" + lun->getShortName();
            for (QuillonFileInfo& entry : entries) {
                const std::string path = atRoot ? entry.name : directory + "/" + entry.name;
                if (path != lunPath) continue;
                entry.fileType = "lun";
                if (collectUnmapped && !lun->isMapped()) m_unmapped.push_back(lun->getObjectName());
                break;
            }
        }
        return 0;
    }

  private:
    FilerVolume& m_volume;
    Filer& m_filer;
    const std::list<SoftPointer*>& m_luns;
    std::list<std::string>& m_unmapped;
    const std::string m_root;
};

}  // namespace

int FilerVolume::checkforNormalFiles(const std::list<std::string>& excluded,
                                     std::list<std::string>& normalFiles,
                                     std::list<std::string>& unmappedLuns) {
    Operation* op = getOwnerOperation();
    std::string method;
    int status = op != nullptr ? op->getVolRestoreMethod(method) : 0;
    if (status != 0) return status;
    const bool stopAtFirst = method == "execute";

    Filer* filer = acquireFiler(nullptr, status);
    if (filer == nullptr) return status;
    NormalFilesWalk walk(*this, *filer, m_vizizSoftPtrList, unmappedLuns);

    std::deque<std::string> pending;
    std::string directory = getShortName();
    std::list<QuillonFileInfo> entries;
    std::list<QuillonFileInfo> subEntries;
    for (;;) {
        status = walk.list(directory, entries);
        if (status == 0) status = walk.recognise(directory, entries, true);
        if (status != 0) break;
        const bool directoryExcluded = startsWithAny(directory, excluded);
        bool stopped = false;
        for (const QuillonFileInfo& entry : entries) {
            if (entry.fileType == "file") {
                if (isIgnoredFile(entry.name)) continue;
                if (!directoryExcluded) normalFiles.push_back(directory + "/" + entry.name);
            } else if (entry.fileType == "directory") {
                if (!isWalkedDirectory(entry.name)) continue;
                const std::string sub = directory + "/" + entry.name;
                if (directoryExcluded || equalsAny(sub, excluded)) {
                    pending.push_back(sub);
                    continue;
                }
                status = walk.list(sub, subEntries);
                if (status == 0) status = walk.recognise(sub, subEntries, false);
                if (status != 0) break;
                bool onlyLuns = true;
                bool empty = true;
                for (const QuillonFileInfo& inner : subEntries) {
                    if (inner.name == "." || inner.name == "..") continue;
                    empty = false;
                    if (inner.fileType != "lun") onlyLuns = false;
                }
                if (empty || !onlyLuns) normalFiles.push_back(sub);
                pending.push_back(sub);
            } else {
                continue;
            }
            if (stopAtFirst && !normalFiles.empty()) {
                stopped = true;
                break;
            }
        }
        if (status != 0 || stopped || pending.empty()) break;
        directory = pending.front();
        pending.pop_front();
    }
    Filer::release(filer);
    return status;
}
