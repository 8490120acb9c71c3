/*
 * Ties the XML reader's errors to their catalogue file and keeps the tag text given by the
 * thrower.
 */
#include "confchecker/exceptions/XmlReaderException.h"

namespace exceptions {

XmlReaderException::XmlReaderException(const std::string& funcName, int lineno,
                                       XMLREADER_ERROR_NUMBER errNo, const std::string& text)
    : ModuleException(funcName, lineno, errNo, "/XmlReaderException.xml"), m_tagName(text) {
    initializeErrorMap();
}

// These names are compared with the catalogue's errorCode text untrimmed, so a stray space there
// makes the record read as 0, INVALID_XML_FORMAT.
void XmlReaderException::initializeErrorMap() {
    ErrorMap["INVALID_XML_FORMAT"] = INVALID_XML_FORMAT;
    ErrorMap["INVALID_FILE_HANDLE"] = INVALID_FILE_HANDLE;
    ErrorMap["INVALID_RECORD_TYPE"] = INVALID_RECORD_TYPE;
    ErrorMap["UNSUPPORTED_VERSION"] = UNSUPPORTED_VERSION;
    ErrorMap["INVALID_TAG_FORMAT"] = INVALID_TAG_FORMAT;
}

}  // namespace exceptions
