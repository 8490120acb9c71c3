// The clone-split service of kelvaned (bindings KVCloneSplitHttp and KVCloneSplitNetTcp): estimate, start, watch, stop
// and collect the split of LUN clones and volume clones from their backing snapshots, as the
// command-line client calls it. Generated at build time like the other services (root
// soap/services.h).
//
// Document/literal: requests and responses are the wrappers _KVCloneSplit__<Operation> and
// _KVCloneSplit__<Operation>Response; the per-resource result records are named apart from
// every wrapper. Every request begins with the list of resources; every response but the
// start's begins with the status message (soap/kvcommon.h), and every result record carries
// a message of its own. Sizes are megabytes.

//gsoap KVCloneSplitHttp service name: KVCloneSplitHttp
//gsoap KVCloneSplitHttp service style: document
//gsoap KVCloneSplitHttp service encoding: literal
//gsoap KVCloneSplitHttp service namespace: http://localhost/Kelvane/CloneSplit/v_1.0/KVCloneSplitHttp
//gsoap KVCloneSplitHttp service location: http://localhost:4094
//gsoap KVCloneSplitNetTcp service name: KVCloneSplitNetTcp
//gsoap KVCloneSplitNetTcp service style: document
//gsoap KVCloneSplitNetTcp service encoding: literal
//gsoap KVCloneSplitNetTcp service namespace: http://localhost/Kelvane/CloneSplit/v_1.0/KVCloneSplitNetTcp
//gsoap KVCloneSplitNetTcp service location: http://localhost:4094
//gsoap KVCloneSplit schema namespace: http://localhost/Kelvane/CloneSplit/v_1.0
//gsoap KVCloneSplit schema elementForm: qualified
//gsoap KVCloneSplit schema attributeForm: unqualified

#import "kvcommon.h"

// ----- records ------------------------------------------------------------------------------

// Space a split of one resource needs. SharedSpace has all bits set when the daemon has no
// figure for it.
class KVCloneSplit__SplitEstimateResult {
  public:
    char* ResourceName 0;
    KVCommon__KVMessage* Message 0;
    LONG64 OwnedSpace 1;
    LONG64 SharedSpace 1;
    LONG64 RequiredSpace 1;
    LONG64 AvailableSpace 1;
    char* ContainerName 0;
};

class KVCloneSplit__ArrayOfSplitEstimateResult {
  public:
    std::vector<KVCloneSplit__SplitEstimateResult*> SplitEstimateResult 0;
};

class KVCloneSplit__SplitStartResult {
  public:
    char* ResourceName 0;
    KVCommon__KVMessage* Message 0;
};

class KVCloneSplit__ArrayOfSplitStartResult {
  public:
    std::vector<KVCloneSplit__SplitStartResult*> SplitStartResult 0;
};

class KVCloneSplit__SplitStatusResult {
  public:
    char* ResourceName 0;
    int PercentDone 1;
    int TotalBlocks 1;
    int CompletedBlocks 1;
    KVCommon__KVMessage* Message 0;
    char* JobId 0;
};

class KVCloneSplit__ArrayOfSplitStatusResult {
  public:
    std::vector<KVCloneSplit__SplitStatusResult*> SplitStatusResult 0;
};

class KVCloneSplit__SplitStopResult {
  public:
    char* ResourceName 0;
    char Success 1;  // 1 stopped (the message's return code is 0), 0 not
    int Value 1;     // percent done when the split was stopped
    KVCommon__KVMessage* Message 0;
};

class KVCloneSplit__ArrayOfSplitStopResult {
  public:
    std::vector<KVCloneSplit__SplitStopResult*> SplitStopResult 0;
};

// Value: percent done, or -1 the resource belongs to no split job, -2 it was already removed
// from its job, -3 it belongs to another job than the one named.
class KVCloneSplit__SplitJobResult {
  public:
    char* ResourceName 0;
    int Value 1;
    char Success 1;  // 1 when the split succeeded
    KVCommon__KVMessage* Message 0;
};

class KVCloneSplit__ArrayOfSplitJobResult {
  public:
    std::vector<KVCloneSplit__SplitJobResult*> SplitJobResult 0;
};

// ----- request and response elements -------------------------------------------------------

class _KVCloneSplit__KVCloneSplitEstimate {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    char* SnapshotName 0;
    int* IsLunClone 0;  // with the snapshot name: 1 LUN clones, 0 volume clones
};

class _KVCloneSplit__KVCloneSplitEstimateResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCloneSplit__ArrayOfSplitEstimateResult* Results 0;
    KVCloneSplit__SplitEstimateResult* Summary 0;
    bool* spaceSufficient 0;  // false when some clone's container has too little space
};

class _KVCloneSplit__KVCloneSplitStart {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    char* SplitOptions 0;  // read by no operation
    bool* Force 0;
    bool* NoPrompt 0;
};

class _KVCloneSplit__KVCloneSplitStartResponse {
  public:
    KVCloneSplit__ArrayOfSplitStartResult* Results 0;
    char* JobId 0;  // "-1" when no split job was created
};

class _KVCloneSplit__KVCloneSplitStatus {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    char* JobId 0;
};

class _KVCloneSplit__KVCloneSplitStatusResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCloneSplit__ArrayOfSplitStatusResult* Results 0;
    int OverallPercent 1;
};

class _KVCloneSplit__KVCloneSplitStop {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    char* JobId 0;
};

class _KVCloneSplit__KVCloneSplitStopResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCloneSplit__ArrayOfSplitStopResult* Results 0;
    char Stopped 1;
};

class _KVCloneSplit__KVCloneSplitResult {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    char* JobId 0;
};

// AllValid: 0 when the job id is not valid or a split failed. An older daemon may leave it
// out; readers then take it from the message (see the client).
class _KVCloneSplit__KVCloneSplitResultResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCloneSplit__ArrayOfSplitJobResult* Results 0;
    int* AllValid 0;
};

// ----- operations ---------------------------------------------------------------------------
// Both bindings name the same elements; the dispatcher serves a request element by the first
// binding, KVCloneSplitHttp, whose functions NetTcp's forward to.

//gsoap KVCloneSplitHttp service method-action: KVCloneSplitEstimate ""
int __KVCloneSplitHttp__KVCloneSplitEstimate(
    _KVCloneSplit__KVCloneSplitEstimate* KVCloneSplit__KVCloneSplitEstimate,
    _KVCloneSplit__KVCloneSplitEstimateResponse& KVCloneSplit__KVCloneSplitEstimateResponse);

//gsoap KVCloneSplitHttp service method-action: KVCloneSplitStart ""
int __KVCloneSplitHttp__KVCloneSplitStart(
    _KVCloneSplit__KVCloneSplitStart* KVCloneSplit__KVCloneSplitStart,
    _KVCloneSplit__KVCloneSplitStartResponse& KVCloneSplit__KVCloneSplitStartResponse);

//gsoap KVCloneSplitHttp service method-action: KVCloneSplitStatus ""
int __KVCloneSplitHttp__KVCloneSplitStatus(
    _KVCloneSplit__KVCloneSplitStatus* KVCloneSplit__KVCloneSplitStatus,
    _KVCloneSplit__KVCloneSplitStatusResponse& KVCloneSplit__KVCloneSplitStatusResponse);

//gsoap KVCloneSplitHttp service method-action: KVCloneSplitStop ""
int __KVCloneSplitHttp__KVCloneSplitStop(
    _KVCloneSplit__KVCloneSplitStop* KVCloneSplit__KVCloneSplitStop,
    _KVCloneSplit__KVCloneSplitStopResponse& KVCloneSplit__KVCloneSplitStopResponse);

//gsoap KVCloneSplitHttp service method-action: KVCloneSplitResult ""
int __KVCloneSplitHttp__KVCloneSplitResult(
    _KVCloneSplit__KVCloneSplitResult* KVCloneSplit__KVCloneSplitResult,
    _KVCloneSplit__KVCloneSplitResultResponse& KVCloneSplit__KVCloneSplitResultResponse);

//gsoap KVCloneSplitNetTcp service method-action: KVCloneSplitEstimate ""
int __KVCloneSplitNetTcp__KVCloneSplitEstimate(
    _KVCloneSplit__KVCloneSplitEstimate* KVCloneSplit__KVCloneSplitEstimate,
    _KVCloneSplit__KVCloneSplitEstimateResponse& KVCloneSplit__KVCloneSplitEstimateResponse);

//gsoap KVCloneSplitNetTcp service method-action: KVCloneSplitStart ""
int __KVCloneSplitNetTcp__KVCloneSplitStart(
    _KVCloneSplit__KVCloneSplitStart* KVCloneSplit__KVCloneSplitStart,
    _KVCloneSplit__KVCloneSplitStartResponse& KVCloneSplit__KVCloneSplitStartResponse);

//gsoap KVCloneSplitNetTcp service method-action: KVCloneSplitStatus ""
int __KVCloneSplitNetTcp__KVCloneSplitStatus(
    _KVCloneSplit__KVCloneSplitStatus* KVCloneSplit__KVCloneSplitStatus,
    _KVCloneSplit__KVCloneSplitStatusResponse& KVCloneSplit__KVCloneSplitStatusResponse);

//gsoap KVCloneSplitNetTcp service method-action: KVCloneSplitStop ""
int __KVCloneSplitNetTcp__KVCloneSplitStop(
    _KVCloneSplit__KVCloneSplitStop* KVCloneSplit__KVCloneSplitStop,
    _KVCloneSplit__KVCloneSplitStopResponse& KVCloneSplit__KVCloneSplitStopResponse);

//gsoap KVCloneSplitNetTcp service method-action: KVCloneSplitResult ""
int __KVCloneSplitNetTcp__KVCloneSplitResult(
    _KVCloneSplit__KVCloneSplitResult* KVCloneSplit__KVCloneSplitResult,
    _KVCloneSplit__KVCloneSplitResultResponse& KVCloneSplit__KVCloneSplitResultResponse);
