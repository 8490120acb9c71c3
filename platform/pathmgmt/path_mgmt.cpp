// The product's paths are fixed: the product lives in one directory on every host.
#include "platform/pathmgmt/path_mgmt.h"

namespace {
constexpr const char* kConfigFile = "/opt/TSLYkelvane/kelvane.conf";
constexpr const char* kDefaultConfigXml = "/opt/TSLYkelvane/etc/kelvane.conf.xml";
constexpr const char* kConfigHeader = "/opt/TSLYkelvane/etc/kelvane.conf.header";
constexpr const char* kXmlDataDirectory = "/opt/TSLYkelvane/xml/";
}  // namespace

extern "C" {

int PathManager_Library_Init(int /*argc*/, char** /*argv*/) {
    return 0;
}
void PathManager_Library_DeInit(void) {}

const char* GetConfigFilePath(void) {
    return kConfigFile;
}
const char* GetDefaultConfigXMLFile(void) {
    return kDefaultConfigXml;
}
const char* GetConfigHeaderFilePath(void) {
    return kConfigHeader;
}
const char* GetXmlDataDirectory(void) {
    return kXmlDataDirectory;
}

}  // extern "C"
