// What the simulator must hold under hostile sizes and load: writes past what a volume or LUN
// holds, sparse data through snapshots, clones and restores, many kept-alive clients, and
// left-overs of a killed simulator.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "SimFixture.h"

using namespace simtest;

namespace {

// Declared long long so that products such as 256 * kMiB are computed in 64 bits.
constexpr long long kMiB = 1 << 20;

// The sizes drive the cases below: vol1 ends at byte 268435456, and small has room for one 40 KiB
// file but not for two, as 80 KiB exceeds 64.
const char* kSparseSystem = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="pw" api="1.15">
    <volume name="vol1" size="256m"/>
    <volume name="small" size="64k"/>
  </system>
</storage-sim>)";

// Bytes the regular files below p take on disk.
uint64_t diskBytes(const fs::path& p) {
    // st_blocks counts units of 512 bytes whatever the file system's block size. Holes take no
    // blocks, so a sparse file adds only what is really allocated, unlike file_size, which gives
    // its full length.
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(p)) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link is not counted as the file it points to.
        if (lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    return total;
}

class Robustness : public StorageSim {
  protected:
    void SetUp() override {
        StorageSim::SetUp();
        writeConfig(kSparseSystem);
        start();
    }
    fs::path sysDir() const { return dir / "state" / "systems" / "fs1"; }

    // The bytes travel as hex text. An offset of -1 appends to the file.
    Result writeFile(const std::string& path, const std::string& bytes, long long offset) {
        return call("<file-write-file>" + el("path", path) + el("data", hex(bytes)) +
                    el("offset", std::to_string(offset)) + "</file-write-file>");
    }
    // Returns the data as the answer carries it, in hex, so callers compare it with hex() of the
    // bytes they expect.
    std::string readFileAt(const std::string& path, long long offset, int length) {
        return call("<file-read-file>" + el("length", std::to_string(length)) +
                    el("offset", std::to_string(offset)) + el("path", path) + "</file-read-file>")
            .text("data");
    }
    // The length is taken from the bytes themselves, so the two cannot disagree. A test that needs
    // a special request builds it by hand.
    Result writeRaw(const std::string& path, long long offset, const std::string& bytes) {
        return call("<lun-write-raw>" + el("path", path) + el("offset", std::to_string(offset)) +
                    el("length", std::to_string(bytes.size())) + el("encoded-data", hex(bytes)) +
                    "</lun-write-raw>");
    }
    std::string readRaw(const std::string& path, long long offset, int length) {
        return call("<lun-read-raw>" + el("path", path) + el("offset", std::to_string(offset)) +
                    el("length", std::to_string(length)) + "</lun-read-raw>")
            .text("encoded-data");
    }
};

TEST_F(Robustness, WritesPastTheVolumeOrLunAreRefusedWithTheStorageApisErrors) {
    // The order matters: the snapshot s0 is taken while the LUN has 1 MiB, and the LUN is shrunk
    // to 4096 bytes afterwards. A restore of 8192 bytes is therefore within the snapshot's copy
    // but past the end of the live LUN.
    ok("<lun-create-by-size>" + el("path", "/vol/vol1/lun0") + el("size", "1048576") +
       el("space-reservation-enabled", "false") + el("type", "solaris") + "</lun-create-by-size>");
    ASSERT_TRUE(writeRaw("/vol/vol1/lun0", 0, "frozen").passed);
    ok("<snapshot-create>" + el("snapshot", "s0") + el("volume", "vol1") + "</snapshot-create>");
    ok("<lun-resize>" + el("path", "/vol/vol1/lun0") + el("size", "4096") + el("force", "true") +
       "</lun-resize>");
    const std::string k40(40 * 1024, 'x');
    struct Case {
        const char* what;
        std::string request;
        int errnum;  // 0: passes
    };
    // The cases run in this order on the same volumes and build on each other. The append needs
    // edge to end at the volume's last byte already, and the write to small/b fails only because
    // small/a holds 40 of the 64 KiB. In the raw write, offset 4095 with length 2 also touches
    // byte 4096, the first one past the LUN.
    const Case cases[] = {
        {"1 byte at 1 TiB on a 256 MiB volume",
         "<file-write-file>" + el("path", "/vol/vol1/far") + el("data", "41") +
             el("offset", std::to_string(1LL << 40)) + "</file-write-file>",
         22},
        {"1 byte just past the volume's end",
         "<file-write-file>" + el("path", "/vol/vol1/edge") + el("data", "41") +
             el("offset", std::to_string(256 * kMiB)) + "</file-write-file>",
         22},
        {"1 byte at the volume's last byte",
         "<file-write-file>" + el("path", "/vol/vol1/edge") + el("data", "41") +
             el("offset", std::to_string(256 * kMiB - 1)) + "</file-write-file>",
         0},
        {"appending past the volume's end",
         "<file-write-file>" + el("path", "/vol/vol1/edge") + el("data", "4142") +
             el("offset", "-1") + "</file-write-file>",
         22},
        {"40 KiB into a 64 KiB volume",
         "<file-write-file>" + el("path", "/vol/small/a") + el("data", hex(k40)) +
             el("offset", "0") + "</file-write-file>",
         0},
        {"overwriting them takes no new space",
         "<file-write-file>" + el("path", "/vol/small/a") + el("data", hex(k40)) +
             el("offset", "0") + "</file-write-file>",
         0},
        {"another 40 KiB: the volume is full",
         "<file-write-file>" + el("path", "/vol/small/b") + el("data", hex(k40)) +
             el("offset", "0") + "</file-write-file>",
         13114},
        {"raw write past the LUN's end",
         "<lun-write-raw>" + el("path", "/vol/vol1/lun0") + el("offset", "4095") +
             el("length", "2") + el("encoded-data", "4142") + "</lun-write-raw>",
         13115},
        {"partial restore past the shrunk LUN's end",
         "<snapshot-partial-restore-file>" + el("byte-count", "8192") +
             el("path", "/vol/vol1/lun0") + el("snapshot", "s0") + el("start-byte", "0") +
             "</snapshot-partial-restore-file>",
         13115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = call(c.request);
        // A case with errnum 0 must pass and any other must fail, so a passed answer that still
        // carries a number is caught as well.
        EXPECT_EQ(r.passed, c.errnum == 0) << r.reason;
        EXPECT_EQ(r.errnum, c.errnum) << r.reason;
    }
    // Nothing of the refused writes reached the disk.
    EXPECT_FALSE(fs::exists(sysDir() / "volumes" / "vol1" / "files" / "far"));
    // A refused write must not even leave an empty file behind.
    EXPECT_FALSE(fs::exists(sysDir() / "volumes" / "small" / "files" / "b"));
    // The accepted byte at offset 268435455 makes the file exactly 256 MiB long, and the refused
    // append must not have added to it.
    EXPECT_EQ(fs::file_size(sysDir() / "volumes" / "vol1" / "files" / "edge"),
              static_cast<uintmax_t>(256 * kMiB));
}

// A 1-byte write at the end of a large file or LUN allocates one block; every copy of it must
// cost about that, not the file's size.
TEST_F(Robustness, SnapshotsClonesAndRestoresKeepHoles) {
    // At 128 MiB the LUN, together with the file of just over 200 MiB below, is longer than the
    // 256 MiB volume. The writes can pass only because the unwritten parts are not charged as used
    // space.
    ok("<lun-create-by-size>" + el("path", "/vol/vol1/lun0") +
       el("size", std::to_string(128 * kMiB)) + el("space-reservation-enabled", "false") +
       el("type", "solaris") + "</lun-create-by-size>");
    ASSERT_TRUE(writeRaw("/vol/vol1/lun0", 128 * kMiB - 1, "L").passed);
    // Writing at 200 MiB first creates the file with a hole before that byte; the next write then
    // fills in only its start.
    ASSERT_TRUE(writeFile("/vol/vol1/big", "F", 200 * kMiB).passed);
    ASSERT_TRUE(writeFile("/vol/vol1/big", "head", 0).passed);
    ok("<snapshot-create>" + el("snapshot", "s1") + el("volume", "vol1") + "</snapshot-create>");
    // Changes after the snapshot, so that the restores below have something to undo.
    ASSERT_TRUE(writeFile("/vol/vol1/big", "HEAD", 0).passed);
    // Offset 0 lies outside the range that the partial restore covers, so this text must survive
    // until the volume is restored.
    ASSERT_TRUE(writeRaw("/vol/vol1/lun0", 0, "changed").passed);

    // Four ways of copying follow, all from s1: a volume clone, a LUN clone, a file restore and a
    // partial restore. Each of them could fill the holes by itself.
    ok("<volume-clone-create>" + el("parent-volume", "vol1") + el("parent-snapshot", "s1") +
       el("volume", "vclone") + el("space-reserve", "none") + "</volume-clone-create>");
    ok("<lun-create-from-snapshot>" + el("path", "/vol/vol1/lclone") +
       el("snapshot-lun-path", "/vol/vol1/.snapshot/s1/lun0") +
       el("space-reservation-enabled", "false") + el("type", "solaris") +
       "</lun-create-from-snapshot>");
    // Restored under another name, so big keeps its changed "HEAD" for the volume restore at the
    // end to undo.
    ok("<snapshot-restore-file>" + el("path", "/vol/vol1/big") +
       el("restore-path", "/vol/vol1/big2") + el("snapshot", "s1") + "</snapshot-restore-file>");
    // The range runs from 120 MiB to 128 MiB, the end of the LUN, and so includes the byte written
    // last.
    ok("<snapshot-partial-restore-file>" + el("byte-count", std::to_string(8 * kMiB)) +
       el("path", "/vol/vol1/lun0") + el("snapshot", "s1") +
       el("start-byte", std::to_string(120 * kMiB)) + "</snapshot-partial-restore-file>");

    // The contents are all there: the bytes at the ends, zeros in between.
    EXPECT_EQ(readFileAt("/vol/vol1/.snapshot/s1/big", 200 * kMiB, 1), hex("F"));
    // Lower case "head" shows that the later write to the live file did not reach the snapshot.
    EXPECT_EQ(readFileAt("/vol/vol1/.snapshot/s1/big", 0, 4), hex("head"));
    EXPECT_EQ(readFileAt("/vol/vclone/big", 200 * kMiB, 1), hex("F"));
    // Reads from the middle of the hole. The string is built with a length because a literal would
    // end at its first zero byte.
    EXPECT_EQ(readFileAt("/vol/vol1/big2", 100 * kMiB, 2), hex(std::string(2, '\0')));
    EXPECT_EQ(readRaw("/vol/vol1/lclone", 128 * kMiB - 1, 1), hex("L"));
    EXPECT_EQ(readRaw("/vol/vclone/lun0", 128 * kMiB - 1, 1), hex("L"));
    EXPECT_EQ(readRaw("/vol/vol1/lun0", 0, 7), hex("changed")) << "outside the restored range";

    std::map<std::string, fs::path> copies = {
        {"snapshot", sysDir() / "snapshots" / "vol1" / "s1"},
        {"volume clone", sysDir() / "volumes" / "vclone"},
    };
    // The full lengths add up to about 328 MiB in each copy, so a limit of 1 MiB fails at once if
    // a hole is written out, yet leaves room for the file system's block size.
    for (const auto& [what, p] : copies) {
        SCOPED_TRACE(what);
        EXPECT_LT(diskBytes(p), static_cast<uint64_t>(kMiB));
    }
    // This one measurement covers big, big2, lun0 and lclone together.
    EXPECT_LT(diskBytes(sysDir() / "volumes" / "vol1"), static_cast<uint64_t>(kMiB))
        << "LUN clone, file restore and partial restore";

    ok("<snapshot-restore-volume>" + el("snapshot", "s1") + el("volume", "vol1") +
       "</snapshot-restore-volume>");
    // The live file held "HEAD" until now, so reading "head" proves that the restore took effect.
    EXPECT_EQ(readFileAt("/vol/vol1/big", 0, 4), hex("head"));
    // The start of the LUN had not been written when s1 was taken, so it must read as zeros again.
    EXPECT_EQ(readRaw("/vol/vol1/lun0", 0, 7), hex(std::string(7, '\0')));
    EXPECT_LT(diskBytes(sysDir() / "volumes" / "vol1"), static_cast<uint64_t>(kMiB))
        << "volume restore";
}

// The product's daemons keep their connections alive; 1,000 of them at once must all be
// answered, each left open and idle after its answer.
TEST_F(Robustness, AThousandKeptAliveClientsAreServed) {
    constexpr int kClients = 1000;
    struct rlimit rl {};
    getrlimit(RLIMIT_NOFILE, &rl);
    // Each client needs a descriptor, with 100 spare for the rest of the process. The soft limit
    // is raised only if the hard limit allows it; otherwise the socket check below reports the
    // shortage.
    if (rl.rlim_cur < kClients + 100 && rl.rlim_max >= kClients + 100) {
        rl.rlim_cur = kClients + 100;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    std::string body = envelope("<system-get-version/>");
    // HTTP/1.1 keeps a connection open unless told otherwise, and no Connection header is sent, so
    // the server is not asked to close after its answer.
    std::string req =
        "POST /qapi/storage HTTP/1.1\r\nHost: 127.0.0.2\r\n"
        "Authorization: Basic cm9vdDpwdw==\r\nContent-Type: text/xml\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<int> socks;
    for (int i = 0; i < kClients; ++i) {
        // Non-blocking, so that one thread can open a thousand connections without waiting for
        // each in turn.
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(s, 0) << strerror(errno);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        // The result is not checked, as a non-blocking connect normally returns before the
        // connection stands. poll reports the socket writable when it does, and one that never
        // opens ends up counted as not served.
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socks.push_back(s);
    }
    // A client goes from unsent to sent to answered, and done counts the answered ones, which ends
    // the loop.
    std::vector<bool> sent(kClients, false), answered(kClients, false);
    std::vector<std::string> got(kClients);
    int done = 0;
    // Generous: a client of the product waits this long for one call.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done < kClients && std::chrono::steady_clock::now() < until) {
        // The list is rebuilt on every pass without the answered clients, so its positions differ
        // from the client numbers; which leads from a position back to its client.
        std::vector<pollfd> fds;
        std::vector<int> which;
        for (int i = 0; i < kClients; ++i) {
            if (answered[i]) continue;
            // Waits for room to send until the request is out, and for the answer after that.
            fds.push_back({socks[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
            which.push_back(i);
        }
        // The wait ends after 200 ms at the latest, so the 60 second limit is checked even when
        // nothing happens.
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        for (size_t k = 0; k < fds.size(); ++k) {
            int i = which[k];
            if (!fds[k].revents) continue;
            if (!sent[i]) {
                // MSG_NOSIGNAL makes a closed connection an error of send(); otherwise SIGPIPE
                // could end the whole test program.
                if (send(socks[i], req.data(), req.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(req.size()))
                    sent[i] = true;
                continue;
            }
            char buf[4096];
            ssize_t n = recv(socks[i], buf, sizeof buf, 0);
            if (n <= 0) {
                answered[i] = true;  // closed without an answer: counted below as not served
                ++done;
                continue;
            }
            got[i].append(buf, static_cast<size_t>(n));
            // An answer can arrive in several pieces, so the text is collected and searched for
            // the closing tag each time.
            if (got[i].find("</qapi>") != std::string::npos) {
                answered[i] = true;
                ++done;
            }
        }
    }
    int served = 0;
    // Judged by the content, so a closed connection or an error answer is not counted as served.
    for (int i = 0; i < kClients; ++i)
        served += got[i].find("status=\"passed\"") != std::string::npos ? 1 : 0;
    EXPECT_EQ(served, kClients);
    // The sockets are closed only now, so the answered connections stayed open and idle while the
    // others were still being served.
    for (int s : socks) close(s);
}

// Under load accept() can fail for want of kernel sockets or memory (ENFILE, ENOBUFS). The
// simulator must serve on and say so: a client refused while it runs fails a call that a slow
// host only delayed. The shim fails the second accept, the one after the first client.
TEST_F(StorageSim, AFailedAcceptLeavesTheListenerServing) {
    // Uses StorageSim directly: the Robustness fixture starts the simulator in its SetUp, before
    // the shim could be put in place.
    writeConfig(R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="pw" https-port="0"/>
</storage-sim>)");
    // The loader splits LD_PRELOAD at blanks: the shim is named through a link in the test's
    // own directory, wherever the build tree lies.
    const fs::path shim = dir / "accept_fault_shim.so";
    fs::create_symlink(KV_ACCEPT_FAULT_SHIM, shim);
    const fs::path said = dir / "storage-sim.errors";
    {
        // The simulator's error output goes to a file, the test's own comes back after start.
        struct Restore {
            // The destructor runs when the block ends, also when an ASSERT returns early, so the
            // test's error output and environment come back in every case. hadPreload tells an
            // unset variable from an empty one.
            int fd;
            std::string preload;
            bool hadPreload;
            ~Restore() {
                dup2(fd, 2);
                close(fd);
                if (hadPreload)
                    setenv("LD_PRELOAD", preload.c_str(), 1);
                else
                    unsetenv("LD_PRELOAD");
            }
        };
        const char* was = getenv("LD_PRELOAD");
        // The old value is copied into a string because the setenv below may invalidate the
        // pointer that getenv returned.
        Restore restore{dup(2), was != nullptr ? was : "", was != nullptr};
        ASSERT_GE(restore.fd, 0) << strerror(errno);
        int to = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(to, 0) << said << ": " << strerror(errno);
        // The copy made by dup2 does not carry O_CLOEXEC, so a started program inherits descriptor
        // 2, while the original descriptor is closed here.
        dup2(to, 2);
        close(to);
        // The loader reads LD_PRELOAD when a program starts, so this affects the simulator started
        // next and not the running test.
        setenv("LD_PRELOAD", shim.c_str(), 1);
        start();
    }
    // Several calls are needed: the first client is accepted before the failure, and the later
    // ones show that the listener still serves.
    for (int i = 1; i <= 3; ++i) {
        Result r = call("<system-get-version/>");
        EXPECT_TRUE(r.passed) << "call " << i << ": HTTP " << r.http;
    }
    std::ifstream in(said);
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The message must name the address, the port and the system's own text for ENFILE, so it
    // matches the error the shim raised and no other.
    EXPECT_NE(errors.find("storage-sim: accepting on 127.0.0.2:80 failed (" +
                          std::string(strerror(ENFILE)) + "); serving it again"),
              std::string::npos)
        << errors;
}

// A simulator killed inside a call leaves copies and directories no row names; the next
// start removes them and says so in its log, and keeps everything the database knows.
TEST_F(Robustness, StartRemovesStateDirectoriesTheDatabaseDoesNotKnow) {
    // One LUN, one file and one snapshot are made through the API, so the database knows them and
    // the clean-up has something it must spare.
    ok("<lun-create-by-size>" + el("path", "/vol/vol1/lun0") + el("size", "4096") +
       el("space-reservation-enabled", "false") + el("type", "solaris") + "</lun-create-by-size>");
    ASSERT_TRUE(writeRaw("/vol/vol1/lun0", 0, "keep").passed);
    ASSERT_TRUE(writeFile("/vol/vol1/notes", "kept", 0).passed);
    ok("<snapshot-create>" + el("snapshot", "s1") + el("volume", "vol1") + "</snapshot-create>");
    // The left-overs have to be planted while no simulator runs, as it is the next start that
    // looks for them.
    stop();

    // The two paths differ because removal should begin at the first unknown level: for
    // gone-volume/s1/files that is gone-volume itself, not just the files directory.
    struct Orphan {
        fs::path made;  // what the killed call left
        fs::path gone;  // the first level the database does not know
    };
    const fs::path snaps = sysDir() / "snapshots", vols = sysDir() / "volumes";
    // Two of the entries lie inside directories that must stay: LUN 999 within the known snapshot
    // s1 and LUN 998 within the known vol1. There only the numbered directory may go.
    const Orphan orphans[] = {
        {snaps / "vol1" / "half-made" / "files", snaps / "vol1" / "half-made"},
        {snaps / "vol1" / "s1" / "luns" / "999", snaps / "vol1" / "s1" / "luns" / "999"},
        {snaps / "gone-volume" / "s1" / "files", snaps / "gone-volume"},
        {vols / "clone-never-committed" / "files", vols / "clone-never-committed"},
        {vols / "vol1" / "luns" / "998", vols / "vol1" / "luns" / "998"},
        {dir / "state" / "systems" / "never-seeded" / "volumes",
         dir / "state" / "systems" / "never-seeded"},
    };
    for (const auto& o : orphans) {
        // The parents are created along with it, and the file inside means that the clean-up must
        // remove directories that are not empty.
        fs::create_directories(o.made);
        std::ofstream(o.made / "data") << "left over";
    }
    start();

    // Read right after start() returns, so the clean-up must be finished and logged by then.
    std::ifstream logFile(dir / "state" / "storage-sim.log");
    std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    for (const auto& o : orphans) {
        EXPECT_FALSE(fs::exists(o.gone)) << o.gone;
        // The colon after the path makes the match exact, so an entry for a longer path that
        // begins the same way does not count.
        EXPECT_NE(log.find("removed " + o.gone.string() + ":"), std::string::npos) << o.gone << "\n"
                                                                                   << log;
    }
    // The snapshot, the live file and the LUN are read through the API, which shows that they are
    // still usable and not merely present on disk.
    EXPECT_EQ(readFileAt("/vol/vol1/.snapshot/s1/notes", 0, 4), hex("kept"));
    EXPECT_EQ(readFileAt("/vol/vol1/notes", 0, 4), hex("kept"));
    EXPECT_EQ(readRaw("/vol/vol1/lun0", 0, 4), hex("keep"));
    // Only 999 was unknown; the luns directory that held it belongs to s1 and stays.
    EXPECT_TRUE(fs::exists(sysDir() / "snapshots" / "vol1" / "s1" / "luns"));
}

}  // namespace
