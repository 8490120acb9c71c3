// Test helper run inside a simulated host: reaches one storage system through the storage-system
// object, exactly as the daemon does (the product's configuration, credentials from its store),
// and runs one storage operation per sub-command, in the order given. SYSTEM may be a classic
// system or a holmrack: the storage-system object picks the adapter flavour, as it does in the
// daemon.
//
//   filer_ops_helper SYSTEM COMMAND [ARG...] [COMMAND [ARG...]]...
//
// Each result goes to standard output, one per line. The first failing command stops the run:
// it prints "error STATUS MESSAGE-NUMBER TEXT" for each report of the operation and the helper
// exits 1 (2: usage, 3: the storage system could not be reached).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "tests/e2e/helper_steps.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/FilerQuillonCServer.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"

namespace {

using e2ehelper::Args;
using e2ehelper::printReports;

// The storage-system object of the run, the adapter it hands out, the name it was asked by and
// the operation that collects the reports.
struct Run {
    // Acquired in main and released there after the last step; a command only borrows it and must
    // not release it.
    Filer* filer;
    // Taken from filer once main has checked it is not null. No command frees it, and it is used
    // only while filer is held.
    FilerQuillon* adapter;
    std::string system;
    // Points at the operation local to main's inner block, which outlives the Run.
    Operation* operation;
};

// The text goes through "%s" and is not itself the format, so a percent sign in a LUN path or file
// content prints as it stands.
void line(const std::string& text) {
    printf("%s\n", text.c_str());
}

// Builds one field of an nfs-rules line. A negated host gets a leading "-" and an all-hosts entry
// shows as "*" whatever its name: a negated host h1 followed by an all-hosts entry gives "-h1,*".
std::string joinHosts(const std::list<QuillonExportHost>& hosts) {
    std::string out;
    for (const auto& h : hosts) {
        if (!out.empty()) out += ",";
        out += (h.negate ? "-" : "") + (h.allHosts ? std::string("*") : h.name);
    }
    // An empty list still yields a visible mark, so a rule without read-only hosts prints "ro=-"
    // and the fields after it stay easy to tell apart.
    return out.empty() ? "-" : out;
}

// A size or count: digits only.
bool number(const std::string& text, uint64_t& value) {
    // The check comes first because strtoull alone is too lenient: it skips leading blanks,
    // accepts a sign and returns 0 for text without digits. On refusal value keeps what the caller
    // put in it.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Shared by lun-list and lun-info, which differ only in the exact flag passed on to the lookup.
int lunList(Run& r, const std::string& path, bool exact) {
    std::list<QuillonLunInfo*> luns;
    int status = r.filer->lun_list_info(path, exact, luns);
    // The loop does not look at status: whatever entries the call delivered are printed, and the
    // status still goes back to stop the run if it is not 0.
    for (const QuillonLunInfo* l : luns)
        line(std::string(l->path ? l->path : "?") + " " + std::to_string(l->size) + " " +
             (l->online ? "online" : "offline") + " " + (l->mapped ? "mapped" : "unmapped"));
    // The list holds raw pointers, so the entries are freed here, after the last line that reads
    // them and on failure too.
    FilerQuillon::freeLunInfoList(luns);
    return status;
}

struct Command {
    // Must cover the highest index the command's lambda reads: lun-create uses a[0] to a[2], so it
    // has 3. The lambdas index without checking.
    size_t arity;
    // The result steers main: 0 goes on to the next step, -1 means an argument was not a number
    // and ends with exit code 2, anything else prints the operation's reports and ends with exit
    // code 1.
    std::function<int(Run&, const Args&)> run;
};

// Returns the same table on each call. The parsed steps in main keep pointers to its entries, so
// the table has to be static and must not change after it is built.
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        // ---- LUNs and their maps ----
        {"lun-create",
         {3,
          [](Run& r, const Args& a) {
              uint64_t size = 0;
              // Returns before the storage system is asked for anything; main recognises -1 and
              // reports a usage error instead of printing operation reports.
              if (!number(a[1], size)) return -1;
              return r.adapter->lun_create_by_size(a[0], size, true, a[2]);
          }}},
        {"lun-destroy",
         {1, [](Run& r, const Args& a) { return r.adapter->lun_destroy(a[0], false); }}},
        {"lun-list", {1, [](Run& r, const Args& a) { return lunList(r, a[0], false); }}},
        {"lun-info", {1, [](Run& r, const Args& a) { return lunList(r, a[0], true); }}},
        {"lun-clone",
         {2,
          [](Run& r, const Args& a) {
              // The two command arguments are passed on in reverse order: "lun-clone X Y" calls
              // with Y first and X second.
              return r.adapter->lun_create_from_snapshot(a[1], a[0], true, "solaris");
          }}},
        {"lun-stats",
         {1,
          [](Run& r, const Args& a) {
              // Counters the operation leaves alone print as "-".
              const uint64_t unset = UINT64_MAX;
              uint64_t readBlocks = unset, writeBlocks = unset;
              // The write counter is passed before the read counter, the opposite of the printed
              // order. Both have the same type, so a mix-up would compile without complaint.
              int status = r.adapter->lun_stats_info(a[0], writeBlocks, readBlocks);
              // A real zero stays distinct from a counter that was not filled in: reads 0 and
              // writes untouched print as "read 0 write -".
              auto shown = [&](uint64_t n) { return n == unset ? "-" : std::to_string(n); };
              if (status == 0) line("read " + shown(readBlocks) + " write " + shown(writeBlocks));
              return status;
          }}},
        {"lun-map",
         {2,
          [](Run& r, const Args& a) {
              // Starts at -1 so that an id left unset by a successful call shows up in the output
              // and does not look like LUN 0.
              int32_t id = -1;
              int status = r.adapter->lun_map(a[0].c_str(), a[1].c_str(), id);
              if (status == 0) line("lun-id " + std::to_string(id));
              return status;
          }}},
        {"lun-unmap",
         {2,
          [](Run& r, const Args& a) { return r.adapter->lun_unmap(a[0].c_str(), a[1].c_str()); }}},
        {"lun-maps",
         {1,
          [](Run& r, const Args& a) {
              std::list<QuillonIgroupInfo*> igroups;
              int status = r.adapter->lun_map_list_info(a[0], igroups);
              for (const auto* g : igroups) line(g->name + " " + std::to_string(g->lunId));
              // Runs whatever the status was, and only after the loop, because the printed entries
              // are raw pointers owned by this list.
              FilerQuillon::freeIgroupInfoList(igroups);
              return status;
          }}},
        // ---- volumes, qtrees, directories ----
        {"volume-list",
         {0,
          [](Run& r, const Args&) {
              std::list<QuillonVolumeInfo> volumes;
              QuillonJunctionMap junctions;
              int status = r.filer->volume_list_info(volumes, junctions);
              for (const auto& v : volumes)
                  line(v.name + " " + v.state + " " + std::to_string(v.sizeTotal));
              // Volumes and junctions were filled by one call and are handed back together, after
              // the last volume is printed. The junctions are not printed; they are here because
              // both calls take them.
              r.filer->free_volume_list_info(volumes, junctions);
              return status;
          }}},
        {"qtree-create",
         {2, [](Run& r, const Args& a) { return r.adapter->file_create_qtree(a[1], a[0]); }}},
        {"qtree-list",
         {1,
          [](Run& r, const Args& a) {
              // Required by the call but not printed; the output comes from states, which carries
              // each qtree's status along with its name.
              std::list<std::string> qtrees;
              std::list<QuillonQtreeStatus> states;
              int status = r.adapter->get_qtree_list(a[0], qtrees, states, true);
              for (const auto& q : states) line(q.qtree + " " + q.status);
              return status;
          }}},
        {"dir-list",
         {1,
          [](Run& r, const Args& a) {
              std::list<QuillonFileInfo> files;
              int status = r.filer->file_list_directory(a[0], files);
              for (const auto& f : files) line(f.name + " " + f.fileType);
              return status;
          }}},
        // ---- snapshots and files ----
        {"snapshot-create",
         {2, [](Run& r, const Args& a) { return r.adapter->snapshot_create(a[1], a[0]); }}},
        {"snapshot-delete",
         {2, [](Run& r, const Args& a) { return r.adapter->snapshot_delete(a[1], a[0]); }}},
        {"snapshot-list",
         {1,
          [](Run& r, const Args& a) {
              std::list<QuillonSnapshotInfo> snapshots;
              int status = r.adapter->snapshot_list_info(snapshots, false, a[0]);
              // A busy snapshot gets a second word, as in "nightly busy"; others print the name
              // alone.
              for (const auto& s : snapshots) line(s.name + (s.busy ? " busy" : ""));
              FilerQuillon::freeSnapshotInfoList(snapshots);
              return status;
          }}},
        {"file-write",
         {2, [](Run& r, const Args& a) { return r.adapter->ascii_file_write(a[0], a[1], false); }}},
        {"file-read",
         {1,
          [](Run& r, const Args& a) {
              // In small pieces, so that reading on from an offset is part of what is run.
              std::string text;
              // Asks for 7 bytes at a time and stops at the first piece of length 0. A 10-byte
              // file read in full pieces gives 7 bytes at offset 0, 3 at offset 7 and 0 at offset
              // 10. An empty file ends on the first pass and prints an empty line.
              for (int32_t offset = 0;;) {
                  int32_t got = 0;
                  // Reset on each pass, so a call that sets no piece cannot leave the pointer
                  // freed on the pass before to be used again.
                  char* piece = nullptr;
                  int status = r.adapter->ascii_file_read(a[0], 7, offset, got, piece);
                  // Appends by length, not as a C string, so zero bytes inside the file are kept
                  // and no terminator is needed.
                  if (piece != nullptr) text.append(piece, static_cast<size_t>(got));
                  // Comes before the status check so that the early return does not leak the
                  // piece; free accepts null.
                  free(piece);
                  // The pieces gathered so far are dropped: a failed read prints no partial text.
                  if (status != 0) return status;
                  if (got == 0) break;
                  // Advances by what arrived, not by the 7 asked for, so a short piece in the
                  // middle of a file leaves no gap.
                  offset += got;
              }
              line(text);
              return 0;
          }}},
        // ---- igroups ----
        {"igroup-create",
         {3,
          [](Run& r, const Args& a) {
              return r.adapter->igroup_create(a[0].c_str(), a[1].c_str(), a[2].c_str());
          }}},
        {"igroup-add",
         {2, [](Run& r, const Args& a) { return r.filer->igroup_add(a[0], a[1], false); }}},
        {"igroup-destroy",
         {1, [](Run& r, const Args& a) { return r.filer->igroup_destroy(a[0]); }}},
        {"igroup-list",
         {0,
          [](Run& r, const Args&) {
              std::list<QuillonIgroupInfo*> igroups;
              int status = r.adapter->igroup_list_info(igroups);
              for (const auto* g : igroups) {
                  // Collects the initiators with commas between them, so a group with members a
                  // and b ends in "a,b" and one without members ends in "-".
                  std::string initiators;
                  for (const auto* i : g->initiators)
                      initiators += (initiators.empty() ? "" : ",") + i->name;
                  line(g->name + " " + g->type + " " + g->osType + " " +
                       (initiators.empty() ? "-" : initiators));
              }
              FilerQuillon::freeIgroupInfoList(igroups);
              return status;
          }}},
        // ---- replication, failover ----
        {"echoline-status",
         {1,
          [](Run& r, const Args& a) {
              std::list<EcholineStatusInfo> relationships;
              int status = r.adapter->echoline_get_status(a[0], relationships, true);
              for (const auto& e : relationships)
                  line(e.source + " " + e.destination + " " + e.state + " " + e.status);
              return status;
          }}},
        {"cf-status",
         {0,
          [](Run& r, const Args&) {
              QuillonCfStatus cf;
              int status = r.adapter->get_cf_status(cf);
              // The fields of cf are read only after a successful call. A system without a partner
              // name prints "-" in its place.
              if (status == 0)
                  line(std::string(cf.enabled ? "enabled" : "disabled") + " " +
                       (cf.partner.empty() ? "-" : cf.partner) + " " +
                       r.adapter->getCfStateName(cf.state));
              return status;
          }}},
        // ---- NFS, CIFS ----
        {"nfs-rules",
         {1,
          [](Run& r, const Args& a) {
              std::list<QuillonExportRule> rules;
              int status = r.adapter->nfs_exportfs_list_rules(a[0], rules);
              for (const auto& e : rules)
                  line(e.pathname + " ro=" + joinHosts(e.readOnly) +
                       " rw=" + joinHosts(e.readWrite) + " root=" + joinHosts(e.root));
              // Freed after the loop, since each line is built from the host lists inside the
              // rules.
              FilerQuillon::freeExportRuleList(rules);
              return status;
          }}},
        {"nfs-export",
         {2, [](Run& r,
                const Args& a) { return r.adapter->nfs_exportfs_add_rules(a[0], {a[1]}, {}); }}},
        {"nfs-check",
         {2,
          [](Run& r, const Args& a) {
              bool permitted = false;
              int status = r.filer->nfs_export_check_permission(a[0], a[1], CRBL_NFS_RW, permitted);
              // Being denied is an answer, not a failure: the line is printed, the status stays 0
              // and the run goes on.
              if (status == 0) line(permitted ? "read-write" : "denied");
              return status;
          }}},
        {"cifs-status",
         {0,
          [](Run& r, const Args&) {
              std::string state;
              int status = r.adapter->cifs_status(state);
              if (status == 0) line(state);
              return status;
          }}},
        {"cifs-shares",
         {1,
          [](Run& r, const Args& a) {
              std::list<std::string> shares;
              int status = r.adapter->cifs_share_list(a[0], shares);
              for (const auto& s : shares) line(s);
              return status;
          }}},
        // ---- phone-home through the cluster's admin server ----
        {"cserver-homecall",
         {1,
          [](Run& r, const Args& a) {
              // A flavour of its own, made for the one event, as the storage-system object
              // makes it for a holmrack whose events go through the admin server.
              FilerQuillonCServer cserver(r.system.c_str(), "FilerQuillonCServer");
              // Uses the run's own operation, so main can print the reports of a failure here like
              // those of other steps.
              int status = cserver.init(r.operation, r.system, "", "", nullptr);
              // Only the one argument of the command varies; the remaining fields are fixed, so
              // the event is the same from run to run.
              QuillonHcalMessage event{"kv-e2e 1.0", true, "Backup",  "kvhost1",
                                       a[0].c_str(), 7,    "kelvane", 4};
              if (status == 0) status = cserver.homecall_send(&event);
              // The connection is tested before its host is read; without one a successful send
              // prints nothing.
              if (status == 0 && cserver.getConnection() != nullptr)
                  line("sent through " + cserver.getConnection()->getHost());
              // Reached after a failed init or send as well, and placed after the last use of the
              // connection.
              cserver.deinit();
              return status;
          }}},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<const Command*, Args>> steps;
    // The whole command line is parsed before anything else is set up, so a usage error found here
    // leaves the storage system untouched.
    if (!e2ehelper::parseSteps("filer_ops_helper", argc, argv, commands(), steps)) return 2;
    if (!e2ehelper::loadProductConfiguration("filer_ops_helper", argc, argv)) return 3;

    int exitCode = 0;
    {
        // The block ends the operation's life before the shared state is torn down below it.
        Operation op(SNAP_CREATE);
        SoftPointer* sp = nullptr;
        int status = FilerQuillon::startup(&op);
        // Each stage runs only if the one before returned 0. After any failure filer stays null,
        // so the single test below catches them all.
        if (status == 0) status = Filer::makeCname(&op, argv[1], sp);
        Filer* filer = nullptr;
        if (status == 0) filer = Filer::acquire(&op, status, *sp);
        if (filer == nullptr || filer->getQuillon() == nullptr) {
            printReports(op, status);
            exitCode = 3;
        } else {
            Run run{filer, filer->getQuillon(), argv[1], &op};
            for (const auto& [command, args] : steps) {
                status = command->run(run, args);
                // Tested ahead of the general failure case, which would otherwise print operation
                // reports and exit with 1. Steps before the bad number have already taken effect
                // by then.
                if (status == -1) {
                    fprintf(stderr, "filer_ops_helper: not a number among the arguments\n");
                    exitCode = 2;
                    break;
                }
                if (status != 0) {
                    printReports(op, status);
                    exitCode = 1;
                    break;
                }
            }
            // Both failure cases leave the loop with break, not return, so the release and the
            // teardown after it still run.
            Filer::release(filer);
        }
        // Still null if start-up failed before a name was made, which delete accepts. It must
        // outlive the acquire call, which reads it.
        delete sp;
        // Comes after the filer is released, because the filer was acquired under this operation.
        op.deinit();
    }
    // Process-wide teardown, run for success and for each exit code set in the block. It follows
    // the block so that no step is still using the adapter or the configuration.
    SblDataBank::removeAll();
    FilerQuillon::shutdown();
    config_deinit();
    PathManager_Library_DeInit();
    return exitCode;
}
