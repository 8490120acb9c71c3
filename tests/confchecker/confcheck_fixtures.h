// Small fixtures shared by the checker's support tests: a scratch directory, file writing, the
// terminal captured into a string, and a working-directory guard.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "confchecker/output/Terminal.h"

namespace kvxtest {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kvxconf-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        // Resolved, so that paths the code under test canonicalises compare equal.
        m_path = std::filesystem::canonical(pattern).string();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

  private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Points gTermOut at a terminal over a string for the object's life.
class TerminalCapture {
  public:
    TerminalCapture() : m_terminal(&m_text), m_saved(gTermOut) { gTermOut = &m_terminal; }
    ~TerminalCapture() { gTermOut = m_saved; }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

    std::string text() const { return m_text.str(); }
    void clear() { m_text.str(""); }

  private:
    std::ostringstream m_text;
    output::Terminal m_terminal;
    output::Terminal* m_saved;
};

class CwdGuard {
  public:
    explicit CwdGuard(const std::string& dir) : m_saved(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CwdGuard() { std::filesystem::current_path(m_saved); }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

  private:
    std::filesystem::path m_saved;
};

}  // namespace kvxtest
