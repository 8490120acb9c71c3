// Root of the checker's error objects.
//
// An error object carries no text of its own: only the thrower's full signature, the line of
// the throw and (in the module classes) an error number. The texts a user reads live in the
// installation's error catalogues, keyed by signature and error name, so they can be changed
// without rebuilding. Module errors are created with new and thrown as pointers; whoever
// catches one prints it with dumpErrorOnScreen and deletes it.
#pragma once

#include <cstdint>
#include <string>

namespace exceptions {

class StdException {
  public:
    StdException(const std::string& funcName, uint32_t lineno);
    virtual void dumpErrorOnScreen();
    virtual ~StdException();

    std::string getFunctionName() const { return m_funcName; }
    int32_t getLineNo() const { return m_lineno; }
    const std::string& getXMLFile() const { return m_XMLFile; }

    static void setXMLRootDir(const std::string& dir);
    static const std::string& getXMLRootDir() { return m_xmlFileRootDir; }

  protected:
    int32_t m_lineno;
    std::string m_funcName;
    std::string m_XMLFile;
    static std::string m_xmlFileRootDir;
};

}  // namespace exceptions
