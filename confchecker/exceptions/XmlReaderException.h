// Errors of the checker's XmlReader module; printed from "XmlReaderException.xml" in the catalogue
// directory.
#pragma once

#include <string>

#include "confchecker/exceptions/ModuleException.h"

namespace exceptions {

// The enumeration sits in a base of its own, so that the module base can be named with it
// while the class is still incomplete; it is reached as XmlReaderException::NAME all the same.
struct XmlReaderExceptionNumbers {
    enum XMLREADER_ERROR_NUMBER {
        INVALID_XML_FORMAT = 0,
        INVALID_FILE_HANDLE = 1,
        INVALID_RECORD_TYPE = 2,
        UNSUPPORTED_VERSION = 3,
        INVALID_TAG_FORMAT = 4,
    };
};

class XmlReaderException
    : public XmlReaderExceptionNumbers,
      public ModuleException<XmlReaderExceptionNumbers::XMLREADER_ERROR_NUMBER> {
  public:
    XmlReaderException(const std::string& funcName, int lineno, XMLREADER_ERROR_NUMBER errNo,
                       const std::string& text);
    const std::string& getTagName() const { return m_tagName; }

  private:
    void initializeErrorMap();
    // Kept for whoever catches the error; never printed.
    std::string m_tagName;
};

}  // namespace exceptions
