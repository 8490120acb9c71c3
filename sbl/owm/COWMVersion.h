// A management server's release as four numbers; its text is always rebuilt from them, so
// "3.8" reads "3.8.0.0".
#ifndef SBL_OWM_COWMVERSION_H
#define SBL_OWM_COWMVERSION_H

#include <stdint.h>

#include <string>

class COWMVersion {
  public:
    COWMVersion(uint32_t major, uint32_t minor, uint32_t patch, uint32_t build);
    // Throws _tagKVXException code 3 when the text does not begin with a number.
    explicit COWMVersion(const std::string& text);

    // The text up to the first "(" as "%d.%d.%d.%d", "%d.%d.%d", "%d.%d" or "%d"; missing
    // parts are 0. Throws code 3 when not even the first number reads.
    void parseVersionString(const std::string& text);

    uint32_t major = 0, minor = 0, patch = 0, build = 0;
    std::string text;

  private:
    void rebuildText();
};

bool owmVersionLess(const COWMVersion& a, const COWMVersion& b);
bool owmVersionEqual(const COWMVersion& a, const COWMVersion& b);

#endif  // SBL_OWM_COWMVERSION_H
