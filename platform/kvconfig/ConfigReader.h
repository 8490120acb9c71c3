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
    std::string m_pattern;      // the whole value must match this expression ("" = any)
    std::string m_patternText;  // what the expression asks for, in words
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

    // Reads the description, then the file as a whole. A missing file counts as empty. Lines
    // that cannot be used go to `err` as "Error: FILE:LINE: ..." and are skipped (RejectedLines);
    // lines that are used but look wrong (a name the description does not know, a name set
    // twice, a carriage return, bytes that are not UTF-8) as "Warning: FILE:LINE: ...". False
    // when the description is unusable or the file exists but cannot be read: not a regular
    // file, larger than kMaxConfigFileSize, or a read error.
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
    // The file as it was read ("" when it did not exist), for rewrites that keep its lines.
    const std::string& FileText() const { return m_fileText; }
    bool FileExisted() const { return m_fileExisted; }

  private:
    ConfigReader() = default;
    bool LoadDescription(const std::string& file, std::ostream& err);
    void ParseFile(const std::string& file, const std::string& text, std::ostream& err);
    Variable& Described(const std::string& name);

    VariableMap m_variables;
    std::vector<RejectedLine> m_rejected;
    std::string m_fileText;
    bool m_fileExisted = false;
    bool m_loaded = false;
};

// Largest configuration file (or description) read: far above any real one (the full template
// is about 20 KiB), low enough that a wrong file cannot take the process's memory.
constexpr size_t kMaxConfigFileSize = 1024 * 1024;

// Reads a whole regular file of at most `maxSize` bytes. A FIFO, a device or a directory is
// refused at once (never opened for a blocking read), as is a larger file. Returns 0, ENOENT
// when there is no file, or another errno with `error` saying why (naming the file).
int ReadRegularFile(const std::string& path, size_t maxSize, std::string& text, std::string& error);

// Holds an exclusive lock on a configuration file from before it is read until after it was
// replaced, so that two writers cannot both start from the same old contents. The lock is
// taken on the file itself; since a rewrite renames a new file over it, Acquire checks after
// locking that the path still names the locked file and otherwise locks again. A missing
// file is created empty (an empty file reads as all defaults); if no rewrite follows, Release
// removes it again.
class ConfigFileLock {
  public:
    ConfigFileLock() = default;
    ~ConfigFileLock() { Release(); }
    ConfigFileLock(const ConfigFileLock&) = delete;
    ConfigFileLock& operator=(const ConfigFileLock&) = delete;
    // False with `error` (naming the file) when the file is not a regular file or cannot be
    // opened or locked.
    bool Acquire(const std::string& path, std::string& error);
    // Tells the lock that the file was rewritten (a file it created is then kept).
    void Written() { m_created = false; }
    void Release();

  private:
    int m_fd = -1;
    bool m_created = false;
    std::string m_path;
};

// Text of the configuration file after the variables named in `changed` took their state in
// the reader. Every other line of `original` stays as it is, in place: comments, blank lines,
// lines not understood, other variables and their duplicates. A changed variable that is set
// replaces its last setting line (or, without one, its commented-out default line "#name=";
// otherwise it is appended with its description); one back at its default has its setting
// lines commented out, the last one becoming #name="DEFAULT" (a secret's lines are
// removed instead, so that neither value stays in the file). `wroteSecret` tells whether the
// result holds a secret's value.
std::string EditConfigText(const std::string& original, const ConfigReader& reader,
                           const std::vector<std::string>& changed, bool& wroteSecret);

// Checks `value` against what `var` accepts; on failure returns false and a reason.
bool ValidateValue(const Variable& var, const std::string& value, std::string& reason);

// Replaces `path` by `content` atomically: a temporary file in the same directory, flushed to
// disk, renamed over the old one. Keeps the old file's mode and owner (a new file gets 0644);
// strips group and other access when `privateContent`. On failure the old file is untouched and
// `error` says why.
bool WriteFileAtomically(const std::string& path, const std::string& content, bool privateContent,
                         std::string& error);

}  // namespace Configuration
