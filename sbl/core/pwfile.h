// The credential store: three enciphered files of entry lines "name user password\n".
//
//   pw_type 0  "password-file"      storage systems
//   pw_type 1  "kvx-password-file"  the daemon, management servers, cluster admin servers,
//                                   management/data interfaces and migration paths
//   pw_type 2  "vif-password-file"  the virtualization administrator's server (first line)
//
// Names and users hold no blank, no field holds a newline; a password may hold blanks. Every
// function reads the file afresh (or, within a PwFileRequestScope or in a process that keeps the
// files, as they were kept while the file is unchanged) and clears the plain text it made
// before it returns. Text outputs
// are malloc'd copies that the caller frees (crush those that hold a password). The cipher
// lives in sbl/pwcipher.h.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "sbl/core/pwcipher.h"

// Entry names of the file of type 1.
#define KVX_DAEMON_ENTRY "KVX_DAEMON"
#define CSERVER_PREFIX "__CSERVER__"
#define KVX_DATAPATH_PREFIX "__KVX__"
#define MIGPATH_PREFIX "__MIGPATH"
#define MIGPATH_SYS_PREFIX "__MIGPATH__SYS__"
#define MIGPATH_INT_PREFIX "__MIGPATH__INT__"
// Separates the data interfaces in the password field of a "__KVX__" entry.
#define DATAPATH_SEPERATOR "|"

// Records of the list functions; arrays of pointers end with a null entry. The caller frees
// every text, every record and the array.
struct appliance_info {
    char* name;
    char* user;
    char* type;  // "StorageSystem", "CServer", "OWM" or "VirtualInterface"
};
struct datapath_info {
    char* sysname;   // storage system (prefix removed)
    char* mgmtpath;  // management interface
    char* datapath;  // data interfaces, separated by DATAPATH_SEPERATOR
};
struct migrationpath_info {
    char* oldname;  // prefix removed
    char* newname;
    char* type;  // "SystemName" or "InterfaceName"
};

// Lookup and change: status codes (0 on success).
int get_userpass(const char* filer, char** user, char** password, int pw_type);
// Refuses (CRBL_ERROR_INVALID_ARGUMENTS, file untouched) an empty name or user, a name or user
// holding a blank, and any field holding a newline.
int access_set(const char* filer, const char* user, const char* pass, int pw_type);
int access_delete(const char* filer, int pw_type);
int isOWMAppliance(const char* appliance);
int isCserverAppliance(const char* appliance);
int isVIFServer(const char* vifserver);
int get_migration_newname_from_oldname(const char* oldappliance, char** newname, int isSysName);
int get_mgmtpath_from_sysname(const char* sysname, char** mgmtpath);
int get_datapath_from_sysname(const char* sysname, char** datapath);
int get_sys_from_mgmtpath(const char* name, char** sysname);
int get_sysmgmt_from_datapath(const char* name, char** sysname, char** mgmtpath);

// Lists.
int get_configured_filer_list(char*** filerlist);
int get_owmservers(char** servers);
int get_cservers(char*** cservers);
int get_vifserver(char** vifserver);
int get_configured_appliances(appliance_info*** appliances);
int get_configured_datapaths(datapath_info*** datapaths);
int get_configured_migrationpaths(migrationpath_info*** migrationpaths);

// File access. pwfile_read hands out the deciphered text (an empty text when the file does
// not exist). A file that is not a regular file, or whose bytes do not decipher to the stored
// form (damaged, truncated, written with other settings), is CRBL_ERROR_PW_FILE_ERROR: it is
// reported once per process on standard error and in the trace, naming it, and never
// rewritten by the functions here. pwfile_write takes the text (malloc'd) and clears and
// frees it; the file is replaced as a whole, so a failed write leaves the old file in place.
int pwfile_read(char** text, int pw_type);

// A credential file the calling thread found unreadable: its path and why, in the words of the
// report above.
struct PwFileProblem {
    std::string path;
    std::string why;
};
// The credential files this thread has found unreadable since its latest PwFileRequestScope
// began (or since the last call), each once, in the order met; the list starts afresh. A
// command's reports name them: in a daemon nobody reads its standard error.
std::vector<PwFileProblem> pwfile_take_problems(void);

// While one lives on a thread, that thread's reads of a credential file decipher it once and
// hand out the kept text again until the file changes (another file, size, modification or
// change time, or other cipher settings; each read looks at the file first); a write drops it.
// A file changed within the last two seconds is read afresh each time: a change made now could
// carry the same time stamp as the one before. The kept texts are cleared when the last scope
// of the process ends; a process forked inside one starts without them. A daemon holds one for
// each request it serves, so authenticating the request and forwarding it to a child daemon
// read the daemon password once. Each scope begins a new list of unreadable files
// (pwfile_take_problems).
class PwFileRequestScope {
  public:
    PwFileRequestScope();
    ~PwFileRequestScope();
    PwFileRequestScope(const PwFileRequestScope&) = delete;
    PwFileRequestScope& operator=(const PwFileRequestScope&) = delete;

  private:
    bool outer_;
};
int pwfile_write(char* text, int pw_type);
// From now on the process keeps what it reads of the credential files as a request scope
// would, for its whole life and across its requests, and the processes it forks start with
// what it kept (the daemon and its child daemons: a request is then answered without reading
// the file, only looking at it). The kept texts stay out of core dumps.
void pwfile_keep_for_process(void);
// The credential files' host-wide lock ('P'), when parallel operations are enabled; both
// answer 0 when they are not, and 127 when the lock cannot be had (callers go on without it).
int pwfile_lock(void);
int pwfile_unlock(void);

// Finds the line of the entry name in text. With user and password given, fills them (malloc'd
// copies) from the first well-formed line of that name; otherwise only the line is looked for.
// *line is the start of the line, or null when there is none (status 0); 2 when a copy fails.
int check_line(const char* text, const char* name, char** user, char** password, const char** line);

// Dotted IPv4 address of a host name or address (malloc'd): 0, or 217006 when the lookup
// finds nothing.
int pwfile_resolve_host(const char* host, char** address);

// Re-enciphers every credential file of `files` that exists from the old pass phrase and
// vector to the new ones, all or none, under the credential files' lock. Each file is read and
// deciphered with the old settings and its new contents written beside it before any file is
// replaced; `commit` then runs with the new files in place (it writes the settings that name
// the new key) and, when it fails, the old contents are put back. A file that does not
// decipher with the old settings refuses the change before anything is written. 0, or a
// status with `message` saying which file or step failed.
int pwfile_reencipher(const std::vector<std::string>& files, const char* oldPassphrase,
                      const char* oldIv, const char* newPassphrase, const char* newIv,
                      const std::function<bool(std::string&)>& commit, std::string& message);
