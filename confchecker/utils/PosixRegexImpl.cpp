#include "confchecker/utils/PosixRegexImpl.h"

#include <vector>

namespace utils::strlib {

PosixRegexImpl::PosixRegexImpl(const std::string& expression, int flags) {
    m_compiled = regcomp(&re_compiled, expression.c_str(), flags) == 0;
}

PosixRegexImpl::PosixRegexImpl(const char* expression, int flags)
    : PosixRegexImpl(std::string(expression != nullptr ? expression : ""), flags) {}

PosixRegexImpl::~PosixRegexImpl() {
    if (m_compiled) regfree(&re_compiled);
}

bool PosixRegexImpl::match(const std::string& text, int flags) const {
    return m_compiled && regexec(&re_compiled, text.c_str(), 0, nullptr, flags) == 0;
}

bool PosixRegexImpl::match(const char* text, int flags) const {
    return match(std::string(text != nullptr ? text : ""), flags);
}

bool PosixRegexImpl::match(const std::string& text, int flags, match_all& result) const {
    if (!m_compiled) return false;
    const std::size_t n = re_compiled.re_nsub;
    std::vector<regmatch_t> positions(n + 1);
    if (regexec(&re_compiled, text.c_str(), n + 1, positions.data(), flags) != 0) return false;
    result.in = text;
    // A record reused for a second match must not leak its first array.
    delete[] result.matches;
    result.matches = new std::string[n + 1];
    result.noMatches = static_cast<unsigned int>(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        if (positions[i].rm_so < 0) continue;
        result.matches[i] =
            text.substr(static_cast<std::size_t>(positions[i].rm_so),
                        static_cast<std::size_t>(positions[i].rm_eo - positions[i].rm_so));
    }
    return true;
}

bool PosixRegexImpl::match(const char* text, int flags, match_all& result) const {
    return match(std::string(text != nullptr ? text : ""), flags, result);
}

}  // namespace utils::strlib
