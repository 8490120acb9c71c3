// The check engine, the entity detection and the configuration matching over small fixture
// trees whose records call a test built-in.
#include <gtest/gtest.h>

#include <string>

#include "confchecker/engine/Configuration.h"
#include "confchecker/engine/Entities.h"
#include "confchecker/exceptions/ConfCheckEngineException.h"
#include "tests/confchecker/engine/engine_fixture.h"

namespace {

using exceptions::ConfCheckEngineException;
using kvxengine::entity;
using kvxengine::Fields;

cli::CheckInfo everything() {
    cli::CheckInfo info;
    info.fstype = info.vmtype = info.mptype = info.cltype = info.TransProtocols[0] = ".*";
    return info;
}

// The code of the engine error a call raises, or -1 when it raises none.
template <class F>
int engineError(F&& call) {
    try {
        call();
    } catch (ConfCheckEngineException* error) {
        const int code = error->getErrNo();
        delete error;
        return code;
    }
    return -1;
}

TEST(Engine, FilesAreClassifiedByName) {
    kvxengine::Tree tree;
    tree.standardEntities();
    tree.configFile("5.2", {});
    tree.configFile("Function1", {});
    tree.entityFile("X.xml.enc.bak", {entity("1", "x", "1")});  // X.xml.enc.bak.xml.enc
    kvxtest::writeFile(tree.support() + "/readme.txt", "not a data file");
    // Below a directory named Function, a name without a digit is read as definitions.
    tree.writeEncrypted("Function/more.xml.enc",
                        kvxengine::functionDefinition("kvxtestOther", "INTERNAL", ""));
    engine::ConfCheckEngine engine;
    EXPECT_EQ(engine.configurations().count("5.2"), 1u);
    EXPECT_EQ(engine.configurations().count("Function1"), 1u);
    EXPECT_EQ(engine.entities().count("X"), 1u);
    EXPECT_EQ(engine.entities().count("more"), 0u);
    EXPECT_TRUE(engine.functions().hasFunction("kvxtestAnswer"));
    EXPECT_TRUE(engine.functions().hasFunction("kvxtestOther"));
    EXPECT_EQ(engine.entities().size(), 10u);  // the nine and X; Functions is no entity
}

TEST(Engine, PreconditionsAndDetectionOrder) {
    kvxengine::Tree tree;
    tree.standardEntities();
    // OSTYPE's records: values 1, 2 and 10 are tried 1, 10, 2; duplicates keep the first.
    tree.entityFile("OSTYPE",
                    {entity("1", "one", "1"), entity("2", "two", "2"), entity("10", "ten", "10"),
                     entity("2", "twobis", "2"), entity("3", "circular", "3", "OSTYPE=1"),
                     entity("4", "noprecondition", "4", ""), entity("5", "wrong", "0")});
    tree.entityFile(
        "FSTYPE",
        {entity("1", "onOstype1", "1", "OSTYPE=1"), entity("2", "onOstype9", "2", "OSTYPE=9"),
         entity("3", "anyOstype", "3", "OSTYPE=-1"), entity("4", "listed", "4", "OSTYPE= 9, 10"),
         entity("5", "untrue", "5", "untrue words"), entity("6", "falsehood", "6", "FALSE"),
         entity("7", "unknownEntity", "7", "NOSUCH=1"), entity("8", "noEquals", "8", "OSTYPE")});
    kvxengine::SavedCommandLine line({"detect"});
    engine::ConfCheckEngine engine;
    kvxtest::TerminalCapture out;
    engine.CheckConfiguration(everything());
    const auto& log = kvxengine::calls();
    // OSTYPE's tries, in key order, the circular and empty preconditions never run.
    std::vector<std::string> ostype;
    bool in = false;
    for (const std::string& c : log) {
        if (c == "one") in = true;
        if (in) ostype.push_back(c);
        if (c == "wrong") break;
    }
    EXPECT_EQ(ostype, (std::vector<std::string>{"one", "ten", "two", "wrong"}));
    const std::string text = out.text();
    for (const char* found :
         {"R: one found\n", "R: ten found\n", "R: two found\n", "R: onOstype1 found\n",
          "R: anyOstype found\n", "R: listed found\n", "R: untrue found\n"})
        EXPECT_NE(text.find(found), std::string::npos) << found;
    for (const char* absent :
         {"twobis", "circular", "noprecondition", "wrong found", "onOstype9 found",
          "falsehood found", "unknownEntity found", "noEquals found"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST(Engine, ValidationComesBeforeDetection) {
    kvxengine::Tree tree;
    tree.standardEntities();
    tree.configFile("5.2", {});
    kvxengine::SavedCommandLine line({"check"});
    engine::ConfCheckEngine engine;
    struct Case {
        const char* field;
        std::string expression;
        int code;
    } cases[] = {
        {"fstype", "^nope$", ConfCheckEngineException::WRONG_FS_TYPE},
        {"fstype", "^FSTYPEONE$", -1},  // names compare without case
        {"vmtype", "^nope$", ConfCheckEngineException::WRONG_VM_TYPE},
        {"mptype", "^nope$", ConfCheckEngineException::WRONG_MP_TYPE},
        {"cltype", "^nope$", ConfCheckEngineException::WRONG_CL_TYPE},
        {"prot", "^nope$|^PROTone$", -1},
        {"prot", "^nope$", ConfCheckEngineException::WRONG_PROT_TYPE},
        {"version", "9.9", ConfCheckEngineException::WRONG_VERSION_NO},
        {"version", "5.2", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.expression);
        cli::CheckInfo info = everything();
        if (std::string(c.field) == "fstype") info.fstype = c.expression;
        if (std::string(c.field) == "vmtype") info.vmtype = c.expression;
        if (std::string(c.field) == "mptype") info.mptype = c.expression;
        if (std::string(c.field) == "cltype") info.cltype = c.expression;
        if (std::string(c.field) == "prot") info.TransProtocols[0] = c.expression;
        if (std::string(c.field) == "version") info.kvxversion = c.expression;
        EXPECT_EQ(engineError([&] { engine.ValidateInput(info); }), c.code);
    }
    EXPECT_TRUE(kvxengine::calls().empty());  // nothing was detected
}

TEST(Engine, DetectionErrorsEndTheRun) {
    {
        kvxengine::Tree tree;
        tree.standardEntities();
        tree.entityFile("ARCH", {entity("1", "arch", "0")});
        kvxengine::SavedCommandLine line({"detect"});
        engine::ConfCheckEngine engine;
        kvxtest::TerminalCapture out;
        EXPECT_EQ(engineError([&] { engine.CheckConfiguration(everything()); }),
                  ConfCheckEngineException::ARCH_NOT_SUPPORTED);
        EXPECT_EQ(out.text(), "");
    }
    {
        kvxengine::Tree tree;
        tree.standardEntities();
        tree.entityFile("OSTYPE", {entity("1", "os", "0")});
        kvxengine::SavedCommandLine line({"detect"});
        engine::ConfCheckEngine engine;
        kvxtest::TerminalCapture out;
        EXPECT_EQ(engineError([&] { engine.CheckConfiguration(everything()); }),
                  ConfCheckEngineException::OSTYPE_NOT_SUPPORTED);
        EXPECT_EQ(out.text(), "R: ARCHone found\n");
    }
    {
        // No configurations: detect works, check fails after the entities were printed.
        kvxengine::Tree tree;
        tree.standardEntities();
        engine::ConfCheckEngine engine;
        {
            kvxengine::SavedCommandLine line({"detect"});
            kvxtest::TerminalCapture out;
            EXPECT_EQ(engineError([&] { engine.CheckConfiguration(everything()); }), -1);
        }
        kvxengine::SavedCommandLine line({"check"});
        kvxtest::TerminalCapture out;
        EXPECT_EQ(engineError([&] { engine.CheckConfiguration(everything()); }),
                  ConfCheckEngineException::NEED_TO_DOWNLOAD);
        EXPECT_NE(out.text().find("R: HUone found\n"), std::string::npos);
    }
    {
        // A missing entity file is an installation fault with its own report, not a crash.
        kvxengine::Tree tree;
        tree.standardEntities();
        std::filesystem::remove(tree.support() + "/HU.xml.enc");
        kvxengine::SavedCommandLine line({"detect"});
        engine::ConfCheckEngine engine;
        kvxtest::TerminalCapture out;
        EXPECT_EQ(engineError([&] { engine.CheckConfiguration(everything()); }),
                  ConfCheckEngineException::NEED_TO_DOWNLOAD);
    }
}

TEST(Engine, EntitiesWithNothingDetectedPrintTheirMessage) {
    kvxengine::Tree tree;
    tree.standardEntities();
    tree.entityFile("VMTYPE", {entity("1", "vm", "0")});
    kvxengine::SavedCommandLine line({"detect"});
    engine::ConfCheckEngine engine;
    kvxtest::TerminalCapture out;
    engine.CheckConfiguration(everything());
    EXPECT_NE(out.text().find("VMTYPE    : no supported volume manager was detected.\n"),
              std::string::npos);
}

Fields config(const std::string& value, const std::string& description, Fields fields) {
    Fields f = {{"Value", value},
                {"Name", description},
                {"Description", description},
                {"ARCH", "1"},
                {"OS", "1"},
                {"PROT", "1"},
                {"FSTYPE", "1"},
                {"VMTYPE", "1"},
                {"MPTYPE", "1"},
                {"CLTYPE", "1"},
                {"HU", "1"}};
    for (auto& [k, v] : fields) f[k] = v;
    return f;
}

TEST(Engine, ConfigurationsAreJudgedByTheirMisses) {
    kvxengine::Tree tree;
    tree.standardEntities();
    tree.entityFile("HU", {entity("1", "hu", "0")});  // nothing detected
    tree.configFile("5.2", {config("1", "all but HU", {}), config("2", "HU any", {{"HU", "-1"}}),
                            config("3", "three misses", {{"FSTYPE", "9"}, {"VMTYPE", ""}}),
                            config("4", "two misses", {{"FSTYPE", "9"}}),
                            config("10", "HU any, listed before 2", {{"HU", "-1"}}),
                            config("5", "wrong arch", {{"ARCH", "7"}, {"HU", "-1"}}),
                            config("6", "list", {{"PROT", "3, 1"}, {"HU", "-1"}})});
    tree.configFile("5.1", {config("1", "old", {{"ARCH", "9"}})});
    kvxengine::SavedCommandLine line({"check"});
    engine::ConfCheckEngine engine;
    kvxtest::TerminalCapture out;
    cli::CheckInfo info = everything();
    info.kvxversion = "5.2";
    engine.CheckConfiguration(info);
    const engine::Configuration* c = engine.configurations().at("5.2");
    std::vector<std::string> installed, recommended;
    for (const auto& [k, r] : c->installed()) installed.push_back(k);
    for (const auto& [k, r] : c->recommended()) recommended.push_back(k);
    EXPECT_EQ(installed, (std::vector<std::string>{"10", "2", "6"}));
    EXPECT_EQ(recommended, (std::vector<std::string>{"1", "4"}));
    const std::string text = out.text();
    const std::string expected =
        "\nSupported configurations of Kelvane version 5.2\n"
        "------------------------------------------------------------\n"
        "HU any, listed before 2\nHU any\nlist\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(text.find("5.1"), std::string::npos);  // one version asked, one judged
}

TEST(Engine, AVersionWithNothingInstalledPrintsItsOwnMessage) {
    kvxengine::Tree tree;
    tree.standardEntities();
    tree.configFile("5.2", {config("1", "needs arch 9", {{"ARCH", "9"}})});
    tree.configFile("5.1", {config("1", "fits", {})});
    kvxengine::SavedCommandLine line({"check"});
    engine::ConfCheckEngine engine;
    kvxtest::TerminalCapture out;
    engine.CheckConfiguration(everything());  // every version, ascending
    const std::string text = out.text();
    const auto old = text.find("Supported configurations of Kelvane version 5.1");
    const auto none =
        text.find("This host runs no configuration supported by Kelvane version 5.2.");
    ASSERT_NE(old, std::string::npos);
    ASSERT_NE(none, std::string::npos);
    EXPECT_LT(old, none);
}

}  // namespace
