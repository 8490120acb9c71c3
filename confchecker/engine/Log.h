// The check log of detect runs, "/var/log/kvconfcheck.out", with up to 100 earlier logs kept as
// ".0" (the last run) to ".99" (the oldest). The object adds nothing to what writers insert.
#pragma once

#include <fstream>
#include <string>

namespace Logger {

class Log {
  public:
    static constexpr const char* kLogPath = "/var/log/kvconfcheck.out";

    explicit Log(std::string path = kLogPath) : m_path(std::move(path)) {}

    // Shifts the rotated logs up by one, moves the current log to ".0" and opens an empty one.
    // 0 when the rotation ran and the open was tried (a failed open leaves the stream failed,
    // so later insertions are dropped), -1 when the names could not be formed.
    int LogFileCreation();

    Log& operator<<(const std::string& text);
    Log& operator<<(const char* text);

    const std::string& path() const { return m_path; }

  private:
    std::ofstream logStream;
    std::string m_path;
};

}  // namespace Logger

// The process's one log and the pointer every writer uses.
extern Logger::Log glogRecord;
extern Logger::Log* gLogFile;
