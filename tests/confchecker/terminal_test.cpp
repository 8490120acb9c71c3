/*
 * Checks that a Terminal passes text to its stream unchanged, discards it while suspended, and
 * accepts output without any stream.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "confchecker/output/Terminal.h"

namespace {

TEST(Terminal, WritesUnchangedAndDropsWhatIsWrittenWhileSuspended) {
    std::ostringstream out;
    output::Terminal t(&out);
    t << "one" << std::string(" two") << "";
    // Suspended text is lost, not held back: resuming does not bring "hidden" out later.
    t.suspend() << "hidden" << std::string(" also hidden");
    t.resume() << "\nthree";
    EXPECT_EQ(out.str(), "one two\nthree");
}

TEST(Terminal, WithoutStreamDoesNothing) {
    output::Terminal t;
    output::Terminal& same = t << "text" << std::string("more");
    EXPECT_EQ(&same, &t);
}

// A derived terminal sees every piece of output, whichever form it was written in, through
// the one string operation.
TEST(Terminal, CharacterFormReachesTheStringFormOfADerivedTerminal) {
    struct Recorder : output::Terminal {
        std::vector<std::string> seen;
        output::Terminal& operator<<(const std::string& s) override {
            seen.push_back(s);
            return *this;
        }
        using output::Terminal::operator<<;
    } rec;
    // Through the base reference, "a" takes the base's character form, which must pass it on to
    // the virtual string form for the recorder to see it.
    output::Terminal& base = rec;
    base << "a" << std::string("b");
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
