// The clone split commands of the web service: estimate, start, status, stop and result of
// the split of LUN clones and volume clones from their backing snapshots. The set-up resolves
// the command's file specs and LUN names like every host-entity command; the commands then
// work per clone, each refusal becoming that clone's result record, so one bad clone never
// hides the others. Files by command: CloneSplitOperation.cpp (frame and checks),
// ...Lists.cpp (clone lists), ...Space.cpp (space figures), ...Start.cpp, ...Estimate.cpp,
// ...EstimateSnapshot.cpp, ...Status.cpp (status and result), ...Stop.cpp.
#ifndef SBL_CLONESPLITOPERATION_H
#define SBL_CLONESPLITOPERATION_H

#include <stdint.h>

#include <list>
#include <string>

#include "sbl/commands/CloneSplitRecords.h"
#include "sbl/filespec/FileSpecOperation.h"

class SoftPointer;
class Snapshot;
struct cmd_element;

// Whether the snapshot's table of contents was written by product version 4.2 or later; a
// table that cannot be read or holds no version counts as older.
bool cloneSplitSnapshotVersionOk(Snapshot* snapshot);

// Clone-type words.
constexpr const char* kCloneTypeLun = "lun-clone";
constexpr const char* kCloneTypeVolume = "twinvol";
constexpr const char* kCloneTypeNone = "No";

class CloneSplitOperation : public FileSpecOperation {
  public:
    // The four lists a clone-list builder fills: entry i of a file-spec list belongs to
    // entry i of its clone list. The soft pointers live until the operation ends.
    struct CloneLists {
        std::list<SoftPointer*> lunClones;
        std::list<SoftPointer*> lunFileSpecs;
        std::list<SoftPointer*> volClones;
        std::list<SoftPointer*> volFileSpecs;
    };

    explicit CloneSplitOperation(int cmdType);
    ~CloneSplitOperation() override;

    int init(command_info* cmdInfo);
    // The five command methods (requests and responses of the clone-split service).
    int clone_split_start(void* request, void* response);
    int cloneSPlitStop(void* request, void* response);
    int clone_split_estimate(void* request, void* response);
    int cloneSplitStatus(void* request, void* response);
    int cloneSplitResult(void* request, void* response);

    // One storage volume per storage file, duplicates kept, so the output runs in step with
    // the input (the base keeps each volume once).
    int getFilerVolSpsFromFfileSps(const std::list<SoftPointer*>& ffileSps,
                                   std::list<SoftPointer*>& filerVolSps) override;

    // "lun-clone", "twinvol" or "No"; always 0.
    int detectCloneType(const SoftPointer& lunSp, std::string& cloneType);
    void readSnapNames(const cmd_element& element);
    // Whether the volume clone's backing snapshot was made by this product (directly or in a
    // qtree): 0, or 920 with code and text for the result.
    int checkBackingSnapshot(const std::string& snapName, int32_t& code, std::string& text);
    int checkOwmAccessForSplit(void* startResponse, const std::list<SoftPointer*>& clones,
                               const std::list<SoftPointer*>& fileSpecs,
                               std::list<std::string>& statuses,
                               std::list<SoftPointer*> failedFileSpecs, const std::string& kind);
    int populateClonesLists(void* response, CloneLists& lists);
    int populateClonesListsFromStatusMap(void* response, CloneLists& lists);

    // ----- space figures (byte counts) ------------------------------------------------------
    int cloneSPlitEstimate(const SoftPointer& lunSp, int64_t& lunSize, int64_t& occupiedSize,
                           int64_t& availableSpace, int64_t& dataSize, std::string& container);
    int cloneSPlitEstimate(const SoftPointer& volSp, std::string& container, int64_t& splitEstimate,
                           int64_t& aggrFreeSpace, int64_t& totalSize);
    int getLunSizeFromSnapshot(const std::string& parentLunName, const std::string& snapName,
                               const SoftPointer& filerSp, int64_t& dataSize);
    int checkLunCloneBackingSnapshot(const SoftPointer& filerSp, const std::string& snapName,
                                     int32_t& code, std::string& text);

    // ----- snapshot mode of the estimate -----------------------------------------------------
    int populateFileSpecsFromSnapShots(void* request, void* response);

  private:
    // Its steps, each true when the estimate ends there with code: the snapshot (named in
    // full, existing, made by this product) and its table of contents; the device records of
    // the given file specs; the LUNs to answer for; then one record per LUN.
    struct SnapshotEstimate;
    bool estimateOpenSnapshot(SnapshotEstimate& e, int& code);
    bool estimateDeviceRecords(SnapshotEstimate& e, int& code);
    bool estimateLunsOfSnapshot(SnapshotEstimate& e, int& code);
    int estimateRecordsOfLuns(SnapshotEstimate& e);

  public:
    // ----- status ----------------------------------------------------------------------------
    int getSplitStatus(void* response);

    // ----- result records for file specs (display names) ------------------------------------
    void getFileSpecDisplayName(const SoftPointer* sp, std::string& name);
    std::string displayNameOf(const SoftPointer* sp);
    void addSplitStartResult(void* response, const SoftPointer* fileSpec, const std::string& text,
                             int32_t code);
    void addSplitEstimateResult(void* response, const SoftPointer* fileSpec,
                                const std::string& container, const std::string& text, int32_t code,
                                bool firstOfContainer, int64_t x, int64_t y, int64_t z, int64_t w,
                                bool volumeClone);
    void addFileSpecStatusResult(void* response, const SoftPointer* fileSpec,
                                 const std::string& text, int32_t code, int32_t percent,
                                 int32_t total, int32_t completed);

    // The phone-home error of the command: its message number (0: none) and text.
    int getHcalErrorNumber() const { return m_hcalMessageId; }
    const std::string& getHcalErrorText() const { return m_hcalErrorText; }

    std::list<std::string> m_snapNames;
    std::string m_hcalErrorText;
    int32_t m_hcalMessageId = 0;

  private:
    // What the checks of a split start found: per clone "OK" or "NO", the host entities that
    // failed, and each volume clone's storage-system name.
    struct SplitStartChecks {
        std::list<std::string> lunStatus;
        std::list<SoftPointer*> lunFailed;
        std::list<std::string> volStatus;
        std::list<SoftPointer*> volFailed;
        std::list<std::string> volFilerNames;
    };
    // The steps of clone_split_start: the checks of the LUN clones and of the volume clones
    // (the estimate's, the space test unless forced), then the splits of each kind (whether
    // one started).
    void startCheckLunClones(void* response, const CloneLists& lists, bool force,
                             SplitStartChecks& checks);
    void startCheckVolumeClones(void* response, const CloneLists& lists, bool force,
                                SplitStartChecks& checks);
    bool startLunSplits(void* response, const CloneLists& lists, SplitStartChecks& checks);
    bool startVolumeSplits(void* response, const CloneLists& lists, SplitStartChecks& checks);
    // The checks estimate and start share. A LUN clone: storage system, name, existence,
    // access files, (estimate) the management server's read check, clone type and backing
    // snapshot. A volume clone: acquisition, access files, (estimate) the read check and the
    // backing snapshot. False with the result's code and text when the clone is refused.
    bool checkLunClone(const SoftPointer& lunSp, const SoftPointer* filerSp, bool estimate,
                       int32_t& code, std::string& text);
    bool checkVolumeClone(const SoftPointer& volSp, const std::string& filerName, bool estimate,
                          int32_t& code, std::string& text);
    // The storage-system name of a volume: the text of its name before ":/".
    static std::string filerNameOfVolume(const SoftPointer& volSp);
    // The storage system of each LUN, in step (null for one that cannot be had, or for an
    // entry that is no LUN).
    std::list<SoftPointer*> filersOfLuns(const std::list<SoftPointer*>& luns);
    // Whether the list holds an object of that name / ends with one.
    static bool holdsName(const std::list<SoftPointer*>& list, const SoftPointer* sp);
    static bool endsWithName(const std::list<SoftPointer*>& list, const SoftPointer* sp);
    // The management server's read check of the estimate (only under "owm"): true when
    // granted, else false with 805 and the check's text.
    bool owmReadAllowed(const std::string& name, int32_t type, int32_t& code, std::string& text);
    // Sets the refusal's code and text; false.
    static bool refuse(int32_t code, const std::string& text, int32_t& codeOut,
                       std::string& textOut);
    const char* commandName() const;
    struct soap* soapContext() const;
    // Text of the operation's first / most recent error report ("" when none).
    std::string firstErrorText();
    std::string lastErrorText();
    void setHcal(int32_t id, const std::string& text);
    // The clone-split failure report (object "CloneSplitOperation", class "???").
    void reportCloneSplitError(int32_t code, int32_t severity, int32_t messageNumber,
                               const std::string& text);
    // Translates one file spec alone into its storage files and volumes (one per file); san
    // tells whether host devices lie under it. On failure both lists are empty.
    int translateOne(SoftPointer* fileSpec, bool& san, std::list<SoftPointer*>& files,
                     std::list<SoftPointer*>& volumes);
    // A new soft pointer of the LUN's storage volume (kept until the operation ends); null
    // when the LUN or its volume cannot be had.
    SoftPointer* volumeOfLun(const SoftPointer& lunSp);
    // Soft pointers this operation made for the clone lists.
    SoftPointer* keep(SoftPointer* sp);
    std::list<SoftPointer*> m_madeSoftPointers;
};

#endif  // SBL_CLONESPLITOPERATION_H
