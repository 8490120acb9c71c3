// The command-line service KVXCLI of kelvaned: what the command-line client and kelvaned's own
// command words send to the master daemon, and what the master forwards to a job's child
// daemon over loopback. soapcpp2 turns this description into the stub libraries, the WSDL and
// the schema at build time (soap/CMakeLists.txt); nothing generated is kept in the source tree.
//
// Document/literal: every request and reply is one global element whose wrapper record is
// named with a leading underscore (_KVXCLI__X gives the element KVXCLI:X and, this soapcpp2
// making every record a named type, the complex type KVXCLI:X too). A record that travels
// inside a wrapper therefore carries the suffix Type (KVXCLI__XType, complex type
// KVXCLI:XType): without it record and wrapper would both declare the type X and the schema
// would be invalid. Type names never appear on the wire (no xsi:type in literal messages), so
// the suffix changes no message. The code keeps the record names without the suffix through
// soap/kvxcli_records.h. See soap/README.md.
//
// The operation functions are named __KVXCLI__<operation>: the dispatcher calls the daemon's
// function of that name, and the client stub is soap_call___KVXCLI__<operation>. Their
// parameters are named after the request and reply elements (no trailing underscore, which
// would make soapcpp2 declare each element a second time). Reply wrappers hold a pointer to
// the reply record, which the operation allocates in the request's SOAP memory.
//
// Texts are std::string: an empty text means "absent". Field order is the order on the wire.

//gsoap KVXCLI service name: KVXCLI
//gsoap KVXCLI service style: document
//gsoap KVXCLI service encoding: literal
//gsoap KVXCLI service namespace: http://localhost/Kelvane/CLI/v_1.0/KVXCLI.wsdl
//gsoap KVXCLI service location: http://localhost:4094
//gsoap KVXCLI schema namespace: http://localhost/Kelvane/CLI/v_1.0
//gsoap KVXCLI schema elementForm: qualified
//gsoap KVXCLI schema attributeForm: unqualified

#import "stlvector.h"

#include <string>
#include "soap/kvxcli_records.h"

// ----- records ------------------------------------------------------------------------------

// One name list of the command record: element type, number of names, the names.
class KVXCLI__CommandElementType {
  public:
    int type;
    int count;
    std::vector<std::string> names;
};

// One command typed at the command line.
class KVXCLI__KVXCommandInfoType {
  public:
    LONG64 version;  // command-record layout version
    // option flags, 0 or 1
    int force;
    int full;
    int quiet;
    int verbose;
    int owm;
    int cserver;
    int viadmin;
    int mgmtpath;
    int migratepath;
    int noprompt;
    int shrink;
    int addlun;
    int autoexpand;
    int autorename;
    int all;
    int devices;
    int cli_debug;
    int reserve;
    int noreserve;
    int persist;
    int nopersist;
    int nolvm;
    int nofilerfence;
    int readonly;
    int unrelated;
    int capabilities;
    int onenode;
    int status;
    int split;
    // option texts
    std::string fstype;
    std::string fsopts;
    std::string volmgr;
    std::string date;
    std::string filename;
    std::string user;
    std::string password;
    std::string cmd_line;
    std::string eptid;
    std::string mntopts;
    std::string devicetype;
    std::string destfv;
    std::string vmtype;
    std::string clone;
    std::string prefixfv;
    std::string vbbs;
    // sizes
    ULONG64 dgsize;
    ULONG64 delta;
    ULONG64 lunsize;
    ULONG64 count;
    ULONG64 hba;
    ULONG64 targetid;
    int cmd_type;
    std::string cwd;
    std::vector<KVXCLI__CommandElementType> cmd_elements;
};

class KVXCLI__UserInputType {
  public:
    std::string tag;
    std::string answer;
};

class KVXCLI__KVXCommandExecuteOutputType {
  public:
    std::string tag;
    int errorCode;
    std::string message;
};

class KVXCLI__KVXCommandStatusOutputType {
  public:
    int status;  // job status
    int errorCode;
    std::string output;
    std::string error;
};

class KVXCLI__KVXCommandCancelOutputType {
  public:
    bool cancelStatus;
    int errorCode;
    std::string message;
};

class KVXCLI__KVXCommandUserInputOutputType {
  public:
    int errorCode;
    std::string message;
};

class KVXCLI__KVXDaemonStatusOutputType {
  public:
    int status;
    std::string report;
};

class KVXCLI__KVXDaemonRecoverOutputType {
  public:
    int status;
    std::string message;
};

// ----- request elements ---------------------------------------------------------------------

class _KVXCLI__KVXCommandInfo {
  public:
    KVXCLI__KVXCommandInfoType* KvxCommandInfo 1;
};

class _KVXCLI__StatusTag {
  public:
    std::string tag;
};

class _KVXCLI__CancelTag {
  public:
    std::string tag;
};

class _KVXCLI__UserInput {
  public:
    KVXCLI__UserInputType* KvxUserInput 1;
};

class _KVXCLI__DaemonStopForce {
  public:
    bool force;
};

class _KVXCLI__DaemonRecoverForce {
  public:
    bool force;
};

// The daemon-status request carries nothing; the element only names the operation.
class _KVXCLI__DaemonStatusRequest {
  public:
};

// ----- reply elements -----------------------------------------------------------------------

class _KVXCLI__KVXCommandExecuteOutput {
  public:
    KVXCLI__KVXCommandExecuteOutputType* KvxCommandExecuteOutput 0;
};

class _KVXCLI__KVXCommandStatusOutput {
  public:
    KVXCLI__KVXCommandStatusOutputType* KvxCommandStatusOutput 0;
};

class _KVXCLI__KVXCommandCancelOutput {
  public:
    KVXCLI__KVXCommandCancelOutputType* KvxCommandCancelOutput 0;
};

class _KVXCLI__KVXCommandUserInputOutput {
  public:
    KVXCLI__KVXCommandUserInputOutputType* KvxCommandUserInputOutput 0;
};

class _KVXCLI__KVXDaemonStopOutput {
  public:
};

class _KVXCLI__KVXDaemonStatusOutput {
  public:
    KVXCLI__KVXDaemonStatusOutputType* KvxDaemonStatusOutput 0;
};

class _KVXCLI__KVXDaemonRecoverOutput {
  public:
    KVXCLI__KVXDaemonRecoverOutputType* KvxDaemonRecover 0;
};

// ----- the internal snapshot operations -------------------------------------------------------
// The daemon calls them on itself over loopback for its dataset commands; they carry the
// calling command's dataset context. Their replies are the snapshot service's.

#import "kvsnapshot.h"

// The fields of the snapshot service's create parameters (the volume manager as a text), then
// whether the create works for a dataset command.
class KVXCLI__KVXInternalSnapshotCreateParams {
  public:
    char* SnapshotName 0;
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    char* Description 0;  // not read
    bool* Writable 0;     // not read
    char* Policy 0;       // not read
    int* FileSystemType 0;
    char* VolumeManagerType 0;
    bool* ConsistencyGroup 0;
    bool* Force 0;
    bool Dataset 1;
};

class _KVXCLI__KVXInternalKVSnapshotCreate {
  public:
    KVXCLI__KVXInternalSnapshotCreateParams* SnapshotCreateParams 0;
};

// The snapshot service's connect parameters (in their order on the wire), then the dataset
// context.
class KVXCLI__KVXInternalSnapshotConnectParams : public KVSnapshotV11__SnapshotConnectParams {
  public:
    bool Dataset 1;
    char* DatasetName 0;
    int* BackupVersion 0;
    unsigned int* BackupId 0;
    char* StorageSystemName 0;
    char* StorageVolumeName 0;
    bool* BaseNames 0;
    char* StocFile 0;
    char* DatasetSnapshotName 0;
};

class _KVXCLI__KVXInternalKVSnapshotConnect {
  public:
    KVXCLI__KVXInternalSnapshotConnectParams* SnapshotConnectParams 0;
};

// One restore (RestoreMethod as the snapshot service's), with the dataset context.
class KVXCLI__KVXInternalSnapshotRestoreParams {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
    KVCommon__ArrayOfKVStorageResource* Resources 0;
    int RestoreMethod 1;
    bool* Force 0;
    char* Description 0;  // not read
    bool Dataset 1;
    char* DatasetName 0;
    int* BackupVersion 0;
    unsigned int* BackupId 0;
    bool* Shared 0;
    char* StocFile 0;
};

class _KVXCLI__KVXInternalKVSnapshotRestore {
  public:
    KVXCLI__KVXInternalSnapshotRestoreParams* SnapshotRestoreParams 0;
};

// ----- operations ---------------------------------------------------------------------------

//gsoap KVXCLI service method-action: KVXCommandExecute ""
int __KVXCLI__KVXCommandExecute(_KVXCLI__KVXCommandInfo* KVXCLI__KVXCommandInfo,
                                _KVXCLI__KVXCommandExecuteOutput& KVXCLI__KVXCommandExecuteOutput);

//gsoap KVXCLI service method-action: KVXCommandStatus ""
int __KVXCLI__KVXCommandStatus(_KVXCLI__StatusTag* KVXCLI__StatusTag,
                               _KVXCLI__KVXCommandStatusOutput& KVXCLI__KVXCommandStatusOutput);

//gsoap KVXCLI service method-action: KVXCommandCancel ""
int __KVXCLI__KVXCommandCancel(_KVXCLI__CancelTag* KVXCLI__CancelTag,
                               _KVXCLI__KVXCommandCancelOutput& KVXCLI__KVXCommandCancelOutput);

//gsoap KVXCLI service method-action: KVXCommandUserInput ""
int __KVXCLI__KVXCommandUserInput(
    _KVXCLI__UserInput* KVXCLI__UserInput,
    _KVXCLI__KVXCommandUserInputOutput& KVXCLI__KVXCommandUserInputOutput);

//gsoap KVXCLI service method-action: KVXDaemonStop ""
int __KVXCLI__KVXDaemonStop(_KVXCLI__DaemonStopForce* KVXCLI__DaemonStopForce,
                            _KVXCLI__KVXDaemonStopOutput& KVXCLI__KVXDaemonStopOutput);

//gsoap KVXCLI service method-action: KVXDaemonStatus ""
int __KVXCLI__KVXDaemonStatus(_KVXCLI__DaemonStatusRequest* KVXCLI__DaemonStatusRequest,
                              _KVXCLI__KVXDaemonStatusOutput& KVXCLI__KVXDaemonStatusOutput);

//gsoap KVXCLI service method-action: KVXDaemonRecover ""
int __KVXCLI__KVXDaemonRecover(_KVXCLI__DaemonRecoverForce* KVXCLI__DaemonRecoverForce,
                               _KVXCLI__KVXDaemonRecoverOutput& KVXCLI__KVXDaemonRecoverOutput);

//gsoap KVXCLI service method-action: KVXInternalKVSnapshotCreate ""
int __KVXCLI__KVXInternalKVSnapshotCreate(
    _KVXCLI__KVXInternalKVSnapshotCreate* KVXCLI__KVXInternalKVSnapshotCreate,
    _KVSnapshot__KVSnapshotCreateResponse& KVSnapshot__KVSnapshotCreateResponse);

//gsoap KVXCLI service method-action: KVXInternalKVSnapshotConnect ""
int __KVXCLI__KVXInternalKVSnapshotConnect(
    _KVXCLI__KVXInternalKVSnapshotConnect* KVXCLI__KVXInternalKVSnapshotConnect,
    _KVSnapshotV11__KVSnapshotConnectResponse& KVSnapshotV11__KVSnapshotConnectResponse);

//gsoap KVXCLI service method-action: KVXInternalKVSnapshotRestore ""
int __KVXCLI__KVXInternalKVSnapshotRestore(
    _KVXCLI__KVXInternalKVSnapshotRestore* KVXCLI__KVXInternalKVSnapshotRestore,
    _KVSnapshotV11__KVSnapshotRestoreResponse& KVSnapshotV11__KVSnapshotRestoreResponse);
