// Phone-home events to the storage systems: the daemon's start (1) and restart (2), a storage
// system configured (3), a failed command (4), a successful one (5). Each event sent is a line
// of the sent-events file kHcalSentFile: the first event of a process replaces it by a new
// file, later ones append. The calls the storage layer below makes (the failed command's event and
// the two probes) are declared by it (sbl/core/PhoneHome.h).
#ifndef SBL_HCAL_H
#define SBL_HCAL_H

#include <string>

#include "sbl/core/PhoneHome.h"

class Operation;
struct command_info;

extern const char* const kHcalSentFile;  // "/tmp/.kelvane_hcal_sent"

// Event 1, or 2 when the daemon restarts, to every configured system that answers: 0 (also
// for no configured system) or the failure's status.
int sbl_hcal_init();
// One event (category by its number) through crbl_send_hcal; 202002 without memory.
int buildAndSendHcal(Operation* operation, int event, int logLevel, const char* filerName);
// Builds the description of the event and sends it (events 1 and 2: to every configured system
// that answers; others: to filerName). Answers the host information's or the list's status.
int crbl_send_hcal(Operation* operation, command_info* record, int event, int logLevel,
                   const char* filerName);
// The host information line, appended to the operation's phone-home host text; text is the
// whole of that text. The operation's error reports are left as they were.
int buildHostInfoHcal(Operation* operation, std::string& text);
// Sends one event to one system (description: "TEXT,category:CATEGORY") and writes its line
// into the sent-events file; failures are traced.
void sendHostInfoHcal(Operation* operation, const char* filerName, const std::string& description,
                      int event, int logLevel, bool flag);

// The sent-events file opened for appending, created when missing, without following a link
// and without waiting on a FIFO; -1 unless it is a plain file of this user with one name (the
// reason in *why when given).
int hcalOpenSentEventsFile(const char* path, std::string* why = nullptr);
// Records one event's line (with its line break) in the sent-events file: the first event of a
// process replaces the file by one holding the line (hcalReplaceFile), a later one appends it
// (hcalOpenSentEventsFile). Whatever else is at the name is left as it is and the line not
// recorded, with a trace line saying why: 0 or -1.
int hcalRecordSentEvent(const char* path, bool first, const std::string& line);
// Replaces the file at path by one holding text (a link at path is replaced, not followed):
// 0 or -1.
int hcalReplaceFile(const char* path, const std::string& text);
// The next event of this process truncates the sent-events file again (for tests).
void hcalForgetSentEventsFile();

#endif  // SBL_HCAL_H
