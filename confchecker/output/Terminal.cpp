#include "confchecker/output/Terminal.h"

#include <iostream>

namespace output {

Terminal& Terminal::operator<<(const std::string& text) {
    if (m_pOutStream != nullptr && !m_bSuspend) *m_pOutStream << text;
    return *this;
}

Terminal& Terminal::operator<<(const char* text) {
    // A null text is nothing to show; it must not take the process down.
    return *this << std::string(text != nullptr ? text : "");
}

Terminal& Terminal::suspend() {
    m_bSuspend = true;
    return *this;
}

Terminal& Terminal::resume() {
    m_bSuspend = false;
    return *this;
}

}  // namespace output

output::Terminal objTerminal(&std::cout);
output::Terminal* gTermOut = &objTerminal;
