// The values the scanner hands the parser with a version or a word-list token.
#pragma once

#include <list>
#include <string>

namespace cli {

class kvxver {
  public:
    explicit kvxver(const std::string& text) : m_KVXVersion(text) {}
    const std::string& getKVXVersion() const { return m_KVXVersion; }

  private:
    std::string m_KVXVersion;
};

// A comma-separated word list. A word given twice empties the list, which every option
// refuses, so "fcp,fcp" is reported as the option given more than once.
class multiValueWord {
  public:
    explicit multiValueWord(const std::string& text);
    const std::list<std::string>& words() const { return m_words; }

    std::list<std::string> m_words;
};

}  // namespace cli
