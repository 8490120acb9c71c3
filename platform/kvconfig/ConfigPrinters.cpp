#include "platform/kvconfig/ConfigPrinters.h"

#include <algorithm>
#include <sstream>

namespace Configuration {

namespace {
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

ConfigSetPrinter::ConfigSetPrinter(const std::string& headerFile, char commentChar,
                                   char defaultChar, const std::vector<std::string>& namesSet,
                                   std::ostream& os)
    : m_comment(commentChar), m_defaultMark(defaultChar), m_os(os) {
    // What is written depends only on the variables' state (set or at their default); the names
    // changed in this run are kept for the callers' interface.
    for (const auto& n : namesSet) m_namesSet.insert(Lower(n));
    std::string text, error;
    ReadRegularFile(headerFile, kMaxConfigFileSize, text, error);  // no header when unreadable
    std::istringstream header(text);
    std::string line;
    while (std::getline(header, line)) {
        if (!line.empty() && line[0] != m_comment) m_os << m_comment << ' ';
        m_os << line << '\n';
    }
    // Lines the reader could not use stay in the file, as comments, for the administrator.
    const auto& rejected = ConfigReader::Instance().RejectedLines();
    if (!rejected.empty()) {
        m_os << '\n' << m_comment << " Lines not understood when this file was rewritten:\n";
        for (const auto& r : rejected) m_os << m_comment << ' ' << r.text << '\n';
    }
}

bool ConfigSetPrinter::PrintVariable(const Variable& var) {
    // A secret's default stays out of the file; only a value the administrator chose is kept.
    if (var.IsSecret() && !var.IsSet()) return true;
    m_os << '\n';
    if (!var.IsDescribed())
        m_os << m_comment << " Not a known variable; kept as found.\n";
    else if (!var.GetDescription().empty())
        m_os << m_comment << ' ' << var.GetDescription() << '\n';
    if (var.IsSet()) {
        m_os << var.GetName() << "=\"" << var.GetValue() << "\"\n";
        if (var.IsSecret()) m_wroteSecret = true;
    } else {
        m_os << m_defaultMark << var.GetName() << "=\"" << var.GetDefault() << "\"\n";
    }
    return true;
}

ScriptPrinter::ScriptPrinter(const std::vector<std::string>& names, char delimiter, bool hidden,
                             bool header, std::ostream& os)
    : m_names(names), m_delimiter(delimiter), m_hidden(hidden), m_header(header), m_os(os) {
    for (const auto& n : m_names) m_pending.insert(Lower(n));
    PrintHeader();
}

void ScriptPrinter::PrintHeader() {
    if (m_header) m_os << "Name" << m_delimiter << "Value" << m_delimiter << "Default" << '\n';
}

bool ScriptPrinter::PrintVariable(const Variable& var) {
    if (var.IsSecret()) return true;
    if (m_names.empty()) {
        if (var.IsHidden() && !m_hidden) return true;
    } else if (!m_pending.count(var.GetName())) {
        return true;
    }
    m_os << var.GetName() << m_delimiter << var.GetValue() << m_delimiter << var.GetDefault()
         << '\n';
    if (m_names.empty()) return true;
    m_pending.erase(var.GetName());
    return !m_pending.empty();
}

}  // namespace Configuration
