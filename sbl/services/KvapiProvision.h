// The provisioning service KVProvision: whether storage can be created for the host, and its
// creation (LUNs, optionally a disk group, a host volume and a file system on them), each as a
// synchronous job of the storage commands. The builders check the request before any storage
// work and turn it into the command record, in the request's SOAP memory.
#pragma once

struct soap;
struct command_info;
class _KVProvision__KVProvisionCanCreateStorage;
class _KVProvision__KVProvisionCreateStorage;

class KvapiProvision {
  public:
    // 0 with *record, or the refusal's status (260; 2 out of memory) with *text.
    static int build_kvapi_can_create_storage_command_info(
        struct soap* soap, const _KVProvision__KVProvisionCanCreateStorage* request,
        command_info** record, const char** text);
    static int build_kvapi_create_storage_command_info(
        struct soap* soap, const _KVProvision__KVProvisionCreateStorage* request,
        command_info** record, const char** text);
};
