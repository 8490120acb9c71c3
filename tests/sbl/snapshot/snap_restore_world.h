// Storage steps the restore and dataset tests of the snapshot objects share, on the storage-sim
// world of this folder: LUNs with data, files, tables of contents and snapshots on the systems
// rst4 and rst0 (and sys1), faults, call counts, and the snapshot objects under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace snaprestore {

// Any name other than rst0 and sys1 gets the address of rst4, so a new system needs its own case
// here. The results are string literals, so callers may keep the pointer.
inline const char* address(const std::string& system) {
    return system == "rst0" ? "127.0.0.8" : system == "sys1" ? "127.0.0.2" : "127.0.0.7";
}

// Looping with unsigned char keeps bytes from 0x80 up from becoming negative indexes into digits.
// Byte 0xa7 splits into 10 and 7 and gives "a7".
inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses hex two digits at a time: "6162" gives "ab". The bound i + 1 drops an odd last digit,
// and std::stoi throws on a pair that does not start with a hex digit.
inline std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// A table of contents with its general information only: enough for a snapshot to count as
// one this product took and for a file restore to read.
class GeneralTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::m_stocRead;
    using SnapshotTOC::SnapshotTOC;
};

inline std::vector<int> numbers(const ErrorReportList& reports) {
    std::vector<int> out;
    for (const ErrorReport* r : reports) out.push_back(r->getMessageNumber());
    return out;
}

// The steps, run through the operation the fixture names.
class StorageSteps {
  protected:
    virtual ~StorageSteps() = default;
    // Asked anew at every acquire, cleanStorage's included, so the fixture must still have a live
    // operation when it cleans up.
    virtual Operation* stepsOperation() = 0;

    // Gives back the objects the steps acquired.
    void releaseHeld() {
        // Each list entry stands for one acquire still to be given back. Clearing the lists lets a
        // second call run without releasing anything twice.
        for (FilerFile* f : files) FilerFile::release(f);
        files.clear();
        for (Snapshot* s : held) Snapshot::release(s);
        held.clear();
    }
    // Removes what the steps left on rst4 and rst0: snapshots, LUNs, table and lock files.
    void cleanStorage() {
        for (const char* system : {"rst4", "rst0"}) {
            // Faults go first, otherwise one a test injected could make the cleanup calls below
            // fail.
            toctest::started().world.clearFaults(address(system));
            onSystem(system, [&](FilerQuillon* q) {
                std::list<QuillonSnapshotInfo> list;
                // When listing fails only the snapshots are skipped; the LUNs and files below are
                // still removed.
                if (q->snapshot_list_info(list, true, "vol1") == 0)
                    for (const QuillonSnapshotInfo& s : list) q->snapshot_delete(s.name, "vol1");
                // The list holds paths without their system, so every path is tried on both
                // systems and the status is ignored.
                for (const std::string& lun : luns) q->lun_destroy(lun, true);
                for (const char* p : {"/vol/vol1/.stoc.xml", "/vol/vol1/.kelvane_lock",
                                      "/vol/vol1/qt1/.stoc.xml", "/vol/vol1/qt2/.stoc.xml"})
                    q->file_delete(p, false);
            });
        }
    }

    template <class F>
    void onSystem(const std::string& system, F body) {
        // A failed acquire records a test failure and returns without running body, so callers
        // that return a value fall back to their initial one. An ASSERT inside body leaves only
        // the lambda, so the release below still happens.
        SoftPointer sp("Filer", system.c_str(), system.c_str());
        int status = 0;
        Filer* f = Filer::acquire(stepsOperation(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    int calls(const std::string& system, const char* call) {
        return toctest::started().world.calls(address(system), call);
    }
    // A LUN of vol1 holding data at its start.
    void makeLun(const std::string& system, const std::string& path, const std::string& data) {
        onSystem(system, [&](FilerQuillon* q) {
            ASSERT_EQ(q->lun_create_by_size(path, 4 << 20, false, "solaris"), 0) << path;
            // Recorded between create and write, so that a LUN whose write fails is still
            // destroyed by cleanStorage.
            luns.push_back(path);
            writeLun(q, path, data);
        });
    }
    static void writeLun(FilerQuillon* q, const std::string& path, const std::string& data) {
        // The length counts raw bytes, not hex digits: "abc" is sent as length 3 with the text
        // "616263".
        ASSERT_EQ(
            q->lun_write_raw(path.c_str(), 0, static_cast<int32_t>(data.size()), hex(data).c_str()),
            0);
    }
    void overwrite(const std::string& system, const std::string& path, const std::string& data) {
        onSystem(system, [&](FilerQuillon* q) { writeLun(q, path, data); });
    }
    // ASSERT macros need a void function, so the read runs in the lambda and hands its result out
    // through the captured string. A failed read yields an empty string.
    std::string lunData(const std::string& system, const std::string& path, int length) {
        std::string out;
        onSystem(system, [&](FilerQuillon* q) {
            char* data = nullptr;
            ASSERT_EQ(q->lun_read_raw(path.c_str(), 0, length, data), 0);
            out = unhex(data != nullptr ? data : "");
            free(data);
        });
        return out;
    }
    void putFile(const std::string& system, const std::string& path, const std::string& text) {
        onSystem(system,
                 [&](FilerQuillon* q) { ASSERT_EQ(q->ascii_file_write(path, text, false), 0); });
    }
    bool fileExists(const std::string& system, const std::string& path) {
        bool exists = false;
        onSystem(system, [&](FilerQuillon* q) {
            int32_t got = 0;
            char* data = nullptr;
            // Any failed read counts as absent, an injected fault on this read included.
            exists = q->ascii_file_read(path, 16, 0, got, data) == 0;
            free(data);
        });
        return exists;
    }
    // The general-information table, as the live file at path.
    void putTable(const std::string& system, const std::string& path, Snapshot* forSnapshot) {
        GeneralTOC toc(forSnapshot, "");
        STOC_info& info = toc.m_STOC;
        info.product_version = stocStrdup("5.2");
        info.stoc_version = stocStrdup("1.7");
        info.host_name = stocStrdup("host1");
        info.host_os_name = stocStrdup("SunOS");
        info.host_os_version = stocStrdup("Generic");
        info.host_os_release = stocStrdup("5.10");
        info.snap_name = stocStrdup(forSnapshot->getShortName().c_str());
        // The volume is vol1 whatever path says: system rst4 gives "rst4:/vol/vol1" even when the
        // table is put in a qtree.
        info.snap_filervol_name = stocStrdup((system + ":/vol/vol1").c_str());
        info.twinvol_type = stocStrdup("");
        info.snap_id = stocStrdup("1");
        info.snap_date = stocStrdup("Sun Dec 27 10:15:30 2026");
        info.inconsistent_luns = stocStrdup("NO");
        char local[] = "/tmp/restore-stoc-XXXXXX";
        const int fd = mkstemp(local);
        ASSERT_GE(fd, 0);
        // Only the unique name is needed, since createSTOCFile takes a path, so the descriptor is
        // closed at once.
        close(fd);
        ASSERT_EQ(toc.createSTOCFile(local), 0);
        std::string text;
        if (FILE* f = fopen(local, "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            fclose(f);
        }
        unlink(local);
        putFile(system, path, text);
    }
    void takeSnapshot(const std::string& system, const std::string& name) {
        // The name is not remembered: cleanStorage finds snapshots by listing the volume.
        onSystem(system, [&](FilerQuillon* q) { ASSERT_EQ(q->snapshot_create(name, "vol1"), 0); });
    }
    void deleteFile(const std::string& system, const std::string& path) {
        onSystem(system, [&](FilerQuillon* q) { q->file_delete(path, false); });
    }
    // The caller must not release the result, because held keeps it for releaseHeld. Null comes
    // back after a recorded failure, so tests should check it before use.
    Snapshot* snapshot(const std::string& system, const std::string& name) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(stepsOperation(), system + ":/vol/vol1", "", name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(stepsOperation(), status, *sp);
        // The locator is needed only for the acquire, so it is deleted whether or not that
        // succeeded.
        delete sp;
        EXPECT_NE(s, nullptr) << status;
        if (s != nullptr) {
            held.push_back(s);
            s->setVerified(true);
        }
        return s;
    }
    // Links the storage file (class cls) to the snapshot and keeps it acquired, so that the
    // restore finds the object the test set up.
    FilerFile* link(Snapshot* s, const std::string& system, const char* cls,
                    const std::string& path) {
        const std::string name = system + ":" + path;
        // This SoftPointer is handed to the snapshot and not deleted here; the acquire below uses
        // one of its own.
        EXPECT_EQ(s->linkFfile(stepsOperation(), new SoftPointer(cls, name, system)), 0);
        int status = 0;
        SoftPointer sp(cls, name, system);
        FilerFile* f = FilerFile::acquire(stepsOperation(), status, sp);
        EXPECT_NE(f, nullptr) << name << " " << status;
        if (f != nullptr) files.push_back(f);
        return f;
    }
    static void setRanges(FilerFile* lun, std::list<std::pair<uint64_t, uint64_t>> ranges) {
        // The cast is unchecked, so the object must have been linked with a class that makes a
        // Viziz. Earlier ranges are replaced, not extended.
        auto& list = static_cast<Viziz*>(lun)->m_ranges;
        list.clear();
        for (auto [start, end] : ranges) list.push_back({"lun", start, end});
    }
    void failCall(const std::string& system, const std::string& call, const std::string& pattern,
                  int nth = 1) {
        // An empty pattern leaves the element out. The call and pattern go in verbatim, so they
        // must not contain XML markup characters. cleanStorage clears faults on rst4 and rst0
        // only, so one set on sys1 outlives it.
        const std::string rule = "<sim-fault-add><call>" + call + "</call>" +
                                 (pattern.empty() ? "" : "<pattern>" + pattern + "</pattern>") +
                                 "<nth>" + std::to_string(nth) +
                                 "</nth><errno>13114</errno><reason>injected</reason>"
                                 "</sim-fault-add>";
        ASSERT_NE(toctest::started().world.sim(address(system), rule), "");
    }

    std::vector<Snapshot*> held;
    std::vector<FilerFile*> files;
    std::vector<std::string> luns;
};

}  // namespace snaprestore
