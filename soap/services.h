// Root of the stub generation: every SOAP service of kelvaned is imported here, so that one
// soapcpp2 run makes one set of serialisers and one dispatcher for all of them (a program may
// then link the server and the client stubs together without clashing symbols).
#import "kvxcli.h"
#import "kvdataset.h"
#import "kvclonesplit.h"
#import "kvhoststack.h"
#import "kvprovision.h"
#import "kvsnapshot.h"
#import "kvdiscovery.h"
#import "kvadmin.h"
#import "hvss.h"
