// The client's script binding cliapi in a bare embedded interpreter: the option hash turned
// into the command record (recorded instead of sent), its conversion faults, and the store,
// configuration, variable and constant parts scripts reach.
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kelvane/cli_command_info.h"
#include "perl/cliapi/cliapi.h"
#include "platform/kvconfig/kvconfig.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

namespace fs = std::filesystem;

// Runs snippets of Perl against the binding and checks three things: the text of the last
// expression, the error left in $@, and the record that reached the command entry. That entry is a
// function pointer, which the suite points at recordCommand, so a command ends in g_sent instead
// of going out. The Cliapi tests share one interpreter, one temporary directory and one loaded
// configuration, and g_sent and g_status are reset before each of them. The last test starts an
// interpreter of its own in which the native boot function is not registered.
extern "C" void boot_DynaLoader(pTHX_ CV* cv);

namespace {

// What the command entry handed on.
struct Sent {
    int calls = 0;
    int type = -1;
    // A shallow copy: its numbers can be checked after the call, but the texts it points to may be
    // gone by then. They are therefore copied into the strings below while the call still runs.
    cli_command_info record{};
    // Keeps a null pointer apart from an empty text, because the binding gives the two different
    // meanings: a key left out of the hash arrives as null, a key set to undef as "".
    std::optional<std::string> text(const char* value) const {
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // Indexed by element list, then by position in the list; a null name is kept as nullopt so
    // that later names do not move up.
    std::vector<std::vector<std::optional<std::string>>> names;
    std::optional<std::string> fstype, cmd_line, dn, fv, destfv, cwd;
} g_sent;
// What recordCommand returns, so that a test can choose the status the script gets back.
int g_status = 0;

// Has the signature of the real command entry and runs inside the binding's call, while the
// pointers in info are still valid.
int recordCommand(int type, cli_command_info* info) {
    g_sent.calls++;
    g_sent.type = type;
    g_sent.record = *info;
    g_sent.fstype = g_sent.text(info->fstype);
    g_sent.cmd_line = g_sent.text(info->cmd_line);
    g_sent.dn = g_sent.text(info->dn);
    g_sent.fv = g_sent.text(info->fv);
    g_sent.destfv = g_sent.text(info->destfv);
    g_sent.cwd = g_sent.text(info->cwd);
    // Sized for all lists up front, so a test may index a list that had no names, and names of an
    // earlier call are dropped.
    g_sent.names.assign(CMD_ELEMENT_MAXTYPE, {});
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; i++)
        for (int j = 0; j < info->cmd_elements[i].count; j++)
            g_sent.names[i].push_back(g_sent.text(info->cmd_elements[i].names[j]));
    return g_status;
}

// Start-up hook given to perl_parse. The boot function must be known to the interpreter by this
// name before the module is loaded, since it is linked into the test and not loaded from a shared
// library.
void initWithBinding(pTHX) {
    newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, __FILE__);
    newXS("cliapic::boot_cliapi", reinterpret_cast<XSUBADDR_t>(boot_cliapi), __FILE__);
}

void initWithoutBinding(pTHX) {
    newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, __FILE__);
}

// Owns one interpreter. More than one may exist in the process, so each method makes its own
// interpreter current before it touches Perl.
class Perl {
  public:
    explicit Perl(bool binding) {
        // Perl's system set-up belongs to the process, not to an interpreter, so the flag keeps a
        // second Perl object from repeating it.
        static bool systemInit = false;
        if (!systemInit) {
            int argc = 0;
            char** argv = nullptr;
            char** env = nullptr;
            PERL_SYS_INIT3(&argc, &argv, &env);
            systemInit = true;
        }
        perl_ = perl_alloc();
        // The name matters: with PERL_NO_GET_CONTEXT defined, the Perl macros expand to code that
        // uses a local variable called my_perl.
        PerlInterpreter* my_perl = perl_;
        PERL_SET_CONTEXT(my_perl);
        perl_construct(my_perl);
        // Equals the command line perl -e 0: a program that does nothing, so that perl_parse has
        // something to compile and does not wait for a script on standard input.
        static char a0[] = "", a1[] = "-e", a2[] = "0";
        char* args[] = {a0, a1, a2, nullptr};
        perl_parse(my_perl, binding ? initWithBinding : initWithoutBinding, 3, args, nullptr);
        perl_run(my_perl);
        std::string error;
        // Loads the module and defines show, which joins its arguments with '|' and prints undef
        // as <undef>, so a list can be compared as one text. A failure to load is kept in
        // loadError instead of thrown, and the tests check it.
        run(std::string("unshift @INC, '") + KV_SOURCE_DIR +
                "/perl'; require Crbl::cliapi;"
                " sub show { join '|', map { defined $_ ? $_ : '<undef>' } @_ } 1;",
            &error);
        loadError = error;
    }
    ~Perl() {
        PerlInterpreter* my_perl = perl_;
        PERL_SET_CONTEXT(my_perl);
        perl_destruct(my_perl);
        perl_free(my_perl);
    }

    // The string value of the code's last expression ("<undef>" for undef); $@ into *error.
    std::string run(const std::string& code, std::string* error = nullptr) {
        PerlInterpreter* my_perl = perl_;
        PERL_SET_CONTEXT(my_perl);
        // The bracket up to LEAVE frees the temporaries the code creates. The result may be one of
        // them, so its text is copied into a std::string before FREETMPS.
        ENTER;
        SAVETMPS;
        // FALSE keeps a die inside the evaluated code from leaving this function: the result is
        // then undef and the message stays in $@.
        SV* result = eval_pv(code.c_str(), FALSE);
        std::string text = SvOK(result) ? SvPV_nolen(result) : "<undef>";
        if (error != nullptr) *error = SvTRUE(ERRSV) ? SvPV_nolen(ERRSV) : "";
        FREETMPS;
        LEAVE;
        return text;
    }

    std::string loadError;

  private:
    PerlInterpreter* perl_;
};

class Cliapi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/kvcliapitest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::ofstream(dir_ + "/desc.xml")
            << "<kvconfig>\n"
            << "<variable name=\"password-file\" type=\"string\" default=\"" << dir_ << "/pw0\"/>\n"
            << "<variable name=\"kvx-password-file\" type=\"string\" default=\"" << dir_
            << "/pw1\"/>\n"
            << "<variable name=\"vif-password-file\" type=\"string\" default=\"" << dir_
            << "/pw2\"/>\n"
            << "<variable name=\"credential-passphrase\" type=\"string\" default=\"t p\"/>\n"
            << "<variable name=\"credential-iv\" type=\"string\" default=\"0123456789abcdef\"/>\n"
            << "<variable name=\"trace-level\" type=\"integer\" default=\"3\"/>\n"
            << "</kvconfig>\n";
        // Left empty, so the variables take the defaults of the description above, among them
        // password files inside the temporary directory.
        std::ofstream(dir_ + "/kelvane.conf") << "";
        ASSERT_TRUE(config_init((dir_ + "/desc.xml").c_str(), (dir_ + "/kelvane.conf").c_str()));
        // Set before the interpreter exists, so no script of this suite can reach the real sender.
        crbl_command_cli_target = recordCommand;
        perl_ = new Perl(true);
    }
    static void TearDownTestSuite() {
        // The interpreter goes first, while the configuration and the directory its scripts use
        // are still there.
        delete perl_;
        config_deinit();
        fs::remove_all(dir_);
    }
    void SetUp() override {
        // If the module did not load, each test stops here with Perl's own message instead of
        // failing later on undefined functions.
        ASSERT_EQ(perl_->loadError, "");
        g_sent = Sent();
        g_status = 0;
    }

    static std::string run(const std::string& code, std::string* error = nullptr) {
        return perl_->run(code, error);
    }

    static inline std::string dir_;
    static inline Perl* perl_ = nullptr;
};

// A 17-list element array with the given entries (Perl text) at the given indexes.
std::string elements(const std::string& entries = "") {
    // Each index gets a hash of its own with no names, so a list the test leaves alone arrives
    // with count 0. The entries then replace single elements, and the caller passes the array on
    // as \@e.
    return "my @e = map { {type => 0, names => []} } 0..16; " + entries + " ";
}

// Covers the builder's rules in one call: keys it copies, keys it ignores without an error
// (unknown, destfv, cwd), number texts in several forms, and element lists that are complete, lack
// a type, have a hole or are no hash at all.
TEST_F(Cliapi, OptionHashBecomesTheRecord) {
    std::string error;
    std::string status = run(elements("$e[10] = {type => 10, names => ['s1', 's2']};"
                                      "$e[4] = {names => ['/mnt/a']};"
                                      "$e[7] = {type => 7, count => 5, names => ['l0','l1','l2']};"
                                      "my @holes; $holes[0] = 'a'; $holes[2] = 'c';"
                                      "$e[13] = {type => 13, names => \\@holes};"
                                      "$e[5] = 'plain text';") +
                                 "cliapi::crbl_command_cli(3, {version => 27, force => 1, "
                                 "quiet => 'yes', migratepath => 4, fstype => 'ufs', "
                                 "cmd_line => 'kelvane snap delete s1', dn => undef, "
                                 "fv => 'v1', destfv => 'ignored', cwd => '/ignored', "
                                 "unknown => 9, dgsize => '1073741824', delta => '0x10', "
                                 "lunsize => '010', count => '12k', hba => '', "
                                 "targetid => '8589934592', cmd_elements => \\@e})",
                             &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(status, "0");
    ASSERT_EQ(g_sent.calls, 1);
    const cli_command_info& r = g_sent.record;
    EXPECT_EQ(g_sent.type, SNAP_DELETE);
    EXPECT_EQ(r.version, 27);
    // The script passes no streams; the binding fills in those of the process.
    EXPECT_EQ(r.output, stdout);
    EXPECT_EQ(r.errors, stderr);
    EXPECT_EQ(r.input_func_arg, stdin);
    EXPECT_EQ(r.force, 1);
    EXPECT_EQ(r.quiet, 0);  // a word of letters is no number
    EXPECT_EQ(r.migratepath, 4);
    EXPECT_EQ(r.verbose, 0);
    EXPECT_EQ(g_sent.fstype, "ufs");
    EXPECT_EQ(g_sent.cmd_line, "kelvane snap delete s1");
    EXPECT_EQ(g_sent.dn, "");  // present but undefined: the empty text
    EXPECT_EQ(g_sent.fv, "v1");
    EXPECT_EQ(g_sent.destfv, std::nullopt);  // never filled by the builder
    EXPECT_EQ(g_sent.cwd, std::nullopt);
    EXPECT_EQ(r.dgsize, 1073741824u);
    // The prefix picks the base: '0x10' is 1*16 + 0 = 16, and '010' is octal, 1*8 + 0 = 8. Reading
    // stops at the first character that is no digit, so '12k' gives 12 and the empty text gives 0.
    EXPECT_EQ(r.delta, 16u);
    EXPECT_EQ(r.lunsize, 8u);
    EXPECT_EQ(r.count, 12u);
    EXPECT_EQ(r.hba, 0u);
    // This is 2 to the power 33, so it shows that the value is carried in 64 bits; cut to 32 bits
    // it would be 0.
    EXPECT_EQ(r.targetid, 8589934592u);

    EXPECT_EQ(r.cmd_elements[CMD_ELEMENT_SNAPNAME].type, 10);
    EXPECT_EQ(g_sent.names[CMD_ELEMENT_SNAPNAME],
              (std::vector<std::optional<std::string>>{"s1", "s2"}));
    EXPECT_EQ(r.cmd_elements[CMD_ELEMENT_FS].type, 0);  // no type: still found by its index
    EXPECT_EQ(g_sent.names[CMD_ELEMENT_FS], (std::vector<std::optional<std::string>>{"/mnt/a"}));
    EXPECT_EQ(r.cmd_elements[CMD_ELEMENT_LUN].count, 3);  // the count key is not read
    // Index 1 of @holes was not assigned. It still takes a place as a null name, so 'c' stays at
    // position 2.
    EXPECT_EQ(g_sent.names[CMD_ELEMENT_FILE],
              (std::vector<std::optional<std::string>>{"a", std::nullopt, "c"}));
    EXPECT_EQ(r.cmd_elements[CMD_ELEMENT_HKEY].count, 0);  // a plain text is skipped
    EXPECT_EQ(r.cmd_elements[CMD_ELEMENT_HKEY].names, nullptr);
}

// The array has 20 entries, more than the record's 17 lists, and none is a hash; the surplus must
// not cause an error. The command type is given as the text '18' and must arrive as the number,
// and the entry's status must come back to the script unchanged.
TEST_F(Cliapi, MinimalHashAndStatusPassThrough) {
    g_status = 261;
    std::string error;
    std::string status =
        run("my @e = map { 'x' } 0..19; $e[18] = 5;"
            " cliapi::crbl_command_cli('18', {version => 27, cmd_elements => \\@e})",
            &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(status, "261");
    EXPECT_EQ(g_sent.type, CONFIG_LIST);
    const cli_command_info& r = g_sent.record;
    EXPECT_EQ(r.force + r.all + r.dump + r.dumpall + r.volclone, 0);
    // The key is absent here, which gives null; a key present with undef gives the empty text
    // instead.
    EXPECT_EQ(g_sent.cmd_line, std::nullopt);
    EXPECT_EQ(r.dgsize + r.targetid, 0u);
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; i++) EXPECT_EQ(r.cmd_elements[i].count, 0) << i;
}

// The cases follow the order of the conversion: number of arguments, the hash itself, cmd_elements
// missing or of the wrong kind, an element of the wrong kind, and names missing or no array.
// Messages are compared whole, including the closing newline where there is one.
TEST_F(Cliapi, ConversionFaultsRaiseAndSendNothing) {
    struct Case {
        const char* call;
        const char* raised;
    } cases[] = {
        {"cliapi::crbl_command_cli(1, {}, 3)", "Usage: crbl_command_cli(cmd_type,cmd_info);"},
        {"cliapi::crbl_command_cli(1)", "Usage: crbl_command_cli(cmd_type,cmd_info);"},
        {"cliapi::crbl_command_cli(1, [])", "Expected hash reference\n"},
        {"cliapi::crbl_command_cli(1, {version => 27})",
         "Expected array reference for cmd_elements\n"},
        {"cliapi::crbl_command_cli(1, {cmd_elements => {}})",
         "Expected array reference for cmd_elements\n"},
        {"cliapi::crbl_command_cli(1, {cmd_elements => [undef, []]})",
         "Expected hash reference in array\n"},
        {"cliapi::crbl_command_cli(1, {cmd_elements => [{type => 1}]})", "Expected namearray\n"},
        {"cliapi::crbl_command_cli(1, {cmd_elements => [{names => 'a'}]})", "Expected namearray\n"},
    };
    for (const Case& c : cases) {
        std::string error;
        run(c.call, &error);
        EXPECT_EQ(error, c.raised) << c.call;
    }
    // A fault must stop the call before the entry is reached, even when earlier parts of the hash
    // were already converted.
    EXPECT_EQ(g_sent.calls, 0);
}

// The cases run in order on one store and build on each other. The second sets sys1 twice and
// reads back u2, so a later entry replaces the earlier one; the third deletes it and gets 33
// again, as for a name that was not stored. The cipher case encrypts 16 bytes to 16 bytes and
// decrypts them to the same text.
TEST_F(Cliapi, CredentialStoreThroughTheBinding) {
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"show(cliapi::get_userpass('sys9', 0))", "33|<undef>|<undef>"},
        {"cliapi::access_set('sys1', 'u1', 'p1', 0); cliapi::access_set('sys1', 'u2', 'p2', 0);"
         " show(cliapi::get_userpass('sys1', 0))",
         "0|u2|p2"},
        {"cliapi::access_delete('sys1', 0); show(cliapi::get_userpass('sys1', 0))",
         "33|<undef>|<undef>"},
        {"cliapi::access_set('KVX_DAEMON', 'root', 'x', 1);"
         " cliapi::access_set('__KVX__s', 'm', 'd', 1); show(cliapi::get_owmservers())",
         "6|"},
        {"show(cliapi::isVIFServer('vif1'))", "953"},
        {"my ($s, $e) = cliapi::do_encryption1('0123456789abcdef', 16, 1);"
         " my ($t, $d) = cliapi::do_encryption1($e, 16, 0); show($s, $t, length $e, $d)",
         "0|0|16|0123456789abcdef"},
        // The cipher reads size bytes: a size beyond the input is refused.
        {"show(cliapi::do_encryption1('01234567', 16, 1))", "821|<undef>"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(run(c.code, &error), c.result) << c.code;
        // Failures of the store and the cipher come back as a status in the first field, not as a
        // raised error, so $@ must be empty even for 33 and 821.
        EXPECT_EQ(error, "") << c.code;
    }
}

// Wrong argument counts and undefined names raise the usage text. Pointer arguments must be of the
// exact type named: a plain text is refused, and so is a reference blessed as _p_p_char, which is
// one pointer level short of _p_p_p_appliance_info.
TEST_F(Cliapi, UsageAndTypeErrors) {
    struct Case {
        const char* call;
        const char* raised;
    } cases[] = {
        {"cliapi::get_userpass('x')", "Usage: get_userpass(filer,pw_type);"},
        // The client's binding refuses an undefined name before the store is read.
        {"cliapi::get_userpass(undef, 0)", "Usage: get_userpass(filer,pw_type);"},
        {"cliapi::access_set('sys1', undef, 'p', 0)",
         "Usage: access_set(filer,user,pass,pw_type);"},
        {"cliapi::isVIFServer(undef)", "Usage: isVIFServer(vifserver);"},
        {"cliapi::do_encryption1('x', 8)", "Usage: do_encryption1(in,size,do_encrypt);"},
        {"cliapi::config_build_string(1)", "Usage: config_build_string();"},
        {"cliapi::get_configured_filer_list('text')",
         "Type error in argument 1 of get_configured_filer_list. Expected _p_p_p_char"},
        {"cliapi::get_configured_appliances(bless \\(my $p = 1), '_p_p_char')",
         "Type error in argument 1 of get_configured_appliances. Expected _p_p_p_appliance_info"},
        {"cliapi::config_dump_stream('h', 'text')",
         "Type error in argument 2 of config_dump_stream. Expected _p_FILE"},
    };
    for (const Case& c : cases) {
        std::string error;
        run(c.call, &error);
        EXPECT_EQ(error, c.raised) << c.call;
    }
}

TEST_F(Cliapi, VariablesConstantsAndConfiguration) {
    const std::string traceLevel = run("$cliapi::g_traceLevel");
    EXPECT_EQ(run("$cliapi::g_productVersion"), "5.2");
    // Assigned twice so that the second write replaces a value that itself came from a script, not
    // just the initial one.
    run("$cliapi::g_productVersion = '6.0'; $cliapi::g_productVersion = '6.1'");
    // Read on the C++ side, which shows that the assignment reached the global and not merely a
    // Perl variable of the same name.
    EXPECT_EQ(std::string(g_productVersion), "6.1");
    EXPECT_EQ(run("$cliapic::g_productVersion"), "6.1");
    run("$cliapi::g_traceLevel = '7'");
    EXPECT_EQ(g_traceLevel, 7);
    // The separator constant is itself '|', the character show joins with: 27, '|' and 4 joined
    // give 27|||4.
    EXPECT_EQ(run("show($cliapi::SNAP_SHOW, $cliapi::KVAPI_CLONE_SPLIT_RESULT,"
                  " $cliapi::CMD_ELEMENT_MAXTYPE, $cliapi::CMD_VOLMFR_LVM,"
                  " $cliapi::CMD_INFO_VERSION, $cliapi::DATAPATH_SEPERATOR, $cliapic::OS_SOLARIS)"),
              "1|71|17|2|27|||4");
    std::string error;
    // Only part of the message is looked for, because Perl adds the place of the error to it.
    run("$cliapi::SNAP_SHOW = 5", &error);
    EXPECT_NE(error.find("Modification of a read-only value attempted"), std::string::npos);
    EXPECT_EQ(run("show(cliapi::config_get_string('kvx-password-file'))"), dir_ + "/pw1");
    EXPECT_EQ(run("show(cliapi::config_get_string(undef))"), "<undef>");
    EXPECT_EQ(run("show(cliapi::config_get_int('trace-level') >= 0)"), "1");
    // The globals outlive the test: leave them as the next test expects them.
    run("$cliapi::g_productVersion = '5.2'; $cliapi::g_traceLevel = '" + traceLevel + "'");
}

// The daemon loads the module too, without the client's native part.
TEST(CliapiModule, LoadsWithoutTheNativePart) {
    // Registers DynaLoader but not the binding's boot function, so the module has to load without
    // it and leave $@ empty.
    Perl perl(false);
    EXPECT_EQ(perl.loadError, "");
    // defined &name asks whether the function exists without calling it.
    EXPECT_EQ(perl.run("defined &cliapi::crbl_command_cli ? 'native' : 'none'"), "none");
}

}  // namespace
