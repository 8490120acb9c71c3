// A thin wrapper of the platform's POSIX regular expressions that can hand back the texts of
// all sub-matches.
#pragma once

#include <regex.h>

#include <string>

namespace utils::strlib {

class PosixRegexImpl {
  public:
    static constexpr int DEFAULT_COMPILE_FLAG = REG_EXTENDED;
    static constexpr int DEFAULT_MATCH_FLAG = 0;

    // The result of a match with sub-matches: entry 0 is the whole match, entries 1..n the
    // groups in the order of their opening parentheses; a group that took no part is empty.
    struct match_all {
        match_all() = default;
        match_all(const match_all&) = delete;
        match_all& operator=(const match_all&) = delete;
        ~match_all() { delete[] matches; }

        std::string in;
        std::string* matches = nullptr;
        unsigned int noMatches = 0;
    };

    explicit PosixRegexImpl(const std::string& expression, int flags = DEFAULT_COMPILE_FLAG);
    explicit PosixRegexImpl(const char* expression, int flags = DEFAULT_COMPILE_FLAG);
    PosixRegexImpl(const PosixRegexImpl&) = delete;
    PosixRegexImpl& operator=(const PosixRegexImpl&) = delete;
    ~PosixRegexImpl();

    // An expression that did not compile matches nothing.
    bool match(const std::string& text, int flags = DEFAULT_MATCH_FLAG) const;
    bool match(const char* text, int flags = DEFAULT_MATCH_FLAG) const;
    bool match(const std::string& text, int flags, match_all& result) const;
    bool match(const char* text, int flags, match_all& result) const;

    bool compiled() const { return m_compiled; }

  private:
    regex_t re_compiled;
    bool m_compiled = false;
};

}  // namespace utils::strlib
