// What the clone-split handler files share: finding a split job and holding it, and the
// messages and fallbacks of their answers.
#pragma once

#include <stdint.h>

#include <string>

struct soap;
class Job;
class KVCommon__KVMessage;

namespace kvapi_clonesplit {

// Trace of the clone-split handlers (component 12, module 6).
void trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The queued, not removable job of that tag, returned locked (the caller unlocks it); null
// when there is none. Holding its lock keeps the clean-up from freeing it while it is read.
Job* lockJobByTag(const char* tag);

// Sets code and text of the message, made in the context when absent.
void setMessage(struct soap* soap, KVCommon__KVMessage*& slot, int32_t code, const char* text);
// A new message with code and text (null when out of memory).
KVCommon__KVMessage* newMessage(struct soap* soap, int32_t code, const char* text);

// The text of a job that ran and left no results: "Bad lun name" when the job of that tag
// ended with 206010, else "Internal error". True when the job exists.
bool fallbackText(const char* tag, const char** text);

}  // namespace kvapi_clonesplit
