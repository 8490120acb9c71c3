// Start-up clean-up of the state directory, and the simulator's log.
//
// Every call runs in one database transaction, but the files it makes (a snapshot's or a
// clone's copy, a new LUN's directory) are not part of it: a simulator killed inside such a
// call leaves directories that no row names. They would take disk for ever and could shadow
// an object made later under the same name, so the start removes them.
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

std::set<std::string> column(Db& db, const std::string& sql, const std::vector<DbValue>& args) {
    std::set<std::string> out;
    for (auto& r : db.query(sql, args)) out.insert(r[0]);
    return out;
}

// The sub-directories of dir (none when it is absent).
std::vector<fs::path> subdirs(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path());
    return out;
}

}  // namespace

void Simulator::log(const std::string& line) {
    char when[32];
    time_t now = time(nullptr);
    struct tm tm {};
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime_r(&now, &tm));
    std::ofstream(stateDir_ / "storage-sim.log", std::ios::app) << when << " " << line << "\n";
    std::cerr << "storage-sim: " << line << std::endl;
}

void Simulator::removeOrphans() {
    auto drop = [&](const fs::path& p, const std::string& what) {
        std::error_code ec;
        fs::remove_all(p, ec);
        log("removed " + p.string() + ": " + what + " the database does not know" +
            (ec ? " (incompletely: " + ec.message() + ")" : ""));
    };
    // LUN directories below dir whose key has no row for that volume and snapshot.
    auto lunDirs = [&](const fs::path& dir, const std::string& sys, const std::string& vol,
                       const std::string& snap) {
        auto keys =
            column(*db_, "SELECT key FROM luns WHERE sys=? AND vol=? AND snap=?", {sys, vol, snap});
        for (const auto& l : subdirs(dir)) {
            if (!keys.count(l.filename().string())) drop(l, "LUN directory");
        }
    };
    auto systems = column(*db_, "SELECT name FROM systems", {});
    for (const auto& sdir : subdirs(stateDir_ / "systems")) {
        std::string sys = sdir.filename().string();
        if (!systems.count(sys)) {
            drop(sdir, "system directory");
            continue;
        }
        auto vols = column(*db_, "SELECT name FROM volumes WHERE sys=?", {sys});
        for (const auto& vdir : subdirs(sdir / "volumes")) {
            std::string vol = vdir.filename().string();
            if (!vols.count(vol)) {
                drop(vdir, "volume directory");
                continue;
            }
            lunDirs(vdir / "luns", sys, vol, "");
        }
        for (const auto& vdir : subdirs(sdir / "snapshots")) {
            std::string vol = vdir.filename().string();
            if (!vols.count(vol)) {
                drop(vdir, "snapshot directory of a volume");
                continue;
            }
            auto snaps =
                column(*db_, "SELECT name FROM snapshots WHERE sys=? AND vol=?", {sys, vol});
            for (const auto& snapDir : subdirs(vdir)) {
                std::string snap = snapDir.filename().string();
                if (!snaps.count(snap)) {
                    drop(snapDir, "snapshot directory");
                    continue;
                }
                lunDirs(snapDir / "luns", sys, vol, snap);
            }
        }
    }
}

}  // namespace storagesim
