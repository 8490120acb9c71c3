/*
 * Storage-API client library: element trees, server handles and calls of the storage
 * systems' (and the management server's) XML management API.
 *
 * Ownership:
 *  - An element made with qa_elem_new belongs to the caller until it is added to a parent
 *    with qa_child_add; then the parent owns it and only the root is freed (qa_elem_free).
 *  - Texts and child elements answered by the readers belong to the element they came from.
 *  - A response of qa_server_invoke_elem / qa_server_invoke is never NULL and belongs to the
 *    caller (free it with qa_elem_free). The request element stays the caller's.
 *  - Texts from qa_elem_sprintf are freed with qa_free.
 *
 * Threads: calls on one server handle must come from one thread at a time; they may come from
 * different threads in turn (a handle keeps no per-thread state). Different handles and
 * different element trees may be used from different threads at the same time.
 *
 * Transport failures come back as a failed response with one of the QA_ERRNO_* numbers below
 * and a reason text; see README.md in this folder.
 */
#ifndef KV_PLATFORM_QAPI_QAPI_H
#define KV_PLATFORM_QAPI_QAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qa_elem qa_elem_t;
typedef struct qa_server qa_server_t;

/* Walks the element children of one element in document order. */
typedef struct qa_elem_iter {
    void* next;
} qa_elem_iter_t;

/* Error numbers of failed responses that the library makes itself. */
enum {
    QA_ERRNO_NO_CONNECTION = 2,    /* host name empty or not resolvable */
    QA_ERRNO_UNREACHABLE = 79,     /* host/network unreachable; TLS set-up or peer check failed */
    QA_ERRNO_REFUSED = 111,        /* connection refused */
    QA_ERRNO_RESET = 146,          /* connection reset or closed before a whole reply */
    QA_ERRNO_TIMED_OUT = 239,      /* connect or reply took longer than the time-out */
    QA_ERRNO_API_ERROR = 13001,    /* unexpected HTTP status, client-side failure */
    QA_ERRNO_LOGIN_FAILED = 13002, /* HTTP 401: user or password refused */
    QA_ERRNO_MALFORMED_REPLY = 13114, /* reply is not a well-formed result document */
    QA_ERRNO_INVALID_INPUT = 13115    /* no handle, no request, or a request XML cannot carry */
};

/* Transport types, server types and login styles understood by the setters. */
enum { QA_TRANSPORT_HTTP = 0, QA_TRANSPORT_HTTPS = 1 };
enum { QA_SERVER_TYPE_STORAGE = 0, QA_SERVER_TYPE_MGMT = 3 };
enum { QA_STYLE_LOGIN_PASSWORD = 0 };

/* Time-out of one call, in seconds, until qa_server_set_timeout changes it. */
#define QA_DEFAULT_TIMEOUT_SECONDS 300
/* Largest reply body a call takes, in bytes, until qa_set_default_max_reply_size or
 * qa_server_set_max_reply_size changes it. */
#define QA_DEFAULT_MAX_REPLY_BYTES (64L * 1024 * 1024)

/* ---- trace ---- */

/* Messages of the library's XML layer, which would otherwise go to standard error, are handed
 * to the hook one line at a time (no trailing newline); they never hold a password. Without a
 * hook (the default, or NULL) they are dropped. The hook may be called from any thread that
 * uses the library, so it must be thread-safe. */
typedef void (*qa_trace_hook_t)(const char* message);
void qa_set_trace_hook(qa_trace_hook_t hook);

/* ---- element trees ---- */

qa_elem_t* qa_elem_new(const char* name);
void qa_elem_free(qa_elem_t* elem);

/* Leaf children, appended in call order. Answer 0, or -1 when elem or name is NULL. */
int qa_child_add_string(qa_elem_t* elem, const char* name, const char* value);
int qa_child_add_int(qa_elem_t* elem, const char* name, int value);
int qa_child_add_int64(qa_elem_t* elem, const char* name, int64_t value);
int qa_child_add_bool(qa_elem_t* elem, const char* name, int value);

/* The parent takes the child. -1 (and nothing changes) when the child already has a parent
 * or the parent lies inside the child's tree. */
int qa_child_add(qa_elem_t* parent, qa_elem_t* child);

/* Readers: an absent element behaves as an element without children. */
qa_elem_t* qa_elem_child(qa_elem_t* elem, const char* name);
const char* qa_child_get_string(qa_elem_t* elem, const char* name);
int qa_child_get_int(qa_elem_t* elem, const char* name, int def);
int64_t qa_child_get_int64(qa_elem_t* elem, const char* name, int64_t def);
int qa_child_get_bool(qa_elem_t* elem, const char* name, int def);

qa_elem_iter_t qa_child_iterator(qa_elem_t* elem);
qa_elem_t* qa_iterator_next(qa_elem_iter_t* iter);

/* The tree as one line of XML, freed with qa_free; NULL for NULL. */
char* qa_elem_sprintf(qa_elem_t* elem);
void qa_free(void* p);

/* Parses a request written as XML text: either the call element itself or a whole
 * <qapi ...><CALL>...</CALL></qapi> body (then the call element is answered). NULL when the
 * text is not well-formed XML. */
qa_elem_t* qa_qapi_get_elem_from_raw_xmlinput(const char* text);

/* ---- responses ---- */

int qa_results_status(qa_elem_t* response);         /* 1 passed, else 0 */
long qa_results_errno(qa_elem_t* response);         /* 0 for a passed call */
const char* qa_results_reason(qa_elem_t* response); /* NULL when the response has none */

/* ---- library and server handles ---- */

/* Starts the library once per process (further calls do nothing). Non-zero on success; on
 * failure a text in errbuf. */
int qa_startup(char* errbuf, int bufsize);

/* Starts the library and builds the trust store of the built-in CA locations now, in a
 * process that forks workers: each child then finds the store built instead of reading the
 * whole CA bundle for its first HTTPS connection, and builds it again only if the bundle
 * changed meanwhile. Non-zero on success; on failure a text in errbuf, nothing is kept and a
 * connection loads the locations itself, as without this call. */
int qa_prepare_trust_store(char* errbuf, int bufsize);

/* A handle for one host (name or address) and API version; NULL when host is NULL or holds
 * characters no host name or address has. An empty name gives a handle whose calls fail. */
qa_server_t* qa_server_open(const char* host, int major, int minor);
int qa_server_close(qa_server_t* server);

/* Setters answer 0, or -1 for a NULL handle or a value they do not know (nothing changes).
 * The second argument of qa_server_set_transport_type is accepted for compatibility and
 * ignored: HTTPS always verifies the peer's certificate and name. */
int qa_server_set_transport_type(qa_server_t* server, int type, int unused);
int qa_server_set_port(qa_server_t* server, int port);
int qa_server_set_style(qa_server_t* server, int style);
int qa_server_set_server_type(qa_server_t* server, int type);
int qa_server_set_admin_user(qa_server_t* server, const char* user, const char* password);
int qa_server_set_enclave(qa_server_t* server, const char* enclave);
/* seconds > 0: time-out of each later call, reading its reply included; 0 or less: back to
 * the default. */
int qa_server_set_timeout(qa_server_t* server, int seconds);
/* bytes > 0: largest reply body of each later call (a larger one fails with
 * QA_ERRNO_MALFORMED_REPLY), at most 2 GiB - 1; 0 or less: back to the default of new handles
 * (qa_set_default_max_reply_size; QA_DEFAULT_MAX_REPLY_BYTES unless that was called). */
int qa_server_set_max_reply_size(qa_server_t* server, long long bytes);
/* The limit handles opened from now on start with (the product sets it once from its
 * configuration); same range and meaning of 0 as above. -1 when bytes is out of range. */
int qa_set_default_max_reply_size(long long bytes);
/* Trust store for HTTPS: a CA file and/or a CA directory; both NULL: the system's store. */
int qa_server_set_ca_location(qa_server_t* server, const char* ca_file, const char* ca_path);

/* Sends one call and answers its response (never NULL, owned by the caller). */
qa_elem_t* qa_server_invoke_elem(qa_server_t* server, qa_elem_t* request);
/* The same, handing the call's text first (the text qa_elem_sprintf gives, taken from the body
 * that is sent rather than made again) to seen with context, once, whether or not the call then
 * goes out. The text lives only during that call. */
typedef void (*qa_request_seen_t)(const char* text, void* context);
qa_elem_t* qa_server_invoke_elem_seen(qa_server_t* server, qa_elem_t* request,
                                      qa_request_seen_t seen, void* context);
/* Sends the call api with leaf arguments given as name, value text pairs ended by a NULL
 * name. A NULL value stands for an empty text and also ends the list. */
qa_elem_t* qa_server_invoke(qa_server_t* server, const char* api, ...);

#ifdef __cplusplus
}
#endif

#endif
