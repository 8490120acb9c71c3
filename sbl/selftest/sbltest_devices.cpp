// Self-tests of the snapshot table-of-contents reader and of the host-device probes that map
// host devices to LUNs and back, and the direct call of the host preparation of new LUNs.

#include <stdlib.h>

#include <list>
#include <memory>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "common/crbl_errors.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/SoftPointerListAd.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/selftest/sbltest.h"
#include "sbl/selftest/sbltest_internal.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"

namespace {

// Sets up the test's operation with no command record; writes the failure line when that
// fails.
int initTestOperation(Operation& operation, std::ostream& failure, const char* test) {
    // A failed initCommand is returned to the caller, which leaves at once without calling deinit.
    // In the tests that use this helper, deinit therefore pairs with a successful initCommand.
    int rc = operation.initCommand(nullptr);
    if (rc != 0) failure << test << ": failed to init test Operation => " << rc << std::endl;
    return rc;
}

// Lists of at most this many entries are also printed inline.
constexpr size_t kInlineListLimit = 16;

// A list of 16 entries is still printed and one of 17 prints nothing, not even the line end.
// Callers write the size on a line of their own first, so a long list still shows up as a count.
void traceInlineList(std::ostream& trace, const std::list<SoftPointer*>& list) {
    if (list.size() > kInlineListLimit) return;
    trace << "\t";
    for (const SoftPointer* sp : list) trace << sp->getName() << ", ";
    trace << std::endl;
}

// Numbers entries from 0. Indent "\t" with separator "=" gives "[0]=name", matching the input
// listing, while "\t\t" with " " gives "[0] name" under a heading.
void traceIndexedList(std::ostream& trace, const char* indent, const char* separator,
                      const std::list<SoftPointer*>& list) {
    int i = 0;
    for (const SoftPointer* sp : list)
        trace << indent << "[" << i++ << "]" << separator << sp->getName() << std::endl;
}

// makeCname of every device path; the failure line names the path.
int makeDeviceSoftPtrs(Operation& operation, std::ostream& failure, const char* test,
                       const std::list<std::string>& paths, SoftPointerList& out,
                       std::ostream* trace) {
    // The counter moves only when a trace stream is given, as it serves the listing alone. A null
    // trace makes the conversion silent except for its failure line.
    int i = 0;
    for (const std::string& path : paths) {
        if (trace != nullptr) *trace << "\t[" << i++ << "]=" << path << std::endl;
        SoftPointer* sp = nullptr;
        // The first path that fails ends the conversion. Soft pointers made for earlier paths stay
        // in out, so the caller's list remains responsible for them on failure as well.
        int rc = PhysicalDevice::makeCname(&operation, path, sp);
        if (rc != 0) {
            failure << test << ": failed to make a SoftPointer for PhysicalDevice: " << path
                    << " => " << rc << std::endl;
            return rc;
        }
        out.push_back(sp);
    }
    return CRBL_SUCCESS;
}

}  // namespace

// Converts all names before reading the first snapshot, so a bad name late in the list means that
// no table of contents is printed. The two stages share result: the second runs only while it is
// still 0.
int sbltest_readStocFile(char** snapshotFullNames) {
    static const char kTest[] = "sbltest_readStocFile";
    TestStreams out;
    Operation operation(0);
    int result = initTestOperation(operation, out.failure, kTest);
    if (result != 0) return result;

    SoftPointerListAd snapshots;
    // Set by the first entry, to tell an empty list from one whose names were all converted;
    // result is 0 in both cases.
    bool given = false;
    int i = 0;
    for (const std::string& name : listArgument(snapshotFullNames)) {
        given = true;
        out.trace << "\t[" << i++ << "]=" << name << std::endl;
        SoftPointer* sp = nullptr;
        int rc = Snapshot::makeCname(&operation, name, sp);
        if (rc != 0) {
            out.failure << kTest << ": failed to make a SoftPointer for Snapshot: " << name
                        << " => " << rc << std::endl;
            result = rc;
            // Leaves the loop instead of the function, because the operation is open by now and
            // must still pass through deinit at the end.
            break;
        }
        snapshots.push_back(sp);
    }
    if (result == 0 && !given) {
        out.failure << kTest << ": no snapshot to read STOC from." << std::endl;
    } else if (result == 0) {
        for (SoftPointer* sp : snapshots) {
            int rc = 0;
            // The holder lives for one pass of the loop, so each snapshot is let go before the
            // next one is acquired and before the operation is closed.
            Held<Snapshot> snapshot(Snapshot::acquire(&operation, rc, *sp));
            if (!snapshot) {
                result = rc;
                // A failed acquire ends the reading, unlike the two cases below, which go on with
                // the next snapshot.
                break;
            }
            if (!snapshot->exists()) {
                out.failure << kTest << ": Snapshot " << sp->getName() << " NOT FOUND" << std::endl;
                // Remembers the failure and carries on, so one missing snapshot does not hide the
                // others. The last failure wins: a missing snapshot followed by one whose read
                // fails returns the code of the read, and later successes do not reset it to 0.
                result = CRBL_ERROR_NOT_FOUND;
                continue;
            }
            std::string stoc;
            rc = snapshot->getStocFile(stoc);
            if (rc != 0) {
                out.failure << kTest << ": failed to read STOC from " << sp->getName()
                            << " error code: => " << rc << std::endl;
                result = rc;
            } else {
                // The text is written as read, with no line end added, so the stream is flushed
                // explicitly instead of through std::endl.
                out.success << "** STOC file from <" << sp->getName() << "> :" << std::endl
                            << stoc << std::flush;
            }
        }
    }
    operation.deinit();
    return result;
}

// Maps LUNs to host devices, the reverse of sbltest_discoverMetaDevices. Each name becomes a LUN
// device soft pointer in two steps, first the storage system and then the LUN path on it, and the
// probe runs once over the whole list.
int sbltest_getPhysicalDeviceSoftPtrList(char** fullLunNames) {
    static const char kTest[] = "sbltest_getPhysicalDeviceSoftPtrList";
    TestStreams out;
    out.trace << "Starting " << kTest << " => MetaDevice::getPhysicalDeviceSoftPtrList"
              << std::endl;
    Operation operation(0);
    int rc = initTestOperation(operation, out.failure, kTest);
    if (rc != 0) return rc;
    out.trace << "Input: full LUN names list:" << std::endl;

    SoftPointerListAd metaDevices;
    int i = 0;
    for (const std::string& name : listArgument(fullLunNames)) {
        out.trace << "\t[" << i++ << "]=" << name << std::endl;
        std::string filerName, lunPath;
        // Splits the full name into the storage system and the LUN path, because
        // MetaDevice::makeCname takes the system as a soft pointer and the path as text.
        rc = ParseNames::parseFilerName(name, filerName, lunPath);
        if (rc != 0) {
            out.failure << kTest << ": failed to parse a full LUN name: " << name << " => " << rc
                        << std::endl;
            break;
        }
        SoftPointer* filerSp = nullptr;
        rc = Filer::makeCname(&operation, filerName, filerSp);
        // Takes charge of the pointer before the code is checked, so the early exit below needs no
        // release of its own.
        HeldSoftPointer filerSpHeld(filerSp);
        if (rc != 0) {
            out.failure << kTest << ": failed to make a SoftPointer for filer: " << filerName
                        << " => " << rc << std::endl;
            break;
        }
        SoftPointer* mdSp = nullptr;
        rc = MetaDevice::makeCname(&operation, *filerSp, lunPath, mdSp);
        filerSpHeld.reset();
        if (rc != 0) {
            out.failure << kTest << ": failed to make a SoftPointer for MetaDevice: " << lunPath
                        << " => " << rc << std::endl;
            break;
        }
        // Reached only when all three steps worked for this name, so the list never holds an entry
        // for a name that failed.
        metaDevices.push_back(mdSp);
    }
    // rc still carries the outcome of the last name handled, and a failure breaks out of the loop,
    // so 0 means that the whole list was converted. An empty list also arrives here with 0 and is
    // passed to the probe.
    if (rc == 0) {
        SoftPointerListAd devices;
        // Copies the pointers, not the soft pointers behind them. The probe takes a plain list,
        // and metaDevices must outlive the call because both lists refer to the same objects.
        std::list<SoftPointer*> copy(metaDevices.begin(), metaDevices.end());
        rc = devices.fill([&](std::list<SoftPointer*>& filled) {
            return MetaDevice::getPhysicalDeviceSoftPtrList(&operation, copy, filled);
        });
        if (rc != 0) {
            out.failure << kTest << ": error code: => " << rc << std::endl;
        } else {
            out.trace << "Output: " << devices.size() << " PhysDevices" << std::endl;
            traceIndexedList(out.trace, "\t", "=", devices);
        }
    }
    operation.deinit();
    return rc;
}

// Maps host devices to LUNs. The probe sorts its input into two outputs, LUN devices it reached
// and host devices that led to none, and a return of 0 does not mean that the second one is empty.
int sbltest_discoverMetaDevices(char** physDevices) {
    static const char kTest[] = "sbltest_discoverMetaDevices";
    TestStreams out;
    out.trace << "Starting " << kTest << " => PhysicalDevice::discoverMetaDevices" << std::endl;
    Operation operation(0);
    int rc = initTestOperation(operation, out.failure, kTest);
    if (rc != 0) return rc;
    out.trace << "Input: PhysicalDevice list:" << std::endl;

    SoftPointerListAd devices, metaDevices, failed;
    rc = makeDeviceSoftPtrs(operation, out.failure, kTest, listArgument(physDevices), devices,
                            &out.trace);
    if (rc == 0) {
        std::list<SoftPointer*> copy(devices.begin(), devices.end());
        // The probe fills two lists in one call, while fill offers its callback one list at a
        // time. The calls are therefore nested, and the probe's code travels out through both
        // lambdas into rc.
        rc = metaDevices.fill([&](std::list<SoftPointer*>& reached) {
            return failed.fill([&](std::list<SoftPointer*>& unreached) {
                return PhysicalDevice::discoverMetaDevices(&operation, copy, reached, unreached);
            });
        });
        if (rc != 0) {
            out.trace << kTest << " error code: " << rc << std::endl;
        } else {
            out.trace << "Output: " << metaDevices.size() << " metaDeviceSps, " << failed.size()
                      << " failedPhysDeviceSps" << std::endl;
            if (!metaDevices.empty()) {
                out.trace << "\tMetaDevice list:" << std::endl;
                traceIndexedList(out.trace, "\t\t", " ", metaDevices);
            }
            if (!failed.empty()) {
                out.trace << "\tFailed PhysicalDevice list:" << std::endl;
                traceIndexedList(out.trace, "\t\t", " ", failed);
            }
        }
    }
    operation.deinit();
    return rc;
}

// A round trip over the host's devices: all devices are mapped to LUNs, those LUNs are mapped back
// to devices, and the devices found plus the ones that failed must be the set it started with.
// Each stage runs only while rc is 0, so the first failure falls through to the common deinit.
int sbltest_discoverScsiToLunsToScsi(void) {
    static const char kTest[] = "sbltest_discoverScsiToLunsToScsi";
    TestStreams out;
    out.trace << "Starting " << kTest << " => Probe all SCSI devices" << std::endl;
    Operation operation(0);
    int rc = initTestOperation(operation, out.failure, kTest);
    if (rc != 0) return rc;

    // The probe compares against one multipath flavour's view of the host; with none or
    // several there is nothing to compare against, and the test says so rather than ending
    // the daemon.
    std::list<MpAssistant*> mpAssistants = MpAssistant::getAssistants();
    if (mpAssistants.size() != 1) {
        out.failure << kTest << ": needs exactly one multipath assistant, the host has "
                    << mpAssistants.size() << std::endl;
        operation.deinit();
        // No assistant gives CRBL_ERROR_NOT_FOUND, while two or more give
        // CRBL_ERROR_FOUND_TOO_MANY, so a script can tell the two situations apart.
        return mpAssistants.empty() ? CRBL_ERROR_NOT_FOUND : CRBL_ERROR_FOUND_TOO_MANY;
    }
    StringList paths;
    std::string errorText;
    // With exactly one assistant established above, front() is valid and its device list is the
    // reference for the comparison.
    rc = mpAssistants.front()->getAllDevices(paths, errorText);
    if (rc != 0) {
        out.failure << kTest << ": failed to getAllDevices => " << rc << " : " << errorText
                    << std::endl;
        operation.deinit();
        return rc;
    }
    if (paths.empty()) {
        out.failure << kTest << ": test preparion failed - Could not find SCSI devices"
                    << std::endl;
        operation.deinit();
        return CRBL_SUCCESS;
    }
    SoftPointerListAd all, metaDevices, failed, found;
    // Passes no trace stream, so a host with many devices does not print a line for each one. The
    // size and, for short lists, the inline form follow below.
    rc = makeDeviceSoftPtrs(operation, out.failure, kTest, paths, all, nullptr);
    if (rc == 0) {
        out.trace << "\tAll PhysicalDevices: " << all.size() << std::endl;
        traceInlineList(out.trace, all);
        out.trace << "Calling: PhysicalDevice::discoverMetaDevices()" << std::endl;
        std::list<SoftPointer*> copy(all.begin(), all.end());
        rc = metaDevices.fill([&](std::list<SoftPointer*>& reached) {
            return failed.fill([&](std::list<SoftPointer*>& unreached) {
                return PhysicalDevice::discoverMetaDevices(&operation, copy, reached, unreached);
            });
        });
        if (rc != 0) out.failure << kTest << ": TEST FAILED, error code: " << rc << std::endl;
    }
    if (rc == 0) {
        out.trace << "\tMetaDevice list (" << metaDevices.size() << "):" << std::endl;
        traceInlineList(out.trace, metaDevices);
        out.trace << "\tFailed PhysicalDevice list (" << failed.size() << "):" << std::endl;
        traceInlineList(out.trace, failed);
        out.trace << "Calling: MetaDevice::getPhysicalDeviceSoftPtrList()" << std::endl;
        std::list<SoftPointer*> copy(metaDevices.begin(), metaDevices.end());
        rc = found.fill([&](std::list<SoftPointer*>& filled) {
            return MetaDevice::getPhysicalDeviceSoftPtrList(&operation, copy, filled);
        });
        if (rc != 0) out.trace << kTest << ": TEST FAILED, error code: => " << rc << std::endl;
    }
    if (rc == 0) {
        out.trace << "\tFound PhysicalDevices (" << found.size() << "):" << std::endl;
        traceInlineList(out.trace, found);
        std::list<SoftPointer*> seen(found.begin(), found.end());
        // Devices that reached no LUN cannot be found again from the LUN side, so they are added
        // before comparing. With 5 devices of which 2 failed, the reached LUNs must lead back to
        // exactly the other 3.
        seen.insert(seen.end(), failed.begin(), failed.end());
        std::list<SoftPointer*> expected(all.begin(), all.end());
        // Compares through SoftPointer, since the two sides hold different objects for the same
        // device: all was built from the paths, while found came from the LUN probe.
        if (SoftPointer::listsEqual(seen, expected)) {
            out.success << kTest << ": TEST PASSED" << std::endl;
        } else {
            out.failure << kTest << ": TEST FAILED, PhysicalDevice lists don't match" << std::endl;
            rc = CRBL_ERROR_DEVICE_NOT_FOUND;
        }
    }
    operation.deinit();
    return rc;
}

// Converts both lists completely before the one call under test, so a bad device path or LUN name
// returns before any LUN is prepared. Unlike the other tests here it does not call initCommand on
// its operation.
int sbltest_prepareLunsForUse(char** physicalDevices, char** luns) {
    static const char kPrefix[] = "PhysicalDevice::prepareLunsForUse manual unit test: ";
    TestStreams out;
    Operation operation(0);
    // Covers the many early returns, none of which closes the operation itself. It is declared
    // after operation and before the lists, so on leaving, the lists are destroyed first and
    // operation is still alive when this object goes.
    TestOperationEnd operationEnd(operation);
    SoftPointerListAd devices, lunSps;
    for (const std::string& path : listArgument(physicalDevices)) {
        SoftPointer* sp = nullptr;
        int rc = PhysicalDevice::makeCname(&operation, path, sp);
        if (rc != 0) {
            out.failure << kPrefix << "Couldn't create Cname for physical device " << path
                        << std::flush;
            return rc;
        }
        devices.push_back(sp);
    }
    for (const std::string& name : listArgument(luns)) {
        char* filerName = nullptr;
        // The component arrives in malloc memory. It is copied into a string and freed before the
        // checks, so the error returns have nothing to free, and a null result becomes an empty
        // string, as free accepts null.
        int rc = ParseNames::getComponent(name.c_str(), &filerName, 0);
        std::string filer = filerName != nullptr ? filerName : "";
        free(filerName);
        if (rc != 0 || filer.empty()) {
            out.failure << kPrefix << "Couldn't get filer name for lun " << name << std::flush;
            // An empty component that came with code 0 is turned into CRBL_ERROR_INVALID_NAME,
            // otherwise this exit would report success to the script.
            return rc != 0 ? rc : CRBL_ERROR_INVALID_NAME;
        }
        SoftPointer* filerSp = nullptr;
        rc = Filer::makeCname(&operation, filer, filerSp);
        if (rc != 0) {
            out.failure << kPrefix << "Couldn't get filer soft pointer for filer " << filer
                        << std::flush;
            return rc;
        }
        // Takes over the pointer once it is known to be good and keeps it to the end of the pass,
        // because the LUN's soft pointer is made from it below.
        HeldSoftPointer filerOwned(filerSp);
        char* pathName = nullptr;
        // Component 0 of the same name gave the storage system; component 2 is used as the LUN
        // path and gets the same copy, free and empty check.
        rc = ParseNames::getComponent(name.c_str(), &pathName, 2);
        std::string path = pathName != nullptr ? pathName : "";
        free(pathName);
        if (rc != 0 || path.empty()) {
            out.failure << kPrefix << "Couldn't get lun path name from lun  " << name << std::flush;
            return rc != 0 ? rc : CRBL_ERROR_INVALID_NAME;
        }
        SoftPointer* lunSp = nullptr;
        rc = Viziz::makeCname(&operation, *filerSp, path, lunSp);
        if (rc != 0) {
            out.failure << kPrefix << "Couldn't create Cname for LUN " << name << std::flush;
            return rc;
        }
        lunSps.push_back(lunSp);
    }
    int rc = PhysicalDevice::prepareLunsForUse(devices, lunSps, false, &operation);
    if (rc != 0) {
        out.failure << "TEST ERROR: " << rc << std::endl;
        // The report is drawn from the operation, so it has to be written here, before the return
        // destroys operationEnd and the operation.
        writeLastErrorReport(out.failure, operation);
    } else {
        out.success << kPrefix << " SUCCEEDED!" << std::endl;
    }
    return rc;
}
