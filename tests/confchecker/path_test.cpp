#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "confchecker/exceptions/SysError.h"
#include "confchecker/utils/filelib.h"
#include "tests/confchecker/confcheck_fixtures.h"

namespace {

using utils::filelib::Path;
namespace fs = std::filesystem;

TEST(Path, CanonicalForms) {
    kvxtest::ScratchDir w;
    fs::create_directories(w / "real/sub");
    fs::create_symlink(w / "real", w / "link");
    kvxtest::CwdGuard cwd(w.path());
    const std::string W = w.path();
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"x/../y", W + "/y"},                  // nothing below the working directory exists
        {"", W},                               // the working directory itself
        {"real/sub/.", W + "/real/sub"},       // exists: resolved by the platform
        {"link/sub", W + "/real/sub"},         // through a link
        {"link/new/./f/", W + "/real/new/f"},  // missing below an existing, linked prefix
        {W + "/real/../missing//a/", W + "/missing/a"},
        {"/nonexistent/../..", ""},  // climbs above the root
        {"/a/./b/", "/a/b"},
    };
    for (auto& c : cases) EXPECT_EQ(Path(c.input).value(), c.expected) << c.input;
    // A tilde is neither expanded nor prefixed with the working directory.
    if (!fs::exists("~")) {
        EXPECT_EQ(Path(std::string("~/f")).value(), "/~/f");
    }
}

TEST(Path, PartsAndPrefixes) {
    Path p(std::string("/nonexistent-kvx/b/c"));
    EXPECT_EQ(p.dirname(), "/nonexistent-kvx/b/");
    EXPECT_EQ(p.basename(), "c");
    EXPECT_EQ(std::vector<std::string>(p.begin(), p.end()),
              (std::vector<std::string>{"/nonexistent-kvx", "/nonexistent-kvx/b",
                                        "/nonexistent-kvx/b/c"}));
    EXPECT_EQ(std::vector<std::string>(p.rbegin(), p.rend()).front(), "/nonexistent-kvx/b/c");
    Path root(std::string("/"));
    EXPECT_EQ(root.value(), "/");
    EXPECT_EQ(root.begin(), root.end());
    Path gone(std::string("/nonexistent/../.."));
    EXPECT_EQ(gone.dirname(), "");
    EXPECT_EQ(gone.basename(), "");
}

// Resolving a prefix while the path is rebuilt can fail for a reason that is no "does not
// exist": that failure must reach whoever built the path, not vanish in the tokeniser.
TEST(Path, SystemFailureWhileRebuildingReachesTheCaller) {
    kvxtest::ScratchDir w;
    fs::create_symlink("loop-b", w / "loop-a");
    fs::create_symlink("loop-a", w / "loop-b");
    // The platform stops at the missing component first (no error), so the loop is met only
    // while rebuilding component by component.
    const std::string text = w.path() + "/missing/../loop-a/f";
    try {
        Path p(text);
        FAIL() << "built " << p.value();
    } catch (const exceptions::SysError& e) {
        EXPECT_EQ(e.getErrNo(), ELOOP);
    }
    // Met at once by the platform, it passes through as well.
    EXPECT_THROW(Path(w.path() + "/loop-a/f"), exceptions::SysError);
}

TEST(File, EraseAndForwardedTests) {
    kvxtest::ScratchDir w;
    kvxtest::writeFile(w / "f", "12345");
    utils::filelib::File f(w / "f");
    EXPECT_TRUE(f.exists());
    EXPECT_EQ(f.getFileSize(), 5);
    EXPECT_TRUE(f.isType(utils::sys::Sys::REGULAR_FILE));
    EXPECT_TRUE(f.erase());
    EXPECT_FALSE(fs::exists(w / "f"));
    EXPECT_FALSE(f.erase());

    // A directory that is not empty cannot be deleted: the system's error comes through.
    kvxtest::writeFile(w / "d/inner", "");
    utils::filelib::Directory d(w / "d");
    EXPECT_THROW(d.erase(), exceptions::SysError);
    EXPECT_TRUE(fs::exists(w / "d/inner"));

    utils::filelib::Directory deep(w / "p/q/r");
    EXPECT_TRUE(deep.mkdir_parent());
    EXPECT_TRUE(fs::is_directory(w / "p/q/r"));
}

}  // namespace
