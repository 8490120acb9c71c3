// Message catalogues: the user-visible texts of the checker's normal output.
//
// A catalogue is a line-oriented file of records, each exactly these lines:
//   <EntityRecord>
//   <messageTag>key</messageTag>
//   <messageDescription>text, may span lines</messageDescription>
//   </EntityRecord>
//   (one more line, read and ignored: normally empty)
// Tags are read as in the error catalogues. An object opens its catalogue for one report and
// keeps the texts it found, so a key is searched in the file once per object.
//
// A catalogue that cannot be opened or does not keep to this format means a broken
// installation: the checker says so in one line on standard error, naming the catalogue, and
// ends with exit status 1 rather than print half a report.
#pragma once

#include <fstream>
#include <map>
#include <string>

namespace messageinfo {

class messageParse {
  public:
    // The text of a key that no record holds.
    static constexpr const char* kInvalidTag = "INVALID TAG NAME";

    explicit messageParse(const std::string& fileName);
    messageParse(const messageParse&) = delete;
    messageParse& operator=(const messageParse&) = delete;

    static void setMessageFilePath(const std::string& dir);
    static const std::string& getMessageFilePath() { return m_messagePath; }

    std::string getMessageDesc(const std::string& key);
    // Write the key's text to gTermOut as it stands (no line break is added).
    messageParse& operator<<(const std::string& key);
    messageParse& operator<<(const char* key);

  private:
    std::string retrieveMessage(const std::string& key);
    // False when no line was left where a record should begin.
    bool parseRecord(std::string& key, std::string& text);
    bool parseTag(const std::string& tagName, std::string& value);
    void updateMessageMap(const std::string& key, const std::string& text);
    [[noreturn]] void brokenCatalogue(const std::string& why) const;

    std::map<std::string, std::string> messageMap;
    std::ifstream m_fp;
    std::string m_fileName;
    static std::string m_messagePath;
};

}  // namespace messageinfo
