/*
 * Runs the string helpers and the regular expression wrapper over tables of inputs and expected
 * results. Splitting is checked through member function callbacks and through a list, which must
 * agree token for token. The trim functions change their argument in place, while the prefix,
 * suffix and substring tests only answer yes or no. The expression tests cover sub-matches,
 * compile flags and an expression that fails to compile.
 */
#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "confchecker/utils/PosixRegexImpl.h"
#include "confchecker/utils/strlib.h"

namespace {

namespace sl = utils::strlib;

// Receives tokens from split. Its two callbacks differ in return type, so the tests use split with
// both a bool and a void member function.
struct Collector {
    std::vector<std::string> tokens;
    bool add(const std::string& t) {
        tokens.push_back(t);
        return false;  // a bool answer is ignored: splitting goes on
    }
    void addOrThrow(const std::string& t) {
        // Thrown before the token is stored, so "stop" itself does not show up in tokens.
        if (t == "stop") throw std::runtime_error("stop");
        tokens.push_back(t);
    }
};

using Tokens = std::vector<std::string>;

TEST(StrlibSplit, TokensBetweenDelimiters) {
    struct Case {
        std::string input;
        const char* delims;
        Tokens expected;
    } cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {",a", ",", {"a"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"abc", ",", {"abc"}},
        {"/usr/bin::/sbin:", ":", {"/usr/bin", "/sbin"}},
        {"a b,c", " ,", {"a", "b", "c"}},
    };
    // Empty tokens are dropped, so "a,,b," yields just a and b. Each character of the delimiter
    // string separates on its own: " ," cuts "a b,c" at the blank and at the comma.
    for (auto& c : cases) {
        Collector col;
        sl::split(c.input, c.delims, &Collector::add, &col);
        EXPECT_EQ(col.tokens, c.expected) << c.input;
        std::list<std::string> listed;
        sl::split(c.input, std::string(c.delims), listed);
        EXPECT_EQ(Tokens(listed.begin(), listed.end()), c.expected) << c.input;
    }
    Collector byChar;
    // This form takes a single character as delimiter and the receiver by reference instead of by
    // pointer.
    sl::split(std::string("/a//b/"), '/', &Collector::add, byChar);
    EXPECT_EQ(byChar.tokens, (Tokens{"a", "b"}));
}

TEST(StrlibSplit, CallbackExceptionEndsTheSplitQuietly) {
    Collector col;
    // The exception is swallowed inside split: tokens delivered earlier stay and "b" is not
    // delivered. A normal return therefore does not prove that the whole input was processed.
    EXPECT_NO_THROW(sl::split(std::string("a,stop,b"), ",", &Collector::addOrThrow, &col));
    EXPECT_EQ(col.tokens, (Tokens{"a"}));
}

TEST(Strlib, PrefixSuffixAndSubstringTests) {
    struct Case {
        std::string input, pattern;
        bool contains, begins, ends;
    } cases[] = {
        {"abc", "", true, true, true},         {"abc", "bc", true, false, true},
        {"bc", "abc", false, false, false},    {"abcabc", "abc", true, true, true},
        {"a.gz.gz", ".gz", true, false, true}, {"xab", "ab", true, false, true},
        {"abx", "ab", true, true, false},
    };
    // An empty pattern matches everywhere, and one longer than the input matches nowhere.
    // "a.gz.gz" holds ".gz" at 1 and at 4; the suffix test must accept the one at 4, where 4 + 3
    // is the length 7.
    for (auto& c : cases) {
        EXPECT_EQ(sl::contains(c.input, c.pattern), c.contains) << c.input << "|" << c.pattern;
        EXPECT_EQ(sl::begins_with(c.input, c.pattern), c.begins) << c.input << "|" << c.pattern;
        EXPECT_EQ(sl::ends_with(c.input, c.pattern), c.ends) << c.input << "|" << c.pattern;
        EXPECT_EQ(sl::ends_with(c.input, c.pattern.c_str()), c.ends) << c.input;
    }
    EXPECT_TRUE(sl::begins_with(std::string("#comment"), "#"));
    EXPECT_TRUE(sl::begins_with(std::string("/a"), '/'));
    EXPECT_TRUE(sl::ends_with(std::string("a/"), '/'));
}

TEST(Strlib, TrimRemovesCharactersOfTheSet) {
    struct Case {
        std::string input, set, left, right, both;
    } cases[] = {
        {"  a b  ", " ", "a b  ", "  a b", "a b"},
        {"   ", " ", "", "", ""},
        {"", " ", "", "", ""},
        {"bundle.tar.gz", ".gz", "bundle.tar.gz", "bundle.tar", "bundle.tar"},
        {"a/b//", "/", "a/b//", "a/b", "a/b"},
        {"x|y|", "|", "x|y|", "x|y", "x|y"},
    };
    // The second argument is a set of characters, not a suffix: from "bundle.tar.gz" the right
    // trim takes z, g and the dot, then stops at r.
    for (auto& c : cases) {
        std::string l = c.input, r = c.input, b = c.input;
        sl::trim_left(l, c.set.c_str());
        sl::trim_right(r, c.set);
        sl::trim(b, c.set.c_str());
        EXPECT_EQ(l, c.left) << c.input;
        EXPECT_EQ(r, c.right) << c.input;
        EXPECT_EQ(b, c.both) << c.input;
    }
}

TEST(PosixRegex, SubMatchesAndPlainMatches) {
    using R = sl::PosixRegexImpl;
    R re("(a)(x)?b", R::DEFAULT_COMPILE_FLAG);
    R::match_all all;
    // The search is not anchored, so the match starts at the second character. Entry 0 is the
    // whole match and the two groups follow, making three; (x)? takes no part and reads as an
    // empty string.
    ASSERT_TRUE(re.match(std::string("zab"), R::DEFAULT_MATCH_FLAG, all));
    EXPECT_EQ(all.in, "zab");
    ASSERT_EQ(all.noMatches, 3u);
    EXPECT_EQ(all.matches[0], "ab");
    EXPECT_EQ(all.matches[1], "a");
    EXPECT_EQ(all.matches[2], "");

    // A failed match leaves the result as it was built, with a null array, so the return value has
    // to be checked before matches is read.
    R::match_all untouched;
    EXPECT_FALSE(re.match("zzz", R::DEFAULT_MATCH_FLAG, untouched));
    EXPECT_EQ(untouched.matches, nullptr);
    EXPECT_EQ(untouched.noMatches, 0u);

    // Extended syntax, case-sensitive by default.
    R ext("^Sol(aris)? 1[01]$");
    EXPECT_TRUE(ext.match("Solaris 10"));
    EXPECT_TRUE(ext.match(std::string("Sol 11")));
    EXPECT_FALSE(ext.match("solaris 10"));
    R icase("^sunos$", REG_EXTENDED | REG_ICASE | REG_NOSUB);
    EXPECT_TRUE(icase.match("SunOS"));
}

TEST(PosixRegex, ExpressionThatDoesNotCompileMatchesNothing) {
    using R = sl::PosixRegexImpl;
    // Construction does not throw on a bad expression; compiled() tells. Matching then fails even
    // for text identical to the expression, so there is no fallback to a literal comparison.
    R bad("(unclosed");
    EXPECT_FALSE(bad.compiled());
    EXPECT_FALSE(bad.match("(unclosed"));
    R::match_all all;
    EXPECT_FALSE(bad.match("(unclosed", R::DEFAULT_MATCH_FLAG, all));
}

}  // namespace
