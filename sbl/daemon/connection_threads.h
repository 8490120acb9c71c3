// The threads the master's accept loop starts for its connections, and gives back: each one is
// joined, by the loop's next pass once it has ended, or when the loop stops serving, which
// reads nothing more from their connections (one kept open for a next request ends at once)
// and waits for them (at most 10 seconds: a thread sending to a peer that stalls ends at that
// peer's time-out, and is then left to end by itself, named in the trace). No thread of the
// loop, nor the TLS library's per-thread state of one, outlives it.
#pragma once

#include <pthread.h>

// Starts body(argument), which serves the connection on socket, in a listed thread; the status
// of pthread_create.
int connection_thread_start(const pthread_attr_t* attr, void* (*body)(void*), void* argument,
                            int socket);

// Joins the listed threads that have ended.
void connection_threads_join_ended(void);

// Waits for every listed thread (bounded, above) and joins it.
void connection_threads_join_all(void);

// The list's lock, taken around the fork of a child daemon so that no other thread holds it in
// the child's copy. Held briefly, with nothing else inside, by whoever takes it.
void connection_threads_lock(void);
void connection_threads_unlock(void);
