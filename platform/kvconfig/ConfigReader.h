// The configuration reader: every variable the default description knows, with the value the
// configuration file (or a later Update/Reset) gave it.
#pragma once

#include <exception>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Configuration {

enum class VariableType { String, Integer, Boolean };

class Variable;
bool ValidateValue(const Variable& var, const std::string& value, std::string& reason);

class Variable {
  public:
    const std::string& GetName() const { return m_name; }
    const std::string& GetValue() const { return m_value; }
    const std::string& GetLowerValue() const { return m_lowerValue; }
    const std::string& GetDefault() const { return m_default; }
    const std::string& GetDescription() const { return m_description; }
    VariableType GetType() const { return m_type; }
    // Environment name config_set_environment exports the value under ("" = none).
    const std::string& GetEnvironment() const { return m_environment; }
    // Not listed by default (kvxshow shows it with its hidden option).
    bool IsHidden() const { return m_hidden; }
    // Never listed, dumped or shown; written to the file only when explicitly set.
    bool IsSecret() const { return m_secret; }
    // Known to the default description (a name only the file mentions is kept but not settable).
    bool IsDescribed() const { return m_described; }
    // Given a value by the file or by Update (Reset clears it).
    bool IsSet() const { return m_set; }
    // Integer reading of the value (booleans 1/0; text that is no integer gives 0).
    long GetIntValue() const { return m_intValue; }
    // The value switches something on ("on", "yes", "true", "enable(d)", non-zero integer).
    bool IsOn() const;

  private:
    friend class ConfigReader;
    friend bool ValidateValue(const Variable& var, const std::string& value, std::string& reason);
    void Assign(std::string value, bool set);

    std::string m_name;
    std::string m_value;
    std::string m_lowerValue;
    std::string m_default;
    std::string m_description;
    std::string m_environment;           // exported under this name by config_set_environment
    std::vector<std::string> m_choices;  // lower case; empty = any text
    VariableType m_type = VariableType::String;
    long m_min = 0, m_max = 0;
    bool m_hasMin = false, m_hasMax = false;
    bool m_hidden = false, m_secret = false, m_described = false, m_set = false;
    long m_intValue = 0;
};

// A refused change or an unreadable file. Its report never holds a secret's value.
class Exception : public std::exception {
  public:
    enum class Kind { UnknownVariable, InvalidValue, FileError };
    Exception(Kind kind, std::string name, std::string detail);
    // Writes the report (an "Error/Cause/Details/Corrective Action" block) to the stream.
    virtual void Print(std::ostream& os) const;
    const char* what() const noexcept override { return m_what.c_str(); }
    Kind GetKind() const { return m_kind; }
    const std::string& GetName() const { return m_name; }

  private:
    Kind m_kind;
    std::string m_name;
    std::string m_detail;
    std::string m_what;
};

// A line of the configuration file that could not be used; kept so that a rewrite loses it not.
struct RejectedLine {
    int number;
    std::string text;
};

class ConfigReader {
  public:
    using VariableMap = std::map<std::string, Variable>;  // by lower-case name

    static ConfigReader& Instance();

    // Reads the description, then the file as a whole. A missing file counts as empty. Problems
    // of single lines go to `err` as "FILE:LINE: ..." and the line is skipped. False when the
    // description is unusable or the file exists but cannot be read.
    bool Load(const std::string& descriptionFile, const std::string& configFile, std::ostream& err);
    void Clear();

    // Sets a described variable; throws Exception for an unknown name or a value its type or
    // the file syntax cannot hold.
    void Update(const std::string& name, const std::string& value);
    // Back to the default (and no longer written as set).
    void Reset(const std::string& name);

    const Variable* Find(std::string_view name) const;
    const VariableMap& Variables() const { return m_variables; }
    const std::vector<RejectedLine>& RejectedLines() const { return m_rejected; }
    bool IsLoaded() const { return m_loaded; }

  private:
    ConfigReader() = default;
    bool LoadDescription(const std::string& file, std::ostream& err);
    void ParseFile(const std::string& file, const std::string& text, std::ostream& err);
    Variable& Described(const std::string& name);

    VariableMap m_variables;
    std::vector<RejectedLine> m_rejected;
    bool m_loaded = false;
};

// Checks `value` against what `var` accepts; on failure returns false and a reason.
bool ValidateValue(const Variable& var, const std::string& value, std::string& reason);

// Replaces `path` by `content` atomically: a temporary file in the same directory, flushed to
// disk, renamed over the old one. Keeps the old file's mode and owner (a new file gets 0644);
// strips group and other access when `privateContent`. On failure the old file is untouched and
// `error` says why.
bool WriteFileAtomically(const std::string& path, const std::string& content, bool privateContent,
                         std::string& error);

}  // namespace Configuration
