// What later commands rely on: frozen snapshots, clones of them, LUN ids, persistence.
#include "SimFixture.h"

using namespace simtest;

namespace {

class Semantics : public StorageSim {
  protected:
    void SetUp() override {
        StorageSim::SetUp();
        writeConfig(kOneSystem);
        start();
    }

    void writeFile(const std::string& path, const std::string& text, int offset = 0) {
        ok("<file-write-file>" + el("path", path) + el("data", hex(text)) +
           el("offset", std::to_string(offset)) + "</file-write-file>");
    }
    std::string readFile(const std::string& path) {
        Result r = ok("<file-read-file>" + el("length", "1024") + el("offset", "0") +
                      el("path", path) + "</file-read-file>");
        std::string h = r.text("data"), o;
        for (size_t i = 0; i + 1 < h.size(); i += 2)
            o += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return o;
    }
    void createLun(const std::string& path, const std::string& size = "1048576") {
        ok("<lun-create-by-size>" + el("path", path) + el("size", size) +
           el("space-reservation-enabled", "true") + el("type", "solaris") +
           "</lun-create-by-size>");
    }
    void writeRaw(const std::string& path, const std::string& text) {
        ok("<lun-write-raw>" + el("path", path) + el("offset", "0") +
           el("length", std::to_string(text.size())) + el("encoded-data", hex(text)) +
           "</lun-write-raw>");
    }
    std::string readRaw(const std::string& path, size_t n) {
        return call("<lun-read-raw>" + el("path", path) + el("offset", "0") +
                    el("length", std::to_string(n)) + "</lun-read-raw>")
            .text("encoded-data");
    }
    void snapshot(const std::string& vol, const std::string& name) {
        ok("<snapshot-create>" + el("snapshot", name) + el("volume", vol) + "</snapshot-create>");
    }
    std::map<std::string, std::pair<std::string, bool>> snapshots(const std::string& vol) {
        Result r = ok("<snapshot-list-info>" + el("terse", "1") + el("volume", vol) +
                      "</snapshot-list-info>");
        std::map<std::string, std::pair<std::string, bool>> m;
        if (const Elem* s = r.child("snapshots"))
            for (const auto& e : s->children)
                m[e.childText("name").value_or("")] = {e.childText("dependency").value_or(""),
                                                       e.childText("busy").value_or("") == "true"};
        return m;
    }
    std::string lunField(const std::string& path, const std::string& field) {
        Result r = ok("<lun-list-info/>");
        for (const auto& e : r.child("luns")->children)
            if (e.childText("path") == path) return e.childText(field).value_or("<absent>");
        return "<no lun>";
    }
};

TEST_F(Semantics, SnapshotFreezesFilesLunsAndAttributesAndRestoresThem) {
    writeFile("/vol/vol1/q1/toc", "version one");
    createLun("/vol/vol1/q1/lun0");
    writeRaw("/vol/vol1/q1/lun0", "disk-one");
    ok("<lun-set-attribute>" + el("path", "/vol/vol1/q1/lun0") +
       el("name", "@Corbel@FsConstistant") + el("value", "1") + "</lun-set-attribute>");
    snapshot("vol1", "s1");

    writeFile("/vol/vol1/q1/toc", "VERSION TWO");
    writeRaw("/vol/vol1/q1/lun0", "DISK-TWO");
    ok("<lun-set-attribute>" + el("path", "/vol/vol1/q1/lun0") +
       el("name", "@Corbel@FsConstistant") + el("value", "0") + "</lun-set-attribute>");

    // The snapshot still serves what it froze.
    EXPECT_EQ(readFile("/vol/vol1/.snapshot/s1/q1/toc"), "version one");
    EXPECT_EQ(readRaw("/vol/vol1/.snapshot/s1/q1/lun0", 8), hex("disk-one"));
    EXPECT_EQ(call("<lun-get-attribute>" + el("path", "/vol/vol1/.snapshot/s1/q1/lun0") +
                   el("name", "@Corbel@FsConstistant") + "</lun-get-attribute>")
                  .text("value"),
              "1");
    EXPECT_EQ(readFile("/vol/vol1/q1/toc"), "VERSION TWO");
    // Snapshot contents are read-only.
    Result ro = call("<file-write-file>" + el("path", "/vol/vol1/.snapshot/s1/q1/toc") +
                     el("data", "41") + el("offset", "0") + "</file-write-file>");
    EXPECT_FALSE(ro.passed);

    // Single-file restore of a file, then of the LUN (which keeps its serial number and maps).
    ok("<snapshot-restore-file>" + el("path", "/vol/vol1/q1/toc") + el("snapshot", "s1") +
       "</snapshot-restore-file>");
    EXPECT_EQ(readFile("/vol/vol1/q1/toc"), "version one");
    std::string serial = lunField("/vol/vol1/q1/lun0", "serial-number");
    ok("<lun-map>" + el("path", "/vol/vol1/q1/lun0") + el("initiator-group", "ig1") + "</lun-map>");
    ok("<snapshot-restore-file>" + el("path", "/vol/vol1/q1/lun0") + el("snapshot", "s1") +
       "</snapshot-restore-file>");
    EXPECT_EQ(readRaw("/vol/vol1/q1/lun0", 8), hex("disk-one"));
    EXPECT_EQ(lunField("/vol/vol1/q1/lun0", "serial-number"), serial);
    EXPECT_EQ(lunField("/vol/vol1/q1/lun0", "mapped"), "true");

    // Volume restore brings back everything, drops the newer snapshot and the newer LUN.
    writeRaw("/vol/vol1/q1/lun0", "DISK-3RD");
    createLun("/vol/vol1/q1/later");
    snapshot("vol1", "s2");
    ok("<snapshot-restore-volume>" + el("snapshot", "s1") + el("volume", "vol1") +
       "</snapshot-restore-volume>");
    EXPECT_EQ(readRaw("/vol/vol1/q1/lun0", 8), hex("disk-one"));
    EXPECT_EQ(lunField("/vol/vol1/q1/later", "path"), "<no lun>");
    auto snaps = snapshots("vol1");
    EXPECT_TRUE(snaps.count("s1"));
    EXPECT_FALSE(snaps.count("s2"));
}

TEST_F(Semantics, ClonesServeTheSnapshotAndShowAsDependencies) {
    createLun("/vol/vol1/lun0");
    writeRaw("/vol/vol1/lun0", "frozen!!");
    writeFile("/vol/vol1/notes", "parent notes");
    snapshot("vol1", "base");
    writeRaw("/vol/vol1/lun0", "changed!");
    writeFile("/vol/vol1/notes", "changed notes");

    // LUN clone: frozen content, backing snapshot reported.
    ok("<lun-create-from-snapshot>" + el("path", "/vol/vol1/lunclone") +
       el("snapshot-lun-path", "/vol/vol1/.snapshot/base/lun0") +
       el("space-reservation-enabled", "false") + el("type", "solaris") +
       "</lun-create-from-snapshot>");
    EXPECT_EQ(readRaw("/vol/vol1/lunclone", 8), hex("frozen!!"));
    EXPECT_EQ(lunField("/vol/vol1/lunclone", "backing-snapshot"), "/vol/vol1/.snapshot/base/lun0");
    EXPECT_EQ(lunField("/vol/vol1/lun0", "backing-snapshot"), "<absent>");
    EXPECT_NE(lunField("/vol/vol1/lunclone", "serial-number"),
              lunField("/vol/vol1/lun0", "serial-number"));

    // Volume clone: frozen files and LUN, parent and child links.
    ok("<volume-clone-create>" + el("parent-volume", "vol1") + el("parent-snapshot", "base") +
       el("volume", "vol1_clone") + el("space-reserve", "none") + "</volume-clone-create>");
    EXPECT_EQ(readFile("/vol/vol1_clone/notes"), "parent notes");
    EXPECT_EQ(readRaw("/vol/vol1_clone/lun0", 8), hex("frozen!!"));

    auto snaps = snapshots("vol1");
    ASSERT_TRUE(snaps.count("base"));
    EXPECT_NE(snaps["base"].first.find("vclone"), std::string::npos);
    EXPECT_NE(snaps["base"].first.find("LUNs"), std::string::npos);
    EXPECT_TRUE(snaps["base"].second);
    Result del = call("<snapshot-delete>" + el("snapshot", "base") + el("volume", "vol1") +
                      "</snapshot-delete>");
    EXPECT_FALSE(del.passed);
    EXPECT_EQ(del.errnum, 16);

    Result start = ok("<volume-list-info-iter-start/>");
    Result page = ok("<volume-list-info-iter-next>" + el("maximum", "100") +
                     el("tag", start.text("tag")) + "</volume-list-info-iter-next>");
    std::map<std::string, const Elem*> vols;
    for (const auto& v : page.child("volumes")->children)
        vols[v.childText("name").value_or("")] = &v;
    ASSERT_TRUE(vols.count("vol1_clone"));
    const Elem* parent = vols["vol1_clone"]->child("clone-parent");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->child("clone-parent-info")->childText("parent-volume-name"), "vol1");
    EXPECT_EQ(parent->child("clone-parent-info")->childText("parent-snapshot-name"), "base");
    ASSERT_NE(vols["vol1"]->child("clone-children"), nullptr);
    EXPECT_EQ(vols["vol1"]->child("clone-children")->children.at(0).childText("clone_child-name"),
              "vol1_clone");
    ok("<volume-list-info-iter-end>" + el("tag", start.text("tag")) +
       "</volume-list-info-iter-end>");

    // Splitting both clones frees the snapshot.
    ok("<lun-clone-split-start>" + el("path", "/vol/vol1/lunclone") + "</lun-clone-split-start>");
    ok("<volume-clone-split-start>" + el("volume", "vol1_clone") + "</volume-clone-split-start>");
    EXPECT_EQ(snapshots("vol1")["base"].first, "");
    ok("<snapshot-delete>" + el("snapshot", "base") + el("volume", "vol1") + "</snapshot-delete>");
    EXPECT_EQ(readRaw("/vol/vol1_clone/lun0", 8), hex("frozen!!"));
}

TEST_F(Semantics, LunIdsStayUniquePerIgroupAndPerInitiator) {
    for (const char* l : {"a", "b", "c"}) createLun(std::string("/vol/vol1/") + l);
    std::set<std::string> ids;
    for (const char* l : {"a", "b", "c"})
        ids.insert(ok("<lun-map>" + el("path", std::string("/vol/vol1/") + l) +
                      el("initiator-group", "ig1") + "</lun-map>")
                       .text("lun-id-assigned"));
    EXPECT_EQ(ids, (std::set<std::string>{"0", "1", "2"}));

    // ig2 holds the same initiator: its ids must not repeat what that initiator sees via ig1.
    createLun("/vol/vol1/d");
    EXPECT_EQ(
        ok("<lun-map>" + el("path", "/vol/vol1/d") + el("initiator-group", "ig2") + "</lun-map>")
            .text("lun-id-assigned"),
        "3");

    struct Case {
        std::string call;
        int errnum;
    } cases[] = {
        {"<lun-map>" + el("path", "/vol/vol1/a") + el("initiator-group", "ig1") + "</lun-map>",
         9023},
        {"<lun-map>" + el("path", "/vol/vol1/gone") + el("initiator-group", "ig1") + "</lun-map>",
         9017},
        {"<lun-map>" + el("path", "/vol/vol1/a") + el("initiator-group", "nope") + "</lun-map>",
         9003},
        {"<lun-unmap>" + el("path", "/vol/vol1/a") + el("initiator-group", "ig3") + "</lun-unmap>",
         9003},
        {"<igroup-destroy>" + el("initiator-group-name", "ig1") + "</igroup-destroy>", 9029},
        {"<igroup-destroy>" + el("initiator-group-name", "nope") + "</igroup-destroy>", 13021},
        {"<igroup-add>" + el("force", "false") + el("initiator", "iqn.host1") +
             el("initiator-group-name", "ig1") + "</igroup-add>",
         9008},
        {"<igroup-add>" + el("force", "false") + el("initiator", "x") +
             el("initiator-group-name", "nope") + "</igroup-add>",
         13021},
        // An igroup takes only initiators of its type, as a storage system does.
        {"<igroup-add>" + el("force", "false") + el("initiator", "10:00:00:00:c9:aa:bb:02") +
             el("initiator-group-name", "ig1") + "</igroup-add>",
         13115},
        {"<igroup-add>" + el("force", "false") + el("initiator", "iqn.host3") +
             el("initiator-group-name", "ig3") + "</igroup-add>",
         13115},
        {"<igroup-add>" + el("force", "false") + el("initiator", "10:00:00:00:c9:aa:bb") +
             el("initiator-group-name", "ig3") + "</igroup-add>",
         13115},
        {"<igroup-create>" + el("initiator-group-name", "ig1") +
             el("initiator-group-type", "iscsi") + el("os-type", "solaris") + "</igroup-create>",
         9004},
        {"<lun-online>" + el("path", "/vol/vol1/a") + "</lun-online>", 9015},
    };
    for (const auto& c : cases) {
        Result r = call(c.call);
        EXPECT_FALSE(r.passed) << c.call;
        EXPECT_EQ(r.errnum, c.errnum) << c.call << ": " << r.reason;
        EXPECT_FALSE(r.reason.empty()) << c.call;
    }

    // An initiator that already sees id 0 through ig4 cannot join ig1, where 0 means another LUN.
    ok("<igroup-create>" + el("initiator-group-name", "ig4") + el("initiator-group-type", "iscsi") +
       el("os-type", "solaris") + "</igroup-create>");
    ok("<igroup-add>" + el("force", "false") + el("initiator", "iqn.host2") +
       el("initiator-group-name", "ig4") + "</igroup-add>");
    ok("<lun-map>" + el("path", "/vol/vol1/d") + el("initiator-group", "ig4") + "</lun-map>");
    Result conflict = call("<igroup-add>" + el("force", "false") + el("initiator", "iqn.host2") +
                           el("initiator-group-name", "ig1") + "</igroup-add>");
    EXPECT_EQ(conflict.errnum, 9024) << conflict.reason;

    // Unmapping frees the lowest id for the next map.
    ok("<lun-unmap>" + el("path", "/vol/vol1/a") + el("initiator-group", "ig1") + "</lun-unmap>");
    createLun("/vol/vol1/e");
    EXPECT_EQ(
        ok("<lun-map>" + el("path", "/vol/vol1/e") + el("initiator-group", "ig1") + "</lun-map>")
            .text("lun-id-assigned"),
        "0");

    // The initiator's view lists what it sees through all its igroups.
    Result view =
        sim("<sim-initiator-view>" + el("initiator", "iqn.host1") + "</sim-initiator-view>");
    ASSERT_TRUE(view.passed) << view.reason;
    std::set<std::string> seen;
    for (const auto& l : view.child("luns")->children) {
        seen.insert(l.childText("lun-id").value_or("") + "=" + l.childText("path").value_or(""));
        EXPECT_TRUE(fs::is_directory(l.childText("content-path").value_or("")));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"0=/vol/vol1/e", "1=/vol/vol1/b", "2=/vol/vol1/c",
                                           "3=/vol/vol1/d"}));
    ok("<lun-offline>" + el("path", "/vol/vol1/b") + "</lun-offline>");
    view = sim("<sim-initiator-view>" + el("initiator", "IQN.HOST1") + "</sim-initiator-view>");
    EXPECT_EQ(view.child("luns")->children.size(), 3u);
    // A host's SCSI layer asks for offline LUNs too: each LUN says whether it is online.
    view = sim("<sim-initiator-view>" + el("initiator", "iqn.host1") +
               el("include-offline", "true") + "</sim-initiator-view>");
    std::set<std::string> states;
    for (const auto& l : view.child("luns")->children)
        states.insert(l.childText("path").value_or("") + "=" + l.childText("online").value_or(""));
    EXPECT_EQ(states, (std::set<std::string>{"/vol/vol1/b=false", "/vol/vol1/c=true",
                                             "/vol/vol1/d=true", "/vol/vol1/e=true"}));
}

// A host asks for its view before each disk request: an answer it already has is confirmed
// without its list until anything changes, and never across a restart.
TEST_F(Semantics, AnUnchangedViewIsConfirmedWithoutItsList) {
    createLun("/vol/vol1/g");
    ok("<lun-map>" + el("path", "/vol/vol1/g") + el("initiator-group", "ig1") + "</lun-map>");
    auto view = [&](const std::string& known) {
        return sim("<sim-initiator-view>" + el("initiator", "iqn.host1") +
                   (known.empty() ? "" : el("known-generation", known)) + "</sim-initiator-view>");
    };
    Result first = view("");
    ASSERT_TRUE(first.passed) << first.reason;
    const std::string generation = first.text("view-generation");
    ASSERT_FALSE(generation.empty());
    ASSERT_EQ(first.child("luns")->children.size(), 1u);

    Result again = view(generation);
    EXPECT_EQ(again.text("unchanged"), "true");
    EXPECT_EQ(again.text("view-generation"), generation);
    EXPECT_EQ(again.child("luns"), nullptr);
    EXPECT_EQ(view("another").child("luns")->children.size(), 1u);  // a foreign generation

    // Each kind of change the view is made of answers the new list.
    const std::vector<std::string> changes = {
        "<lun-offline>" + el("path", "/vol/vol1/g") + "</lun-offline>",
        "<lun-online>" + el("path", "/vol/vol1/g") + "</lun-online>",
        "<lun-unmap>" + el("path", "/vol/vol1/g") + el("initiator-group", "ig1") + "</lun-unmap>",
        "<lun-map>" + el("path", "/vol/vol1/g") + el("initiator-group", "ig1") + "</lun-map>",
    };
    const size_t expected[] = {0, 1, 0, 1};
    std::string known = generation;
    for (size_t i = 0; i < changes.size(); ++i) {
        ok(changes[i]);
        Result changed = view(known);
        EXPECT_NE(changed.text("unchanged"), "true") << changes[i];
        ASSERT_NE(changed.child("luns"), nullptr) << changes[i];
        EXPECT_EQ(changed.child("luns")->children.size(), expected[i]) << changes[i];
        EXPECT_NE(changed.text("view-generation"), known) << changes[i];
        known = changed.text("view-generation");
    }

    stop();  // a restart, with the same state
    start();
    Result restarted = view(known);
    EXPECT_NE(restarted.text("unchanged"), "true");
    ASSERT_NE(restarted.child("luns"), nullptr);
    EXPECT_EQ(restarted.child("luns")->children.size(), 1u);
}

TEST_F(Semantics, StateSurvivesARestart) {
    createLun("/vol/vol2/lun0");
    writeRaw("/vol/vol2/lun0", "persist!");
    ok("<lun-map>" + el("path", "/vol/vol2/lun0") + el("initiator-group", "ig1") + "</lun-map>");
    writeFile("/vol/vol2/file", "kept");
    snapshot("vol2", "snap");
    ok("<igroup-create>" + el("initiator-group-name", "newig") + el("initiator-group-type", "fcp") +
       el("os-type", "solaris") + "</igroup-create>");
    ok("<volume-offline>" + el("name", "vol1") + "</volume-offline>");
    std::string serial = lunField("/vol/vol2/lun0", "serial-number");

    stop();
    start();

    EXPECT_EQ(lunField("/vol/vol2/lun0", "serial-number"), serial);
    EXPECT_EQ(lunField("/vol/vol2/lun0", "mapped"), "true");
    EXPECT_EQ(readRaw("/vol/vol2/lun0", 8), hex("persist!"));
    EXPECT_EQ(readFile("/vol/vol2/.snapshot/snap/file"), "kept");
    EXPECT_TRUE(snapshots("vol2").count("snap"));
    Result ig =
        ok("<igroup-list-info>" + el("initiator-group-name", "newig") + "</igroup-list-info>");
    EXPECT_EQ(ig.child("initiator-groups")->children.size(), 1u);
    Result off = call("<file-read-file>" + el("length", "1") + el("offset", "0") +
                      el("path", "/vol/vol1/x") + "</file-read-file>");
    EXPECT_EQ(off.errnum, 13042);
    // New LUNs after a restart get fresh serial numbers.
    createLun("/vol/vol2/lun1");
    EXPECT_NE(lunField("/vol/vol2/lun1", "serial-number"), serial);
}

}  // namespace
