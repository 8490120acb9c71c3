// The storage files linked to a snapshot and the host filespecs derived from them.
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/Viziz.h"

// Everything here revolves around m_ffileSoftPtrList. linkFfiles picks from a command's storage
// files those that lie on this snapshot's volume and adds them through linkFfile;
// removeRedundantFileSpecs later thins the list. createFilespecDevList walks the linked files to
// find their host filespecs, so linking has to come first. It fills the snapshot's own base list
// and a list the caller passes in, while setFilespecDevList replaces a third list,
// m_fileSpecDevSoftPtrList.
#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr uint32_t kNfsProtocol = 1;

// Only the names are compared, not the classes, so within the linked list a name stands for one
// file. A null entry matches nothing.
bool sameName(const SoftPointer* a, const SoftPointer& b) {
    return a != nullptr && a->getName() == b.getName();
}

}  // namespace

bool Snapshot::isFfileLinked(const SoftPointer& softPointer) const {
    for (const SoftPointer* linked : m_ffileSoftPtrList)
        if (sameName(linked, softPointer)) return true;
    return false;
}

// The list takes over the pointer only when 0 is returned. After any other result the caller still
// owns it and must delete it, as linkFfiles does with its copy.
int Snapshot::linkFfile(Operation*, SoftPointer* softPointer) {
    if (softPointer == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    if (isFfileLinked(*softPointer)) {
        SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::linkFfile: %s and %s are linked already\n",
                 getObjectName(), softPointer->getName().c_str());
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_EALREADY);
    }
    m_ffileSoftPtrList.push_back(softPointer);
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::linkFfile: %s %s (linked %d luns)\n", getObjectName(),
             softPointer->getName().c_str(), static_cast<int>(m_ffileSoftPtrList.size()));
    return 0;
}

// The first match is enough, because linkFfile lets no name in twice. A file that was not linked
// is traced but still gives 0, so the result does not tell whether anything was removed.
int Snapshot::unlinkFfile(Operation*, const SoftPointer& softPointer) {
    for (auto it = m_ffileSoftPtrList.begin(); it != m_ffileSoftPtrList.end(); ++it) {
        if (!sameName(*it, softPointer)) continue;
        m_ffileSoftPtrList.erase(it);
        SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::unlinkFfile: %s %s (linked %d luns)\n",
                 getObjectName(), softPointer.getName().c_str(),
                 static_cast<int>(m_ffileSoftPtrList.size()));
        return 0;
    }
    SN_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::unlinkFfile: %s and %s are NOT LINKED!\n",
             getObjectName(), softPointer.getName().c_str());
    return 0;
}

// A storage file belongs to this snapshot when it lies on the same storage system, known by
// its own system name and serial number whatever name it was given by, and on a volume of the
// same name. Each name the files give a storage system by is asked once per call: the answer
// costs a connection and three storage calls, and the files of one command name only a few
// systems.
int Snapshot::linkFfiles(const std::list<SoftPointer*>& ffileSoftPtrs) {
    Operation* operation = getOwnerOperation();
    // Filled only with successful answers, since a failure ends the loop. If one storage system is
    // given as "a" and as "b", it is asked twice, once for each name, and both entries hold the
    // same system name and serial number.
    std::map<std::string, std::pair<std::string, std::string>> identities;  // name → system, serial
    std::string ownFiler, ownVolName;
    ParseNames::splitFilerVolume(getFilerVolumeName(), ownFiler, ownVolName);
    SN_TRACE(CRBL_INFO_LEVEL,
             "Snapshot::linkFfiles: currentSystemName %s currentSerialNumber %s currentVolName "
             "%s\n",
             m_systemName.c_str(), m_serialNumber.c_str(), ownVolName.c_str());
    int ret = 0;
    int linked = 0;
    for (const SoftPointer* sp : ffileSoftPtrs) {
        if (sp == nullptr) continue;
        FilerFile* file = FilerFile::acquire(operation, ret, *sp);
        if (file == nullptr) {
            // A file that cannot be acquired stops the whole run, and a missing code becomes "not
            // found". Files linked in earlier rounds stay linked.
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
            break;
        }
        const SoftPointer* volumeSp = file->getFilerVolSoftPtr();
        // The name is copied into a string because the volume pointer comes from the file object,
        // which is released on the next line.
        const std::string volumeName = volumeSp != nullptr ? volumeSp->getName() : "";
        FilerFile::release(file);
        SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::linkFfiles: %s ? ffile: %s on %s\n", getObjectName(),
                 sp->getName().c_str(), volumeName.c_str());

        std::string filer, volName, systemName, serialNumber;
        ret = ParseNames::splitFilerVolume(volumeName, filer, volName);
        if (ret == 0) {
            auto known = identities.find(filer);
            if (known != identities.end()) {
                systemName = known->second.first;
                serialNumber = known->second.second;
            } else {
                ret = Filer::getSystemName(operation, filer, systemName, serialNumber);
                if (ret == 0) identities.emplace(filer, std::make_pair(systemName, serialNumber));
            }
        }
        if (ret != 0) break;
        SN_TRACE(CRBL_INFO_LEVEL,
                 "Snapshot::linkFfiles: tempSystemName %s tempSerialNumber %s tempVolName %s\n",
                 systemName.c_str(), serialNumber.c_str(), volName.c_str());
        // All three parts must agree. A mismatch is no error: the file simply lies on a volume
        // other than this snapshot's, so it is passed over and ret stays 0.
        if (systemName != m_systemName || serialNumber != m_serialNumber || volName != ownVolName)
            continue;
        auto* copy = new (std::nothrow) SoftPointer(*sp);
        if (copy == nullptr) {
            ret = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
            break;
        }
        // The refusal of a file that is linked already is not passed on. The copy is deleted, the
        // count stays, and the loop continues.
        if (linkFfile(operation, copy) == 0)
            ++linked;
        else
            delete copy;
    }
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::linkFfiles: %s linked %d ffiles (from %d)\n",
             getObjectName(), linked, static_cast<int>(ffileSoftPtrs.size()));
    return ret;
}

void Snapshot::removeRedundantFileSpecs() {
    // Works in two passes, because erasing inside the nested loops would pull entries from under
    // their iterators. Being a set, it records a directory lying under two linked ones only once.
    std::set<const SoftPointer*> redundant;
    for (const SoftPointer* outer : m_ffileSoftPtrList) {
        // The closing slash makes the comparison stop at a path component: "/vol/v1/dir/" is a
        // prefix of "/vol/v1/dir/sub" but not of "/vol/v1/dir2".
        const std::string prefix = outer->getName() + "/";
        for (const SoftPointer* inner : m_ffileSoftPtrList) {
            // A LUN stays even inside a linked directory: it is restored on its own.
            if (inner == outer || inner->getClassName() == "Viziz") continue;
            if (inner->getName().compare(0, prefix.size(), prefix) == 0) redundant.insert(inner);
        }
    }
    for (auto it = m_ffileSoftPtrList.begin(); it != m_ffileSoftPtrList.end();) {
        if (redundant.count(*it) == 0) {
            ++it;
            continue;
        }
        SN_TRACE(CRBL_INFO_LEVEL,
                 "Snapshot::removeRedundantFileSpecs: removing %s from the list of filespecs to "
                 "restore\n",
                 (*it)->getName().c_str());
        // erase returns the next position, which keeps the loop valid; the trace above has to read
        // the name before the entry goes.
        it = m_ffileSoftPtrList.erase(it);
    }
}

// The pointers are the ones in the linked list, not copies. The caller must not delete them, and
// must not use them after the entries have been unlinked.
std::list<SoftPointer*> Snapshot::getVizizSoftPtrs() const {
    std::list<SoftPointer*> luns;
    for (SoftPointer* sp : m_ffileSoftPtrList)
        if (sp->getClassName() == "Viziz") luns.push_back(sp);
    return luns;
}

namespace {

// Appends a copy of sp to the snapshot's base list, and to the accumulated list unless one of
// that class and name is there already. False when out of memory.
bool keepFileSpec(const SoftPointer& sp, SoftPointerList& base, SoftPointerList& accumulated) {
    // Each list gets its own copy, so clearing one leaves the other intact. Only the accumulated
    // list is checked for duplicates: two linked files with the same filespec put it into base
    // twice and into accumulated once. If the second allocation fails, the entry in base stays.
    auto* baseCopy = new (std::nothrow) SoftPointer(sp);
    if (baseCopy == nullptr) return false;
    base.push_back(baseCopy);
    if (SoftPointer::find(accumulated, sp.getClassName(), sp.getName())) return true;
    auto* copy = new (std::nothrow) SoftPointer(sp);
    if (copy == nullptr) return false;
    accumulated.push_back(copy);
    return true;
}

}  // namespace

// Makes two passes, first over the linked storage files and then over the command's own filespecs
// for NFS. Both append, and neither clears its target lists, so fileSpecDevList can gather the
// filespecs of several snapshots. After a failure the lists keep what was added up to then.
int Snapshot::createFilespecDevList(const std::list<SoftPointer*>& cmdFileSpecs,
                                    SoftPointerList& fileSpecDevList) {
    Operation* operation = getOwnerOperation();
    const int noMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
    int ret = 0;
    for (const SoftPointer* sp : m_ffileSoftPtrList) {
        Held<FilerFile> file(FilerFile::acquire(operation, ret, *sp));
        if (!file) {
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
            break;
        }
        // A linked file that no longer exists has no host side to look for, so it is skipped
        // without an error.
        if (!file->exists()) continue;
        const SoftPointer* fileSpec = file->getFileSpecSoftPtr();
        if (fileSpec != nullptr) {
            // The filespec belongs to the storage file's host objects: copy it first.
            const SoftPointer copy(*fileSpec);
            file.reset();
            if (!keepFileSpec(copy, m_baseFileSpecSoftPtrList, fileSpecDevList)) {
                ret = noMemory;
                break;
            }
            SN_TRACE(CRBL_VERBOSE_LEVEL,
                     "Snapshot::createFilespecDevList: save myBaseFspec %s in snap %s\n",
                     copy.getName().c_str(), getObjectName());
            continue;
        }
        auto* lun = dynamic_cast<Viziz*>(file.get());
        // Has to be worked out before file.reset(), because lun points into the held object. After
        // the reset lun serves only for null checks. A LUN counts as discovered if it has a meta
        // device pointer or a non-empty m_auxText; either one will do.
        const bool discovered =
            lun != nullptr && (lun->m_metaDeviceSoftPtr != nullptr || !lun->m_auxText.empty());
        file.reset();
        if (lun != nullptr && !discovered) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::createFilespecDevList: %s, viziz %s is not discovered on a host",
                     getObjectName(), sp->getName().c_str());
            if (operation != nullptr)
                operation->reportError(
                    getObjectName(), "Snapshot",
                    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_VIZIZ_NOT_DISCOVERED),
                    CRBL_COMMANDERROR_LEVEL, 1232,
                    "Snapshot %s refers to LUN %s which is not discovered on a host\n",
                    getObjectName(), sp->getName().c_str());
            // Stops at the first undiscovered LUN, so later linked files are not examined; the NFS
            // pass below still runs.
            ret = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_VIZIZ_NOT_DISCOVERED);
            break;
        }
        if (lun != nullptr) continue;  // a raw LUN on the host: nothing to freeze
        SN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Snapshot::createFilespecDevList: %s, Filer directory %s is not mounted on the "
                 "host",
                 getObjectName(), sp->getName().c_str());
        // Reached only by a storage file that is not a LUN and has no filespec on the host.
        ret = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_FOUND);
        break;
    }

    // NFS file systems of the command have no linked storage file to be found by: always add.
    int nfsRet = 0;
    // Errors of this pass are kept in nfsRet, so a failure in the first pass neither prevents this
    // one nor is overwritten by it.
    for (const SoftPointer* sp : cmdFileSpecs) {
        if (sp == nullptr) continue;
        Held<FileSpec> fileSpec(FileSpec::acquire(operation, nfsRet, *sp));
        if (!fileSpec) {
            if (nfsRet == 0) nfsRet = CRBL_ERROR_NOT_FOUND;
            break;
        }
        // The cast gives null for a filespec that is not a file system; such an entry is passed
        // over, like a file system of another protocol.
        auto* fs = dynamic_cast<FileSystem*>(fileSpec.get());
        if (fs != nullptr && fs->getProtocol() == kNfsProtocol) {
            const SoftPointer own(fileSpec.get());
            // The search comes before keepFileSpec here, so a file system that is already in
            // fileSpecDevList is not added to the base list either.
            if (!SoftPointer::find(fileSpecDevList, own.getClassName(), own.getName())) {
                if (!keepFileSpec(own, m_baseFileSpecSoftPtrList, fileSpecDevList)) {
                    nfsRet = noMemory;
                    break;
                }
                SN_TRACE(CRBL_VERBOSE_LEVEL,
                         "Snapshot::createFilespecDevList: save myBaseFspec %s in snap %s\n",
                         own.getName().c_str(), getObjectName());
            }
        }
    }
    // The error of the linked files wins: the NFS result is returned only if the first pass gave
    // 0.
    if (ret == 0) ret = nfsRet;
    SN_TRACE(CRBL_INFO_LEVEL,
             "Snapshot::createFilespecDevList: %s, %d ffiles/vdisks, %d fspecs, %d myfspecs "
             "(ret=%d)",
             getObjectName(), static_cast<int>(m_ffileSoftPtrList.size()),
             static_cast<int>(fileSpecDevList.size()),
             static_cast<int>(m_baseFileSpecSoftPtrList.size()), ret);
    return ret;
}

// Replaces the list instead of adding to it. Entries are copied in the given order, nulls are
// skipped, and a repeat of the same class and name is dropped: A, B, A leaves A, B. If memory runs
// out, the old content is gone and the list holds the copies made so far.
int Snapshot::setFilespecDevList(const std::list<SoftPointer*>& fileSpecs) {
    m_fileSpecDevSoftPtrList.clear();
    for (const SoftPointer* sp : fileSpecs) {
        if (sp == nullptr) continue;
        if (SoftPointer::find(m_fileSpecDevSoftPtrList, sp->getClassName(), sp->getName())) {
            SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::setFilespecDevList: %s, discard duplicate %s\n",
                     getObjectName(), sp->getName().c_str());
            continue;
        }
        auto* copy = new (std::nothrow) SoftPointer(*sp);
        if (copy == nullptr) return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
        m_fileSpecDevSoftPtrList.push_back(copy);
        SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::setFilespecDevList: %s set %s\n", getObjectName(),
                 sp->getName().c_str());
    }
    return 0;
}
