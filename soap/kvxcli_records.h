// The record names of the command-line service as the daemon and its clients use them.
//
// In the service description (soap/kvxcli.h) a record that travels inside an element wrapper
// is declared with the suffix Type, so that its schema type does not clash with the wrapper's
// (see soap/README.md). The code names the records without the suffix: the aliases below, and
// the generated functions it calls by those names. soapcpp2 copies the #include of this file
// to the top of the generated soapStub.h, before the records are declared; so the records are
// declared ahead here and the functions are aliased by name.
#pragma once

class KVXCLI__CommandElementType;
class KVXCLI__KVXCommandInfoType;
class KVXCLI__UserInputType;
class KVXCLI__KVXCommandExecuteOutputType;
class KVXCLI__KVXCommandStatusOutputType;
class KVXCLI__KVXCommandCancelOutputType;
class KVXCLI__KVXCommandUserInputOutputType;
class KVXCLI__KVXDaemonStatusOutputType;
class KVXCLI__KVXDaemonRecoverOutputType;

using KVXCLI__CommandElement = KVXCLI__CommandElementType;
using KVXCLI__KVXCommandInfo = KVXCLI__KVXCommandInfoType;
using KVXCLI__UserInput = KVXCLI__UserInputType;
using KVXCLI__KVXCommandExecuteOutput = KVXCLI__KVXCommandExecuteOutputType;
using KVXCLI__KVXCommandStatusOutput = KVXCLI__KVXCommandStatusOutputType;
using KVXCLI__KVXCommandCancelOutput = KVXCLI__KVXCommandCancelOutputType;
using KVXCLI__KVXCommandUserInputOutput = KVXCLI__KVXCommandUserInputOutputType;
using KVXCLI__KVXDaemonStatusOutput = KVXCLI__KVXDaemonStatusOutputType;
using KVXCLI__KVXDaemonRecoverOutput = KVXCLI__KVXDaemonRecoverOutputType;

// A new reply record in the context's memory (the operations allocate their replies so).
#define soap_instantiate_KVXCLI__KVXCommandExecuteOutput \
    soap_instantiate_KVXCLI__KVXCommandExecuteOutputType
#define soap_instantiate_KVXCLI__KVXCommandStatusOutput \
    soap_instantiate_KVXCLI__KVXCommandStatusOutputType
#define soap_instantiate_KVXCLI__KVXCommandCancelOutput \
    soap_instantiate_KVXCLI__KVXCommandCancelOutputType
#define soap_instantiate_KVXCLI__KVXCommandUserInputOutput \
    soap_instantiate_KVXCLI__KVXCommandUserInputOutputType
#define soap_instantiate_KVXCLI__KVXDaemonStatusOutput \
    soap_instantiate_KVXCLI__KVXDaemonStatusOutputType
#define soap_instantiate_KVXCLI__KVXDaemonRecoverOutput \
    soap_instantiate_KVXCLI__KVXDaemonRecoverOutputType

// The command record on its own as XML (used to check its encoding).
#define soap_read_KVXCLI__KVXCommandInfo soap_read_KVXCLI__KVXCommandInfoType
#define soap_write_KVXCLI__KVXCommandInfo soap_write_KVXCLI__KVXCommandInfoType
