// Host name lookups that a fork cannot catch half-way.
//
// The C library's resolver keeps process-wide state under a lock of its own: a lookup takes it,
// and so does the end of every thread that ever looked a name up. A process that forks while
// another of its threads holds it gives the child a lock that nobody will ever release, and
// the child's first lookup, or the end of any of its threads that looks a name up, then waits
// for good. The master daemon forks child daemons from its request threads while other request
// threads look names up at any moment, and it cannot reach the C library's lock to take it
// before a fork.
//
// So a process that forks from threads makes every lookup in one thread of its own that lives
// as long as the process, under a lock that it takes before each fork (kv_name_lookup_lock):
// no other thread ever enters the resolver, and no thread that did ever ends. Every other
// process, and a forked child, looks names up in the calling thread, as a plain call would.
#pragma once

#include <netdb.h>

#include <functional>
#include <string>
#include <vector>

// From now on this process makes its lookups in its lookup thread (started on first use). Its
// forked children do not: they look names up in the calling thread.
void kv_name_lookup_in_one_thread();

// Runs lookup (any call into the resolver: getaddrinfo, gethostbyname_r, ...) in the lookup
// thread and waits for it, or in the calling thread where there is none (see above). The
// function must not take any lock of the caller's: the lookup thread runs it while the caller
// may hold one.
void kv_name_lookup(const std::function<void()>& lookup);

// getaddrinfo through kv_name_lookup. The result is freed with freeaddrinfo as usual.
int kv_getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                   struct addrinfo** result);

// The addresses of node as numeric texts, in the resolver's order (none when it has none).
// A numeric node is its own answer and needs no lookup. "localhost" is looked up once per
// process and flags (0 or AI_PASSIVE; a failed lookup is tried again), and a forked child starts
// with the parent's answer.
std::vector<std::string> kv_stream_addresses(const char* node, int flags = 0);

// Taken around fork by the thread that forks: while it is held no lookup is in progress.
// Innermost of all locks: the lookup thread takes no other lock while it holds it.
void kv_name_lookup_lock();
void kv_name_lookup_unlock();
