// Holding trace lines back. A command traces a couple of hundred lines per object it handles,
// and a write of its own for each line was a good part of a long listing's time: while a
// process holds its trace lines back, they are written in batches instead. Only the process
// that runs a command asks for it (the child daemon); every other process writes each line as
// it is traced.
#pragma once

// Trace lines of this process are held back while on and written in batches: when a batch is
// full, at least every few tens of milliseconds, before a fork, at exit and on a fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), so that the lines written before a crash are
// kept. Turning it off writes what is held back. The audit and recovery records and
// CrblLogWrite are never held back.
void CrblTraceDefer(int on);
// Write the trace lines held back so far.
void CrblTraceFlush(void);
// The same from a signal handler (no lock taken, no file opened), before _exit.
void CrblTraceFlushAtSignal(void);

// While one lives on a thread (and the process does not hold its lines back already), the
// thread's trace lines are gathered and written together, in one write, when it ends: each
// line as it would have been written, in the order traced. For a short straight run of lines
// with no wait between them (the field-by-field trace of a request), so that nothing a crash
// could take is held for long.
class CrblTraceGather {
  public:
    CrblTraceGather();
    ~CrblTraceGather();
    CrblTraceGather(const CrblTraceGather&) = delete;
    CrblTraceGather& operator=(const CrblTraceGather&) = delete;

  private:
    bool outer_;
};
