// A bare embedded interpreter for the binding's tests: it registers the binding's boot (or
// not, as the command-line client does), loads Crbl::sblapi from the source tree and runs
// script texts.
#pragma once

#include <string>

class EmbeddedPerl {
  public:
    explicit EmbeddedPerl(bool registerBinding);
    ~EmbeddedPerl();
    EmbeddedPerl(const EmbeddedPerl&) = delete;
    EmbeddedPerl& operator=(const EmbeddedPerl&) = delete;

    // Runs code; answers the string value of its last expression ("<undef>" for undef) and
    // stores $@ in *error ("" when the code did not die).
    std::string run(const std::string& code, std::string* error = nullptr);

    // The interpreter of the test process that has the binding (made on first use).
    static EmbeddedPerl& withBinding();

  private:
    struct interpreter* perl_;
};

// Text of a native address for a script that blesses it into a pointer object.
std::string addressText(const void* pointer);
