// The checker's command line: what it accepts, what it stores, and the code, position and
// message of every refusal.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "confcheck_fixtures.h"
#include "confchecker/cli/CLICommand.h"
#include "confchecker/cli/Driver.h"
#include "confchecker/exceptions/CliException.h"

namespace {

using exceptions::CLI_ERROR;

// The defaults describe a line that was neither accepted nor refused. An accepted line keeps
// eNO_CLI_ERROR and an empty text; a refused one keeps empty check and import values.
struct Outcome {
    bool accepted = false;
    cli::Action action = cli::eNONE_ACTION;
    CLI_ERROR code = exceptions::eNO_CLI_ERROR;
    std::string text;
    cli::CheckInfo check;
    cli::ImportInfo import;
};

std::vector<std::string> words(const std::string& line) {
    // The program name comes first, as in a real argv, so an empty line still gives one argument.
    // Splitting is at whitespace, so an argument that itself holds a blank must be passed to parse
    // as a vector.
    std::vector<std::string> out{"kvxconf"};
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

Outcome parse(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which must outlive the command object. The
    // const_cast only fits the argv type.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // A null pointer ends argv as it does for main, and it isn't part of the count passed below.
    argv.push_back(nullptr);
    Outcome out;
    try {
        // Parsing happens in the constructor, which throws on a refusal. The line below is
        // therefore reached only for a line that was accepted.
        cli::CLICommand command(static_cast<int>(args.size()), argv.data());
        out.accepted = true;
        out.action = command.getActionType();
        // Both structures are read whatever the action, so a test can also check that values
        // belonging to another option stayed empty.
        command.getCheckInfo(out.check);
        command.getImportInfo(out.import);
    } catch (exceptions::CliException* error) {
        out.code = error->getErrNo();
        out.text = error->getParseError();
        // Signature and line number are compared exactly, so every refusal in these tests has to
        // be thrown from the same statement. Moving that statement within its file means changing
        // the number below.
        EXPECT_EQ(error->getFunctionName(),
                  "void cli::Driver::error(exceptions::CLI_ERROR, const cli::location&, const "
                  "std::string&)");
        EXPECT_EQ(error->getLineNo(), 134);
        // The exception is thrown as a pointer, so whoever catches it has to delete it. The text
        // has already been copied into the outcome.
        delete error;
    }
    return out;
}

Outcome parse(const std::string& line) {
    return parse(words(line));
}

// The text is the first and last column, counted from 0 with both ends included, and then any
// message with no separator. The program name isn't part of the line. In "check -foo" the option
// starts after six characters and is four long, giving "6 : 9".
struct Refusal {
    std::string line;
    CLI_ERROR code;
    std::string text;  // position and message, exactly
};

TEST(CommandLine, RefusalsCarryCodePositionAndMessage) {
    kvxtest::ScratchDir dir;
    // The file has to exist, because an unreadable name after -conf is refused with
    // eFILE_OPEN_ERROR before the parser gets to the option that follows it.
    kvxtest::writeFile(dir / "a.conf", "x\n");
    const std::string existing = dir / "a.conf";
    const Refusal cases[] = {
        {"", exceptions::ePARSE_CLI_ERROR,
         "0 : 0syntax error, unexpected EOL, expecting detect or check or import or version"},
        {"import", exceptions::ePARSE_CLI_ERROR,
         "0 : 0syntax error, unexpected EOL, expecting FILE_ARG"},
        {"import /tmp/b.tgz", exceptions::ePARSE_CLI_ERROR,
         "7 : 7syntax error, unexpected invalid command line arg, expecting FILE_ARG"},
        {"import -file", exceptions::ePARSE_CLI_ERROR,
         "0 : 0syntax error, unexpected EOL, expecting local file name or URL"},
        {"check -conf /no/such/file", exceptions::eFILE_OPEN_ERROR, "12 : 24"},
        {"check -conf http://", exceptions::eINVALID_URL_ERROR, "12 : 18"},
        {"check -fstype ufs -fstype zfs", exceptions::eMULTIPLE_FSTYPE_ERROR, "18 : 28"},
        {"check -fstype ufs,zfs", exceptions::eMULTIPLE_FSTYPE_ERROR, "6 : 20"},
        {"check -vmtype a -vmtype b", exceptions::eMULTIPLE_VMTYPE_ERROR, "16 : 24"},
        {"check -mptype a -mptype b", exceptions::eMULTIPLE_MPTYPE_ERROR, "16 : 24"},
        {"check -cltype a -cltype b", exceptions::eMULTIPLE_CLTYPE_ERROR, "16 : 24"},
        {"check -prot fcp,fcp", exceptions::eMULTIPLE_TRANSPORT_TYPE_ERROR, "6 : 18"},
        {"check -prot fcp -prot iscsi", exceptions::eMULTIPLE_TRANSPORT_TYPE_ERROR, "16 : 26"},
        // Three transport slots: a fourth word is refused, not dropped.
        {"check -prot fcp,iscsi,nfs,cifs", exceptions::eMULTIPLE_TRANSPORT_TYPE_ERROR, "6 : 29"},
        {"check -kvxver 5.0 -kvxver 5.1", exceptions::eMULTIPLE_VERSION_ERROR, "18 : 28"},
        {"check -foo", exceptions::eUNSUPPORTED_CLI_ERROR, "6 : 9"},
        {"check -conf2", exceptions::eUNSUPPORTED_CLI_ERROR, "6 : 11"},
        {"check -kvxver 5", exceptions::ePARSE_CLI_ERROR,
         "14 : 14syntax error, unexpected invalid command line arg, expecting kvx version no"},
        {"check -kvxver 5.0.1.2", exceptions::ePARSE_CLI_ERROR,
         "19 : 19syntax error, unexpected invalid command line arg, expecting EOL"},
        {"check -fstype check", exceptions::ePARSE_CLI_ERROR,
         "14 : 18syntax error, unexpected check, expecting MULTI_WORD"},
        {"check -fstype ufs_1", exceptions::ePARSE_CLI_ERROR,
         "17 : 17syntax error, unexpected invalid command line arg, expecting EOL"},
        {"detect -fstype ufs", exceptions::ePARSE_CLI_ERROR,
         "7 : 13syntax error, unexpected FSTYPE_ARG, expecting EOL"},
        {"check -conf " + existing + " -fstype ufs", exceptions::ePARSE_CLI_ERROR,
         std::to_string(13 + existing.size()) + " : " + std::to_string(19 + existing.size()) +
             "syntax error, unexpected FSTYPE_ARG, expecting EOL"},
        {"version extra", exceptions::ePARSE_CLI_ERROR,
         "8 : 12syntax error, unexpected MULTI_WORD, expecting EOL"},
        // A keyword after -conf is the keyword, not a file name.
        {"check -conf check", exceptions::ePARSE_CLI_ERROR,
         "12 : 16syntax error, unexpected check, expecting local file name or URL"},
        {"checks", exceptions::ePARSE_CLI_ERROR,
         "0 : 5syntax error, unexpected MULTI_WORD, expecting detect or check or import or "
         "version"},
    };
    for (const Refusal& c : cases) {
        // Names the command line in any failure message, since the checks below are the same for
        // each case.
        SCOPED_TRACE(c.line);
        const Outcome out = parse(c.line);
        EXPECT_FALSE(out.accepted);
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(out.text, c.text);
    }
}

TEST(CommandLine, AcceptedLinesStoreTheirValues) {
    kvxtest::ScratchDir dir;
    kvxtest::writeFile(dir / "bundle.tgz", "x");
    const std::string bundle = dir / "bundle.tgz";

    // Each parse returns a complete new Outcome, so nothing stored for one line can show up in the
    // checks of the next.
    Outcome out = parse("detect");
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.action, cli::eDETECT_ACTION);
    EXPECT_EQ(out.check.fstype, "");

    out = parse("version");
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.action, cli::eVERSION_ACTION);

    // The protocol list is split at the commas and fills the slots in the order given, leaving the
    // third empty. The options may come in any order, here with -fstype last.
    out = parse("check -prot fcp,iscsi -kvxver 5.0 -fstype ufs");
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.action, cli::eCHECK_ACTION);
    EXPECT_EQ(out.check.TransProtocols[0], "fcp");
    EXPECT_EQ(out.check.TransProtocols[1], "iscsi");
    EXPECT_EQ(out.check.TransProtocols[2], "");
    EXPECT_EQ(out.check.kvxversion, "5.0");
    EXPECT_EQ(out.check.fstype, "ufs");

    // The version's joining character is any character: "5 0" is a version to the scanner.
    out = parse(std::vector<std::string>{"kvxconf", "check", "-kvxver", "5 0"});
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.check.kvxversion, "5 0");

    // An address takes the whole rest of the line.
    out = parse("check -conf http://host/dir/kelvane.conf -fstype ufs");
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.check.dataurl, "http://host/dir/kelvane.conf -fstype ufs");
    // The -fstype text became part of the address, so no file system type is stored.
    EXPECT_EQ(out.check.fstype, "");

    out = parse("import -file " + bundle);
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.action, cli::eIMPORT_ACTION);
    EXPECT_EQ(out.import.datafile, bundle);

    // What follows -file is sorted by its form: an address goes to dataurl and leaves datafile
    // empty, while a local name goes to datafile.
    out = parse("import -file http://host/b.tgz");
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.import.dataurl, "http://host/b.tgz");
    EXPECT_EQ(out.import.datafile, "");

    out = parse("check -conf " + bundle);
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.check.datafile, bundle);
}

TEST(CommandLine, TheLineIsTheArgumentsJoinedByBlanks) {
    // The count of 1 covers only the program name, which formLine leaves out. The newline is added
    // even when there is nothing else, so an empty command line still gives one line.
    const char* none[] = {"kvxconf", nullptr};
    EXPECT_EQ(cli::Driver::formLine(1, const_cast<char**>(none)), "\n");
    const char* some[] = {"kvxconf", "check", "-fstype", "ufs", nullptr};
    EXPECT_EQ(cli::Driver::formLine(4, const_cast<char**>(some)), "check -fstype ufs\n");
    // An argument holding a blank becomes two words.
    const Outcome out = parse(std::vector<std::string>{"kvxconf", "check -fstype", "ufs"});
    ASSERT_TRUE(out.accepted);
    EXPECT_EQ(out.check.fstype, "ufs");
}

TEST(CommandLine, TheSameArgumentsParseTheSameEveryTime) {
    // A protocol left over from an earlier round would make this -prot a second one and have the
    // line refused, so three acceptances show that each parse starts empty.
    for (int i = 0; i < 3; ++i) {
        const Outcome out = parse("check -prot iscsi -fstype ufs");
        ASSERT_TRUE(out.accepted);
        EXPECT_EQ(out.check.TransProtocols[0], "iscsi");
    }
}

}  // namespace
