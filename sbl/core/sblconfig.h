// The daemon's report printing, configuration listings and address mapping.
#ifndef SBL_SBLCONFIG_H
#define SBL_SBLCONFIG_H

#include <string>

#include "sbl/core/ErrorReport.h"

class Job;
class Operation;
struct command_info;

// The command family entries of the configuration commands (sbl/daemon/sblcommands.h holds the
// others): each builds the operation of the command, runs it and delivers its reports; (the job
// or null, the command type, the command record) to the command's status.
// Configuration dump (17) and configuration listings (18).
int configCommand(Job* job, int cmdType, command_info* cmdInfo);
// IP migration (14 to 16).
int configIpMigrateCommand(Job* job, int cmdType, command_info* cmdInfo);

// Shows the operation's error reports (or, without any, its warning reports) as lines
// "%04d-%03d %s: %s\n" in the job's error text, sends fatal and admin errors to the system log
// and deletes all reports. Answers the public status of the last error report (0: none).
int printErrorReports(command_info* cmdInfo, Operation* operation);
// Shows one list within the configured limit of shown reports; the reports stay in the list.
int printReportList(command_info* cmdInfo, const ErrorReportList& list, Operation* operation);

// Tables of the config list command, written into the command's output: 0 or the status of
// the credential store (configList: also the status of a storage system's version query).
int configList(Operation* operation);
int configListDataPaths(Operation* operation);
int configListMigrationPaths(Operation* operation);
// The IP-migration file as a table: 0, or 38 when it cannot be read.
int configIpMigrateList(Operation* operation, const char* path);

// Removes every line of the IP-migration file (lines "NEW OLD\n") whose first word is name.
// 0 when a line was removed, 6 when none matched (the file is left as it was), 38 when the
// file cannot be read or replaced or a line holds no word (the file is left as it was).
int configIpMigrateDelete(const char* name, const char* path);
// The new address of an old one from the IP-migration file (brackets of an IPv6 address are
// dropped from address too): 0 found, 6 not found, 15 when the file cannot be opened.
int getMatchingIpAddress(std::string& address, std::string& newAddress);
// While one is open in a thread, that thread's lookups read the IP-migration file once, when
// the first of them is made, and the later ones answer from what it read (its absence too):
// for a command that looks up every table of contents it lists and changes no mapping.
class MigrateMapScope {
  public:
    MigrateMapScope();
    ~MigrateMapScope();
    MigrateMapScope(const MigrateMapScope&) = delete;
    MigrateMapScope& operator=(const MigrateMapScope&) = delete;
};
// The storage-system name an error text names: 1 when one was taken, 0 when none.
int ifGetFilerNameFromErrMsg(const char* text, std::string& name);

#endif  // SBL_SBLCONFIG_H
