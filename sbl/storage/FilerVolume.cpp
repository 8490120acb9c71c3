// The storage volume object: names, acquire and release, init and deinit, the dump, name
// comparisons and the whole-volume operations. The snapshots are in FilerVolumeSnapshots.cpp,
// the LUN cache in FilerVolumeLunCache.cpp, the lock files in FilerVolumeLockFiles.cpp and the
// file transfers in FilerVolumeTransfer.cpp.
#include "sbl/storage/FilerVolume.h"

#include <assert.h>
#include <stdlib.h>

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerHold.h"

// Names, finds and manages storage volume objects, and takes whole volumes on line, off line or
// out of existence. A text name is turned into a soft pointer by makeCname, acquire finds or
// builds the object for that pointer, and init asks the storage system whether the volume exists
// and what kind it is. The instance methods that reach the storage system go through acquireFiler,
// which either hands over a held storage-system object or leaves a non-zero status. The name
// comparisons need no volume object: they resolve both texts to system identities and compare
// those. Statuses are returned as integers, with 0 for success.
#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

// Carries this layer and class with the error, so it is a different number from the plain
// CRBL_ERROR codes that other paths here return.
const int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NO_MEMORY);

// A text made by the name parser, freed on the way out.
struct ParsedText {
    // Filled through its address by the ParseNames calls. Two copies of this struct would free the
    // same text twice, so it stays a local that is not copied.
    char* text = nullptr;
    ~ParsedText() { free(text); }
    bool empty() const { return text == nullptr || *text == '\0'; }
};

}  // namespace

FilerVolume::FilerVolume(const char* objName, const char* filerName)
    : FilerDirectory(objName, filerName, "FilerVolume") {
    assert(objName != nullptr && *objName != '\0');
    FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::FilerVolume: %s, %s\n", getObjectName(),
             m_filerName.c_str());
}

FilerVolume::~FilerVolume() {
    FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::~FilerVolume: %s\n", getObjectName());
}

std::string FilerVolume::dump() {
    std::string text = std::string("FilerVolume: ") + getObjectName() + "\n";
    for (SoftPointer* sp : m_vizizSoftPtrList) text += "\t\t\t" + sp->getName() + "\n";
    return text;
}

// ---- class-wide ----

FilerVolume* FilerVolume::acquire(Operation* operation, int& status,
                                  const SoftPointer& softPointer) {
    // The callback builds the object from the pointer's name and uses its context as the
    // storage-system name, the split that makeCname puts into the pointer. With nothrow, running
    // out of memory gives null here instead of an exception.
    return static_cast<FilerVolume*>(SblCommon::acquireNamed(
        "FilerVolume", softPointer.getName(), operation, status, [&]() -> SblCommon* {
            return new (std::nothrow)
                FilerVolume(softPointer.getName().c_str(), softPointer.getContext().c_str());
        }));
}

int FilerVolume::acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                             HeldList<FilerVolume>& volumes) {
    // Volumes gather in this local list first, so an early return releases them through its
    // destructor and the caller's list gains nothing from a half-finished run.
    HeldList<FilerVolume> acquired;
    for (SoftPointer* sp : softPointers) {
        int status = 0;
        FilerVolume* volume = acquireOrFail<FilerVolume>(operation, status, *sp);
        if (volume == nullptr) {
            volumes.clear();
            return status;
        }
        acquired.push_back(volume);
    }
    // Moves the entries instead of copying them. The local list is empty afterwards, so its
    // destructor does not release what the caller now holds.
    volumes.splice(volumes.end(), acquired);
    return 0;
}

int FilerVolume::release(FilerVolume* volume) {
    return volume != nullptr ? volume->deinitialize() : 0;
}

// A release that fails does not stop the rest, and the answer is 0 whatever they return. The list
// keeps its pointers, so the caller must not use them as held volumes afterwards.
int FilerVolume::releaseList(std::list<FilerVolume*>& volumes) {
    for (FilerVolume* volume : volumes) release(volume);
    return 0;
}

int FilerVolume::makeCname(Operation* operation, std::string& name, SoftPointer*& softPointer) {
    softPointer = nullptr;
    // Changes the caller's string: "f1:/vol/v1/" comes back as "f1:/vol/v1", which is also the
    // text that the error report shows.
    if (!name.empty() && name.back() == '/') name.pop_back();
    std::string filerName;
    std::string volPath;
    int ret = ParseNames::parseFilerName(name, filerName, volPath);
    if (ret != 0) {
        FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FilerVolume::makeCname: filervol %s failed to parse: %d\n", name.c_str(), ret);
        if (operation != nullptr)
            operation->reportError(name, "FilerVolume", ret, CRBL_COMMANDERROR_LEVEL, 1241,
                                   "Invalid storage system volume name %s\n", name.c_str());
        return ret;
    }
    SoftPointer* filerSp = nullptr;
    ret = Filer::makeCname(operation, filerName, filerSp);
    // Takes ownership before ret is looked at, so the pointer is freed on the failure path as well
    // as after the volume's pointer is made.
    HeldSoftPointer filerSpHeld(filerSp);
    if (ret != 0) return ret;
    return makeCname(operation, *filerSp, volPath, softPointer);
}

int FilerVolume::makeCname(Operation* operation, const SoftPointer& filerSoftPtr,
                           std::string& volPath, SoftPointer*& softPointer) {
    softPointer = nullptr;
    if (!volPath.empty() && volPath.back() == '/') volPath.pop_back();
    // Only the system name matters here; a failure leaves it empty and no data path applies.
    SoftPointer* again = nullptr;
    std::string systemName;
    Filer::makeCname(operation, filerSoftPtr.getContext(), again, systemName);
    HeldSoftPointer againHeld(again);
    std::string datapath;
    bool configured = false;
    if (operation != nullptr && !systemName.empty())
        operation->getDatapathFromSysname(systemName, datapath, configured);
    // A system with a configured data path is named by the pointer's context, any other by the
    // pointer's name. For a pointer named "a" with context "b" and the path "/vol/v1", the object
    // name is "b:/vol/v1" when configured and "a:/vol/v1" when not; the new pointer's context is
    // "b" both times.
    const std::string prefix = configured ? filerSoftPtr.getContext() : filerSoftPtr.getName();
    softPointer = new (std::nothrow)
        SoftPointer("FilerVolume", prefix + ":" + volPath, filerSoftPtr.getContext());
    if (softPointer == nullptr) {
        FV_TRACE(CRBL_FATALERROR_LEVEL, "FilerVolume::makeCname: NO MEMORY..\n");
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    return 0;
}

// Each name becomes one key of system name, serial number and path, so two names of one system can
// match. If "a" and "b" both resolve to system "s" with serial "12", then "a:/vol/v1" and
// "b:/vol/v1" both give "s12/vol/v1". The first failure is returned with same still false, so a
// caller must check the status before reading false as "different".
int FilerVolume::compareVolumes(Operation* operation, const std::string& name1,
                                const std::string& name2, bool& same) {
    same = false;
    std::string keys[2];
    const std::string* names[2] = {&name1, &name2};
    for (int i = 0; i < 2; ++i) {
        std::string filerName;
        std::string volPath;
        int ret = ParseNames::parseFilerName(*names[i], filerName, volPath);
        if (ret != 0) return ret;
        std::string systemName;
        std::string serial;
        ret = Filer::getSystemName(operation, filerName, systemName, serial);
        if (ret != 0) return ret;
        keys[i] = systemName + serial + volPath;
    }
    same = keys[0] == keys[1];
    return 0;
}

int FilerVolume::getFilerVolWithFilerSerialNumber(Operation* operation, const std::string& name,
                                                  std::string& result) {
    std::string filerName;
    std::string volPath;
    int ret = ParseNames::parseFilerName(name, filerName, volPath);
    if (ret != 0) return ret;
    SoftPointer* filerSp = nullptr;
    ret = Filer::makeCname(operation, filerName, filerSp);
    HeldSoftPointer filerSpHeld(filerSp);
    if (ret != 0) return ret;
    int status = 0;
    {
        // The inner block limits how long the storage-system object is held: it ends before the
        // status is returned. When no object was obtained, the status of the hold itself is the
        // answer.
        FilerHold hold(operation, filerSp);
        status = hold.status;
        if (hold.filer != nullptr) {
            std::string systemName;
            std::string serial;
            status = hold.filer->getQuillon() == nullptr
                         ? CRBL_ERROR_NOT_SUPPORTED
                         : hold.filer->getQuillon()->system_get_name_serialnum(systemName, serial);
            // Written only on success, so a failed call leaves the caller's text as it was.
            if (status == 0) result = serial + ":" + volPath;
        }
    }
    return status;
}

int FilerVolume::compareFilerVols(Operation* operation, const std::string& name1,
                                  const std::string& name2, bool& same) {
    same = false;
    // This comes before any parsing, so two equal texts count as the same volume even when neither
    // is a valid name.
    if (name1 == name2) {
        same = true;
        return 0;
    }
    std::string resolved[2];
    const std::string* names[2] = {&name1, &name2};
    for (int i = 0; i < 2; ++i) {
        int ret = getFilerVolWithFilerSerialNumber(operation, *names[i], resolved[i]);
        if (ret != 0) {
            FV_TRACE(CRBL_INFO_LEVEL,
                     "FilerVolume::compareFilerVols:Unable to resolve the filer volume name :%s",
                     names[i]->c_str());
            return ret;
        }
    }
    same = resolved[0] == resolved[1];
    return 0;
}

// ---- names ----

std::string FilerVolume::getShortName() const {
    // Cuts at the first colon: "f1:/vol/v1" gives "/vol/v1". A name without a colon stops a build
    // with asserts and gives an empty text in one without them.
    const std::string name = getObjectName();
    const size_t colon = name.find(':');
    assert(colon != std::string::npos);
    return colon == std::string::npos ? std::string() : name.substr(colon + 1);
}

std::string FilerVolume::getVolumeName() const {
    const std::string name = getObjectName();
    // Cuts at the last slash, so "f1:/vol/v1" gives "v1"; a name without a slash comes back whole.
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string FilerVolume::getLongName() const {
    return m_filerName + ":" + getShortName();
}

SoftPointer* FilerVolume::getFilerSoftPtr() const {
    assert(m_filerSoftPtr != nullptr);
    return m_filerSoftPtr.get();
}

// A null result comes with a non-zero status and a non-null one with status 0, which is why
// callers test only the pointer and then return the status. The caller must release the object,
// and the callers here do so by putting it straight into a Held.
Filer* FilerVolume::acquireFiler(const char* traceFormat, int& status) {
    status = 0;
    if (m_filerSoftPtr == nullptr) {
        status = CRBL_ERROR_NOT_FOUND;
    } else {
        Held<Filer> filer(Filer::acquire(getOwnerOperation(), status, *m_filerSoftPtr));
        if (filer && status == 0) return filer.take();
        // Reached with no object, or with one whose status is not 0. The latter is given back
        // here, and a missing object with status 0 is turned into not-found so that null cannot
        // pass as success.
        filer.reset();
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
    }
    // The caller's text takes the volume's name and the status, in that order.
    FV_TRACE(CRBL_ADMINERROR_LEVEL,
             traceFormat != nullptr ? traceFormat
                                    : "Filer::acquire: %s failed to create & init filer, %d\n",
             getObjectName(), status);
    return nullptr;
}

// ---- life cycle ----

int FilerVolume::init() {
    int ret = initCommon();
    if (ret != 0) return ret;
    initHook();
    m_filerVolSoftPtr.reset(new (std::nothrow) SoftPointer(this));
    Operation* op = getOwnerOperation();
    if (m_filerVolSoftPtr == nullptr) {
        if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }

    ParsedText filerName;
    ret = ParseNames::makeFilerName(getObjectName(), &filerName.text);
    if (ret != 0 || filerName.empty()) {
        FV_TRACE(CRBL_FATALERROR_LEVEL, "FilerVolume::init: Cannot make filer name from %s\n",
                 getObjectName());
        // The parser can succeed and still give an empty text; without this, init would return 0
        // for a volume that has no usable name.
        if (ret == 0) ret = CRBL_ERROR_INVALID_NAME;
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerVolume", ret, CRBL_COMMANDERROR_LEVEL, 1620,
                            "Invalid storage system volume name %s\n", getObjectName());
        return ret;
    }

    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    HeldSoftPointer self(new (std::nothrow) SoftPointer(this));
    if (!self) {
        if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    bool exists = false;
    // A copy taken before the query marks which reports were already there, so that only those the
    // query adds are dropped later.
    const ErrorReportList before = op != nullptr ? op->getErrorReports() : ErrorReportList();
    if (filer->volumeExists(*self, exists) != 0) {
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::init: cannot confirm whether %s exists on filer %s. Assume it "
                 "does.\n",
                 getObjectName(), filerName.text);
        // Tolerated: the listing's report must not fail the command after its work. The
        // volume list stays unread and is asked for again by whoever needs it.
        if (op != nullptr) op->dropErrorReportsAddedSince(before);
        setExists(true);
    } else if (exists) {
        // These properties are read only once the volume is confirmed. When the query fails,
        // existence is merely assumed and they keep the values they had.
        m_isFlexibleVolume = filer->isFlexibleVolume(*self);
        m_cloneParentVolume = filer->getCloneParentVolume(*self);
        m_cloneParentSnapshot = filer->getCloneParentSnapshot(*self);
        if (filer->getQuillonClassName() == "FilerQuillonHolmrack")
            m_junctionPath = filer->getJunctionPathName(*self);
        setExists(true);
    } else {
        // A missing volume is no failure of init: the object is still usable with exists() false,
        // and remove() then answers not-found without acquiring the storage system.
        FV_TRACE(CRBL_COMMANDERROR_LEVEL, "FilerVolume::init: %s is not found on a filer %s\n",
                 getObjectName(), filerName.text);
        setExists(false);
    }
    // Makes the next qtree query list again instead of trusting names kept from before this init.
    m_qtreeListInCache = false;
    return 0;
}

void FilerVolume::freeLunInfoRecords() {
    m_lunInfoList.clear();
}

int FilerVolume::deinit() {
    // The caches go before the base-class steps, so they are dropped even when one of those steps
    // fails.
    m_filerVolSoftPtr.reset();
    m_vizizSoftPtrList.clear();
    freeLunInfoRecords();
    dropSnapInfoList();
    int ret = FilerDirectory::deinitCommon();
    if (ret != 0) return ret;
    return FilerFile::deinitCommon();
}

// ---- whole volume ----

int FilerVolume::online() {
    int ret = 0;
    Held<Filer> filer(acquireFiler("FilerVolume::online() Failed to acquire filer %s\n", ret));
    if (!filer) return ret;
    ret = filer->getQuillon() == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                         : filer->getQuillon()->volume_online(getShortName());
    filer.reset();
    return ret;
}

int FilerVolume::offline() {
    int ret = 0;
    Held<Filer> filer(acquireFiler("FilerVolume::offline() Failed to acquire filer %s\n", ret));
    if (!filer) return ret;
    ret = filer->getQuillon() == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                         : filer->getQuillon()->volume_offline(getShortName());
    filer.reset();
    return ret;
}

int FilerVolume::remove() {
    if (!exists()) return CRBL_ERROR_NOT_FOUND;
    ParsedText volName;
    int ret = ParseNames::makeVolName(getObjectName(), &volName.text);
    if (ret != 0 || volName.empty()) return ret != 0 ? ret : kNoMemory;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    FilerQuillon* quillon = filer->getQuillon();
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    // The destroy is sent only after the volume went off line; if that step fails, its status is
    // returned and nothing is destroyed.
    ret = quillon->volume_offline(volName.text);
    if (ret == 0) {
        ret = quillon->volume_destroy(volName.text);
        if (ret == 0) {
            setExists(false);
        } else if (quillon->volume_online(volName.text) != 0) {
            // An offline volume hides its LUNs from every command: the caller's report of the
            // failed destroy then has to say it is off line.
            m_leftOffline = true;
            FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FilerVolume::remove: %s left off line after its destroy failed\n",
                     getObjectName());
        }
    }
    return ret;
}
