// The check-function registry: the function definitions of the data files, run by name.
//
// A definition says how a function is implemented (built in, a shared-library function, a Perl
// subroutine or a shell script) and which file holds it. A new executor is made for every call.
#pragma once

#include <map>
#include <string>

#include "confchecker/executor/Args.h"
#include "confchecker/xmldata/RecordLayouts.h"

namespace engine {

class ExternalFunctions {
  public:
    // Registers the program's built-in check functions with the internal executor.
    ExternalFunctions();
    ExternalFunctions(const ExternalFunctions&) = delete;
    ExternalFunctions& operator=(const ExternalFunctions&) = delete;
    ~ExternalFunctions() = default;

    // Adds the definitions of one enciphered function-definition file; of two definitions of
    // one name the first loaded stays.
    void LoadXMLFile(const std::string& xmlFile);
    // Runs the named function once and returns its answer. A name without a definition, or a
    // definition of an unknown kind, answers 0: the caller detects a value only when the answer
    // equals the number it expects, and no record expects a function that does not exist.
    int Execute(const std::string& funcName, const executor::Args& args);

    bool hasFunction(const std::string& name) const { return m_funcMap.count(name) != 0; }

    // The directories of the shell scripts, Perl scripts and shared libraries of check
    // functions; a file name is joined to them with "/".
    static void SetShellDir(const std::string& dir) { m_ShellDir = dir; }
    static void SetPERLDir(const std::string& dir) { m_PERLDir = dir; }
    static void SetDLLDir(const std::string& dir) { m_DLLDir = dir; }
    static const std::string& GetShellDir() { return m_ShellDir; }
    static const std::string& GetPERLDir() { return m_PERLDir; }
    static const std::string& GetDLLDir() { return m_DLLDir; }

  private:
    std::map<std::string, xmldata::recordlayouts::FuncRecord> m_funcMap;

    static std::string m_ShellDir;
    static std::string m_PERLDir;
    static std::string m_DLLDir;
};

}  // namespace engine
