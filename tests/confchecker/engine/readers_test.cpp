// The data-file record reader and the product configuration file reader: tables of texts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "confchecker/configreader/ConfigReader.h"
#include "confchecker/exceptions/ConfigReaderException.h"
#include "confchecker/exceptions/XmlReaderException.h"
#include "confchecker/xmldata/RecordLayouts.h"
#include "tests/confchecker/confcheck_fixtures.h"

namespace {

using xmldata::recordlayouts::EntityRecord;
using xmldata::recordlayouts::FuncRecord;

std::string entityText(const std::string& value, const std::string& name,
                       bool withDescription = true) {
    std::string t = "<Record>\n  <Value>" + value + "</Value>\n  <Name>" + name + "</Name>\n";
    if (withDescription) t += "  <Description>d" + value + "</Description>\n";
    for (const char* f : {"PreCondition", "Detection", "A1", "A2", "A3", "A4", "A5", "A6", "A7",
                          "A8", "A9", "A10", "Result", "PostCondition"})
        t += std::string("  <") + f + ">" + f + value + "</" + f + ">\n";
    return t + "</Record>\n";
}

// The Values of the records read, or "throws:<code>" when the reader raised.
std::vector<std::string> readValues(const std::string& text) {
    std::stringstream in(text);
    EntityRecord record;
    std::vector<std::string> values;
    try {
        while (record.readnextrecord(in)) values.push_back(record.Value + "/" + record.Name);
    } catch (exceptions::XmlReaderException* error) {
        values.push_back("throws:" + std::to_string(error->getErrNo()));
        delete error;
    }
    return values;
}

TEST(RecordReader, RecordsFieldsAndDamage) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> values;
    } cases[] = {
        {"two records", entityText("1", "a") + entityText("2", "b"), {"1/a", "2/b"}},
        {"empty text", "", {}},
        {"no final line feed",
         [] {
             std::string t = entityText("1", "a");
             t.pop_back();
             return t;
         }(),
         {"1/a"}},
        {"split field", "<Value>1\n</Value>\n", {"throws:4"}},
        {"the first opening tag counts; text around it is ignored",
         entityText("1", "a</Name> junk <Name>b"),
         {"1/a"}},
        {"spaces kept", entityText(" 1 ", "a"), {" 1 /a"}},
        // A record without its Description takes it from the next one, which is lost.
        {"missing field",
         entityText("1", "a", false) + entityText("2", "b") + entityText("3", "c"),
         {"1/a", "3/c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readValues(c.text), c.values);
    }
}

TEST(RecordReader, TagsAreToldApart) {
    std::stringstream in(entityText("1", "a"));
    EntityRecord record;
    ASSERT_TRUE(record.readnextrecord(in));
    EXPECT_EQ(record.A1, "A11");
    EXPECT_EQ(record.A10, "A101");
    EXPECT_EQ(record.PostCondition, "PostCondition1");

    // The last definition lacking its File still comes back, with the previous File.
    std::stringstream defs(
        "<Value>1</Value><Name>f</Name>\n<Description/>\n<Type>C</Type>\n<File>lib.so</File>\n");
    FuncRecord def;
    std::stringstream full;
    for (int i = 1; i <= 2; ++i) {
        full << "<Value>" << i << "</Value>\n<Name>f" << i << "</Name>\n";
        for (const char* f : {"Description", "SingleExecution", "ExitOnMatch", "ExitOnError",
                              "Sequential", "ThreadMin", "ThreadMax", "Type"})
            full << "<" << f << ">x</" << f << ">\n";
        if (i == 1) full << "<File>lib.so</File>\n";
    }
    ASSERT_TRUE(def.readnextrecord(full));
    EXPECT_EQ(def.File, "lib.so");
    ASSERT_TRUE(def.readnextrecord(full));
    EXPECT_EQ(def.Name, "f2");
    EXPECT_EQ(def.File, "lib.so");
    EXPECT_FALSE(def.readnextrecord(full));
}

struct ConfigOutcome {
    std::string vm, mp, fs, prot, version;
    int error = -1;
};

ConfigOutcome readConfig(const std::string& text) {
    kvxtest::ScratchDir dir;
    kvxtest::writeFile(dir / "kelvane.conf", text);
    ConfigOutcome out;
    try {
        const configreader::ConfigReader reader(dir / "kelvane.conf");
        out = {reader.getVmType(), reader.getMpType(), reader.getFsType(), reader.getProtocol(),
               reader.getVersion()};
    } catch (exceptions::ConfigReaderException* error) {
        out.error = error->getErrNo();
        delete error;
    }
    return out;
}

TEST(ConfigReader, TheFiveValues) {
    struct Case {
        const char* text;
        ConfigOutcome want;
    } cases[] = {
        {"# Version 4.2.1\nfstype=\"ufs\"\ndefault-transport=\"fcp\"\n",
         {"", "", "ufs", "fcp", "4.2.1"}},
        {"Version=5.0\n", {"", "", "", "", "5.0"}},
        {"   \t\n# a comment\n\tvmtype = \"svm\" # local\n", {"svm", "", "", "", ""}},
        {"fstype=ufs # local\nmultipathing-type=mpxio\n", {"", "mpxio", "ufs", "", ""}},
        {"fstype=\"\"\n", {"", "", "", "", ""}},
        {"my-fstype-old=zfs\n", {"", "", "zfs", "", ""}},
        {"fstype=ufs\r\nvmtype=\"svm\"\r\n", {"svm", "", "ufs\r", "", ""}},
        {"unknown-name=1\n# Version 5.2\n", {"", "", "", "", "5.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ConfigOutcome got = readConfig(c.text);
        EXPECT_EQ(got.error, -1);
        EXPECT_EQ(got.vm, c.want.vm);
        EXPECT_EQ(got.mp, c.want.mp);
        EXPECT_EQ(got.fs, c.want.fs);
        EXPECT_EQ(got.prot, c.want.prot);
        EXPECT_EQ(got.version, c.want.version);
    }
}

TEST(ConfigReader, RefusesWhatItCannotRead) {
    EXPECT_EQ(readConfig("fstype=ufs\nvmtype\n").error,
              exceptions::ConfigReaderException::INVALID_CONF_FILE);
    const ConfigOutcome missing = [] {
        ConfigOutcome out;
        try {
            configreader::ConfigReader reader("/nonexistent/kelvane.conf");
        } catch (exceptions::ConfigReaderException* error) {
            out.error = error->getErrNo();
            delete error;
        }
        return out;
    }();
    EXPECT_EQ(missing.error, exceptions::ConfigReaderException::FILE_OPEN_ERROR);
}

}  // namespace
