// The snapshot service of the scripted double (tests/cli/dataclient/service_double.h), in place
// of the daemon's handlers: connect, disconnect, restore and the job queries answer with what
// the test scripted under the operation's name (by default a message with result code 0). The
// operations the wizards never call, and the internal snapshot operations the same handler
// unit of the daemon defines, answer that they are not served.
#include "tests/cli/dataclient/service_double.h"

#define DOUBLE_OPERATION(BINDING, NS, OP)                                           \
    int __##BINDING##__##OP(struct soap* soap, _##NS##__##OP* request,              \
                            _##NS##__##OP##Response& reply) {                       \
        return cstest::ServiceDouble::instance().handle(#OP, soap, request, reply); \
    }
#define BOTH_BINDINGS(NS, OP)                \
    DOUBLE_OPERATION(KVSnapshotHttp, NS, OP) \
    DOUBLE_OPERATION(KVSnapshotNetTcp, NS, OP)
#define NOT_SERVED(BINDING, NS, OP)                                                   \
    int __##BINDING##__##OP(struct soap*, _##NS##__##OP*, _##NS##__##OP##Response&) { \
        return SOAP_NO_METHOD;                                                        \
    }

BOTH_BINDINGS(KVSnapshot, KVSnapshotCreate)
BOTH_BINDINGS(KVSnapshotV11, KVSnapshotConnect)
BOTH_BINDINGS(KVSnapshotV11, KVSnapshotDisconnect)
BOTH_BINDINGS(KVSnapshotV11, KVSnapshotRestore)
BOTH_BINDINGS(KVSnapshot, KVSnapshotJobStatus)
BOTH_BINDINGS(KVSnapshot, KVSnapshotJobResult)

#define NOT_SERVED_ANYWHERE(OP)                   \
    NOT_SERVED(KVSnapshotHttp, KVSnapshot, OP)    \
    NOT_SERVED(KVSnapshotNetTcp, KVSnapshot, OP)  \
    NOT_SERVED(KVSnapshotHttpV10, KVSnapshot, OP) \
    NOT_SERVED(KVSnapshotNetTcpV10, KVSnapshot, OP)
NOT_SERVED_ANYWHERE(KVSnapshotDelete)
NOT_SERVED_ANYWHERE(KVSnapshotRename)
NOT_SERVED_ANYWHERE(KVSnapshotCanCreateTwinvol)
NOT_SERVED_ANYWHERE(KVSnapshotCapabilityInfo)
NOT_SERVED(KVSnapshotHttp, KVSnapshot, KVSnapshotsDelete)
NOT_SERVED(KVSnapshotNetTcp, KVSnapshot, KVSnapshotsDelete)
NOT_SERVED(KVSnapshotHttp, KVSnapshot, KVSnapshotsRename)
NOT_SERVED(KVSnapshotNetTcp, KVSnapshot, KVSnapshotsRename)

#define V10_NOT_SERVED(OP)                        \
    NOT_SERVED(KVSnapshotHttpV10, KVSnapshot, OP) \
    NOT_SERVED(KVSnapshotNetTcpV10, KVSnapshot, OP)
V10_NOT_SERVED(KVSnapshotCreate)
V10_NOT_SERVED(KVSnapshotConnect)
V10_NOT_SERVED(KVSnapshotDisconnect)
V10_NOT_SERVED(KVSnapshotRestore)
V10_NOT_SERVED(KVSnapshotJobStatus)
V10_NOT_SERVED(KVSnapshotJobResult)

#define REMOTE_NOT_SERVED(OP)                      \
    NOT_SERVED(KVSnapRemoteHttp, KVSnapRemote, OP) \
    NOT_SERVED(KVSnapRemoteNetTcp, KVSnapRemote, OP)
REMOTE_NOT_SERVED(KVEcholineBreak)
REMOTE_NOT_SERVED(KVEcholineGetStatus)
REMOTE_NOT_SERVED(KVEcholineRelease)
REMOTE_NOT_SERVED(KVEcholineResync)

int __KVXCLI__KVXInternalKVSnapshotCreate(struct soap*, _KVXCLI__KVXInternalKVSnapshotCreate*,
                                          _KVSnapshot__KVSnapshotCreateResponse&) {
    return SOAP_NO_METHOD;
}
int __KVXCLI__KVXInternalKVSnapshotConnect(struct soap*, _KVXCLI__KVXInternalKVSnapshotConnect*,
                                           _KVSnapshotV11__KVSnapshotConnectResponse&) {
    return SOAP_NO_METHOD;
}
int __KVXCLI__KVXInternalKVSnapshotRestore(struct soap*, _KVXCLI__KVXInternalKVSnapshotRestore*,
                                           _KVSnapshotV11__KVSnapshotRestoreResponse&) {
    return SOAP_NO_METHOD;
}
