// Records of the snapshot web service that the daemon's commands fill: the reply of a snapshot
// disconnect, whose message the disconnect command sets when it succeeds. Generated at build
// time like the other records (root soap/services.h).
//
// Naming and member rules as in soap/kvcommon.h: optional members are pointers, texts char*,
// member order is the order on the wire.

//gsoap KVSnapshotV11 schema namespace: http://localhost/Kelvane/Snapshot/v_1_1
//gsoap KVSnapshotV11 schema elementForm: qualified
//gsoap KVSnapshotV11 schema attributeForm: unqualified

#import "kvcommon.h"

// The reply of a snapshot disconnect: only the status message.
class _KVSnapshotV11__KVSnapshotDisconnectResponse {
  public:
    KVCommon__KVMessage* Message 0;
};
