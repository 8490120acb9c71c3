#include "sbl/Job.h"
#include "sbl/sblapi.h"
#include "soap/soapH.h"
#include <string.h>
int daemonState = DAEMON_RUNNING;
int crbl_init_thread_attr(pthread_attr_t* a){ return pthread_attr_init(a); }
struct command_info { int x; };
int build_legacy_command_info(KVXCLI__KVXCommandInfo*, command_info** out, const char*){ *out = new command_info{}; return 0; }
void free_command_info(command_info* c){ delete c; }
static Job* g_job;
Job::Job(struct soap* s, job_input*) { m_tag = strdup("Abc123defg"); m_user = s->userid; m_soap = s; g_job = this; }
Job::~Job(){ free(m_tag); }
int Job::find(const char* tag, Job** j){ *j = (g_job && !strcmp(tag, g_job->m_tag)) ? g_job : nullptr; return 0; }
int Job::execute(){ return 0; }
int Job::status(KVXCLI__KVXCommandStatusOutput* o){ o->status = 2; o->output = "done\n"; return 0; }
int Job::cancel(KVXCLI__KVXCommandCancelOutput* o){ o->cancelStatus = true; o->message = "cancel succeeded"; return 0; }
int Job::setUserInput(const char*, KVXCLI__KVXCommandUserInputOutput*){ return 0; }
char* Job::status_all(struct soap* s){ return soap_strdup(s, "report\n"); }
int Job::cancel_all_jobs(){ return 0; }
int Job::cleanup_jobs(){ return 0; }
bool Job::check_if_all_jobs_completed(){ return true; }
