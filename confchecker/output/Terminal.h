// The checker's one gate to its normal output.
//
// Everything kvxconf shows the user passes through gTermOut, so output can be switched off or
// redirected in one place. The string form is the one virtual sink: the character-array form
// forwards to it, so a derived terminal sees every piece of output through one operation.
#pragma once

#include <ostream>
#include <string>

namespace output {

class Terminal {
  public:
    Terminal() = default;
    explicit Terminal(std::ostream* stream) : m_pOutStream(stream) {}
    // The stream is not owned: it outlives the terminal.
    virtual ~Terminal() = default;

    virtual Terminal& operator<<(const std::string& text);
    virtual Terminal& operator<<(const char* text);
    virtual Terminal& suspend();
    virtual Terminal& resume();

  private:
    std::ostream* m_pOutStream = nullptr;
    bool m_bSuspend = false;
};

}  // namespace output

// A terminal over standard output, ready before main runs.
extern output::Terminal objTerminal;
// The terminal every writer uses; start-up may point it at a terminal of its own.
extern output::Terminal* gTermOut;
