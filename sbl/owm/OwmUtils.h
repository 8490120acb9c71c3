// Small helpers of the access checks.
#ifndef SBL_OWM_OWMUTILS_H
#define SBL_OWM_OWMUTILS_H

#include <string>
#include <vector>

// Splits SYSTEM ":/" FIRST "/" VOLUME ["/" PART3 ["/" REST]] into up to four parts: system,
// volume, the third component and all the rest (FIRST, normally "vol", is not checked). No
// ":/", or one at the very start: no parts.
void splitStoragePath(const std::string& path, std::vector<std::string>& parts);
// 0 with the part, or 1 when the path has too few parts.
int getStoragePathSystem(const std::string& path, std::string& system);
int getStoragePathVolume(const std::string& path, std::string& volume);
int getStoragePathQtree(const std::string& path, std::string& qtree);
// System and volume, then with three parts the LUN (qtree untouched), with four the qtree and
// the LUN; 1 when fewer than three parts.
int getStoragePathLunParts(const std::string& path, std::string& system, std::string& volume,
                           std::string& qtree, std::string& lun);

// The name the management server knows the host user by: the user's domain (from the OS
// assistant), a backslash and the user name; without a domain the host name takes its place.
// 0; throws _tagKVXException code 12 when the host name cannot be had.
int determineUserName(const std::string& userName, std::string& fullUserName);

// "rbac-method" (lower-cased) is exactly "owm": 0.
int isRbacMethodOwm(bool& owm);
// Whether answers are cached, and for how many seconds ("rbac-cache-timeout" hours): 0.
int getRbacCacheSettings(bool& enabled, long& timeoutSeconds);
// Seconds between sends after an object refresh, and how many sends: 0.
int getRbacRetrySettings(long& waitSeconds, long& tries);

#endif  // SBL_OWM_OWMUTILS_H
