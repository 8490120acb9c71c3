// Formatters over the reader's variables, driven one variable at a time by a visit.
#pragma once

#include "platform/kvconfig/ConfigReader.h"

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Configuration {

// Writes configuration-file text: the header file's lines (each made a comment with
// `commentChar` unless it already is one), lines the reader could not use (kept as comments),
// then per variable its description as comment lines and either name="value" (explicitly set,
// or named in `namesSet`) or the default commented out with `defaultChar`. Secrets at their
// default are left out entirely.
class ConfigSetPrinter {
  public:
    ConfigSetPrinter(const std::string& headerFile, char commentChar, char defaultChar,
                     const std::vector<std::string>& namesSet, std::ostream& os);
    bool PrintVariable(const Variable& var);
    // True when a set secret was written (the file should then be private).
    bool WroteSecret() const { return m_wroteSecret; }

  private:
    char m_comment;
    char m_defaultMark;
    std::set<std::string> m_namesSet;
    std::ostream& m_os;
    bool m_wroteSecret = false;
};

// Delimited listing: one line per variable, "name<d>value<d>default". Secrets are never shown;
// hidden variables only with `hidden` or when named. With names given, only those are shown and
// the visit ends (false) once all of them were printed.
class ScriptPrinter {
  public:
    ScriptPrinter(const std::vector<std::string>& names, char delimiter, bool hidden, bool header,
                  std::ostream& os);
    void PrintHeader();
    bool PrintVariable(const Variable& var);
    // True when every requested name was shown.
    bool checkEmpty() const { return m_pending.empty(); }

  private:
    std::vector<std::string> m_names;
    std::set<std::string> m_pending;
    char m_delimiter;
    bool m_hidden;
    bool m_header;
    std::ostream& m_os;
};

}  // namespace Configuration
