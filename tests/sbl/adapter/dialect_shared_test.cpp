// What the classic and the cluster adapter do alike, each case run on both: init's reports of
// an API version it cannot read or does not speak and its reading of the OS release numbers,
// the release numbers of a version text, the file calls (checks, the kept pieces of files in
// snapshots, the hexadecimal text), the retries of a volume clone whose parent is busy, and
// the arguments refused before anything is sent. Each adapter talks to a server of the test's
// own whose answers the case writes per call; where the dialects differ (message numbers,
// their own status module, the end of a file) the case names both answers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/adapter/QuillonCommon.h"
#include "tests/sbl/adapter/cluster_ops_fixture.h"
#include "tests/sbl/adapter/volume_ops_fixture.h"

namespace {

using qapitest::FakeQapiServer;

// The answer a case gives to one call by its name; empty: passed without outputs.
using Reply = std::function<std::string(const std::string& call)>;

// One adapter of a dialect and the server it talks to.
class Side {
  public:
    // Cases hold a side as std::unique_ptr<Side>, so it is deleted through this base. Without the
    // virtual destructor that would be undefined behaviour, and ClusterSide would not get to close
    // its handle.
    virtual ~Side() = default;
    virtual FilerQuillon& adapter() = 0;
    virtual FakeQapiServer& server() = 0;
    // init as the storage-system object calls it, on this side's server.
    virtual int init(Operation* operation, const std::string& name) = 0;

    // Replaces the server's handler, so a case may call it again midway to change the answers. The
    // function itself is copied into the handler, but what a case's lambda captures by reference
    // is not: those locals must stay alive while the adapter still sends calls. An empty text from
    // the case becomes a passed answer without outputs, which lets a case write answers just for
    // the calls it cares about.
    void answer(Reply reply) {
        server().setHandler([reply](const httplib::Request& req, httplib::Response& res) {
            std::string body = reply(clusterops::FakeHolmrack::callOf(req.body));
            res.set_content(body.empty() ? FakeQapiServer::passed("") : body, "text/xml");
        });
    }
    // The bodies of the requests of one call, in order.
    std::vector<std::string> requests(const std::string& call) {
        // Filters the server's own log of received bodies by call name, so the result covers the
        // time since the side was made, not since the last answer().
        std::vector<std::string> out;
        for (const auto& r : server().seen())
            if (clusterops::FakeHolmrack::callOf(r.body) == call) out.push_back(r.body);
        return out;
    }
    // A running total: it does not start again when answer() changes the replies. The snapshot
    // case below relies on this and expects 1, 2, 4, 5, 6 and 7 in turn.
    int sent(const std::string& call) { return static_cast<int>(requests(call).size()); }
    // Counts requests of whatever name. A case that finds this equal to the count of one call has
    // shown that no other call went out beside it.
    size_t sentAll() { return server().seen().size(); }
};

// The fixture already holds a handle to its server, so init gets that one and there is nothing
// here to open or close.
class ClassicSide : public Side {
  public:
    explicit ClassicSide(Operation* operation) : sys(operation) {}
    FilerQuillon& adapter() override { return sys.adapter; }
    FakeQapiServer& server() override { return sys.fake; }
    int init(Operation* operation, const std::string& name) override {
        return sys.adapter.init(operation, name, "root", "pw", sys.server);
    }
    volops::ScriptedSystem sys;
};

class ClusterSide : public Side {
  public:
    // The member holmrack is built before this body runs, so its fake server already has a port to
    // read. The handle opened here is a second connection to that server, apart from the one the
    // fixture's adapter uses.
    explicit ClusterSide(Operation* operation) : holmrack(operation) {
        // The handle of the raw system queries, which work before a flavour exists.
        handle = qa_server_open("127.0.0.1", 1, 3);
        // The handle was opened with just a host address. It must be pointed at this fake server's
        // port before init uses it, or the raw queries would not reach the answers the case wrote.
        qa_server_set_port(handle, holmrack.fake.port());
        qa_server_set_admin_user(handle, "root", "fakepw");
    }
    // The destructor's body runs before the members are destroyed, so the handle is closed while
    // the fake server it points at still exists.
    ~ClusterSide() override { qa_server_close(handle); }
    FilerQuillon& adapter() override { return holmrack.adapter; }
    FakeQapiServer& server() override { return holmrack.fake; }
    int init(Operation* operation, const std::string& name) override {
        // The connection to the test's server stays: init opens one only where there is none.
        return holmrack.adapter.init(operation, name, "root", "fakepw", handle);
    }
    clusterops::FakeHolmrack holmrack;
    qa_server_t* handle = nullptr;
};

// A dialect and what it answers where the two differ.
struct Dialect {
    const char* name;
    // Builds a new side for one row of a table. Request counts and error reports therefore start
    // at zero for it, and the operation passed in must outlive the side.
    std::function<std::unique_ptr<Side>(Operation*)> make;
    int badArgument;   // arguments refused before anything is sent
    int notSupported;  // an API version too old
};

// The order is part of the contract: classic at index 0, cluster at index 1. The two-element
// arrays in the cases (message, status, out, busy, query) are read with the same index, so
// swapping the entries here would check each dialect against the other's answers.
const Dialect kDialects[] = {
    {"classic", [](Operation* op) { return std::make_unique<ClassicSide>(op); },
     CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_INVALID_ARGUMENTS),
     CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_NOT_SUPPORTED)},
    {"cluster", [](Operation* op) { return std::make_unique<ClusterSide>(op); },
     CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_INVALID_ARGUMENTS),
     CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_NOT_SUPPORTED)},
};
// Must stay the position of the classic entry in kDialects, since cases compare their loop index
// with it.
constexpr int kClassic = 0;

// A failed call of the storage API with error 13001 ("API error", not sent again).
constexpr int kApiError = 218622;

// A name no earlier case used: what the process learns of a system is kept by its name.
std::string freshName() {
    // The counter is raised before use, so process 4711 yields "dialect4711x1", then
    // "dialect4711x2". The process id keeps apart the names of test processes running at the same
    // time. No name holds a "%s", which the text replacement in the first init case needs in order
    // to end.
    static std::atomic<int> n{0};
    return "dialect" + std::to_string(getpid()) + "x" + std::to_string(++n);
}

// A whole passed answer to "system-get-version" that says nothing of the system's mode. The
// identity case, which needs the mode, writes its own answer with "is-clustered".
std::string version(const std::string& text) {
    return FakeQapiServer::passed("<version>" + text + "</version>");
}

// ---- init ----

TEST(DialectsAlike, InitReportsAnApiVersionItCannotReadOrDoesNotSpeak) {
    struct Case {
        const char* what;
        // Either "failed N", a refusal with error number N, or a version written "1.x". The
        // handler below takes this small notation apart by fixed positions, so a new row must keep
        // to one of the two forms.
        const char* cadmosi;  // the answer to the API version question
        const char* release;  // the version text
        int sub;              // the sub-error init answers (0: the dialect's "not supported")
        int32_t message[2];   // classic, cluster
        const char* text;     // the report's text, %s: the system's name
    } cases[] = {
        {"no contact",
         "failed 13001",
         "",
         CRBL_ERROR_QUILLON_API_ERROR,
         {1109, 9014},
         "Unable to contact storage system: %s\n"},
        {"login refused",
         "failed 13002",
         "",
         CRBL_ERROR_BAD_FILER_LOGIN,
         {1108, 9013},
         "Filer: %s login error - authorization failed.\n"},
        {"API 1.2",
         "1.2",
         "Cadmos Release 6.4.1: Mon Jan 12",
         0,
         {2112, 9012},
         "Unsupported Cadmos version on storage system '%s'\n   Cadmos Release 6.4.1: Mon Jan "
         "12\nPlease upgrade storage system '%s' to Cadmos 6.5.2 or higher\n"},
        {"API 1.2, Tenantry",
         "1.2",
         "Cadmos Release 7.2.1 Tenantry: Mon",
         0,
         {1169, 9011},
         "Unsupported Cadmos version on storage system '%s'\n   Cadmos Release 7.2.1 Tenantry: "
         "Mon\nPlease upgrade storage system '%s' to Cadmos 7.2.2 or higher\n"},
    };
    // Runs by index rather than over the entries, because the expected message number is picked
    // from a pair with the same index.
    for (int d = 0; d < 2; ++d) {
        const Dialect& dialect = kDialects[d];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dialect.name) + ": " + c.what);
            optest::TestOperation op{SNAP_CREATE};
            auto side = dialect.make(&op);
            const std::string cadmosi = c.cadmosi;
            const std::string release = c.release;
            side->answer([&](const std::string& call) -> std::string {
                if (call == "system-get-cadmosi-version") {
                    // Searching backwards from position 0 tests for a prefix. For "failed 13001"
                    // the text from position 7 on is "13001", which becomes the error number of
                    // the refusal.
                    if (cadmosi.rfind("failed ", 0) == 0)
                        return FakeQapiServer::failed(std::stol(cadmosi.substr(7)), "refused");
                    // The major number is fixed at 1 and the first two characters, "1.", are cut
                    // off: "1.2" gives the minor number 2. A row with another major version would
                    // need this changed.
                    return FakeQapiServer::passed(
                        "<major-version>1</major-version><minor-version>" + cadmosi.substr(2) +
                        "</minor-version>");
                }
                if (call == "system-get-version") return version(release);
                return "";
            });
            // Kept in a variable because the expected report text has to name the same system init
            // was called with. A name used by an earlier row could bring back what the process
            // learnt from that row's answers.
            const std::string name = freshName();
            const int status = side->init(&op, name);
            // For an unsupported version the whole status is compared, since it carries the
            // dialect's own module. For a failed contact or login just the sub-error is compared,
            // which is the same in both dialects.
            if (c.sub == 0)
                EXPECT_EQ(status, dialect.notSupported);
            else
                EXPECT_EQ(CRBL_SUBERROR(status), c.sub) << status;
            // Stops the case here when there is no report, since front() of an empty container on
            // the next line would be undefined. It also proves that one failure is reported once,
            // not again by a caller further up.
            ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
            const ErrorReport* r = op.errorReports.front();
            EXPECT_EQ(r->getMessageNumber(), c.message[d]);
            // The status returned and the code in the report must be the same value, so that a log
            // entry can be matched to the failure the caller saw.
            EXPECT_EQ(r->getCode(), status);
            EXPECT_EQ(r->getSeverity(), CRBL_ADMINERROR_LEVEL);
            std::string text = c.text;
            // Replaces until no placeholder is left, because the "Unsupported" texts name the
            // system twice and the other two once.
            for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, name);
            EXPECT_EQ(r->getMessage(), text);
        }
    }
}

TEST(DialectsAlike, InitReadsTheReleaseNumbersAndOutlivesAVersionItCannotRead) {
    struct Case {
        const char* release;  // empty: the version question fails
        // Major, minor and patch. A text with two numbers leaves the patch at 0, as "9.1" gives 9,
        // 1, 0. When the version question fails, the three read 0 and init still answers 0.
        int32_t numbers[3];
    } cases[] = {
        {"Cadmos Release 8.3.1: Mon Mar 02", {8, 3, 1}},
        {"Cadmos Release 9.1: Mon Mar 02", {9, 1, 0}},
        // The number after a longer product word.
        {"Cadmos Release Tenantry-Mode: 7.3.2", {7, 3, 2}},
        {"", {0, 0, 0}},
    };
    // The expected numbers hold for both dialects alike, so no index into a pair is needed here.
    for (const Dialect& dialect : kDialects) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dialect.name) + ": '" + c.release + "'");
            optest::TestOperation op{SNAP_CREATE};
            auto side = dialect.make(&op);
            const std::string release = c.release;
            side->answer([&](const std::string& call) -> std::string {
                // An API version init accepts in both dialects, so that it gets as far as the
                // release numbers. The minor version counts as a whole number: 1.21 passes where
                // 1.2 is refused in the case above.
                if (call == "system-get-cadmosi-version")
                    return FakeQapiServer::passed(
                        "<major-version>1</major-version><minor-version>21</minor-version>");
                if (call == "system-get-version")
                    return release.empty() ? FakeQapiServer::failed(13001, "no version")
                                           : version(release);
                return "";
            });
            EXPECT_EQ(side->init(&op, freshName()), 0);
            // The failed version question leaves no report behind.
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
            // The numbers are read back through the adapter's getters, which shows that init
            // stored them in the adapter and did not merely read them.
            FilerQuillon& a = side->adapter();
            EXPECT_EQ(a.getOsMajorVersion(), c.numbers[0]);
            EXPECT_EQ(a.getOsMinorVersion(), c.numbers[1]);
            EXPECT_EQ(a.getOsPatchVersion(), c.numbers[2]);
        }
    }
}

// A version text without numbers: classic mode answers 0 (a development release reads 8.2.0),
// cluster mode answers that it found none; neither touches the numbers it cannot read.
TEST(DialectsAlike, AVersionTextWithoutNumbers) {
    struct Case {
        const char* release;
        int status[2];
        int32_t major[2];
    } cases[] = {
        {"Cadmos mainN_260101_0000",
         {0, CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MATCH)},
         {8, -1}},
        {"Cadmos Release x.y",
         {0, CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MATCH)},
         {-1, -1}},
    };
    for (int d = 0; d < 2; ++d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kDialects[d].name) + ": " + c.release);
            optest::TestOperation op{SNAP_CREATE};
            auto side = kDialects[d].make(&op);
            const std::string release = c.release;
            // system_get_version is called directly, without init before it, so the API version
            // question needs no answer of its own here.
            side->answer([&](const std::string& call) -> std::string {
                return call == "system-get-version" ? version(release) : "";
            });
            // Preset to -1, which no release has, so a number left untouched can be told from one
            // read as 0. With "Cadmos Release x.y" the major number must still be -1 afterwards,
            // although classic mode answers status 0.
            int32_t major = -1, minor = -1, patch = -1;
            EXPECT_EQ(side->adapter().system_get_version(major, minor, patch), c.status[d]);
            EXPECT_EQ(major, c.major[d]);
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        }
    }
}

// The identity through the raw query of the system's mode, reported in the flavour's words.
TEST(DialectsAlike, TheSystemsIdentityOrTheReportOfItsFailure) {
    // The modes name the same facts differently: classic has a system name and serial number,
    // cluster mode a holmrack name and a uuid that serves as the serial. Both answers carry own1
    // and sn1, so one comparison does for both.
    const char* identity[2] = {
        "<system-info><system-name>own1</system-name><system-serial-number>sn1"
        "</system-serial-number></system-info>",
        "<attributes><holmrack-info><holmrack-name>own1</holmrack-name><uuid>sn1</uuid>"
        "<holmrack-aggr-info-list><holmrack-aggr-info><aggr-name>a1</aggr-name>"
        "</holmrack-aggr-info></holmrack-aggr-info-list></holmrack-info></attributes>"};
    // The query each mode must choose. Asking with the other mode's query would get an empty
    // passed answer and a count of 0 below.
    const char* query[2] = {"system-get-info", "holmrack-get"};
    const int32_t message[2] = {1250, 9016};
    for (int d = 0; d < 2; ++d) {
        for (bool fails : {false, true}) {
            SCOPED_TRACE(std::string(kDialects[d].name) + (fails ? ": failing" : ""));
            optest::TestOperation op{SNAP_CREATE};
            auto side = kDialects[d].make(&op);
            // Sent back as "is-clustered" in the version answer. That is how init learns the mode
            // which later decides between the two identity queries.
            const bool clustered = d != kClassic;
            side->answer([&](const std::string& call) -> std::string {
                if (call == "system-get-cadmosi-version")
                    return FakeQapiServer::passed(
                        "<major-version>1</major-version><minor-version>21</minor-version>");
                if (call == "system-get-version")
                    return FakeQapiServer::passed(
                        std::string("<version>Cadmos Release 8.3.1</version><is-clustered>") +
                        (clustered ? "true" : "false") + "</is-clustered>");
                // Just the identity query fails, not the version questions, so init passes in the
                // failing run too and the one report found later belongs to system_get_info.
                if (call == query[d])
                    return fails ? FakeQapiServer::failed(13001, "no identity")
                                 : FakeQapiServer::passed(identity[d]);
                return "";
            });
            const std::string name = freshName();
            ASSERT_EQ(side->init(&op, name), 0) << optest::messages(op.errorReports);
            // The mode of the handle's system, as init learnt it, is known by the handle's name.
            qa_server_t* handle = side->adapter().getServerHandle();
            FilerIdentity::noteHandle(handle, name);
            // A guard, so that the note is removed on the early continue and on a failed ASSERT as
            // well. It is declared after side and therefore destroyed before it, which forgets the
            // handle while it is still open.
            struct Forget {
                qa_server_t* handle;
                ~Forget() { FilerIdentity::forgetHandle(handle); }
            } forget{handle};
            std::string systemName, serial;
            const int status = side->adapter().system_get_info(&op, systemName, serial);
            // Exactly one, in the failing run as well: error 13001 must not lead to a second try.
            EXPECT_EQ(side->sent(query[d]), 1);
            if (!fails) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(systemName + " " + serial, "own1 sn1");
                EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
                continue;
            }
            // The status keeps the storage API's error as it is, the same in both modes. Just the
            // message number of the report below depends on the dialect, its text does not.
            EXPECT_EQ(status, kApiError);
            ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), message[d]);
            EXPECT_EQ(op.errorReports.front()->getMessage(),
                      "Failed to get system info on storage system " + name +
                          " system_get_infoX failed \n");
        }
    }
}

// ---- file contents ----

// The contents read, "<none>" when there are none, or "<status>" when the read fails.
std::string readFile(FilerQuillon& adapter, const std::string& path, int32_t length = 1024,
                     int32_t offset = 0) {
    // The length starts at -1 on purpose. A read that fails must set it to 0 and leave the pointer
    // null, even when it refuses its arguments. Otherwise " with contents left" is added to the
    // result and the comparison in the case fails.
    int32_t got = -1;
    char* contents = nullptr;
    int status = adapter.ascii_file_read(path, length, offset, got, contents);
    std::string out;
    // Null contents and an empty text are kept apart, since the end of a file looks different in
    // the two dialects. The text is built from the length reported, not up to the first NUL, so a
    // wrong length would show up in the comparison.
    if (status != 0)
        out = "<" + std::to_string(status) + ">";
    else if (contents == nullptr)
        out = "<none>";
    else
        out = std::string(contents, static_cast<size_t>(got));
    if (status != 0 && (contents != nullptr || got != 0)) out += " with contents left";
    // The buffer belongs to the caller and comes from the C heap, hence free and not delete. A
    // null pointer is allowed here, so the failed and the empty read need no branch of their own.
    free(contents);
    return out;
}

TEST(DialectsAlike, AFileReadIsCheckedDecodedAndOnlyTraced) {
    // The data travels as two hexadecimal digits per byte, so "616263" is the three bytes of
    // "abc". "61006200" is a, NUL, b, NUL: though the answer says length 4, the read must stop at
    // the first NUL and report "a" with length 1.
    struct Case {
        const char* what;
        const char* path;
        int32_t length, offset;
        std::string reply;   // the answer to "file-read-file"
        int sent;            // requests it sends
        const char* out[2];  // classic, cluster; "bad": the dialect's refusal
    } cases[] = {
        {"no path", "", 10, 0, "", 0, {"bad", "bad"}},
        {"length 0", "/vol/v/f", 0, 0, "", 0, {"bad", "bad"}},
        {"negative offset", "/vol/v/f", 10, -1, "", 0, {"bad", "bad"}},
        {"text",
         "/vol/v/f",
         10,
         0,
         FakeQapiServer::passed("<length>3</length><data>616263</data>"),
         1,
         {"abc", "abc"}},
        {"a NUL ends it",
         "/vol/v/f",
         10,
         0,
         FakeQapiServer::passed("<length>4</length><data>61006200</data>"),
         1,
         {"a", "a"}},
        // Classic mode hands over nothing at the end, cluster mode an empty text.
        {"the end",
         "/vol/v/f",
         10,
         3,
         FakeQapiServer::passed("<length>0</length>"),
         1,
         {"<none>", ""}},
        {"a failed call",
         "/vol/v/f",
         10,
         0,
         FakeQapiServer::failed(13001, "no such file"),
         1,
         {"<218622>", "<218622>"}},
    };
    for (int d = 0; d < 2; ++d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kDialects[d].name) + ": " + c.what);
            optest::TestOperation op{SNAP_CREATE};
            auto side = kDialects[d].make(&op);
            const std::string reply = c.reply;
            side->answer([&](const std::string&) { return reply; });
            // Turns "bad" into the form readFile gives a failed read, the status in angle
            // brackets. The refusal carries the dialect's module, so it cannot stand in the table
            // as one fixed text.
            const std::string want = std::string(c.out[d]) == "bad"
                                         ? "<" + std::to_string(kDialects[d].badArgument) + ">"
                                         : c.out[d];
            EXPECT_EQ(readFile(side->adapter(), c.path, c.length, c.offset), want);
            EXPECT_EQ(side->sent("file-read-file"), c.sent);
            // Together with the count before it, this shows that the read sends nothing else, and
            // for refused arguments nothing at all.
            EXPECT_EQ(static_cast<int>(side->sentAll()), c.sent);
            // File reads leave even a failed call to the returned status, without a report. A
            // caller that wants the user to see the failure has to report it itself.
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        }
    }
}

// A piece of a file in a snapshot is asked once while the process sends no change; a live
// file each time; another piece, or the same piece of another operation, is asked afresh.
TEST(DialectsAlike, APieceOfAFileInASnapshotIsAskedOnceUntilAChange) {
    // The ".snapshot" directory in the path is what sets this file apart from "/vol/v/live", whose
    // contents may change at any time and must be asked again.
    const std::string inside = "/vol/v/.snapshot/s1/toc";
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(kDialects[d].name);
        optest::TestOperation op{SNAP_CREATE};
        auto side = kDialects[d].make(&op);
        // The same text is sent for whatever piece is asked, so in this first part the request
        // counts, not the contents, tell a kept piece from a fresh one.
        side->answer([](const std::string&) {
            return FakeQapiServer::passed("<length>2</length><data>6869</data>");
        });
        FilerQuillon& a = side->adapter();
        EXPECT_EQ(readFile(a, inside), "hi");
        EXPECT_EQ(readFile(a, inside), "hi");
        EXPECT_EQ(side->sent("file-read-file"), 1);
        // Same file and length but offset 2. What is kept belongs to the exact piece, so this one
        // goes to the server and raises the count from 1 to 2.
        EXPECT_EQ(readFile(a, inside, 1024, 2), "hi");
        EXPECT_EQ(side->sent("file-read-file"), 2) << "another piece";
        EXPECT_EQ(readFile(a, "/vol/v/live"), "hi");
        EXPECT_EQ(readFile(a, "/vol/v/live"), "hi");
        EXPECT_EQ(side->sent("file-read-file"), 4) << "a live file";

        // A change sent by this process may have made the snapshot again under its name.
        ASSERT_EQ(a.ascii_file_write("/vol/v/other", "x", false), 0);
        // The write went to a different file, yet the kept piece is dropped: a change anywhere is
        // enough. The write itself is not in the count of 5, which covers reads alone.
        EXPECT_EQ(readFile(a, inside), "hi");
        EXPECT_EQ(side->sent("file-read-file"), 5);

        // The end of the file is kept as such: in classic mode nothing, in cluster mode an
        // empty text, each time.
        side->answer(
            [](const std::string&) { return FakeQapiServer::passed("<length>0</length>"); });
        const char* end = d == kClassic ? "<none>" : "";
        // Offset 9 has not been asked before, so the first read goes out and meets the new answer.
        // The second is served from what was kept, so the count rises by one, to 6.
        EXPECT_EQ(readFile(a, inside, 1024, 9), end);
        EXPECT_EQ(readFile(a, inside, 1024, 9), end);
        EXPECT_EQ(side->sent("file-read-file"), 6);

        // Kept pieces belong to the operation that read them. The answer changes from "hi" to "ho"
        // at the same time, so a piece wrongly taken over from the first operation would show in
        // the text as well as in the count.
        optest::TestOperation other{SNAP_CREATE};
        a.setCurrentOperation(&other);
        side->answer([](const std::string&) {
            return FakeQapiServer::passed("<length>2</length><data>686f</data>");
        });
        EXPECT_EQ(readFile(a, inside), "ho") << "kept by the operation that read it";
        EXPECT_EQ(side->sent("file-read-file"), 7);
        // The operation other is destroyed at the end of this round before side is. Setting op
        // back keeps the adapter from being left with a pointer to an operation that no longer
        // exists.
        a.setCurrentOperation(&op);
    }
}

// An empty text is settled before the path is looked at: with no path it still answers 0 and sends
// nothing, while "abc" with no path is refused. Changing the order of these two checks would break
// the fourth row.
TEST(DialectsAlike, AFileWriteSendsTheTextAsHexadecimalDigitsOrNothing) {
    struct Case {
        const char* what;
        const char* path;
        const char* text;
        bool append;
        std::string reply;
        bool bad;            // refused before anything is sent
        int status;          // otherwise
        const char* data;    // the "data" sent; null: nothing sent
        // "0" writes from the start of the file and "-1" asks for appending, so the append flag is
        // visible in the request through this value alone.
        const char* offset;  // the "offset" sent
    } cases[] = {
        {"a text", "/vol/v/f", "abc", false, "", false, 0, "616263", "0"},
        {"appended", "/vol/v/f", "abc", true, "", false, 0, "616263", "-1"},
        {"an empty text", "/vol/v/f", "", true, "", false, 0, nullptr, nullptr},
        {"an empty text, no path", "", "", false, "", false, 0, nullptr, nullptr},
        {"no path", "", "abc", false, "", true, 0, nullptr, nullptr},
        {"a failed call", "/vol/v/f", "abc", false, FakeQapiServer::failed(13001, "read-only"),
         false, kApiError, "616263", "0"},
    };
    for (const Dialect& dialect : kDialects) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dialect.name) + ": " + c.what);
            optest::TestOperation op{SNAP_CREATE};
            auto side = dialect.make(&op);
            const std::string reply = c.reply;
            side->answer([&](const std::string&) { return reply; });
            EXPECT_EQ(side->adapter().ascii_file_write(c.path, c.text, c.append),
                      c.bad ? dialect.badArgument : c.status);
            const std::vector<std::string> sent = side->requests("file-write-file");
            // Has to be an ASSERT, because sent[0] is read below. A request is expected exactly
            // when the row names data.
            ASSERT_EQ(sent.size(), c.data != nullptr ? 1u : 0u);
            EXPECT_EQ(side->sentAll(), sent.size());
            if (c.data != nullptr) {
                EXPECT_NE(sent[0].find(std::string("<data>") + c.data + "</data>"),
                          std::string::npos)
                    << sent[0];
                EXPECT_NE(sent[0].find(std::string("<offset>") + c.offset + "</offset>"),
                          std::string::npos)
                    << sent[0];
            }
            // As with reads, a failed write is told by its status alone and leaves no report.
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        }
    }
}

// ---- volume clones ----

TEST(DialectsAlike, AVolumeCloneOfABusyParentIsSentAgainAsConfigured) {
    ADAPTER_WORLD_OR_SKIP();
    // The settings belong to a world shared with other tests. The destructor puts them back even
    // when an ASSERT leaves the test early, and it is declared before the settings are changed so
    // that it covers that step too.
    struct Restore {
        ~Restore() { adaptertest::started().world.configure(); }
    } restore;
    // A limit of 2 retries allows three sends in total, the first one and two more. The sleep of 0
    // keeps the test from waiting between them.
    ASSERT_TRUE(adaptertest::started().world.configure(
        {{"volume-clone-retry", "2"}, {"volume-clone-retry-sleep", "0"}}));
    // The wording by which each dialect knows a busy parent. The cases append more text to it, so
    // the adapter has to find it within the reason and not compare the whole.
    const char* busy[2] = {"volume is not currently available", "Volume in use."};
    const int32_t message[2] = {2098, 9019};
    // With the limit at 2, one fault means fail, pass: 2 sent. Two faults mean fail, fail, pass: 3
    // sent. Three faults use up the three sends and the status is the failure's. A reason other
    // than busy is not sent again, so 1 is sent.
    struct Case {
        bool busy;
        int faults;  // failing answers before the call passes
        int status;
        int sent;
    } cases[] = {
        {true, 1, 0, 2},
        {true, 2, 0, 3},
        {true, 3, 218629, 3},  // the limit of 2 retries is reached
        {false, 1, 218629, 1},
    };
    for (int d = 0; d < 2; ++d) {
        for (const Case& c : cases) {
            const std::string reason =
                c.busy ? std::string(busy[d]) + " Try again later" : "No space left";
            SCOPED_TRACE(std::string(kDialects[d].name) + ": " + reason + " x" +
                         std::to_string(c.faults));
            optest::TestOperation op{SNAP_CREATE};
            auto side = kDialects[d].make(&op);
            // Counts down in the handler. The name of the call is tested first, so other calls use
            // up no fault. With 2 faults the tests are 2 > 0 and 1 > 0, which fail the call, then
            // 0 > 0, which lets it pass.
            int failing = c.faults;
            side->answer([&](const std::string& call) -> std::string {
                // The error number is the same for the busy and the other reason, so nothing but
                // the text can decide whether the call is sent again.
                if (call == "volume-clone-create" && failing-- > 0)
                    return FakeQapiServer::failed(13114, reason);
                return "";
            });
            EXPECT_EQ(side->adapter().volume_clone_create("vol3", "snap", "clone1", "", 1),
                      c.status);
            EXPECT_EQ(side->sent("volume-clone-create"), c.sent);
            if (c.status == 0) {
                EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
                continue;
            }
            // Three failed sends still make one report: the tries in between stay silent, and a
            // clone that succeeds in the end leaves none.
            ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), message[d]);
            EXPECT_EQ(
                op.errorReports.front()->getMessage(),
                "Failed to create volume clone clone1 on storage system fake1 : " + reason + "\n");
        }
    }
}

// ---- arguments refused before anything is sent ----

TEST(DialectsAlike, ArgumentsNoRequestMayCarryAreRefusedAndReported) {
    struct Case {
        const char* what;
        // The rows call different methods with different arguments, so each brings its own call. A
        // row should break a single rule, as the reason in the report tells which check refused
        // it.
        std::function<int(FilerQuillon&)> run;
        const char* reason;  // what the report names
    } cases[] = {
        {"rename without a name", [](FilerQuillon& a) { return a.snapshot_rename("", "b", "v"); },
         "no snapshot name given"},
        {"rename without a new name",
         [](FilerQuillon& a) { return a.snapshot_rename("a", "", "v"); },
         "no new snapshot name given"},
        {"rename without a volume", [](FilerQuillon& a) { return a.snapshot_rename("a", "b", ""); },
         "no volume name given"},
        {"partial restore beyond 63 bits",
         [](FilerQuillon& a) {
             // 1 << 63 is 9223372036854775808, one more than the largest signed 64-bit number. The
             // ull suffix is needed, since shifting a plain int that far is undefined.
             return a.snapshot_partial_restore_file(1ull << 63, "/vol/v/f", "s", 0);
         },
         "byte range beyond what the storage system takes"},
        {"directory mode not octal",
         [](FilerQuillon& a) { return a.file_create_directory("/vol/v/d", "0789"); },
         "permission is not an octal mode"},
        {"directory mode too long",
         [](FilerQuillon& a) { return a.file_create_directory("/vol/v/d", "17555"); },
         "permission is not an octal mode"},
        {"consistency group timeout",
         [](FilerQuillon& a) {
             // An output the call requires but the case does not look at, since a refused call has
             // no group to name.
             int32_t id = 0;
             return a.cg_start("s", "soon", {"v"}, id);
         },
         "unknown timeout class"},
        {"consistency group with an empty volume",
         [](FilerQuillon& a) {
             int32_t id = 0;
             // "urgent" is a timeout class the adapter knows, unlike "soon" in the row before, so
             // the check of the volume list is reached. The empty name stands second to show that
             // the whole list is looked through.
             return a.cg_start("s", "urgent", {"v", ""}, id);
         },
         "an empty volume name in the list"},
        {"consistency point with an empty volume",
         [](FilerQuillon& a) { return a.strafs_sync({""}); }, "an empty volume name in the list"},
        {"permission check without a host",
         [](FilerQuillon& a) {
             bool ok = false;
             return a.nfs_export_check_permission("", "/vol/v", CRBL_NFS_RW, ok);
         },
         "no host given"},
        {"permission check of an unknown kind",
         [](FilerQuillon& a) {
             bool ok = false;
             return a.nfs_export_check_permission("10.0.0.1", "/vol/v", 7, ok);
         },
         "unknown permission kind"},
        {"export rule with an unnamed host",
         [](FilerQuillon& a) {
             // The first host is valid and the second is empty, so checking just the first entry
             // would let this through.
             return a.nfs_exportfs_add_rules("/vol/v", {"h1", ""}, {});
         },
         "empty host name"},
        {"export rule change without a path",
         [](FilerQuillon& a) { return a.nfs_exportfs_modify_rules("", {"h1"}, {}, {}); },
         "no path given"},
        {"clone of an unknown space reserve",
         [](FilerQuillon& a) { return a.volume_clone_create("v", "s", "c", "", 3); },
         "unknown space-reserve type"},
        {"clone without a parent snapshot",
         [](FilerQuillon& a) { return a.volume_clone_create("v", "", "c", "", 0); },
         "no parent snapshot name given"},
    };
    for (const Dialect& dialect : kDialects) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(dialect.name) + ": " + c.what);
            optest::TestOperation op{SNAP_CREATE};
            auto side = dialect.make(&op);
            EXPECT_EQ(c.run(side->adapter()), dialect.badArgument);
            // Refusal has to come before the first request. A rename or clone sent with an empty
            // name would leave the decision to the storage system.
            EXPECT_EQ(side->sentAll(), 0u);
            // Unlike the file reads and writes above, these refusals do leave a report, and
            // exactly one.
            ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
            const std::string text = op.errorReports.front()->getMessage();
            // Looks for the reason after a colon and ignores the words before it, which may differ
            // between methods and dialects.
            EXPECT_NE(text.find(std::string(": ") + c.reason), std::string::npos) << text;
        }
    }
}

// ---- the LUN record ----

TEST(DialectsAlike, ALunRecordHoldsItsTextsInItsOneBlock) {
    // The share state is a field of fixed size, not a text in the block: "a-share-state-of-twenty"
    // is cut to its first 16 characters, and a null becomes an empty text. Path, serial and
    // backing snapshot keep their full length, and a null among them stays null.
    struct Case {
        const char* path;
        const char* serial;
        const char* backing;
        const char* share;
        const char* shareKept;
    } cases[] = {
        {"/vol/v/l1", "sn-1", "/vol/v/.snapshot/s/l0", "none", "none"},
        {"/vol/v/l2", nullptr, nullptr, nullptr, ""},
        {"", "", nullptr, "a-share-state-of-twenty", "a-share-state-of"},
    };
    // No loop over the dialects: the record comes from a function both share and needs neither an
    // adapter nor a server.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The flags are deliberately not all equal, so that the one passed as false must arrive in
        // online and not in a neighbouring field.
        QuillonLunInfo* lun = quilloncommon::newLunInfo(c.path, c.serial, c.backing, c.share, 4096,
                                                        true, false, true);
        ASSERT_NE(lun, nullptr);
        const char* texts[] = {c.path, c.serial, c.backing};
        const char* held[] = {lun->path, lun->serialNumber, lun->backingSnapshot};
        // The first byte after the fixed fields, where the texts begin. For the first row the path
        // "/vol/v/l1" takes 9 characters and a NUL, so the serial is expected 10 bytes on. "sn-1"
        // takes 5, so the backing snapshot is expected at 15.
        const char* blockEnd = reinterpret_cast<const char*>(lun + 1);
        for (int i = 0; i < 3; ++i) {
            // A missing text takes no room, so the expected position stays where it is. An empty
            // text does take one byte for its NUL, as the path of the last row shows.
            if (texts[i] == nullptr) {
                EXPECT_EQ(held[i], nullptr) << i;
                continue;
            }
            ASSERT_NE(held[i], nullptr) << i;
            EXPECT_STREQ(held[i], texts[i]);
            // Inside the block, after the fixed fields and the texts before it.
            EXPECT_EQ(held[i], blockEnd) << i;
            blockEnd += strlen(texts[i]) + 1;
        }
        EXPECT_STREQ(lun->shareState, c.shareKept);
        EXPECT_EQ(lun->size, 4096u);
        EXPECT_TRUE(lun->readOnly);
        EXPECT_FALSE(lun->online);
        EXPECT_TRUE(lun->mapped);
        // One call releases the record and its texts together. They lie within the same block, so
        // freeing path or serialNumber on its own would be an error.
        FreeLunInfo()(lun);
    }
}

}  // namespace
