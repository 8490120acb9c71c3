// The clone-split service's NetTcp binding: each operation is the Http binding's. Apart from the
// operations, so that a program with operations of its own (a test double of the service)
// links the binding against them.
#include "soap/soapH.h"

#define CLONE_SPLIT_FORWARD(OP)                                                     \
    int __KVCloneSplitNetTcp__##OP(struct soap* soap, _KVCloneSplit__##OP* request, \
                                   _KVCloneSplit__##OP##Response& response) {       \
        return __KVCloneSplitHttp__##OP(soap, request, response);                   \
    }

CLONE_SPLIT_FORWARD(KVCloneSplitEstimate)
CLONE_SPLIT_FORWARD(KVCloneSplitStart)
CLONE_SPLIT_FORWARD(KVCloneSplitStatus)
CLONE_SPLIT_FORWARD(KVCloneSplitStop)
CLONE_SPLIT_FORWARD(KVCloneSplitResult)
