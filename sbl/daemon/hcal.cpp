// Phone-home events: a short description of the host, recorded in the event log of the storage
// systems through their Homecall facility when "homecall-enabled" is on. The callers decide
// when to send; these functions build the event and send it, and never stop the daemon: every
// failure is traced and returned.
//
// The sent-events file is a fixed name in the world-writable /tmp written by root, where any
// user may have put something first: a link, a file of their own, a FIFO (whose open would
// block the daemon for good). So a process's first event replaces the name by a new file of
// its own, as the flag file is written, and a later event opens the name without following a
// link and without waiting, and writes only into a plain file of its own
// (hcalRecordSentEvent).
#include "sbl/daemon/hcal.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "common/name_lookup.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/Filer.h"

// Both macros trace under CRBL_SBL and differ only in the sub-component: HC_TRACE writes as
// SBL_API, HC_PROGRESS as SBL_OPERATION.
#define HC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)
#define HC_PROGRESS(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

const char* const kHcalSentFile = "/tmp/.kelvane_hcal_sent";

namespace {

// Separates the event text from its category inside one string. crbl_send_hcal appends it and
// sendHostInfoHcal splits at it, so both must use this same constant.
const char* const kCategoryMarker = ",category:";

// Whether this process has written the sent-events file once (copied into child daemons).
bool g_hcalFileOpened = false;

// The configured storage systems, in the store's order.
int configuredFilers(std::vector<std::string>& names) {
    char** list = nullptr;
    int rc = get_configured_filer_list(&list);
    if (list != nullptr) {
        for (char** p = list; *p != nullptr; ++p) {
            if (rc == 0) names.emplace_back(*p);
            free(*p);
        }
        free(list);
    }
    return rc;
}

// Null gives an empty string. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char above 127 may have.
std::string lower(const char* text) {
    std::string value = text != nullptr ? text : "";
    for (char& c : value) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return value;
}

// Turns an event number into the category text. Events 4 and 5 put the command type's name in
// front, so a type named "abc" gives "abc failed" for 4 and "abc successful" for 5, and they also
// store the bare name in cmdName when one is passed. Any number not listed gives "general".
std::string categoryOf(Operation* operation, int event, std::string* cmdName) {
    const char* name = operation != nullptr ? getCommandTypeName(operation->getCmdType()) : "";
    switch (event) {
        case 1:
            return "daemon started";
        case 2:
            return "daemon restarted";
        case 4:
            if (cmdName) *cmdName = name;
            return std::string(name) + " failed";
        case 5:
            if (cmdName) *cmdName = name;
            return std::string(name) + " successful";
        default:
            return "general";
    }
}

// write may accept only part of the text, so the loop goes on from the bytes already done. An
// interrupted call is repeated; any other error, or a write of nothing, returns false and may
// leave part of the text in the file.
bool writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Returns a descriptor the caller must close, or -1 with the reason in why when why is given. A
// missing file is created, and O_APPEND puts each write at the end. The file is examined through
// the descriptor, not the path, so what was checked is what gets written even if the name changes
// meanwhile.
int hcalOpenSentEventsFile(const char* path, std::string* why) {
    // O_NONBLOCK: a FIFO at the name is opened at once (or refused at once without a reader),
    // never waited on; what the name is, is looked at before anything is written.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (why) *why = strerror(errno);
        return -1;
    }
    struct stat st;
    // Stays null when the file passes each test. The order matters: st has a meaning only after
    // fstat succeeds, so the type, owner and link count are looked at afterwards.
    const char* refused = nullptr;
    if (fstat(fd, &st) != 0)
        refused = "its status cannot be read";
    else if (!S_ISREG(st.st_mode))
        refused =
            S_ISFIFO(st.st_mode) ? "it is a FIFO, not a regular file" : "it is not a regular file";
    else if (st.st_uid != geteuid())
        refused = "it is another user's file";
    else if (st.st_nlink != 1)  // a second name of another file
        refused = "it has more than one name";
    if (refused) {
        if (why) *why = refused;
        close(fd);
        return -1;
    }
    return fd;
}

// Returns 0 once the name refers to a file holding exactly text, or -1 with the temporary file
// removed. Because rename swaps the name in one step, a reader sees either the old file or the
// complete new one.
int hcalReplaceFile(const char* path, const std::string& text) {
    // Written to a new private file beside it and renamed over the name: an existing file (or a
    // link planted at the name) is replaced, never written through.
    std::string tmpl = std::string(path) + ".XXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return -1;
    // mkstemp creates the file with mode 0600; fchmod opens it for reading by others, and does so
    // regardless of the umask.
    bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, text);
    // close stands first in the expression so that the descriptor is closed even when an earlier
    // step failed. Its own failure counts too, since a delayed write error can surface there.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(name.data(), path) == 0;
    if (!ok) unlink(name.data());
    return ok ? 0 : -1;
}

// first selects the method: true replaces the whole file with this one line, false appends to the
// file that is there. Returns 0, or -1 after a failure. The caller passes a line that already ends
// in a line break.
int hcalRecordSentEvent(const char* path, bool first, const std::string& line) {
    if (first) {
        if (hcalReplaceFile(path, line) == 0) return 0;
        HC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "sendHostInfoHcal: %s cannot be written afresh (%s), event not recorded\n", path,
                 strerror(errno));
        return -1;
    }
    std::string why;
    int fd = hcalOpenSentEventsFile(path, &why);
    if (fd < 0) {
        HC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "sendHostInfoHcal: %s left as it is (%s), event not recorded\n", path,
                 why.c_str());
        return -1;
    }
    bool ok = writeAll(fd, line);
    ok = close(fd) == 0 && ok;
    return ok ? 0 : -1;
}

// After this call the next recorded event counts as the first again and replaces the file. A
// process that inherited the flag from its parent would otherwise append to the parent's file.
void hcalForgetSentEventsFile() {
    g_hcalFileOpened = false;
}

// Collects the host facts as comma-separated key=value pairs, appends them to the operation's host
// information and returns the whole of it in text. Returns non-zero, with text untouched, when
// there is not exactly one OS assistant, or when the OS details or the storage system list cannot
// be read. Facts that are merely unavailable get a default such as "none" or "No" instead.
int buildHostInfoHcal(Operation* operation, std::string& text) {
    std::list<OsAssistant*> osAssistants;
    if (OsAssistant::assistantList != nullptr) osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    // The size is tested again so that front() is never called on an empty list, whatever the
    // assertion does.
    OsAssistant* os = osAssistants.size() == 1 ? osAssistants.front() : nullptr;
    CRBL_ASSERT(NULL != os);
    if (os == nullptr) return CRBL_ERROR_NOT_FOUND;
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: hcal msg %s\n",
             operation->getHcalHostInfo().c_str());

    std::string osName, osVersion, osRelease;
    int rc = os->getOsInfo(osName, osVersion, osRelease);
    if (rc != 0) return rc;
    // With host h1 the text begins "host_name=h1, host_os=..., host_os_release=...,
    // host_os_version=...". The later steps add their pairs with a leading ", ", so this pair must
    // stay first.
    std::string info = std::string("host_name=") + (g_localHostName ? g_localHostName : "");
    info +=
        ", host_os=" + osName + ", host_os_release=" + osRelease + ", host_os_version=" + osVersion;
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: host info: %s,%d\n", info.c_str(),
             static_cast<int>(info.size()));

    std::vector<std::string> filers;
    rc = configuredFilers(filers);
    if (rc != 0) {
        HC_TRACE(CRBL_FATALERROR_LEVEL,
                 "buildHostInfoHcal: Could not obtain storage system information %d\n", rc);
        return rc;
    }
    info += ", No of controller=" + std::to_string(filers.size());
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: filerCount: %s,%d\n", info.c_str(),
             static_cast<int>(info.size()));

    const char* rbac = operation->isRbacMethod("owm") ? "owm" : "native";
    info += std::string(", SG/RBAC=") + rbac;
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: SG/RBAC: %s\n", rbac);

    bool isVirtual = false, supported = false;
    operation->isVirtualEnvi(isVirtual, supported);
    // Counts as virtual only when the environment is both virtual and supported; a virtual but
    // unsupported one is reported as "No".
    const int flavour = isVirtual && supported ? 1 : 0;
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: Host Virtualization Flavor(enum value): %d\n",
             flavour);
    if (flavour == 1)
        HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: Host Virtualization Flavor: %s\n", "VMware");
    info += std::string(", Host Virtualization=") + (flavour == 1 ? "Yes" : "No");
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: Host Virtualization: %s\n",
             flavour == 1 ? "Yes" : "No");

    // The multipath check must leave the operation's reports as they were.
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    std::string multipath = "none";
    MpAssistant* mp = nullptr;
    bool loaded = false;
    const std::string vmType = StorageInterface::Instance().GetVMType();
    // The assistant is asked for only when a registry exists, the volume manager has multipath
    // types and a type has been selected. If one of these is lacking, loaded stays false and the
    // text says "none".
    StringList mpTypes;
    StorageInterface::Instance().GetAllMPTypes(vmType, mpTypes);
    if (MpAssistant::assistantList != nullptr && !mpTypes.empty() &&
        !StorageInterface::Instance().GetMPType().empty())
        loaded = operation->getMpAssistant(vmType, mp) == 0 && mp != nullptr;
    // The saved reports are disposed of differently in the two branches. After a successful load
    // they are deleted here; otherwise the reports the check raised are cleared first and the
    // saved ones are put back.
    if (loaded) {
        const char* configured = config_get_string("multipathing-type");
        if (configured != nullptr && *configured != '\0') multipath = lower(configured);
        for (ErrorReport* r : saved) delete r;
    } else {
        operation->clearErrorReports();
        operation->restoreErrorReportList(saved);
    }
    info += ", Multipath-type=" + multipath;
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: Multipath-type: %s\n", multipath.c_str());

    // servers starts as null so that it can be freed whatever the call did. Protection counts as
    // enabled only when the call succeeds and gives a non-empty string.
    char* servers = nullptr;
    const bool protection = get_owmservers(&servers) == 0 && servers != nullptr && *servers;
    free(servers);
    info += std::string(", Protection Enabled=") + (protection ? "Yes" : "No");
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: Protection Enabled: %s\n",
             protection ? "Yes" : "No");

    // Only "iscsi" and "fcp", in any letter case, are reported: "FCP" gives "Protocol=fcp", while
    // another or unset transport leaves "Protocol=" with nothing after it.
    const std::string transport = lower(config_get_string("default-transport"));
    info += ", Protocol=";
    if (transport == "iscsi" || transport == "fcp") info += transport;
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: Protocol : %s\n", transport.c_str());

    operation->appendHcalHostInfo(info);
    text = operation->getHcalHostInfo();
    HC_TRACE(CRBL_INFO_LEVEL, "buildHostInfoHcal: Final msg: %s\n", text.c_str());
    return 0;
}

// Sends one event to one storage system and, once it is sent, records it in the sent-events file.
// Nothing is returned: each failure is traced and ends the work for this system only, so a
// caller's loop can go on to the next. description carries the text and, after the category
// marker, the category.
void sendHostInfoHcal(Operation* operation, const char* filerName, const std::string& description,
                      int event, int logLevel, bool flag) {
    const std::string name = filerName != nullptr ? filerName : "";
    HC_TRACE(CRBL_INFO_LEVEL, "sendHostInfoHcal: filerName:%s", name.c_str());
    int code = 0;
    SoftPointer* made = nullptr;
    int rc = 0;
    // The start-up events look up the stored login and hand it to makeCname; the other events use
    // the form that takes no login.
    const bool withUser = event == 1 || event == 2;
    if (withUser) {
        char* user = nullptr;
        char* password = nullptr;
        // A null user counts as a failure even when the call returns 0. A null password does not:
        // it is passed on as an empty string. Both strings are freed here on each path.
        if (get_userpass(name.c_str(), &user, &password, 0) != 0 || user == nullptr) {
            CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_FILER,
                      "sblapi::connect unable to get user and user password for filer : %s %s",
                      name.c_str(), user != nullptr ? user : "");
            free(user);
            if (password != nullptr) {
                memset(password, 0, strlen(password));
                free(password);
            }
            return;
        }
        rc = Filer::makeCname(operation, name, user, password ? password : "", made, true);
        free(user);
        if (password != nullptr) {
            memset(password, 0, strlen(password));
            free(password);
        }
    } else {
        rc = Filer::makeCname(operation, name, made);
    }
    // Takes hold of the pointer before rc is tested, so the early return below needs no clean-up
    // of its own.
    HeldSoftPointer sp(made);
    if (rc != 0 || !sp) {
        if (withUser)
            HC_TRACE(CRBL_FATALERROR_LEVEL, "makeCname failed for the filer %s", name.c_str());
        return;
    }
    int status = 0;
    // From here to Filer::release at the end there must be no return once filer is non-null; later
    // failures are therefore kept in code or only traced.
    Filer* filer = Filer::acquire(operation, status, *sp);
    sp.reset();
    if (filer == nullptr) {
        HC_TRACE(CRBL_FATALERROR_LEVEL,
                 "sendHostInfoHcal: Could not initialize Filer object of name %s ret %d",
                 name.c_str(), status);
        return;
    }
    std::string category = "general";
    std::string eventDescription = description;
    // "a=1, b=2,category:daemon started" gives the description "a=1, b=2" and the category "daemon
    // started"; the marker itself is dropped. Without a marker the whole text is the description
    // and the category stays "general".
    const size_t marker = description.find(kCategoryMarker);
    if (marker == std::string::npos) {
        HC_TRACE(CRBL_FATALERROR_LEVEL, "sendHostInfoHcal: No category");
    } else {
        eventDescription = description.substr(0, marker);
        category = description.substr(marker + strlen(kCategoryMarker));
    }
    HC_TRACE(CRBL_INFO_LEVEL, "sendHostInfoHcal: category:%s\n", category.c_str());

    const std::string appVersion =
        std::string(g_productVersion ? g_productVersion : "") + " for UNIX";
    // The message holds bare pointers into the strings above, so those strings must stay alive and
    // unchanged until homecall_send returns.
    QuillonHcalMessage message = {appVersion.c_str(),
                                  flag,
                                  category.c_str(),
                                  g_localHostName ? g_localHostName : "",
                                  eventDescription.c_str(),
                                  event,
                                  g_productName ? g_productName : "",
                                  logLevel};
    // An event that was not sent leaves no line in the file, and code stays 0 for it.
    if (filer->homecall_send(&message) != 0) {
        HC_TRACE(CRBL_ADMINERROR_LEVEL, "sendHostInfoHcal: Could not send homecall message");
    } else {
        HC_PROGRESS(CRBL_INFO_LEVEL, "\"-Hcal: sent host Info\"");
        HC_TRACE(CRBL_INFO_LEVEL, "sendHostInfoHcal: flag file sts:%d\n", g_hcalFileOpened ? 1 : 0);
        // One line per event: a line break inside a text (a report's own) would split it.
        auto oneLine = [](std::string text) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // Trailing line breaks are already gone, so only inner ones become blanks: "a\nb\n"
            // ends as "a b".
            for (char& c : text)
                if (c == '\n' || c == '\r') c = ' ';
            return text;
        };
        const std::string lineCategory = oneLine(category);
        const std::string lineSubject = oneLine(eventDescription);
        char* line = nullptr;
        int length = asprintf(&line,
                              "storage controller=%s, event_id=%d, category=%s, "
                              "subject:%s, homecall=%d, loglevel=%d\n",
                              name.c_str(), event, lineCategory.c_str(), lineSubject.c_str(),
                              flag ? 1 : 0, logLevel);
        // After a failed asprintf the content of line is undefined, so it is neither read nor
        // freed in that case.
        if (length < 0) {
            code = CRBL_ERROR_CONFIG_FILE_ERROR;
        } else if (hcalRecordSentEvent(kHcalSentFile, !g_hcalFileOpened,
                                       std::string(line, static_cast<size_t>(length))) != 0) {
            code = CRBL_ERROR_CONFIG_FILE_ERROR;
            HC_TRACE(CRBL_ADMINERROR_LEVEL, "sendHostInfoHcal: Could not create flag file");
        } else {
            // Set only after a successful write. If the first event could not be recorded, the
            // next one is again treated as the first and tries to replace the file.
            g_hcalFileOpened = true;
        }
        free(length < 0 ? nullptr : line);
    }
    Filer::release(filer);
    // code is non-zero only when the event was sent but its line could not be recorded.
    if (code != 0)
        HC_TRACE(CRBL_ADMINERROR_LEVEL, "sendHostInfoHcal HCal send failed for filer %s\n",
                 name.c_str());
}

// Builds the event text with an Operation object of its own and sends it: for events 1 and 2 to
// each configured, reachable storage system, for any other event to filerName alone. operation is
// used only for events 4 and 5. The result covers preparing the event; a system that could not be
// reached or sent to is only traced and does not change it.
int crbl_send_hcal(Operation* operation, command_info* record, int event, int logLevel,
                   const char* filerName) {
    std::string errorMessage, resultText;
    // The text is copied out before deinit, which winds the finished command's operation down
    // before the sender is set up.
    if (event == 4) {
        errorMessage = operation->getHcalErrorMessage();
        operation->deinit();
    } else if (event == 5) {
        resultText = operation->getHcalResultText();
        operation->deinit();
    }
    StorageOperation* sender = new (std::nothrow) StorageOperation(0);
    if (sender == nullptr) {
        HC_TRACE(CRBL_FATALERROR_LEVEL, "crbl_send_hcal: NO MEMORY for hcal Operation object\n");
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);
    }
    // The sender only carries the host information and the storage-system objects: its own
    // refusal of the record does not stop the event.
    int rc = sender->init(record, nullptr);
    if (rc != 0)
        HC_TRACE(CRBL_FATALERROR_LEVEL, "crbl_send_hcal: %s initialization failed %d\n",
                 getCommandTypeName(0), rc);
    // Reports left by init are dropped here so that they do not mix with those of the steps below.
    sender->clearErrorReports();
    sender->clearWarningReports();
    HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal:Init completed\n");

    std::string text;
    int result = buildHostInfoHcal(sender, text);
    if (result != 0) {
        HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal:buildHostInfo() failed\n");
    } else {
        if (event == 4) {
            HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal:Op failure:err msg:%s\n",
                     errorMessage.c_str());
            // Added behind the host facts and before the category marker, so it becomes the tail
            // of the description: "host_name=h1, ...,6: some error,category:abc failed".
            text += "," + errorMessage;
        } else if (event == 5) {
            HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal:Op Success:%s\n", resultText.c_str());
            text += "," + resultText;
        }
        // In a record made by buildAndSendHcal, cmd_line holds the category text, not a typed
        // command.
        const char* category =
            record != nullptr && record->cmd_line != nullptr ? record->cmd_line : "general";
        HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal:category:%s\n", category);
        text += std::string(kCategoryMarker) + category;
        HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal:Host info:%s\n", text.c_str());
        if (event == 1 || event == 2) {
            std::vector<std::string> filers;
            // Replaces the 0 from building the text, so a failure to read the list is what gets
            // returned; filers is then empty and the loop is skipped.
            result = configuredFilers(filers);
            if (result != 0)
                HC_TRACE(CRBL_FATALERROR_LEVEL,
                         "crbl_send_hcal: Could not obtain storage system information %d for "
                         "event %d\n",
                         result, event);
            for (const std::string& name : filers) {
                HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal: EVENT 1,2:filer name:%s\n",
                         name.c_str());
                // An unreachable system is passed over before any login lookup or connection is
                // tried for it.
                if (checkFilerIsReachable(name.c_str()) != 0) continue;
                sendHostInfoHcal(sender, name.c_str(), text, event, logLevel, false);
                HC_TRACE(CRBL_FATALERROR_LEVEL,
                         "crbl_send_hcal: Hcal sending done  for storage controller %s\n",
                         name.c_str());
            }
        } else {
            const char* name = filerName != nullptr ? filerName : "";
            HC_TRACE(CRBL_DEBUG_LEVEL, "crbl_send_hcal: Input char filer name %s\n", name);
            HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal: storage controller %s\n", name);
            sendHostInfoHcal(sender, name, text, event, logLevel, false);
        }
    }
    sender->deinit();
    sender->clearErrorReports();
    sender->clearWarningReports();
    delete sender;

    if (event == 1 || event == 2) {
        // The start-up events leave no storage-layer object behind for the jobs to come.
        SblDataBank::removeAll();
        // The sender is already deleted, so a second short-lived operation serves to find the
        // multipath assistant whose cache is emptied.
        Operation scratch(0);
        MpAssistant* mp = nullptr;
        const std::string vmType = StorageInterface::Instance().GetVMType();
        StringList mpTypes;
        StorageInterface::Instance().GetAllMPTypes(vmType, mpTypes);
        // The same conditions as in buildHostInfoHcal; they come first, so getMpAssistant is not
        // called when there is nothing to find.
        if (MpAssistant::assistantList != nullptr && !mpTypes.empty() &&
            !StorageInterface::Instance().GetMPType().empty() &&
            scratch.getMpAssistant(vmType, mp) == 0 && mp != nullptr) {
            CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_SBL, 0, "crbl_send_hcal: getMpAssistant success");
            std::string error;
            mp->deleteFromCache(error);
        }
        // A failed assistant lookup may leave reports on the scratch operation; they are cleared
        // before it goes out of scope, and result is not affected.
        scratch.clearErrorReports();
        scratch.clearWarningReports();
    }
    HC_TRACE(CRBL_INFO_LEVEL, "crbl_send_hcal:ret %d done\n", result);
    return result;
}

// Wraps an event in a temporary command record, sends it through crbl_send_hcal and frees the
// record again. The record starts zeroed, so apart from the fields set here it names no storage
// systems or other elements.
int buildAndSendHcal(Operation* operation, int event, int logLevel, const char* filerName) {
    command_info* record = static_cast<command_info*>(calloc(1, sizeof(command_info)));
    if (record == nullptr) {
        HC_TRACE(CRBL_FATALERROR_LEVEL,
                 "buildAndSendHcal: NO MEMORY for Homecall command creation");
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);
    }
    record->version = CMD_INFO_VERSION;
    record->output = stdout;
    record->errors = stderr;
    HC_PROGRESS(CRBL_INFO_LEVEL, "\"-Collecting Data for Homecall\"");
    std::string cmdName;
    const std::string category = categoryOf(operation, event, &cmdName);
    if (event == 4 || event == 5)
        HC_TRACE(CRBL_INFO_LEVEL, "buildAndSendHcal: cmdName:%s", cmdName.c_str());
    // This is how the category travels to crbl_send_hcal. If the copy fails, cmd_line is null and
    // "general" is used there instead.
    record->cmd_line = strdup(category.c_str());
    HC_TRACE(CRBL_INFO_LEVEL, "buildAndSendHcal: category:%s", category.c_str());
    HC_PROGRESS(CRBL_INFO_LEVEL, "\"-Hcal command launched\"");
    HC_TRACE(CRBL_INFO_LEVEL, "buildAndSendHcal: filer_name:%s", filerName ? filerName : "");
    int rc = crbl_send_hcal(operation, record, event, logLevel, filerName);
    if (rc != 0)
        HC_TRACE(CRBL_ADMINERROR_LEVEL, "buildAndSendHcal: Could not send homecall message");
    free_command_info(record);
    HC_TRACE(CRBL_INFO_LEVEL, "buildAndSendHcal: ret %d done", rc);
    return rc;
}

// Sends the start-up event, number 2 when the daemon state is DAEMON_RESTART and 1 otherwise. With
// no storage system configured nothing is sent and the result is 0.
int sbl_hcal_init() {
    const int event = daemonState == DAEMON_RESTART ? 2 : 1;
    Operation* operation = new (std::nothrow) Operation(0);
    if (operation == nullptr) {
        HC_TRACE(CRBL_FATALERROR_LEVEL, "sbl_hcal_init: Fatal error, No memory left");
        return CRBL_ERROR_NO_MEMORY;
    }
    std::vector<std::string> filers;
    int rc = configuredFilers(filers);
    if (rc != 0) {
        HC_TRACE(CRBL_FATALERROR_LEVEL,
                 "sbl_hcal_init: Could not obtain storage system information %d for event %d\n", rc,
                 event);
    } else if (!filers.empty()) {
        // The empty name is not used as a target: events 1 and 2 go through the configured
        // systems.
        rc = buildAndSendHcal(operation, event, CRBL_VERBOSE_LEVEL, "");
    }
    operation->clearErrorReports();
    operation->clearWarningReports();
    delete operation;
    return rc;
}

namespace {

// Decides which storage systems hear about a failed command. A configured system named in the
// error text takes precedence and is then the only one told; otherwise each system named in the
// command's elements gets the event. Returns 0 without sending when neither source gives a name.
int sendHcalOnErrorEvent(Operation* operation, command_info* record, const char* errorText,
                         int logLevel, int errorCode) {
    auto countOf = [record](int type) {
        return record != nullptr ? record->cmd_elements[type].count : 0;
    };
    HC_PROGRESS(CRBL_INFO_LEVEL, "sendHcalOnError::filer count:%d\n", countOf(CMD_ELEMENT_FILER));
    HC_PROGRESS(CRBL_INFO_LEVEL, "sendHcalOnError::filer vol count:%d\n",
                countOf(CMD_ELEMENT_FILERVOL));
    HC_PROGRESS(CRBL_INFO_LEVEL, "sendHcalOnError::filer lun count:%d\n", countOf(CMD_ELEMENT_LUN));
    HC_PROGRESS(CRBL_INFO_LEVEL, "sendHcalOnError::filer snap count:%d\n",
                countOf(CMD_ELEMENT_SNAPNAME));
    // Code 6 with the text "not found" becomes "6: not found"; a null text leaves "6: ". It is
    // stored on the operation because crbl_send_hcal fetches it from there.
    const std::string message = std::to_string(errorCode) + ": " + (errorText ? errorText : "");
    operation->setHcalErrorMessage(message.c_str());
    HC_PROGRESS(CRBL_INFO_LEVEL, "sendHcalOnError:: errmsg:%s\n", message.c_str());

    std::vector<std::string> candidates;
    if (record != nullptr) {
        const cmd_element& filers = record->cmd_elements[CMD_ELEMENT_FILER];
        for (int i = 0; i < filers.count; ++i)
            if (filers.names[i] != nullptr) candidates.emplace_back(filers.names[i]);
        for (int type : {CMD_ELEMENT_FILERVOL, CMD_ELEMENT_LUN, CMD_ELEMENT_SNAPNAME}) {
            const cmd_element& list = record->cmd_elements[type];
            for (int i = 0; i < list.count; ++i) {
                const char* name = list.names[i];
                // Volume, LUN and snapshot names carry their storage system before the first ":/",
                // so "sys1:/vol/v1" yields "sys1". A name without that separator is traced and
                // skipped.
                const char* sep = name != nullptr ? strstr(name, ":/") : nullptr;
                if (sep == nullptr) {
                    HC_PROGRESS(CRBL_INFO_LEVEL, "sendHcalOnError: no storage system in %s\n",
                                name ? name : "");
                    continue;
                }
                candidates.emplace_back(name, sep - name);
            }
        }
    }
    // Sorting comes first because unique removes only neighbouring duplicates. A system named both
    // directly and through two LUNs is thus told once.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<std::string> configured;
    int rc = configuredFilers(configured);
    if (rc != 0) {
        HC_TRACE(CRBL_FATALERROR_LEVEL,
                 "sendHcalOnError: Could not obtain storage system information %d for "
                 "configured filers\n",
                 rc);
        return rc;
    }
    std::string named;
    // The name found in the text must equal a configured one exactly; if it does not, the
    // candidates from the command are used.
    if (ifGetFilerNameFromErrMsg(errorText, named) == 1 && !configured.empty()) {
        for (const std::string& name : configured) {
            HC_PROGRESS(CRBL_INFO_LEVEL, "sendHcalOnError: configured filer name:%s\n",
                        name.c_str());
            HC_PROGRESS(CRBL_DEBUG_LEVEL,
                        "sendHcalOnError::Error message parsing:filer in list:%s\n", named.c_str());
            if (name == named) {
                HC_PROGRESS(CRBL_INFO_LEVEL,
                            "sendHcalOnError::Error message parsing:filer name matched:%s\n",
                            name.c_str());
                return buildAndSendHcal(operation, 4, logLevel, name.c_str());
            }
        }
    }
    if (candidates.empty()) {
        HC_PROGRESS(CRBL_ADMINERROR_LEVEL,
                    "sendHcalOnError: No filer found for this operation.Could not send homecall "
                    "message");
        return 0;
    }
    // Each pass overwrites rc, so the value returned is that of the last candidate in sorted
    // order, and a failure for one does not keep the others from being tried.
    rc = 0;
    for (const std::string& name : candidates) {
        HC_PROGRESS(CRBL_INFO_LEVEL, "sendHcalOnError::filer name from command line parsing:%s",
                    name.c_str());
        rc = buildAndSendHcal(operation, 4, logLevel, name.c_str());
    }
    return rc;
}

// The storage layer's report printing sends a failed command's event through this.
const bool g_errorEventSet = set_phone_home_error_event(sendHcalOnErrorEvent);

}  // namespace
