#include "confchecker/messageinfo/messageParse.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "confchecker/exceptions/ErrorCatalogue.h"
#include "confchecker/output/Terminal.h"

namespace messageinfo {

namespace {

constexpr const char* kRecordStart = "<EntityRecord>";
constexpr const char* kRecordEnd = "</EntityRecord>";

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

// Empty until the path manager sets it at start-up: a catalogue opened before that is looked
// for by its bare name in the working directory.
std::string messageParse::m_messagePath;

messageParse::messageParse(const std::string& fileName)
    : m_fileName(m_messagePath.empty() ? fileName : m_messagePath + "/" + fileName) {
    m_fp.open(m_fileName);
}

void messageParse::setMessageFilePath(const std::string& dir) {
    m_messagePath = dir;
}

std::string messageParse::getMessageDesc(const std::string& key) {
    return retrieveMessage(key);
}

messageParse& messageParse::operator<<(const std::string& key) {
    *gTermOut << retrieveMessage(key);
    return *this;
}

messageParse& messageParse::operator<<(const char* key) {
    return *this << std::string(key != nullptr ? key : "");
}

std::string messageParse::retrieveMessage(const std::string& key) {
    auto cached = messageMap.find(key);
    if (cached != messageMap.end()) return cached->second;
    if (!m_fp.is_open()) brokenCatalogue("cannot be opened");
    m_fp.clear();
    m_fp.seekg(0);
    while (m_fp && !m_fp.eof()) {
        std::string foundKey, text;
        if (!parseRecord(foundKey, text)) break;
        if (foundKey == key) {
            updateMessageMap(foundKey, text);
            return text;
        }
    }
    // Not stored: a later lookup of the same key searches the file again.
    return kInvalidTag;
}

bool messageParse::parseRecord(std::string& key, std::string& text) {
    std::string line;
    // Blank lines between records are harmless; anything else where a record begins is not.
    do {
        if (!exceptions::readCatalogueLine(m_fp, line)) return false;
    } while (isBlank(line));
    if (line.find(kRecordStart) == std::string::npos)
        brokenCatalogue("has a line where a record should begin that lacks \"<EntityRecord>\"");
    parseTag("messageTag", key);
    parseTag("messageDescription", text);
    exceptions::readCatalogueLine(m_fp, line);
    if (line.find(kRecordEnd) == std::string::npos)
        brokenCatalogue("has a record without \"</EntityRecord>\"");
    exceptions::readCatalogueLine(m_fp, line);
    return true;
}

bool messageParse::parseTag(const std::string& tagName, std::string& value) {
    return exceptions::parseTag(m_fp, tagName, value);
}

void messageParse::updateMessageMap(const std::string& key, const std::string& text) {
    messageMap[key] = text;
}

void messageParse::brokenCatalogue(const std::string& why) const {
    std::cout.flush();
    std::cerr << "kvxconf: the message catalogue " << m_fileName << ' ' << why
              << "; re-install or import the data files" << std::endl;
    std::exit(1);
}

}  // namespace messageinfo
