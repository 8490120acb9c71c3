// The per-clone checks that the clone split estimate and start share.
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/RbacResource.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Decides whether a single LUN clone or volume clone may be split, and supplies small helpers for
// names, lists and refusals. A check runs as a chain of tests that stops at the first refusal, and
// that refusal's code and text go back through the two output references. Objects are acquired
// just long enough to copy out the strings needed, then released before the parent or backing
// snapshot is tested. Both chains end in a snapshot check, whose zero status is what makes a clone
// splittable.
#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kNotSplittable = "Not a valid Volume-clone or LUN-clone.";
constexpr const char* kNoBackingSnapshot = "Backing Snapshot could not be Found.";

}  // namespace

// Cuts the name at the first ":/", so "f1:/vol/v1" gives "f1". Without that mark find returns npos
// and the whole name comes back.
std::string CloneSplitOperation::filerNameOfVolume(const SoftPointer& volSp) {
    const std::string name = volSp.getName();
    return name.substr(0, name.find(":/"));
}

// Returns one entry per input LUN, in the same order, because the estimate walks this list in step
// with the clone list. An entry of another class, or a LUN that can't be acquired, yields a null
// entry instead of being left out.
std::list<SoftPointer*> CloneSplitOperation::filersOfLuns(const std::list<SoftPointer*>& luns) {
    std::list<SoftPointer*> filers;
    for (const SoftPointer* sp : luns) {
        int status = 0;
        Held<Viziz> lun(sp->getClassName() == "Viziz" ? Viziz::acquire(this, status, *sp)
                                                      : nullptr);
        filers.push_back(lun ? lun->getFilerSoftPtr() : nullptr);
    }
    return filers;
}

// Compares names, not pointers, so two soft pointers to the same object match.
bool CloneSplitOperation::holdsName(const std::list<SoftPointer*>& list, const SoftPointer* sp) {
    for (const SoftPointer* entry : list)
        if (entry->getName() == sp->getName()) return true;
    return false;
}

// Looks at the last entry alone, so a repeated name is caught only while its entries follow one
// another; holdsName searches the whole list.
bool CloneSplitOperation::endsWithName(const std::list<SoftPointer*>& list, const SoftPointer* sp) {
    return !list.empty() && list.back()->getName() == sp->getName();
}

// The result is false by design, so a check can set code and text and leave in one return
// statement.
bool CloneSplitOperation::refuse(int32_t code, const std::string& text, int32_t& codeOut,
                                 std::string& textOut) {
    codeOut = code;
    textOut = text;
    return false;
}

// Applies only under the "owm" access method; with another method it allows the read at once. On
// denial the text is the last access-denied message, or empty if there is none.
bool CloneSplitOperation::owmReadAllowed(const std::string& name, int32_t type, int32_t& code,
                                         std::string& text) {
    if (!isRbacMethod("owm")) return true;
    RbacResource record;
    record.name = name;
    record.capability = "KV.Storage.Read";
    record.type = type;
    if (checkRbacOnFiler(record) == 0) return true;
    const auto& messages = getAccessDeniedMessages();
    return refuse(CS_MSG_NOT_SPLITTABLE, messages.empty() ? "" : messages.back(), code, text);
}

const char* CloneSplitOperation::commandName() const {
    return cmdType == KVAPI_CLONE_SPLIT_ESTIMATE ? "clone split estimate" : "clone split start";
}

// The order of tests decides which message the caller sees. The type test, the system test and the
// name parse come before the LUN itself is acquired, and privileges are tested before the clone
// type.
bool CloneSplitOperation::checkLunClone(const SoftPointer& lunSp, const SoftPointer* filerSp,
                                        bool estimate, int32_t& code, std::string& text) {
    // A volume of an NFS host entity that is no volume clone lands here too.
    if (lunSp.getClassName() != "Viziz")
        return refuse(CS_MSG_NOT_SPLITTABLE, kNotSplittable, code, text);
    int status = 0;
    // A null filerSp leaves the holder empty and is refused on the next line, which is why filerSp
    // can be dereferenced at the end without another test.
    Held<Filer> filer(filerSp != nullptr ? Filer::acquire(this, status, *filerSp) : nullptr);
    if (!filer) return refuse(CS_MSG_NOT_SPLITTABLE, "Lun does not exist", code, text);
    const bool holmrack = filer->getQuillonClassName() == "FilerQuillonHolmrack";
    filer.reset();
    // LUN clones of a cluster-mode system cannot be split.
    if (holmrack) return refuse(CS_MSG_NOT_SPLITTABLE, kNotSplittable, code, text);
    // The two parsed paths aren't used further; the parse serves to reject a malformed LUN name.
    std::string volPath, lunPath;
    if (ParseNames::parseLunName(lunSp.getName(), volPath, lunPath) != 0)
        return refuse(CS_MSG_NOT_SPLITTABLE, kNotSplittable, code, text);
    Held<Viziz> lun(Viziz::acquire(this, status, lunSp));
    if (!lun || !lun->exists())
        return refuse(CS_MSG_NOT_SPLITTABLE, "Lun does not exist", code, text);
    bool ok = true;
    std::list<SoftPointer*> one{const_cast<SoftPointer*>(&lunSp)};
    if (verifyRbacPermsForFfileList(Rbac::STORAGE_USE, one, commandName()) != 0) {
        ok = refuse(CS_MSG_NOT_SPLITTABLE, "Insufficient access privileges", code, text);
    } else if (estimate) {
        // The type is 3 when the path has no qtree name and 4 when it has one; volumes are checked
        // with 3 as well.
        const int32_t type =
            ParseNames::getQtreeNameOfPath(lunSp.getName().c_str()).empty() ? 3 : 4;
        ok = owmReadAllowed(lunSp.getName(), type, code, text);
    }
    std::string backing;
    if (ok) {
        std::string type, shown;
        const int typeStatus = lun->getCloneType(type, shown);
        // The type is compared for exact equality, so surrounding blanks would make a real LUN
        // clone look like something else.
        DSMetadataParser::trimWhitespace(type);
        if (typeStatus != 0 || type != kCloneTypeLun)
            ok = refuse(CS_MSG_NOT_SPLITTABLE, kNotSplittable, code, text);
        // Copied into a local string because the LUN is released before the name is used.
        backing = lun->getBackingSnapshotName();
    }
    lun.reset();
    if (!ok) return false;
    if (backing.empty()) return refuse(CS_MSG_NO_BACKING_SNAPSHOT, kNoBackingSnapshot, code, text);
    return checkLunCloneBackingSnapshot(*filerSp, backing, code, text) == 0;
}

// A volume that can't be acquired is reported as having no backing snapshot. Privileges are tested
// before the parent snapshot name, so a caller without rights gets the access message even if the
// volume has no parent.
bool CloneSplitOperation::checkVolumeClone(const SoftPointer& volSp, const std::string& filerName,
                                           bool estimate, int32_t& code, std::string& text) {
    int status = 0;
    Held<FilerVolume> volume(FilerVolume::acquire(this, status, volSp));
    if (!volume) return refuse(CS_MSG_NO_BACKING_SNAPSHOT, kNoBackingSnapshot, code, text);
    const std::string parentVolume = volume->getCloneParentVolume();
    const std::string parentSnapshot = volume->getCloneParentSnapshot();
    volume.reset();
    std::list<SoftPointer*> one{const_cast<SoftPointer*>(&volSp)};
    if (verifyRbacPermsForFfileList(Rbac::STORAGE_USE, one, commandName()) != 0)
        return refuse(
            CS_MSG_NOT_SPLITTABLE,
            estimate ? "Insufficient Access privileges" : "Insufficient access privileges", code,
            text);
    if (estimate && !owmReadAllowed(volSp.getName(), 3, code, text)) return false;
    if (parentSnapshot.empty())
        return refuse(CS_MSG_NO_BACKING_SNAPSHOT, kNoBackingSnapshot, code, text);
    // Builds the full snapshot name from the parent, not the clone: filer "f1", parent "v1" and
    // snapshot "s1" give "f1:/vol/v1:s1".
    return checkBackingSnapshot(filerName + ":/vol/" + parentVolume + ":" + parentSnapshot, code,
                                text) == 0;
}
