// Classic calls of the directory, qtree, replication, failover, phone-home, NFS and CIFS
// families, the file calls' missing-entry number and consistency groups.
#include "SimFixture.h"

using namespace simtest;

namespace {

// Shared starting state of the tests below. fs1 answers at the fixture's default address and
// carries the volumes, relationships, export rules and shares; fs2 has holdfast and nfs switched
// off and no cifs attribute, which gives the refused-API cases. vol10 begins with the name of
// vol1, so matching by bare text prefix would show up in the results. vol0 is not listed here, yet
// both systems answer for it.
const char* kClassic = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="pw" api="1.15" cifs="started">
    <volume name="vol1" size="1g"><qtree name="q1"/><qtree name="q2"/></volume>
    <volume name="vol2" size="1g"/>
    <volume name="vol10" size="1g"/>
    <echoline source-location="fs1:vol1" destination-location="fs2:vol1_m" state="source"
              status="idle" base-snapshot="fs2_vol1_m.3"/>
    <echoline source-location="fs9:src" destination-location="fs1:vol2" state="broken-off"
              status="idle"/>
    <echoline source-location="fs1:/vol/vol1/q1" destination-location="fs2:/vol/vol1_m/q1"
              state="source" status="transferring" base-snapshot="qsnap"/>
    <echoline source-location="fs1:/vol/vol1/q1" destination-location="fs3:/vol/v3/q1"
              state="source" status="idle"/>
    <holdfast source-host="fs1" source-path="/vol/vol1/-" destination-host="bk1"
              destination-path="/vol/bk/vol1" state="backed-up" status="idle"
              base-snapshot="bk1_bk.2"/>
    <holdfast source-host="fs1" source-path="/vol/vol1/q1" destination-host="bk1"
              destination-path="/vol/bk/q1" state="backed-up" status="quiescing"/>
    <holdfast source-host="bk9" source-path="/vol/x/q" destination-host="fs1"
              destination-path="/vol/vol2/q" state="broken-off" status="idle"/>
    <failover partner="fs1b" state="CONNECTED"/>
    <option name="nfs.v4.enable" value="on"/>
    <option name="nfs.v3.enable" value="ON"/>
    <export pathname="/vol/vol1" anon="0">
      <read-only name="10.1.0.0/16"/>
      <read-write name="10.1.1.5"/>
      <read-write name="10.1.1.6" negate="true"/>
      <read-write name="10.1.1.0/24"/>
      <root name="10.1.1.5"/>
    </export>
    <export pathname="/vol/vol1/q2">
      <read-write all-hosts="true"/>
      <read-write name="10.9.9.9" negate="true"/>
    </export>
    <export pathname="/exp/alias" actual-pathname="/vol/vol2"><read-only all-hosts="true"/></export>
    <cifs-share name="s1" mount-point="/vol/vol1"/>
    <cifs-share name="s2" mount-point="/vol/vol1/"/>
    <cifs-share name="s3" mount-point="/vol/vol2" description="two"/>
  </system>
  <system name="fs2" address="127.0.0.3" user="root" password="pw" holdfast="false" nfs="false"/>
</storage-sim>)";

// Must stay equal to the address of fs2 in kClassic.
constexpr const char* kFs2 = "127.0.0.3";

// The texts of one field of every entry of a list element, in order.
std::vector<std::string> column(const Elem* list, const std::string& field) {
    std::vector<std::string> out;
    if (list)
        for (const auto& e : list->children) out.push_back(e.childText(field).value_or("<none>"));
    return out;
}

using Strings = std::vector<std::string>;

// Each test gets its own simulator process and state directory, started from kClassic, so the
// changes one test makes do not reach another.
class Classic : public StorageSim {
  protected:
    void SetUp() override {
        StorageSim::SetUp();
        writeConfig(kClassic);
        start();
    }
    void writeFile(const std::string& path, const std::string& text) {
        // The file call takes its data in hexadecimal, so "x" travels as "78".
        ok("<file-write-file>" + el("path", path) + el("data", hex(text)) + el("offset", "0") +
           "</file-write-file>");
    }
    // The size of 4096 is what the directory listing test expects back as the LUN's file-size.
    void createLun(const std::string& path) {
        ok("<lun-create-by-size>" + el("path", path) + el("size", "4096") +
           el("space-reservation-enabled", "true") + el("type", "solaris") +
           "</lun-create-by-size>");
    }
    Result listNext(const std::string& tag, int max) {
        return ok("<file-list-directory-iter-next>" + el("maximum", std::to_string(max)) +
                  el("tag", tag) + "</file-list-directory-iter-next>");
    }
    std::set<std::string> snapshotNames(const std::string& vol) {
        // Returned as a set, so callers compare which snapshots exist and not the order they are
        // listed in.
        Result r = ok("<snapshot-list-info>" + el("terse", "1") + el("volume", vol) +
                      "</snapshot-list-info>");
        auto names = column(r.child("snapshots"), "name");
        return {names.begin(), names.end()};
    }
    // The result points into the dump. Taking a non-const reference keeps callers from passing a
    // temporary that would be gone before the pointer is used.
    const Elem* dumpPart(Result& dump, const std::string& part) {
        return dump.child("state") ? dump.child("state")->child(part) : nullptr;
    }
    // The address comes last with a default, so a table row names it only when the call goes to
    // fs2.
    struct ErrorCase {
        std::string call;
        int errnum;
        std::string addr = "127.0.0.2";
    };
    // Each row must be refused with the given number and with a reason text. A call that got no
    // answer at all fails here too, since its errnum is 0 and its reason is empty.
    void expectErrors(const std::vector<ErrorCase>& cases) {
        for (const auto& c : cases) {
            Result r = callOn(c.addr, c.call);
            EXPECT_FALSE(r.passed) << c.call;
            EXPECT_EQ(r.errnum, c.errnum) << c.call << ": " << r.reason;
            EXPECT_FALSE(r.reason.empty()) << c.call;
        }
    }
};

TEST_F(Classic, DirectoryListingPagesShowEntriesLunsAndLaterChanges) {
    writeFile("/vol/vol1/q1/a", "text");
    ok("<file-create-directory>" + el("path", "/vol/vol1/q1/d") + el("perm", "0750") +
       "</file-create-directory>");
    ok("<file-create-symlink>" + el("path", "/vol/vol1/q1/l") + el("symlink", "a") +
       "</file-create-symlink>");
    createLun("/vol/vol1/q1/lun0");

    Result start = ok("<file-list-directory-iter-start>" + el("path", "/vol/vol1/q1") +
                      "</file-list-directory-iter-start>");
    // The count announced at the start includes the two dot entries: ".", "..", a, d, l and lun0
    // make 6.
    EXPECT_EQ(start.text("records"), "6");
    std::string tag = start.text("tag");
    // One tag keeps one position. A page of 2 takes the dot entries, and the next page, though it
    // allows 10, holds the remaining 4.
    Result first = listNext(tag, 2);
    EXPECT_EQ(first.text("records"), "2");
    EXPECT_EQ(column(first.child("files"), "name"), (Strings{".", ".."}));
    Result rest = listNext(tag, 10);
    EXPECT_EQ(rest.text("records"), "4");
    EXPECT_EQ(column(rest.child("files"), "name"), (Strings{"a", "d", "l", "lun0"}));
    EXPECT_EQ(column(rest.child("files"), "file-type"),
              (Strings{"file", "directory", "symlink", "lun"}));
    // Index 1 is the directory d: created with "0750", it is reported without the leading zero.
    // Index 3 on the next line is the LUN.
    EXPECT_EQ(column(rest.child("files"), "perm")[1], "750");
    EXPECT_EQ(column(rest.child("files"), "file-size")[3], "4096");
    for (const auto& f : rest.child("files")->children)
        EXPECT_NE(f.childText("modified-timestamp").value_or("0"), "0")
            << f.childText("name").value();
    // Running off the end is no error: the tag still answers, with 0 records, until iter-end drops
    // it. After that the same call gives 13115.
    EXPECT_EQ(listNext(tag, 10).text("records"), "0");
    ok("<file-list-directory-iter-end>" + el("tag", tag) + "</file-list-directory-iter-end>");
    EXPECT_EQ(call("<file-list-directory-iter-next>" + el("maximum", "1") + el("tag", tag) +
                   "</file-list-directory-iter-next>")
                  .errnum,
              13115);

    // A file added after the start shows in the pages: one entry more than announced.
    Result s2 = ok("<file-list-directory-iter-start>" + el("path", "/vol/vol2") +
                   "</file-list-directory-iter-start>");
    // vol2 is still empty, so only the two dot entries are counted.
    EXPECT_EQ(s2.text("records"), "2");
    // A maximum of 0 passes and does not move the position, as the next page of 2 still takes the
    // dot entries and leaves "later" for the page after it.
    EXPECT_EQ(listNext(s2.text("tag"), 0).text("records"), "0");
    writeFile("/vol/vol2/later", "x");
    EXPECT_EQ(listNext(s2.text("tag"), 2).text("records"), "2");
    EXPECT_EQ(column(listNext(s2.text("tag"), 2).child("files"), "name"), (Strings{"later"}));

    // A snapshot directory lists what it froze, its LUN included.
    ok("<snapshot-create>" + el("snapshot", "s1") + el("volume", "vol1") + "</snapshot-create>");
    // Deleted from the live directory after the snapshot, so the "a" expected below can come only
    // from the frozen copy.
    ok("<file-delete-file>" + el("path", "/vol/vol1/q1/a") + "</file-delete-file>");
    Result snap = ok("<file-list-directory-iter-start>" + el("path", "/vol/vol1/.snapshot/s1/q1") +
                     "</file-list-directory-iter-start>");
    Result page = listNext(snap.text("tag"), 100);
    EXPECT_EQ(column(page.child("files"), "name"), (Strings{".", "..", "a", "d", "l", "lun0"}));

    auto start_ = [](const std::string& path) {
        return "<file-list-directory-iter-start>" + el("path", path) +
               "</file-list-directory-iter-start>";
    };
    // The numbers separate three situations: 2 for a path missing inside an existing volume, 13021
    // for a missing volume or snapshot, and 13115 for an entry of the wrong kind or a malformed
    // request. The tag of s2 has not been ended, so the row with maximum -1 is refused for its
    // maximum.
    expectErrors({
        {start_("/vol/vol1/nodir"), 2},
        {start_("/vol/vol1/q1/d/deeper/gone"), 2},
        {start_("/vol/vol1/q1/l"), 13115},     // a link, not a directory
        {start_("/vol/vol1/q1/lun0"), 13115},  // a LUN, not a directory
        {start_("/vol/vol2/later"), 13115},    // a file
        {start_("/vol/novol"), 13021},
        {start_("/vol/vol1/.snapshot/nosnap"), 13021},
        {"<file-list-directory-iter-start/>", 13115},
        {"<file-list-directory-iter-next>" + el("maximum", "-1") + el("tag", s2.text("tag")) +
             "</file-list-directory-iter-next>",
         13115},
        {"<file-list-directory-iter-end>" + el("tag", "no-such-tag") +
             "</file-list-directory-iter-end>",
         13115},
    });
}

TEST_F(Classic, QtreesListWithTheVolumesOwnEntryAndCreate) {
    // Flattens each entry to volume/qtree:status. The volume's own entry has an empty qtree name,
    // so vol1 itself reads "vol1/:normal".
    auto list = [&](const std::string& vol) {
        Result r = ok(vol.empty() ? "<qtree-list/>"
                                  : "<qtree-list>" + el("volume", vol) + "</qtree-list>");
        Strings out;
        for (const auto& q : r.child("qtrees")->children)
            out.push_back(q.childText("volume").value_or("") + "/" +
                          q.childText("qtree").value_or("") + ":" +
                          q.childText("status").value_or(""));
        return out;
    };
    EXPECT_EQ(list("vol1"), (Strings{"vol1/:normal", "vol1/q1:normal", "vol1/q2:normal"}));
    // Volumes come in text order, which puts vol10 before vol2.
    EXPECT_EQ(list(""), (Strings{"vol0/:normal", "vol1/:normal", "vol1/q1:normal", "vol1/q2:normal",
                                 "vol10/:normal", "vol2/:normal"}));

    ok("<qtree-create>" + el("qtree", "q3") + el("volume", "vol2") + "</qtree-create>");
    EXPECT_EQ(list("vol2"), (Strings{"vol2/:normal", "vol2/q3:normal"}));
    createLun("/vol/vol2/q3/lun");  // a LUN path through a qtree needs the qtree

    // An ordinary directory, made so that the name "plain" is taken when the table below asks for
    // a qtree called that.
    ok("<file-create-directory>" + el("path", "/vol/vol2/plain") + el("perm", "0755") +
       "</file-create-directory>");
    // Must come after the full listing above and before the table, whose 13042 rows need an
    // offline volume. The count at the end of the test follows from it: the six entries seen
    // earlier, plus vol2/q3, minus vol10, make 6, which also shows that the refused creations
    // added nothing.
    ok("<volume-offline>" + el("name", "vol10") + "</volume-offline>");
    auto create = [](const std::string& q, const std::string& v) {
        return "<qtree-create>" + el("qtree", q) + el("volume", v) + "</qtree-create>";
    };
    // 13020 answers a name already taken, 13021 an unknown volume, 13042 an offline one, and 13115
    // a missing name or one that cannot name a qtree, such as "a/b", ".." or ".snapshot".
    expectErrors({
        {create("q1", "vol1"), 13020},
        {create("plain", "vol2"), 13020},  // a directory of that name is there
        {create("q9", "novol"), 13021},
        {create("q9", "vol10"), 13042},
        {"<qtree-list>" + el("volume", "vol10") + "</qtree-list>", 13042},
        {"<qtree-list>" + el("volume", "novol") + "</qtree-list>", 13021},
        {create("a/b", "vol1"), 13115},
        {create("..", "vol1"), 13115},
        {create(".snapshot", "vol1"), 13115},
        {"<qtree-create>" + el("volume", "vol1") + "</qtree-create>", 13115},
    });
    // The offline volume drops out of the listing of all volumes.
    EXPECT_EQ(list("").size(), 6u);
}

TEST_F(Classic, ReplicationRelationshipsByLocationAndVolume) {
    // A location matches either end of a relationship. The host compares without regard to case or
    // domain, so FS1.example.com finds the entries of fs1, while the path must match whole:
    // "fs2:vol1" finds nothing although fs2:vol1_m exists. An empty list of pairs stands for a
    // call that passes and returns no entries.
    struct Case {
        std::string location;
        Strings pairs;
    } cases[] = {
        {"vol1", {"fs1:vol1>fs2:vol1_m"}},  // a bare name: volume relationships only
        {"vol2", {"fs9:src>fs1:vol2"}},
        {"fs1:/vol/vol1/q1",
         {"fs1:/vol/vol1/q1>fs2:/vol/vol1_m/q1", "fs1:/vol/vol1/q1>fs3:/vol/v3/q1"}},
        {"FS1.example.com:/vol/vol1/q1",
         {"fs1:/vol/vol1/q1>fs2:/vol/vol1_m/q1", "fs1:/vol/vol1/q1>fs3:/vol/v3/q1"}},
        {"fs1:/vol/vol1/q2", {}},
        {"fs2:vol1_m", {"fs1:vol1>fs2:vol1_m"}},
        {"fs2:vol1", {}},
    };
    for (const auto& c : cases) {
        Result r =
            ok("<echoline-get-status>" + el("location", c.location) + "</echoline-get-status>");
        // Stays empty when the answer has no list element, so that form and an empty list count as
        // the same result.
        Strings pairs;
        if (const Elem* l = r.child("echoline-status"))
            for (const auto& e : l->children)
                pairs.push_back(e.childText("source-location").value_or("") + ">" +
                                e.childText("destination-location").value_or(""));
        EXPECT_EQ(pairs, c.pairs) << c.location;
    }
    Result q =
        ok("<echoline-get-status>" + el("location", "fs1:/vol/vol1/q1") + "</echoline-get-status>");
    const Elem* l = q.child("echoline-status");
    EXPECT_EQ(column(l, "status"), (Strings{"transferring", "idle"}));
    EXPECT_EQ(column(l, "state"), (Strings{"source", "source"}));
    EXPECT_EQ(column(l, "base-snapshot"), (Strings{"qsnap", "<none>"}));

    // The flags sum up every relationship touching the volume. vol2 is only the destination of
    // fs9:src, whose state is broken-off, so it reads as a broken destination that is no source.
    struct Flags {
        std::string volume, dest, src, broken, running;
    } flags[] = {
        {"vol1", "false", "true", "false", "true"},  // its qtree's transfer runs
        {"vol2", "true", "false", "true", "false"},
        {"vol0", "false", "false", "false", "false"},
    };
    for (const auto& f : flags) {
        Result r = ok("<echoline-get-volume-status>" + el("volume", f.volume) +
                      "</echoline-get-volume-status>");
        // The four flags are compared as one list, in the order destination, source, broken,
        // running, so a mismatch prints them together.
        EXPECT_EQ((Strings{r.text("is-destination"), r.text("is-source"),
                           r.text("is-transfer-broken"), r.text("is-transfer-in-progress")}),
                  (Strings{f.dest, f.src, f.broken, f.running}))
            << f.volume;
    }

    // The side, "primary" or "secondary", goes into the call's name. The path must carry its host,
    // as in "fs1:/vol/vol1/-"; the table below has the form without one refused.
    auto holdfast = [&](const char* side, const std::string& path) {
        std::string api = std::string("holdfast-") + side + "-get-relationship-status";
        return "<" + api + ">" + el("system-path", path) + "</" + api + ">";
    };
    Result vol = ok(holdfast("primary", "fs1:/vol/vol1/-"));
    const Elem* st = vol.child("status");
    // Both checks must stop the test on failure, because the lines after them use the list and its
    // first child directly.
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(st->children.size(), 1u);
    const Elem& one = st->children[0];
    // childText gives an optional, so each of these comparisons also fails when the field is
    // missing.
    EXPECT_EQ(one.childText("srcHostName"), "fs1");
    EXPECT_EQ(one.childText("srcPath"), "/vol/vol1/-");
    EXPECT_EQ(one.childText("dstHostName"), "bk1");
    EXPECT_EQ(one.childText("dstPath"), "/vol/bk/vol1");
    EXPECT_EQ(one.childText("state"), "backed-up");
    EXPECT_EQ(one.childText("status"), "idle");
    EXPECT_EQ(one.childText("baseSnap"), "bk1_bk.2");
    Result qt = ok(holdfast("primary", "fs1:/vol/vol1/q1"));
    EXPECT_EQ(column(qt.child("status"), "status"), (Strings{"quiescing"}));
    EXPECT_EQ(column(qt.child("status"), "baseSnap"), (Strings{"<none>"}));
    // fs1:/vol/vol2/q is the destination of the relationship from bk9. Asked as a primary it
    // passes with no entries; asked as a secondary, just below, it is found.
    EXPECT_TRUE(
        column(ok(holdfast("primary", "fs1:/vol/vol2/q")).child("status"), "state").empty());
    EXPECT_EQ(column(ok(holdfast("secondary", "fs1:/vol/vol2/q")).child("status"), "srcHostName"),
              (Strings{"bk9"}));

    // The fs2 rows give 13001 because that system is configured with holdfast off. The paths they
    // carry are well formed, so the refusal is about the call itself.
    expectErrors({
        {holdfast("primary", "/vol/vol1/-"), 13115},
        {"<holdfast-secondary-get-relationship-status/>", 13115},
        {"<echoline-get-volume-status>" + el("volume", "novol") + "</echoline-get-volume-status>",
         13021},
        {"<echoline-get-status/>", 13115},
        {holdfast("primary", "fs2:/vol/vol0/-"), 13001, kFs2},
        {holdfast("secondary", "fs2:/vol/vol0/-"), 13001, kFs2},
    });
    // Besides the number, the reason must say that the API is unknown.
    EXPECT_NE(
        callOn(kFs2, holdfast("primary", "fs2:/vol/vol0/-")).reason.find("Unable to find API"),
        std::string::npos);
    // Switching holdfast off does not take the echoline calls away: the same system still answers
    // them.
    EXPECT_TRUE(
        callOn(kFs2, "<echoline-get-status>" + el("location", "vol0") + "</echoline-get-status>")
            .passed);
}

TEST_F(Classic, FailoverPairFromTheConfigAndSetThroughTheSimulator) {
    auto status = [&](const std::string& addr) {
        Result r = callOn(addr, "<cf-status/>");
        EXPECT_TRUE(r.passed) << r.reason;
        return r.text("is-enabled") + "|" +
               (r.child("partner") ? r.text("partner") : std::string("<none>")) + "|" +
               (r.child("state") ? r.text("state") : std::string("<none>"));
    };
    auto partner = [&](const std::string& addr) {
        Result r = callOn(addr, "<cf-get-partner/>");
        EXPECT_TRUE(r.passed) << r.reason;
        return r.child("partner") ? r.text("partner") : std::string("<none>");
    };
    EXPECT_EQ(status("127.0.0.2"), "true|fs1b|CONNECTED");
    EXPECT_EQ(partner("127.0.0.2"), "fs1b");
    EXPECT_EQ(ok("<fcp-get-cfmode/>").text("fcp-cfmode"), "single_image");
    EXPECT_EQ(status(kFs2), "false|<none>|<none>");
    EXPECT_EQ(partner(kFs2), "<none>");

    // The steps build on each other, so their order matters. Each changes just the elements it
    // sends: "enabled" false leaves the state at TAKEN OVER. An element sent with empty text
    // clears its value, so the last two steps remove first the state and then the partner.
    struct Step {
        std::string children, status;
    } steps[] = {
        {el("state", "TAKEN OVER"), "true|fs1b|TAKEN OVER"},
        {el("enabled", "false"), "false|fs1b|TAKEN OVER"},
        {el("enabled", "true") + el("state", ""), "true|fs1b|<none>"},
        {el("partner", ""), "true|<none>|<none>"},
    };
    for (const auto& s : steps) {
        // Stops the test on a refusal, since the later steps start from the state this one leaves.
        ASSERT_TRUE(sim("<sim-failover-set>" + s.children + "</sim-failover-set>").passed);
        EXPECT_EQ(status("127.0.0.2"), s.status) << s.children;
    }
    EXPECT_EQ(partner("127.0.0.2"), "<none>");
    // The mode read as single_image at the start is kept apart from the pair: it can be set after
    // the partner has been cleared.
    ASSERT_TRUE(sim("<sim-failover-set>" + el("cfmode", "partner") + "</sim-failover-set>").passed);
    EXPECT_EQ(ok("<fcp-get-cfmode/>").text("fcp-cfmode"), "partner");
    EXPECT_EQ(sim("<sim-failover-set>" + el("enabled", "perhaps") + "</sim-failover-set>").errnum,
              13115);

    // A system outside a pair joins one.
    ASSERT_TRUE(post(kFs2, 80, "/sim",
                     "<sim-failover-set>" + el("enabled", "true") + el("partner", "fs2b") +
                         el("state", "WAITING") + "</sim-failover-set>")
                    .passed);
    EXPECT_EQ(status(kFs2), "true|fs2b|WAITING");
}

TEST_F(Classic, HomecallEventsAreKeptWithEveryField) {
    // Carries each field that the dump is checked for below. The id is text here so that the table
    // can also send one that is not a number.
    auto event = [](const std::string& id, const std::string& description,
                    const std::string& home = "true") {
        return "<ems-homecall-log>" + el("app-version", "Kelvane 1.0") + el("home-call", home) +
               el("category", "Backup") + el("computer-name", "host1") +
               el("event-description", description) + el("event-id", id) +
               el("event-source", "kelvane") + el("log-level", "6") + "</ems-homecall-log>";
    };
    // What arrives is kept as it came, carriage returns and tabs included.
    ok(event("2", "snapshot\tcreated\r\non vol1"));
    // Edge values that must be accepted: a negative id and an empty description.
    ok(event("-5", "", "false"));
    // These must be refused without leaving a trace: the dump below counts exactly the two events
    // logged above.
    expectErrors({
        {event("x", "bad id"), 13115},
        {event("3", "bad flag", "perhaps"), 13115},
        {"<ems-homecall-log>" + el("event-id", "1") + "</ems-homecall-log>", 13115},
    });
    // Kept in a named variable because events points into it.
    Result dump = sim("<sim-state-dump/>");
    const Elem* events = dumpPart(dump, "homecall-events");
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->children.size(), 2u);
    const Elem& e = events->children[0];
    EXPECT_EQ(e.childText("app-version"), "Kelvane 1.0");
    EXPECT_EQ(e.childText("home-call"), "true");
    EXPECT_EQ(e.childText("category"), "Backup");
    EXPECT_EQ(e.childText("computer-name"), "host1");
    // Standard XML parsing folds a literal carriage return and line feed into a line feed. The
    // exact comparison therefore shows that the carriage return came through both the request and
    // the dump.
    EXPECT_EQ(e.childText("event-description"), "snapshot\tcreated\r\non vol1");
    EXPECT_EQ(e.childText("event-id"), "2");
    EXPECT_EQ(e.childText("event-source"), "kelvane");
    EXPECT_EQ(e.childText("log-level"), "6");
    EXPECT_EQ(events->children[1].childText("event-id"), "-5");
    EXPECT_EQ(events->children[1].childText("home-call"), "false");
    // Present but empty: a dropped field would give no value and fail the comparison.
    EXPECT_EQ(events->children[1].childText("event-description"), "");
}

TEST_F(Classic, NfsServiceOptionsAndRuleListing) {
    Result nfs = ok("<nfs-status/>");
    EXPECT_EQ(nfs.text("is-enabled"), "true");
    EXPECT_EQ(nfs.text("is-drained"), "false");
    EXPECT_EQ(callOn(kFs2, "<nfs-status/>").text("is-enabled"), "false");
    Result opts = ok("<options-list-info/>");
    // The configuration sets only the v3 and v4 options, yet v2 is listed as well, with the value
    // "on". The value "ON" comes back in the spelling it was given.
    EXPECT_EQ(column(opts.child("options"), "name"),
              (Strings{"nfs.v2.enable", "nfs.v3.enable", "nfs.v4.enable"}));
    EXPECT_EQ(column(opts.child("options"), "value"), (Strings{"on", "ON", "on"}));

    Result rules = ok("<nfs-exportfs-list-rules/>");
    const Elem* list = rules.child("rules");
    // Rules are listed in the order of the configuration.
    EXPECT_EQ(column(list, "pathname"), (Strings{"/vol/vol1", "/vol/vol1/q2", "/exp/alias"}));
    EXPECT_EQ(column(list, "actual-pathname"), (Strings{"<none>", "<none>", "/vol/vol2"}));
    EXPECT_EQ(column(list, "anon"), (Strings{"0", "<none>", "<none>"}));
    // nosuid is reported even for rules that do not set it, whereas anon and actual-pathname above
    // appear only where they were given.
    EXPECT_EQ(column(list, "nosuid"), (Strings{"false", "false", "false"}));
    const Elem& first = list->children.at(0);
    EXPECT_EQ(column(first.child("read-only"), "name"), (Strings{"10.1.0.0/16"}));
    EXPECT_EQ(column(first.child("read-write"), "name"),
              (Strings{"10.1.1.5", "10.1.1.6", "10.1.1.0/24"}));
    // Only the entry that was configured as negated carries the field; the others leave it out
    // instead of saying "false".
    EXPECT_EQ(column(first.child("read-write"), "negate"), (Strings{"<none>", "true", "<none>"}));
    EXPECT_EQ(column(first.child("root"), "name"), (Strings{"10.1.1.5"}));
    const Elem& second = list->children.at(1);
    // An entry for all hosts has no name, and a named entry has no all-hosts field.
    EXPECT_EQ(column(second.child("read-write"), "all-hosts"), (Strings{"true", "<none>"}));
    EXPECT_EQ(column(second.child("read-write"), "name"), (Strings{"<none>", "10.9.9.9"}));
    // A list the rule does not have is left out altogether, not sent empty.
    EXPECT_EQ(second.child("read-only"), nullptr);
    EXPECT_EQ(column(ok("<nfs-exportfs-list-rules>" + el("pathname", "/exp/alias") +
                        "</nfs-exportfs-list-rules>")
                         .child("rules"),
                     "pathname"),
              (Strings{"/exp/alias"}));

    // The exported part of the path is replaced by its actual path and the rest is kept:
    // /exp/alias/sub becomes /vol/vol2/sub. Rules without an actual path give the path back
    // unchanged.
    for (auto [path, actual] :
         {std::pair{"/exp/alias", "/vol/vol2"}, std::pair{"/exp/alias/sub", "/vol/vol2/sub"},
          std::pair{"/vol/vol1", "/vol/vol1"}, std::pair{"/vol/vol1/q2/x", "/vol/vol1/q2/x"}})
        EXPECT_EQ(ok("<nfs-exportfs-storage-path>" + el("pathname", path) +
                     "</nfs-exportfs-storage-path>")
                      .text("actual-pathname"),
                  actual)
            << path;
    // "/exp/aliasx" starts with the text of an exported path but is not below it, so no rule
    // applies.
    expectErrors({{"<nfs-exportfs-storage-path>" + el("pathname", "/exp/aliasx") +
                       "</nfs-exportfs-storage-path>",
                   13021}});
}

TEST_F(Classic, NfsPermissionFollowsTheGoverningRuleAndNegatedEntriesExclude) {
    struct Case {
        std::string host, path, permission, want;
    } cases[] = {
        {"10.1.1.5", "/vol/vol1", "read-write", "true"},
        {"10.1.1.5", "/vol/vol1/q1/deep", "read-write", "true"},  // below the exported path
        {"10.1.1.7", "/vol/vol1", "read-write", "true"},          // by the subnet entry
        {"10.1.1.6", "/vol/vol1", "read-write", "false"},         // negated, subnet or not
        {"10.1.1.6", "/vol/vol1", "read-only", "true"},           // the read-only subnet
        {"10.1.2.7", "/vol/vol1", "read-write", "false"},
        {"10.1.2.7", "/vol/vol1", "read-only", "true"},
        {"1.2.3.4", "/vol/vol1/q2", "read-only", "true"},  // read-write gives read access
        {"10.2.0.1", "/vol/vol1", "read-only", "false"},
        {"10.1.1.5", "/vol/vol1", "root", "true"},
        {"10.1.1.7", "/vol/vol1", "root", "false"},
        {"1.2.3.4", "/vol/vol1/q2", "read-write", "true"},    // all hosts, the closer rule
        {"10.9.9.9", "/vol/vol1/q2", "read-write", "false"},  // excluded after all hosts
        {"10.1.1.5", "/vol/vol1/q2/x", "root", "false"},      // the closer rule has no root
        {"1.2.3.4", "/vol/vol2/d", "read-only", "true"},      // through the actual path
        {"1.2.3.4", "/vol/vol2/d", "read-write", "false"},
        {"1.2.3.4", "/vol/vol0", "read-only", "false"},     // not exported
        {"10.1.1.5", "/vol/vol10", "read-write", "false"},  // not below /vol/vol1
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ok("<nfs-exportfs-check-permission>" + el("host", c.host) + el("pathname", c.path) +
               el("permission", c.permission) + "</nfs-exportfs-check-permission>")
                .text("is-permissible"),
            c.want)
            << c.host << " " << c.path << " " << c.permission;
    // An unknown permission word and a missing host are refused as bad requests, not answered with
    // "false".
    expectErrors({
        {"<nfs-exportfs-check-permission>" + el("host", "1.2.3.4") + el("pathname", "/vol/vol1") +
             el("permission", "write") + "</nfs-exportfs-check-permission>",
         13115},
        {"<nfs-exportfs-check-permission>" + el("pathname", "/vol/vol1") +
             el("permission", "root") + "</nfs-exportfs-check-permission>",
         13115},
    });
}

// An empty name leaves the name element out. With extra set to all-hosts that makes a valid entry;
// with nothing at all it makes the nameless entry that the append test expects to be refused.
std::string hostEntry(const std::string& name, const std::string& extra = "") {
    return "<exports-hostname-info>" + (name.empty() ? "" : el("name", name)) + extra +
           "</exports-hostname-info>";
}

TEST_F(Classic, NfsAppendMergesAndModifyReplacesTheWholeRule) {
    auto append = [](const std::string& rule) {
        return "<nfs-exportfs-append-rules>" + el("persistent", "true") + el("verbose", "false") +
               "<rules><exports-rule-info>" + rule + "</exports-rule-info></rules>" +
               "</nfs-exportfs-append-rules>";
    };
    // "<no rule>" keeps a path without a rule apart from a rule without read-write entries, which
    // would give an empty list.
    auto rw = [&](const std::string& path) {
        Result r =
            ok("<nfs-exportfs-list-rules>" + el("pathname", path) + "</nfs-exportfs-list-rules>");
        const Elem* rules = r.child("rules");
        if (!rules || rules->children.empty()) return Strings{"<no rule>"};
        return column(rules->children[0].child("read-write"), "name");
    };
    // /vol/vol2 is so far known only as the actual path behind /exp/alias, so this append creates
    // a rule under its own name.
    ok(append(el("pathname", "/vol/vol2") + "<read-write>" + hostEntry("h1") + hostEntry("h2") +
              "</read-write><root>" + hostEntry("h1") + "</root>"));
    EXPECT_EQ(rw("/vol/vol2"), (Strings{"h1", "h2"}));
    // Host names merge without regard to case: "H2" is the h2 already there and keeps its first
    // spelling, so only h3 is added.
    ok(append(el("pathname", "/vol/vol2") + "<read-write>" + hostEntry("H2") + hostEntry("h3") +
              "</read-write><root/>"));
    EXPECT_EQ(rw("/vol/vol2"), (Strings{"h1", "h2", "h3"}));

    // Modify: what is sent is the rule; the read-only list and the anon id are gone.
    ok("<nfs-exportfs-modify-rule>" + el("persistent", "true") + "<rule><exports-rule-info>" +
       el("nosuid", "true") + el("pathname", "/vol/vol1") + "<read-write>" +
       hostEntry("", el("all-hosts", "true")) + "</read-write><root>" + hostEntry("10.1.1.5") +
       hostEntry("10.1.1.8") + "</root></exports-rule-info></rule></nfs-exportfs-modify-rule>");
    Result after = ok("<nfs-exportfs-list-rules>" + el("pathname", "/vol/vol1") +
                      "</nfs-exportfs-list-rules>");
    const Elem& rule = after.child("rules")->children.at(0);
    EXPECT_EQ(rule.child("read-only"), nullptr);
    EXPECT_EQ(rule.child("anon"), nullptr);
    EXPECT_EQ(rule.childText("nosuid"), "true");
    EXPECT_EQ(column(rule.child("read-write"), "all-hosts"), (Strings{"true"}));
    EXPECT_EQ(column(rule.child("root"), "name"), (Strings{"10.1.1.5", "10.1.1.8"}));
    EXPECT_EQ(ok("<nfs-exportfs-check-permission>" + el("host", "10.1.1.6") +
                 el("pathname", "/vol/vol1") + el("permission", "read-write") +
                 "</nfs-exportfs-check-permission>")
                  .text("is-permissible"),
              "true");

    // Well formed except that it holds two rule entries where the call takes one.
    std::string twoInfos = "<nfs-exportfs-modify-rule><rule><exports-rule-info>" +
                           el("pathname", "/vol/vol1") + "</exports-rule-info><exports-rule-info>" +
                           el("pathname", "/vol/vol1") +
                           "</exports-rule-info></rule></nfs-exportfs-modify-rule>";
    // Each refused append has a single flaw: no rules, an entry naming no host, a bad flag, an
    // unknown volume, or a path that is not absolute or leads to no volume. Modify on /vol/vol10
    // gives 13021 because there is no rule to replace; it does not create one.
    expectErrors({
        {"<nfs-exportfs-append-rules>" + el("persistent", "true") + "</nfs-exportfs-append-rules>",
         13115},
        {append(el("pathname", "/vol/vol10") + "<read-write>" + hostEntry("") + "</read-write>"),
         13115},
        {append(el("pathname", "/vol/vol10") + "<read-write>" +
                hostEntry("h", el("negate", "perhaps")) + "</read-write>"),
         13115},
        {append(el("pathname", "/vol/novol") + "<read-write>" + hostEntry("h") + "</read-write>"),
         13021},
        {append(el("pathname", "vol/vol10")), 13115},
        {append(el("pathname", "/export/free")), 13115},  // no volume behind it
        {"<nfs-exportfs-modify-rule><rule><exports-rule-info>" + el("pathname", "/vol/vol10") +
             "</exports-rule-info></rule></nfs-exportfs-modify-rule>",
         13021},
        {twoInfos, 13115},
    });
    EXPECT_EQ(rw("/vol/vol10"), (Strings{"<no rule>"}));  // refused appends stored nothing

    // Export rules are storage state: they outlive a restart.
    stop();
    // The restart reads the same config.xml, which has no rule for /vol/vol2, so the merged hosts
    // expected next can come only from the saved state.
    start();
    EXPECT_EQ(rw("/vol/vol2"), (Strings{"h1", "h2", "h3"}));
    Result dump = sim("<sim-state-dump/>");
    // The modified rule for /vol/vol1 kept its place, and the appended one went to the end.
    EXPECT_EQ(column(dumpPart(dump, "nfs-exports"), "pathname"),
              (Strings{"/vol/vol1", "/vol/vol1/q2", "/exp/alias", "/vol/vol2"}));
}

TEST_F(Classic, CifsStatusAndSharePages) {
    // fs2 has no cifs attribute in its configuration, so the whole family of calls is unknown
    // there.
    expectErrors({
        {"<cifs-status/>", 13001, kFs2},
        {"<cifs-share-list-iter-start/>", 13001, kFs2},
    });
    EXPECT_NE(callOn(kFs2, "<cifs-status/>").reason.find("Unable to find API"), std::string::npos);
    EXPECT_EQ(ok("<cifs-status/>").text("status"), "started");

    Result start = ok("<cifs-share-list-iter-start/>");
    EXPECT_EQ(start.text("records"), "3");
    std::string tag = start.text("tag");
    // Each call moves the position of the one tag, so the order of the calls below matters.
    auto next = [&](int max) {
        return ok("<cifs-share-list-iter-next>" + el("maximum", std::to_string(max)) +
                  el("tag", tag) + "</cifs-share-list-iter-next>");
    };
    // A maximum of 0 returns nothing and skips nothing: the next page still begins with s1.
    EXPECT_EQ(next(0).text("records"), "0");
    Result page = next(2);
    EXPECT_EQ(page.text("records"), "2");
    EXPECT_EQ(column(page.child("cifs-shares"), "share-name"), (Strings{"s1", "s2"}));
    // The mount point of s2 comes back as it was written, trailing slash included.
    EXPECT_EQ(column(page.child("cifs-shares"), "mount-point"),
              (Strings{"/vol/vol1", "/vol/vol1/"}));
    // Three shares with two already read leave one, so this page is shorter than its maximum. The
    // one after it is empty and still passes.
    Result last = next(2);
    EXPECT_EQ(column(last.child("cifs-shares"), "description"), (Strings{"two"}));
    EXPECT_EQ(next(2).text("records"), "0");
    ok("<cifs-share-list-iter-end>" + el("tag", tag) + "</cifs-share-list-iter-end>");
    expectErrors({
        {"<cifs-share-list-iter-end>" + el("tag", tag) + "</cifs-share-list-iter-end>", 13115},
        {"<cifs-share-list-iter-next>" + el("maximum", "-2") + el("tag", tag) +
             "</cifs-share-list-iter-next>",
         13115},
    });
}

TEST_F(Classic, FileCallsAnswerNoSuchEntryForMissingFilesAndDirectories) {
    // Written before the snapshot, so s1 exists with a file in it, and the snapshot row below
    // fails for the entry alone.
    writeFile("/vol/vol1/present", "x");
    ok("<snapshot-create>" + el("snapshot", "s1") + el("volume", "vol1") + "</snapshot-create>");
    auto read = [](const std::string& path) {
        return "<file-read-file>" + el("length", "10") + el("offset", "0") + el("path", path) +
               "</file-read-file>";
    };
    // Number 2 means that the volume, and the snapshot if the path names one, was found but
    // something below it was not. For the calls that create or write, that is the parent directory
    // "nodir", which they do not make on their own.
    expectErrors({
        {read("/vol/vol1/absent"), 2},
        {read("/vol/vol1/nodir/absent"), 2},
        {read("/vol/vol1/.snapshot/s1/absent"), 2},
        {"<file-get-file-info>" + el("path", "/vol/vol1/absent") + "</file-get-file-info>", 2},
        {"<file-delete-file>" + el("path", "/vol/vol1/absent") + "</file-delete-file>", 2},
        {"<file-delete-directory>" + el("path", "/vol/vol1/nodir") + "</file-delete-directory>", 2},
        {"<file-read-symlink>" + el("path", "/vol/vol1/absent") + "</file-read-symlink>", 2},
        {"<file-write-file>" + el("path", "/vol/vol1/nodir/f") + el("data", "41") +
             el("offset", "0") + "</file-write-file>",
         2},
        {"<file-create-directory>" + el("path", "/vol/vol1/nodir/d") + el("perm", "0755") +
             "</file-create-directory>",
         2},
        {"<file-create-symlink>" + el("path", "/vol/vol1/nodir/l") + el("symlink", "x") +
             "</file-create-symlink>",
         2},
        // The volume or snapshot itself is missing: that stays "not found".
        {read("/vol/novol/present"), 13021},
        {read("/vol/vol1/.snapshot/nosnap/present"), 13021},
        {read("/vol/vol1/q1"), 13115},  // a directory, not a file
    });
}

TEST_F(Classic, ConsistencyGroupSnapshotsAppearAtCommitOnEveryVolume) {
    // Uses call() and not ok(), since some of the starts at the end of the test are meant to be
    // refused.
    auto start = [&](const std::string& snap, const Strings& vols) {
        std::string v;
        for (const auto& n : vols) v += el("volume-name", n);
        return call("<cg-start>" + el("snapshot", snap) + el("timeout", "medium") + "<volumes>" +
                    v + "</volumes></cg-start>");
    };
    auto commit = [&](const std::string& id) {
        return call("<cg-commit>" + el("cg-id", id) + "</cg-commit>");
    };
    Result g1 = start("cg1", {"vol1", "vol2"});
    ASSERT_TRUE(g1.passed) << g1.reason;
    // Starting a group shows nothing yet on either volume; the names appear with the commit below.
    EXPECT_TRUE(snapshotNames("vol1").empty());
    EXPECT_TRUE(snapshotNames("vol2").empty());
    writeFile("/vol/vol2/after-start", "kept");  // still before the instant of the snapshot
    ASSERT_TRUE(commit(g1.text("cg-id")).passed);
    EXPECT_EQ(snapshotNames("vol1"), (std::set<std::string>{"cg1"}));
    EXPECT_EQ(snapshotNames("vol2"), (std::set<std::string>{"cg1"}));
    // The file was written between start and commit and is found in the snapshot, so the contents
    // are those at the commit.
    EXPECT_TRUE(call("<file-get-file-info>" + el("path", "/vol/vol2/.snapshot/cg1/after-start") +
                     "</file-get-file-info>")
                    .passed);
    EXPECT_EQ(commit(g1.text("cg-id")).errnum, 13115);  // a group commits once

    // A group that is never committed leaves no snapshot behind.
    Result g2 = start("cg2", {"vol1", "vol10"});
    // The group stays open to the end of the test; neither of its volumes may show the name.
    ASSERT_TRUE(g2.passed);
    EXPECT_FALSE(snapshotNames("vol1").count("cg2"));
    EXPECT_FALSE(snapshotNames("vol10").count("cg2"));

    // A commit that cannot take the snapshot on one volume takes it on none.
    Result g3 = start("cg3", {"vol1", "vol2"});
    ASSERT_TRUE(g3.passed);
    // Takes the name on vol2 between start and commit. The start could not have noticed, so the
    // commit answers 13020, and vol1, where the name was free, must stay without cg3.
    ok("<snapshot-create>" + el("snapshot", "cg3") + el("volume", "vol2") + "</snapshot-create>");
    EXPECT_EQ(commit(g3.text("cg-id")).errnum, 13020);
    EXPECT_FALSE(snapshotNames("vol1").count("cg3"));

    // These are refused at the start already: a volume named twice, a snapshot name that vol2
    // holds since the first group, and an unknown volume.
    EXPECT_EQ(start("cg4", {"vol1", "vol1"}).errnum, 13115);
    EXPECT_EQ(start("cg1", {"vol2"}).errnum, 13020);
    EXPECT_EQ(start("cg5", {"novol"}).errnum, 13021);
}

}  // namespace
