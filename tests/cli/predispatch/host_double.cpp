// The fake host of the discovery double (host_double.h).
#include "tests/cli/predispatch/host_double.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/predispatch/pre_dispatch.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "tests/sbl/credtest_util.h"

namespace pdtest {

namespace {

std::vector<std::string> asked(const KVCommon__ArrayOfName* names) {
    std::vector<std::string> list;
    if (names != nullptr)
        for (const char* name : names->Name) list.push_back(name != nullptr ? name : "");
    return list;
}

KVCommon__KVStorageResource* resource(struct soap* soap, int type, const std::string& name) {
    auto* r = soap_new_KVCommon__KVStorageResource(soap);
    r->ResourceType = type;
    r->ResourceName = soap_strdup(soap, name.c_str());
    return r;
}

KVCommon__ArrayOfKVStorageResource* resources(struct soap* soap, int type,
                                              const std::vector<std::string>& names) {
    auto* list = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    for (const std::string& name : names)
        list->KVStorageResource.push_back(resource(soap, type, name));
    return list;
}

}  // namespace

void FakeHost::install(cstest::ServiceDouble& service) const {
    FakeHost copy = *this;
    service.on("KVDiscoveryFileSystemListInfo",
               [copy](struct soap* soap, _KVDiscovery__KVDiscoveryFileSystemListInfo* request,
                      _KVDiscovery__KVDiscoveryFileSystemListInfoResponse& reply) {
                   reply.Message = cstest::ServiceDouble::message(soap, 0, "");
                   reply.FileSystems = soap_new_KVCommon__ArrayOfKVFileSystem(soap);
                   for (const std::string& name : asked(request->FileSystemNames)) {
                       auto found = copy.fileSystems.find(name);
                       if (found == copy.fileSystems.end()) continue;
                       auto* fs = soap_new_KVCommon__KVFileSystem(soap);
                       fs->Name = soap_strdup(soap, name.c_str());
                       fs->ParentResources = resources(soap, 5, {found->second});
                       reply.FileSystems->KVFileSystem.push_back(fs);
                   }
                   return SOAP_OK;
               });
    service.on("KVDiscoveryDiskGroupListInfo",
               [copy](struct soap* soap, _KVDiscovery__KVDiscoveryDiskGroupListInfo* request,
                      _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse& reply) {
                   reply.Message = cstest::ServiceDouble::message(soap, 0, "");
                   reply.DiskGroups = soap_new_KVCommon__ArrayOfKVDiskGroup(soap);
                   for (const std::string& name : asked(request->DiskGroupNames)) {
                       auto found = copy.diskGroups.find(name);
                       if (found == copy.diskGroups.end()) continue;
                       auto* dg = soap_new_KVCommon__KVDiskGroup(soap);
                       dg->Name = soap_strdup(soap, name.c_str());
                       dg->Shared = found->second.shared;
                       dg->HostVolumes = resources(soap, 5, found->second.hostVolumes);
                       dg->Devices = resources(soap, 0, found->second.luns);
                       reply.DiskGroups->KVDiskGroup.push_back(dg);
                   }
                   return SOAP_OK;
               });
    service.on("KVDiscoveryVolumeListInfo",
               [copy](struct soap* soap, _KVDiscovery__KVDiscoveryVolumeListInfo* request,
                      _KVDiscovery__KVDiscoveryVolumeListInfoResponse& reply) {
                   reply.Message = cstest::ServiceDouble::message(soap, 0, "");
                   reply.HostVolumes = soap_new_KVCommon__ArrayOfKVHostVolume(soap);
                   for (const std::string& name : asked(request->HostVolumeNames)) {
                       auto found = copy.hostVolumes.find(name);
                       if (found == copy.hostVolumes.end()) continue;
                       auto* hv = soap_new_KVCommon__KVHostVolume(soap);
                       hv->Name = soap_strdup(soap, name.c_str());
                       hv->Parameters = soap_new_KVCommon__HostVolumeParams(soap);
                       hv->Parameters->Shared = soap_new_bool(soap);
                       *hv->Parameters->Shared = found->second.shared;
                       if (!found->second.fileSystem.empty())
                           hv->FileSystem = resource(soap, 6, found->second.fileSystem);
                       hv->DiskGroup = resource(soap, 4, found->second.diskGroup);
                       reply.HostVolumes->KVHostVolume.push_back(hv);
                   }
                   return SOAP_OK;
               });
    service.on("KVDiscoveryBaseDeviceListInfo",
               [copy](struct soap* soap, _KVDiscovery__KVDiscoveryBaseDeviceListInfo* request,
                      _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse& reply) {
                   reply.Message = cstest::ServiceDouble::message(soap, 0, "");
                   reply.BaseDevices = soap_new_KVCommon__ArrayOfKVBaseDevice(soap);
                   for (const std::string& name : asked(request->LunNames)) {
                       if (!copy.luns.count(name)) continue;
                       // system:/vol/volume/path
                       size_t colon = name.find(':');
                       std::string rest = name.substr(colon + 6);  // after ":/vol/"
                       size_t slash = rest.find('/');
                       auto* device = soap_new_KVCommon__KVBaseDevice(soap);
                       device->StorageSystemResource =
                           soap_new_KVCommon__StorageSystemResource(soap);
                       auto* lun = soap_new_KVCommon__LunInformation(soap);
                       lun->StorageSystemName = soap_strdup(soap, name.substr(0, colon).c_str());
                       lun->StorageVolumeName = soap_strdup(soap, rest.substr(0, slash).c_str());
                       lun->LunName = soap_strdup(soap, rest.substr(slash + 1).c_str());
                       device->StorageSystemResource->LunInformation = lun;
                       device->DeviceName = soap_strdup(soap, "/dev/rdsk/c2t0d0s2");
                       reply.BaseDevices->KVBaseDevice.push_back(device);
                   }
                   return SOAP_OK;
               });
}

void configureClient(int port) {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/predispatch-test-XXXXXX";
        dir = mkdtemp(pattern);
        credtest::removeAtExit(dir);
        std::ofstream(dir + "/desc.xml")
            << "<kvconfig>\n"
               "<variable name=\"kvx-password-file\" type=\"string\" default=\""
            << dir
            << "/pw1\"/>\n"
               "<variable name=\"credential-passphrase\" type=\"string\" default=\"test "
               "phrase\"/>\n"
               "<variable name=\"credential-iv\" type=\"string\" "
               "default=\"0123456789abcdef\"/>\n"
               "</kvconfig>\n";
        std::ofstream(dir + "/kelvane.conf") << "";
        config_init((dir + "/desc.xml").c_str(), (dir + "/kelvane.conf").c_str());
    }
    access_set(KVX_DAEMON_ENTRY, "root", "Secret pass", 1);
    g_useHttps_daemon = 0;
    g_contactHTTP_port_daemon = port;
}

void DetectionTest::SetUp() {
    cstest::ClientTest::SetUp();
    configureClient(service().port());
}

Dispatched dispatch(const std::string& line) {
    std::vector<std::string> words{"/opt/TSLYkelvane/bin/kelvane"};
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    cli_argument_vector record{};
    cstest::Outcome outcome = cstest::captured(
        [&] { return cli_pre_dispatch(static_cast<int>(argv.size()), argv.data(), &record); });
    Dispatched d{outcome.status, outcome.out, outcome.err, ""};
    if (record.count > 0) {
        EXPECT_EQ(std::string(record.vector[0]), words[0]);
    }
    for (int i = 1; i < record.count; ++i)
        d.rewritten += (i > 1 ? " " : "") + std::string(record.vector[i]);
    for (int i = 0; i < record.count; ++i) free(record.vector[i]);
    free(record.vector);
    return d;
}

}  // namespace pdtest
