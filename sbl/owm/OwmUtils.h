// Small helpers of the access checks and of the IP-migration file.
#ifndef SBL_OWM_OWMUTILS_H
#define SBL_OWM_OWMUTILS_H

#include <string>

// The name the management server knows the host user by: the user's domain (from the OS
// assistant), a backslash and the user name; without a domain the host name takes its place.
// 0, or 127 when the host name cannot be had.
int determineUserName(const std::string& userName, std::string& fullUserName);

// Removes every line of the IP-migration file (lines "NEW OLD\n") whose first word is name.
// 0 when a line was removed, 6 when none matched (the file is left as it was), 38 when the
// file cannot be read or replaced or a line holds no word (the file is left as it was).
int configIpMigrateDelete(const char* name, const char* path);

#endif  // SBL_OWM_OWMUTILS_H
