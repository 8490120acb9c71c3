#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig_internal.h"

#include "common/utf8_stream.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace Configuration {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
}

// Boolean spellings: returns 1 (on), 0 (off) or -1 (not a boolean).
int BooleanWord(const std::string& lower) {
    static const char* const kOn[] = {"on", "yes", "true", "enable", "enabled", "1"};
    static const char* const kOff[] = {"off", "no", "false", "disable", "disabled", "0"};
    for (const char* w : kOn)
        if (lower == w) return 1;
    for (const char* w : kOff)
        if (lower == w) return 0;
    return -1;
}

bool ParseLong(const std::string& text, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || end == text.c_str() || *end != '\0') return false;
    out = v;
    return true;
}

std::string Attr(xmlNodePtr node, const char* name, bool& present) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    present = v != nullptr;
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

std::string Attr(xmlNodePtr node, const char* name) {
    bool present;
    return Attr(node, name, present);
}

bool IsElement(xmlNodePtr node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

void QuietXmlErrors(void*, const char*, ...) {}

// True when the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view s) {
    Utf8Stream check;
    return check.within(s.data(), s.size()) == s.size() && !check.cut();
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

namespace detail {

LineKind ParseLine(std::string_view line, std::string& name, std::string& value) {
    size_t i = 0, n = line.size();
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n || line[i] == '#') return LineKind::Empty;
    size_t start = i;
    while (i < n && IsNameChar(line[i])) ++i;
    if (i == start) return LineKind::Malformed;
    name.assign(line.substr(start, i - start));
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n || line[i] != '=') return LineKind::Malformed;
    ++i;
    while (i < n && IsBlank(line[i])) ++i;
    if (i < n && line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) return LineKind::Malformed;
        value.assign(line.substr(i + 1, close - i - 1));
        i = close + 1;
    } else {
        start = i;
        while (i < n && !IsBlank(line[i]) && line[i] != '#' && line[i] != '"') ++i;
        value.assign(line.substr(start, i - start));
    }
    while (i < n && IsBlank(line[i])) ++i;
    if (i < n && line[i] != '#') return LineKind::Malformed;
    return LineKind::Setting;
}

}  // namespace detail

using detail::LineKind;
using detail::ParseLine;

bool Variable::IsOn() const {
    if (m_type == VariableType::Integer || m_type == VariableType::Boolean) return m_intValue != 0;
    if (BooleanWord(m_lowerValue) == 1) return true;
    long v;
    return ParseLong(m_value, v) && v != 0;
}

void Variable::Assign(std::string value, bool set) {
    m_value = std::move(value);
    m_lowerValue = Lower(m_value);
    m_set = set;
    long v = 0;
    if (m_type == VariableType::Boolean)
        v = BooleanWord(m_lowerValue) == 1 ? 1 : 0;
    else if (!ParseLong(m_value, v))
        v = 0;
    m_intValue = v;
}

bool ValidateValue(const Variable& var, const std::string& value, std::string& reason) {
    if (value.find_first_of(std::string("\"\n\r\0", 4)) != std::string::npos) {
        reason = "A value cannot hold double quotes, line breaks or NUL characters.";
        return false;
    }
    switch (var.GetType()) {
        case VariableType::Integer: {
            long v;
            if (!ParseLong(value, v)) {
                reason = "The value must be an integer.";
                return false;
            }
            if ((var.m_hasMin && v < var.m_min) || (var.m_hasMax && v > var.m_max)) {
                std::ostringstream os;
                os << "The value must be an integer";
                if (var.m_hasMin && var.m_hasMax)
                    os << " between " << var.m_min << " and " << var.m_max;
                else if (var.m_hasMin)
                    os << " of at least " << var.m_min;
                else
                    os << " of at most " << var.m_max;
                os << ".";
                reason = os.str();
                return false;
            }
            break;
        }
        case VariableType::Boolean:
            if (BooleanWord(Lower(value)) < 0) {
                reason = "The value must be on or off (also yes/no, true/false, 1/0).";
                return false;
            }
            break;
        case VariableType::String:
            break;
    }
    if (!var.m_pattern.empty()) {
        // The expression was checked when the description was read.
        if (!std::regex_match(value, std::regex(var.m_pattern, std::regex::extended))) {
            reason =
                "The value must be " +
                (var.m_patternText.empty() ? "of the form " + var.m_pattern : var.m_patternText) +
                ".";
            return false;
        }
    }
    if (!var.m_choices.empty() && std::find(var.m_choices.begin(), var.m_choices.end(),
                                            Lower(value)) == var.m_choices.end()) {
        std::string list;
        for (const auto& c : var.m_choices) list += (list.empty() ? "" : ", ") + c;
        reason = "The value must be one of: " + list + ".";
        return false;
    }
    return true;
}

Exception::Exception(Kind kind, std::string name, std::string detail)
    : m_kind(kind), m_name(std::move(name)), m_detail(std::move(detail)) {
    m_what = m_detail.empty() ? "configuration error" : m_detail;
    if (!m_name.empty()) m_what += " (" + m_name + ")";
}

void Exception::Print(std::ostream& os) const {
    const char* cause = "";
    const char* action = "";
    switch (m_kind) {
        case Kind::UnknownVariable:
            cause = "Attempt to set un-recognized configuration variable.";
            action = "Check if the variable name has a typo and retry.";
            break;
        case Kind::InvalidValue:
            cause = "Attempt to set an invalid value.";
            action = "Correct the value and retry.";
            break;
        case Kind::FileError:
            cause = "The configuration file could not be processed.";
            action = "Check the file and its directory and retry.";
            break;
    }
    os << "Error:\n------\n Failed validation checks.\n\n"
       << "Cause:\n------\n"
       << cause << "\n";
    if (m_kind != Kind::UnknownVariable && !m_detail.empty()) os << m_detail << "\n";
    os << "\nDetails\n-------\n"
       << "Variable Name         : " << m_name << "\n\n\n"
       << "Corrective Action\n-----------------\n"
       << action << "\n";
}

ConfigReader& ConfigReader::Instance() {
    static ConfigReader reader;
    return reader;
}

void ConfigReader::Clear() {
    m_variables.clear();
    m_rejected.clear();
    m_fileText.clear();
    m_fileExisted = false;
    m_loaded = false;
}

const Variable* ConfigReader::Find(std::string_view name) const {
    auto it = m_variables.find(Lower(name));
    return it == m_variables.end() ? nullptr : &it->second;
}

Variable& ConfigReader::Described(const std::string& name) {
    auto it = m_variables.find(Lower(name));
    if (it == m_variables.end() || !it->second.m_described)
        throw Exception(Exception::Kind::UnknownVariable, name, "unknown configuration variable");
    return it->second;
}

void ConfigReader::Update(const std::string& name, const std::string& value) {
    Variable& var = Described(name);
    std::string reason;
    if (!ValidateValue(var, value, reason))
        throw Exception(Exception::Kind::InvalidValue, var.m_name, reason);
    var.Assign(value, true);
    detail::SyncGlobal(var);
}

void ConfigReader::Reset(const std::string& name) {
    Variable& var = Described(name);
    var.Assign(var.m_default, false);
    detail::SyncGlobal(var);
}

bool ConfigReader::LoadDescription(const std::string& file, std::ostream& err) {
    std::string xml, error;
    if (int e = ReadRegularFile(file, kMaxConfigFileSize, xml, error); e != 0) {
        err << "Error: cannot read the configuration description " << error << "\n";
        return false;
    }
    xmlSetGenericErrorFunc(nullptr, QuietXmlErrors);
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), file.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        err << "Error: cannot read the configuration description " << file;
        if (e && e->message)
            err << ": " << e->message;
        else
            err << "\n";
        return false;
    }
    bool ok = true;
    auto fail = [&](const std::string& what) {
        err << "Error: " << file << ": " << what << "\n";
        ok = false;
    };
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root || !IsElement(root, "kvconfig")) fail("the root element must be <kvconfig>");
    for (xmlNodePtr node = root && ok ? root->children : nullptr; node && ok; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (!IsElement(node, "variable")) {
            fail(std::string("unexpected element <") + reinterpret_cast<const char*>(node->name) +
                 ">");
            break;
        }
        Variable var;
        var.m_name = Lower(Attr(node, "name"));
        if (var.m_name.empty() || !std::all_of(var.m_name.begin(), var.m_name.end(), IsNameChar)) {
            fail("a variable has no valid name (line " + std::to_string(xmlGetLineNo(node)) + ")");
            break;
        }
        if (m_variables.count(var.m_name)) {
            fail("variable \"" + var.m_name + "\" is described twice");
            break;
        }
        std::string type = Attr(node, "type");
        if (type == "string" || type.empty())
            var.m_type = VariableType::String;
        else if (type == "integer")
            var.m_type = VariableType::Integer;
        else if (type == "boolean")
            var.m_type = VariableType::Boolean;
        else {
            fail("variable \"" + var.m_name + "\" has an unknown type \"" + type + "\"");
            break;
        }
        bool present;
        std::string text = Attr(node, "min", present);
        if (present && !(var.m_hasMin = ParseLong(text, var.m_min)))
            fail("variable \"" + var.m_name + "\" has a bad min");
        text = Attr(node, "max", present);
        if (present && !(var.m_hasMax = ParseLong(text, var.m_max)))
            fail("variable \"" + var.m_name + "\" has a bad max");
        var.m_pattern = Attr(node, "pattern");
        var.m_patternText = Attr(node, "pattern-text");
        if (!var.m_pattern.empty()) {
            try {
                std::regex check(var.m_pattern, std::regex::extended);
            } catch (const std::regex_error&) {
                fail("variable \"" + var.m_name + "\" has a bad pattern");
            }
        }
        std::stringstream choices(Lower(Attr(node, "choices")));
        for (std::string c; std::getline(choices, c, '|');)
            if (!c.empty()) var.m_choices.push_back(c);
        var.m_hidden = Attr(node, "hidden") == "true";
        var.m_secret = Attr(node, "secret") == "true";
        var.m_environment = Attr(node, "environment");
        var.m_described = true;
        for (xmlNodePtr child = node->children; child; child = child->next) {
            if (IsElement(child, "description")) {
                xmlChar* content = xmlNodeGetContent(child);
                if (content) {
                    // One line of text: the description is written as a single comment line.
                    std::string d = reinterpret_cast<const char*>(content);
                    xmlFree(content);
                    std::string squeezed;
                    bool space = false;
                    for (char c : d) {
                        if (std::isspace(static_cast<unsigned char>(c))) {
                            space = !squeezed.empty();
                        } else {
                            if (space) squeezed += ' ';
                            squeezed += c;
                            space = false;
                        }
                    }
                    var.m_description = squeezed;
                }
            }
        }
        var.m_default = Attr(node, "default");
        std::string reason;
        if (ok && !ValidateValue(var, var.m_default, reason))
            fail("the default of \"" + var.m_name + "\" is invalid: " + reason);
        if (!ok) break;
        var.Assign(var.m_default, false);
        m_variables.emplace(var.m_name, std::move(var));
    }
    xmlFreeDoc(doc);
    return ok;
}

void ConfigReader::ParseFile(const std::string& file, const std::string& text, std::ostream& err) {
    std::istringstream in(text);
    std::string line, name, value;
    std::map<std::string, int> firstLine;  // where each name was set first
    for (int number = 1; std::getline(in, line); ++number) {
        // Messages name the file, the line and at most the variable: a value may be a secret.
        const std::string where = file + ":" + std::to_string(number) + ": ";
        if (!line.empty() && line.back() == '\r')
            err << "Warning: " << where
                << "the line ends with a carriage return (DOS line end); it is read without it\n";
        if (!IsUtf8(line)) err << "Warning: " << where << "the line is not valid UTF-8\n";
        LineKind kind = ParseLine(line, name, value);
        if (kind == LineKind::Empty) continue;
        if (kind == LineKind::Malformed) {
            err << "Error: " << where << "malformed line (expected name=\"value\"); line ignored\n";
            m_rejected.push_back({number, line});
            continue;
        }
        name = Lower(name);
        auto it = m_variables.find(name);
        if (it == m_variables.end() || !it->second.m_described) {
            // Not described: no setting reads it. Kept as given (a rewrite keeps the line).
            std::string closest;
            size_t best = 3;  // suggest only a name at most two edits away
            for (const auto& [known, var] : m_variables) {
                if (!var.m_described) continue;
                size_t d = EditDistance(name, known);
                if (d < best) best = d, closest = known;
            }
            err << "Warning: " << where << "unknown variable \"" << name << "\"";
            if (!closest.empty()) err << " (did you mean \"" << closest << "\"?)";
            err << "; the line is kept but no setting reads it\n";
        }
        if (auto [seen, fresh] = firstLine.emplace(name, number); !fresh)
            err << "Warning: " << where << "\"" << name << "\" is set again (first at line "
                << seen->second << "); the last value is used\n";
        if (it == m_variables.end()) {
            Variable var;
            var.m_name = name;
            var.Assign(value, true);
            m_variables.emplace(name, std::move(var));
            continue;
        }
        Variable& var = it->second;
        std::string reason;
        if (var.m_described && !ValidateValue(var, value, reason)) {
            err << "Error: " << where << "invalid value for \"" << name << "\": " << reason
                << " The default is used.\n";
            m_rejected.push_back({number, line});
            continue;
        }
        var.Assign(value, true);
    }
}

bool ConfigReader::Load(const std::string& descriptionFile, const std::string& configFile,
                        std::ostream& err) {
    Clear();
    // A global the description does not feed must not keep a value from an earlier load.
    detail::ResetGlobals();
    if (!LoadDescription(descriptionFile, err)) {
        Clear();
        return false;
    }
    std::string text, error;
    int e = ReadRegularFile(configFile, kMaxConfigFileSize, text, error);
    if (e != 0 && e != ENOENT) {
        err << "Error: cannot read the configuration file " << error << "\n";
        Clear();
        return false;
    }
    ParseFile(configFile, text, err);
    m_fileExisted = e == 0;
    m_fileText = std::move(text);
    for (const auto& [name, var] : m_variables) detail::SyncGlobal(var);
    m_loaded = true;
    return true;
}

}  // namespace Configuration
