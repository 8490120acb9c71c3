// Product paths: where the configuration file, its default description, the header of
// rewritten/dumped configuration files and the XML data directory lie on the host.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// First call of every program (before any path query). Returns 0.
int PathManager_Library_Init(int argc, char** argv);
void PathManager_Library_DeInit(void);

// NUL-terminated paths owned by the library.
const char* GetConfigFilePath(void);        // "/opt/TSLYkelvane/kelvane.conf"
const char* GetDefaultConfigXMLFile(void);  // "/opt/TSLYkelvane/etc/kelvane.conf.xml"
const char* GetConfigHeaderFilePath(void);  // "/opt/TSLYkelvane/etc/kelvane.conf.header"
const char* GetXmlDataDirectory(void);      // "/opt/TSLYkelvane/xml/" (ends with '/')

#ifdef __cplusplus
}
#endif
