// The words of the management server's enumerations and their codes; words are compared
// without regard to case.
#ifndef SBL_OWM_OWMTEXTCONVERSIONS_H
#define SBL_OWM_OWMTEXTCONVERSIONS_H

#include <string>

// Retention type codes 0 "hourly" .. 4 "unlimited"; any other code the empty text.
std::string getRetentionTypeName(int code);
// "backup" 0, "mirror" 1, other -1 (an OwmConnectionType).
int getConnectionTypeCode(const std::string& word);
// "unknown" -1, "normal" 0 .. "emergency" 6, other -1 (an OwmStatusLevel).
int getStatusLevelCode(const std::string& word);
// "volume" 0, "qtree" 1, "oshf_directory" 2, other -1 (an OwmMemberType).
int getMemberTypeCode(const std::string& word);
// empty 3, "transferred" 2, "transferring" 1, "transfer_failed" 0, other 5.
int getTransferStatusCode(const std::string& word);

#endif  // SBL_OWM_OWMTEXTCONVERSIONS_H
