/*
 * Rotates the numbered logs and opens an empty current one, then passes inserted text unchanged to
 * that stream. Until LogFileCreation has opened it, insertions fail and their text is dropped.
 */
#include "confchecker/engine/Log.h"

#include <cstdio>
#include <new>
#include <string>

Logger::Log glogRecord;
Logger::Log* gLogFile = &glogRecord;

namespace Logger {

namespace {

std::string rotatedName(const std::string& path, int n) {
    return path + "." + std::to_string(n);
}

}  // namespace

int Log::LogFileCreation() {
    try {
        // From the oldest down, so a gap in the numbering moves up by one each run.
        for (int n = 99; n >= 1; --n) {
            const std::string to = rotatedName(m_path, n);
            std::remove(to.c_str());
            // At n = 99 the ".98" log becomes ".99", and at n = 1 ".0" becomes ".1". The result is
            // ignored, so a missing source does not stop the rotation.
            std::rename(rotatedName(m_path, n - 1).c_str(), to.c_str());
        }
        const std::string first = rotatedName(m_path, 0);
        std::remove(first.c_str());
        std::rename(m_path.c_str(), first.c_str());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (logStream.is_open()) logStream.close();
    logStream.clear();
    logStream.open(m_path, std::ios::out | std::ios::trunc);
    if (!logStream.is_open()) logStream.setstate(std::ios::failbit);
    return 0;
}

Log& Log::operator<<(const std::string& text) {
    logStream << text;
    return *this;
}

Log& Log::operator<<(const char* text) {
    logStream << text;
    return *this;
}

}  // namespace Logger
