// The command-line service KVXCLI of kelvaned: what the command-line client and kelvaned's own
// command words send to the master daemon, and what the master forwards to a job's child
// daemon over loopback. soapcpp2 turns this description into the stub libraries at build time
// (soap/CMakeLists.txt); nothing generated is kept in the source tree.
//
// Document/literal: every request and reply is one element whose wrapper record is named with
// a leading underscore (_KVXCLI__...). The operation functions are named __KVXCLI__<operation>:
// the dispatcher calls the daemon's function of that name, and the client stub is
// soap_call___KVXCLI__<operation>. Reply wrappers hold a pointer to the reply record, which
// the operation allocates in the request's SOAP memory.
//
// Texts are std::string: an empty text means "absent". Field order is the order on the wire.

//gsoap KVXCLI service name: KVXCLI
//gsoap KVXCLI service style: document
//gsoap KVXCLI service encoding: literal
//gsoap KVXCLI service namespace: http://localhost/Kelvane/CLI/v_1.0/KVXCLI.wsdl
//gsoap KVXCLI schema namespace: http://localhost/Kelvane/CLI/v_1.0
//gsoap KVXCLI schema elementForm: qualified
//gsoap KVXCLI schema attributeForm: unqualified

#import "stlvector.h"

#include <string>

// ----- records ------------------------------------------------------------------------------

// One name list of the command record: element type, number of names, the names.
class KVXCLI__CommandElement {
  public:
    int type;
    int count;
    std::vector<std::string> names;
};

// One command typed at the command line.
class KVXCLI__KVXCommandInfo {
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
    std::vector<KVXCLI__CommandElement> cmd_elements;
};

class KVXCLI__UserInput {
  public:
    std::string tag;
    std::string answer;
};

class KVXCLI__KVXCommandExecuteOutput {
  public:
    std::string tag;
    int errorCode;
    std::string message;
};

class KVXCLI__KVXCommandStatusOutput {
  public:
    int status;  // job status
    int errorCode;
    std::string output;
    std::string error;
};

class KVXCLI__KVXCommandCancelOutput {
  public:
    bool cancelStatus;
    int errorCode;
    std::string message;
};

class KVXCLI__KVXCommandUserInputOutput {
  public:
    int errorCode;
    std::string message;
};

class KVXCLI__KVXDaemonStatusOutput {
  public:
    int status;
    std::string report;
};

class KVXCLI__KVXDaemonRecoverOutput {
  public:
    int status;
    std::string message;
};

// ----- request elements ---------------------------------------------------------------------

class _KVXCLI__KVXCommandInfo {
  public:
    KVXCLI__KVXCommandInfo* KvxCommandInfo 1;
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
    KVXCLI__UserInput* KvxUserInput 1;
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
    KVXCLI__KVXCommandExecuteOutput* KvxCommandExecuteOutput 0;
};

class _KVXCLI__KVXCommandStatusOutput {
  public:
    KVXCLI__KVXCommandStatusOutput* KvxCommandStatusOutput 0;
};

class _KVXCLI__KVXCommandCancelOutput {
  public:
    KVXCLI__KVXCommandCancelOutput* KvxCommandCancelOutput 0;
};

class _KVXCLI__KVXCommandUserInputOutput {
  public:
    KVXCLI__KVXCommandUserInputOutput* KvxCommandUserInputOutput 0;
};

class _KVXCLI__KVXDaemonStopOutput {
  public:
};

class _KVXCLI__KVXDaemonStatusOutput {
  public:
    KVXCLI__KVXDaemonStatusOutput* KvxDaemonStatusOutput 0;
};

class _KVXCLI__KVXDaemonRecoverOutput {
  public:
    KVXCLI__KVXDaemonRecoverOutput* KvxDaemonRecover 0;
};

// ----- operations ---------------------------------------------------------------------------

//gsoap KVXCLI service method-action: KVXCommandExecute ""
int __KVXCLI__KVXCommandExecute(_KVXCLI__KVXCommandInfo* KVXCLI__KVXCommandInfo_,
                                _KVXCLI__KVXCommandExecuteOutput& KVXCLI__KVXCommandExecuteOutput_);

//gsoap KVXCLI service method-action: KVXCommandStatus ""
int __KVXCLI__KVXCommandStatus(_KVXCLI__StatusTag* KVXCLI__StatusTag_,
                               _KVXCLI__KVXCommandStatusOutput& KVXCLI__KVXCommandStatusOutput_);

//gsoap KVXCLI service method-action: KVXCommandCancel ""
int __KVXCLI__KVXCommandCancel(_KVXCLI__CancelTag* KVXCLI__CancelTag_,
                               _KVXCLI__KVXCommandCancelOutput& KVXCLI__KVXCommandCancelOutput_);

//gsoap KVXCLI service method-action: KVXCommandUserInput ""
int __KVXCLI__KVXCommandUserInput(
    _KVXCLI__UserInput* KVXCLI__UserInput_,
    _KVXCLI__KVXCommandUserInputOutput& KVXCLI__KVXCommandUserInputOutput_);

//gsoap KVXCLI service method-action: KVXDaemonStop ""
int __KVXCLI__KVXDaemonStop(_KVXCLI__DaemonStopForce* KVXCLI__DaemonStopForce_,
                            _KVXCLI__KVXDaemonStopOutput& KVXCLI__KVXDaemonStopOutput_);

//gsoap KVXCLI service method-action: KVXDaemonStatus ""
int __KVXCLI__KVXDaemonStatus(_KVXCLI__DaemonStatusRequest* KVXCLI__DaemonStatusRequest_,
                              _KVXCLI__KVXDaemonStatusOutput& KVXCLI__KVXDaemonStatusOutput_);

//gsoap KVXCLI service method-action: KVXDaemonRecover ""
int __KVXCLI__KVXDaemonRecover(_KVXCLI__DaemonRecoverForce* KVXCLI__DaemonRecoverForce_,
                               _KVXCLI__KVXDaemonRecoverOutput& KVXCLI__KVXDaemonRecoverOutput_);
