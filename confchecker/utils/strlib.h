// String functions of the checker: tokenising with a callback, prefix, suffix and substring
// tests, trimming by a set of characters.
//
// Patterns and delimiter sets may be one character, a NUL-terminated string or a string.
// Trimming and splitting always take their argument as a SET of characters, never as a
// substring: trimming ".gz" from the right removes every trailing '.', 'g' and 'z'.
#pragma once

#include <cstring>
#include <list>
#include <string>
#include <type_traits>

namespace utils::strlib {

namespace detail {

inline std::string charSet(char c) {
    return std::string(1, c);
}
inline std::string charSet(const char* s) {
    return s != nullptr ? std::string(s) : std::string();
}
template <class S>
std::string charSet(const S& s) {
    return std::string(s.data(), s.size());
}

inline std::size_t patternLength(char) {
    return 1;
}
inline std::size_t patternLength(const char* s) {
    return s != nullptr ? std::strlen(s) : 0;
}
template <class S>
std::size_t patternLength(const S& s) {
    return s.size();
}

// Calls `each(token)` for every token between delimiters; no empty tokens.
template <class S, class Each>
void forEachToken(const S& input, const std::string& delims, Each each) {
    auto start = input.find_first_not_of(delims);
    auto end = input.find_first_of(delims, start);
    while (start != S::npos) {
        each(end == S::npos ? input.substr(start) : input.substr(start, end - start));
        if (end == S::npos) break;
        start = input.find_first_not_of(delims, end);
        end = input.find_first_of(delims, start);
    }
}

}  // namespace detail

// Calls (target->*callback)(token) once per token, in order. Leading, trailing and repeated
// delimiters make no empty tokens. An exception thrown by the callback ends the split quietly:
// callers that must see a failure record it in the target before throwing.
template <class S, class D, class T, class R>
void split(const S& input, const D& delims, R (T::*callback)(const S&), T* target) {
    try {
        detail::forEachToken(input, detail::charSet(delims),
                             [&](const S& token) { (target->*callback)(token); });
    } catch (...) {
    }
}

template <class S, class D, class T, class R>
void split(const S& input, const D& delims, R (T::*callback)(const S&), T& target) {
    split(input, delims, callback, &target);
}

// Appends every token to a list (or any container with push_back).
template <class S, class D, class C>
requires requires(C& c, const S& s) {
    c.push_back(s);
}
void split(const S& input, const D& delims, C& out) {
    try {
        detail::forEachToken(input, detail::charSet(delims),
                             [&](const S& token) { out.push_back(token); });
    } catch (...) {
    }
}

template <class S, class P>
bool contains(const S& input, const P& pattern) {
    return input.find(pattern) != S::npos;
}

template <class S, class P>
bool begins_with(const S& input, const P& pattern) {
    return input.find(pattern) == 0;
}

template <class S, class P>
bool ends_with(const S& input, const P& pattern) {
    const auto pos = input.rfind(pattern);
    return pos != S::npos && pos + detail::patternLength(pattern) == input.size();
}

template <class S, class P>
void trim_left(S& text, const P& set) {
    text.erase(0, text.find_first_not_of(detail::charSet(set)));
}

template <class S, class P>
void trim_right(S& text, const P& set) {
    const auto last = text.find_last_not_of(detail::charSet(set));
    if (last == S::npos)
        text.clear();
    else
        text.erase(last + 1);
}

template <class S, class P>
void trim(S& text, const P& set) {
    trim_left(text, set);
    trim_right(text, set);
}

}  // namespace utils::strlib
