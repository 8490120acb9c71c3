// Forks that copy no lock of the TLS library in a held state.
//
// The TLS library keeps process-wide state under locks of its own: the registry of the threads
// that have used it (taken by a thread's first call and again when that thread ends), its error
// texts, its algorithm and provider stores, its random generators. A process that forks while
// another of its threads holds one of them gives the child a lock that nobody will ever
// release; the child's first call that needs it waits for good. The master daemon forks child
// daemons from its request threads while other request threads speak TLS (HTTPS connections,
// storage calls) and start and end; every child daemon uses the library (its SOAP contexts
// clear the library's error queue when they are released, its storage calls speak TLS).
//
// The library takes and releases every one of those locks through three calls of its own
// interface (read lock, write lock, unlock). This unit defines them in front of the library's
// and passes each on to it, counting the threads that hold at least one lock. The thread that
// forks closes the gate (kv_tls_fork_lock): it waits until no thread holds one, and keeps every
// thread that holds none from taking its first until the gate opens again after the fork. A
// thread that already holds one may take more, so the wait always ends. The units that need the
// gate are linked only into programs that fork from threads (the reference from Job pulls this
// unit in).
#pragma once

// Taken by the thread that forks, innermost of the locks taken around a fork (the library calls
// none of ours while it holds one of its own): once it returns, no thread of the process holds a
// lock of the TLS library, and none can take one until kv_tls_fork_unlock.
void kv_tls_fork_lock();
// Opens the gate again, in the parent and in the child (`child`: in the child, where only the
// forking thread lives, the gate's own state starts afresh).
void kv_tls_fork_unlock(bool child);

// Threads of this process that hold a lock of the TLS library now.
int kv_tls_lock_holders();
