// Self-tests of host-side objects: host volumes and file systems made and removed on existing
// volume-manager objects, the chain from an NFS mount to its storage directory, and the
// disk-group id conflict check.

#include <list>
#include <memory>
#include <string>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/selftest/sbltest.h"
#include "sbl/selftest/sbltest_internal.h"
#include "sbl/storage/FilerDirectory.h"

namespace {

// The provisioning tests work with the host's one volume manager. With none or several the
// test says so and touches nothing (8 for several, 6 for none).
int onlyVmAssistant(std::ostream& failure, const char* test, VmAssistant*& assistant) {
    std::list<VmAssistant*> vmAssistantList = VmAssistant::getAssistants();
    if (vmAssistantList.size() == 1) {
        // Callers see assistant change only on this path; on the two error returns it keeps the
        // nullptr they set. The list is local and goes away on return, so the code relies on the
        // assistant itself outliving it.
        assistant = vmAssistantList.front();
        return CRBL_SUCCESS;
    }
    failure << test << ": needs exactly one volume manager assistant, the host has "
            << vmAssistantList.size() << std::endl;
    return vmAssistantList.empty() ? CRBL_ERROR_NOT_FOUND : CRBL_ERROR_FOUND_TOO_MANY;
}

}  // namespace

// Creates host volume diskGroup[1] in the existing disk group diskGroup[0] and deletes it straight
// away, so a passing run leaves the group without the new volume. The disk group itself is only
// looked up, never created. The result is the first error met, or 0 when both steps worked.
int sbltest_hostVolumeProvisioning(char** diskGroup) {
    static const char kTest[] = "sbltest_hostVolumeProvisioning";
    TestStreams out;
    // Both entries are read right below, so the check on the two-entry list has to come first. The
    // rc declared in the condition lives only inside the if, which leaves the name free for the
    // function's own rc further down.
    if (int rc = checkListArgument(out.failure, kTest, "diskGroup", diskGroup, 2)) return rc;
    const std::string dgName = diskGroup[0];
    const std::string hvName = diskGroup[1];
    VmAssistant* assistant = nullptr;
    if (int rc = onlyVmAssistant(out.failure, kTest, assistant)) return rc;
    out.trace << "Host Volume Provisioning Test: " << std::endl
              << "\tSetup for testing (acquire/check diskGroup: " << dgName << ")." << std::endl;

    Operation operation(0);
    // Locals are destroyed in reverse order, so this object ends before the operation it refers
    // to, and the held soft pointers declared later go before both. Keep the declarations in this
    // order.
    TestOperationEnd operationEnd(operation);
    SoftPointer* dgSp = nullptr;
    int rc = DiskGroup::makeSoftPointer(&operation, assistant->getName(), dgName, dgSp);
    if (rc != 0) return rc;
    HeldSoftPointer dgOwned(dgSp);
    DiskGroup* dg = DiskGroup::acquire(&operation, rc, *dgSp);
    // A null object with rc still 0 would otherwise look like a pass to the caller, so that case
    // becomes CRBL_ERROR_NOT_FOUND. Nothing has been acquired at this point, hence the plain
    // return without a release.
    if (dg == nullptr) return rc != 0 ? rc : CRBL_ERROR_NOT_FOUND;
    // Declared outside the branch so that the new volume's soft pointer stays held until the
    // function returns, after the delete that uses it and after the disk group is released.
    HeldSoftPointer hvOwned;
    if (!dg->exists()) {
        out.failure << "Disk Group is not created?" << std::endl;
        rc = CRBL_ERROR_NOT_FOUND;
    } else {
        SoftPointer* hvSp = nullptr;
        rc = dg->createHostVolume(hvName, hvSp);
        // Ownership is taken before rc is looked at, so whatever the call stored in hvSp is held
        // on the error path too. The raw hvSp is then used only when rc is 0.
        hvOwned.reset(hvSp);
        if (rc == 0) {
            out.success << "Host volume successfully created. " << std::endl;
            // This overwrites rc, so a failed delete becomes the test's result and also suppresses
            // the completion message below.
            rc = dg->deleteHostVolume(*hvSp);
            if (rc == 0) out.success << "Host volume successfully destroyed. " << std::endl;
        }
    }
    if (rc == 0) out.success << "Test completed succesfully." << std::endl;
    // Every path after a successful acquire runs through here, including a missing group and a
    // failed create or delete. A new early return above would skip this release.
    DiskGroup::release(dg);
    return rc;
}

// The same create-then-delete round trip one level up: a file system is made on an existing host
// volume and removed again. hostVol holds, in order, the volume's full name, the mount point, the
// file system type and the options.
int sbltest_fileSystemProvisioning(char** hostVol) {
    static const char kTest[] = "sbltest_fileSystemProvisioning";
    TestStreams out;
    if (int rc = checkListArgument(out.failure, kTest, "hostVol", hostVol, 4)) return rc;
    const std::string hvFullName = hostVol[0];
    const std::string mountPoint = hostVol[1];
    const std::string fsType = hostVol[2];
    const std::string options = hostVol[3];
    VmAssistant* assistant = nullptr;
    if (int rc = onlyVmAssistant(out.failure, kTest, assistant)) return rc;
    out.trace << "File System Provisioning Test: " << std::endl
              << "\tSetup for testing (acquire/check hostVolume: " << hvFullName << ")."
              << std::endl;

    Operation operation(0);
    TestOperationEnd operationEnd(operation);
    SoftPointer* hvSp = nullptr;
    int rc = HostVolume::makeCnameFromFullName(&operation, assistant->getName(), hvFullName, hvSp);
    if (rc != 0) return rc;
    HeldSoftPointer hvOwned(hvSp);
    HostVolume* hv = HostVolume::acquire(&operation, rc, *hvSp);
    if (hv == nullptr) return rc != 0 ? rc : CRBL_ERROR_NOT_FOUND;
    HeldSoftPointer fsOwned;
    if (!hv->exists()) {
        out.failure << "Host Volume is not created?" << std::endl;
        rc = CRBL_ERROR_NOT_FOUND;
    } else {
        SoftPointer* fsSp = nullptr;
        std::string mountOptions;
        // The argument order differs from the order in hostVol: options (entry 3) is passed before
        // fsType (entry 2). Both are strings, so the compiler would not notice a swap.
        rc = hv->createFileSystem(mountPoint, options, fsType, true, mountOptions, fsSp);
        fsOwned.reset(fsSp);
        if (rc == 0) {
            out.success << "File system successfully created. " << std::endl;
            rc = hv->deleteFileSystem(*fsSp);
            if (rc == 0)
                out.success << "File system successfully destroyed. " << std::endl
                            << "Test completed succesfully." << std::endl;
        }
    }
    HostVolume::release(hv);
    return rc;
}

// Follows one mount point through a chain in which each step needs the object found by the one
// before: file system, its filer directory, that directory's parents, then its contents. The first
// step that fails ends the chain, and cleanup at the bottom releases whatever had been acquired by
// then.
int sbltest_fileOps(char* mountPoint) {
    static const char kPrefix[] = "Filer directory basic test: ";
    TestStreams out;
    if (int rc = checkTextArgument(out.failure, "sbltest_fileOps", "mountPoint", mountPoint))
        return rc;
    FileSpecOperation operation(0);
    TestOperationEnd operationEnd(operation);
    int rc = 0;
    std::string errorText;
    HeldSoftPointer fsSp;
    HeldSoftPointer dirSp;
    FileSystem* fs = nullptr;
    FilerDirectory* dir = nullptr;
    // The file system's own soft pointers (borrowed): the test copies the one it keeps.
    std::list<SoftPointer*> translated;
    // Reads rc by reference at the time of the call, so rc must be set first. It also stores the
    // text for the report written after the chain. The labels end in a colon and a space, so with
    // rc 5 the line ends in "Acquire file system: failed with 5".
    auto failedWith = [&](const char* label, const char* text) {
        out.failure << kPrefix << label << "failed with " << rc << std::endl;
        errorText = text;
    };
    // For checks that fail without an error code of their own: it prints the label but leaves rc
    // and errorText untouched.
    auto failedCheck = [&](const char* label) {
        out.failure << kPrefix << label << "failed" << std::endl;
    };
    auto passed = [&](const char* label) {
        out.success << kPrefix << label << "succeeded." << std::endl;
    };

    // Runs once; the loop exists so that break can jump from any step to the shared cleanup below.
    do {
        const char* label = "Acquire file system: ";
        out.trace << kPrefix << label << mountPoint << std::endl;
        SoftPointer* made = nullptr;
        rc = FileSystem::makeCname(&operation, mountPoint, made);
        fsSp.reset(made);
        if (rc != 0) {
            failedWith(label, "Failed to get file system soft pointer");
            break;
        }
        out.trace << "\tGot a soft pointer" << std::endl;
        fs = FileSystem::acquire(&operation, rc, *fsSp);
        if (fs == nullptr) {
            // Gives a null result a nonzero code, so that the message shows an error and the
            // report after the chain is written.
            if (rc == 0) rc = CRBL_ERROR_NOT_FOUND;
            failedWith(label, "Failed to acquire file system");
            break;
        }
        out.trace << "\tFile system acquired" << std::endl;
        if (!fs->exists()) {
            failedCheck(label);
            break;
        }
        out.trace << "\tFile system exists" << std::endl;
        passed(label);

        label = "Translate file system to filer directory: ";
        out.trace << kPrefix << label << mountPoint << std::endl;
        if ((rc = fs->getFilerDirSoftPtrs(translated)) != 0) {
            failedWith(label, "Failed to translate file system");
            break;
        }
        if (translated.empty()) {
            failedCheck(label);
            break;
        }
        // Only the front entry is used from here on, so the test expects a mount point to
        // translate to exactly one directory.
        CRBL_ASSERT(translated.size() == 1);
        const std::string dirClass = translated.front()->getClassName();
        CRBL_ASSERT(dirClass == "FilerDirectory" || dirClass == "FilerVolume");
        // The list entries are borrowed from the file system, so the test keeps its own copy,
        // which it can hold and reset independently of fs.
        dirSp.reset(new SoftPointer(*translated.front()));
        out.trace << "\tFile system translated to filer "
                  << (dirClass == "FilerVolume" ? "volume " : "directory ") << dirSp->getName()
                  << std::endl;
        passed(label);

        label = "Verify filer directory: ";
        out.trace << kPrefix << label << dirSp->getName() << std::endl;
        // Both accepted classes are acquired through FilerDirectory; the class name affects only
        // the wording of the trace above.
        dir = FilerDirectory::acquire(&operation, rc, *dirSp);
        if (dir == nullptr) {
            if (rc == 0) rc = CRBL_ERROR_NOT_FOUND;
            failedWith(label, "Failed to acquire filer directory");
            break;
        }
        out.trace << "\tFiler directory acquired" << std::endl;
        if (!dir->exists()) {
            failedCheck(label);
            break;
        }
        out.trace << "\tFiler directory exists" << std::endl << "\t" << dir->dump() << std::endl;
        passed(label);

        label = "Go up the directory tree for: ";
        out.trace << kPrefix << label << dirSp->getName() << std::endl
                  << "\t" << dir->dump() << std::endl;
        // The parents belong to the test's operation and go with it.
        FilerFile* current = dir;
        // A break inside the while leaves only that inner loop, so this flag carries the failure
        // out to the surrounding block.
        bool reachedTop = true;
        // Climbs until an object has no parent. With two ancestors, for example, the body runs
        // twice and the loop ends when the second one returns null. A directory without a parent
        // passes without entering the loop.
        while (current->getParentSoftPtr() != nullptr) {
            SoftPointer parentSp(*current->getParentSoftPtr());
            FilerDirectory* parent = FilerDirectory::acquire(&operation, rc, parentSp);
            if (parent == nullptr) {
                if (rc == 0) rc = CRBL_ERROR_NOT_FOUND;
                failedWith(label, "Failed to acquire parent");
                reachedTop = false;
                break;
            }
            out.trace << "\t" << parent->dump() << std::endl;
            current = parent;
        }
        if (!reachedTop) break;
        passed(label);

        label = "List directory contents for: ";
        out.trace << kPrefix << label << dirSp->getName() << std::endl;
        // The climb moved current and left dir alone, so this lists the directory the mount point
        // translated to and not the top of the tree.
        if ((rc = dir->listDirectory()) != 0) {
            failedWith(label, "Failed to list filer directory");
            break;
        }
        out.trace << "\t" << dir->dump() << std::endl;
        passed(label);
    } while (false);

    // Written while the operation and the acquired objects still exist, since the report takes the
    // operation as an argument.
    if (rc != 0) writeFullTestErrorReport(out.failure, errorText, rc, operation);
    // The directory was acquired last and is released first. Each pointer is still null if the
    // chain stopped before its step, hence the tests.
    if (dir != nullptr) FilerDirectory::release(dir);
    if (fs != nullptr) FileSystem::release(fs);
    dirSp.reset();
    fsSp.reset();
    return rc;
}

// Works in two modes. With an id in args[1] it reports whichever answer the check gives. Without
// one it borrows the id of an existing disk group, where a conflict is the expected answer and
// finding none counts as a failure.
int sbltest_detectDiskGroupIdConflict(char** args) {
    static const char kTest[] = "Detect DgId Conflict";
    TestStreams out;
    out.trace << "Starting " << kTest << " => DiskGroup::canAvoidDgIdConflict" << std::endl;
    std::string vmType, dgId, dgName;
    bool idGenerated = false;
    // args[1] is looked at only when args[0] is present, so a null-terminated list with one entry
    // is not read past its end.
    if (args != nullptr && args[0] != nullptr) {
        vmType = args[0];
        if (args[1] != nullptr) dgId = args[1];
    }

    if (dgId.empty()) {
        out.trace << kTest << ": generating test disk group id for "
                  << (vmType.empty() ? "any" : vmType) << " Volume Manager on this system"
                  << std::endl;
        std::list<VmAssistant*> assistants = VmAssistant::getAssistants();
        VmAssistant* assistant = nullptr;
        for (VmAssistant* candidate : assistants) {
            // An empty vmType accepts the first assistant in the list; otherwise the name must
            // match exactly.
            if (vmType.empty() || candidate->getName() == vmType) {
                assistant = candidate;
                break;
            }
        }
        if (assistant == nullptr) {
            out.failure << kTest << ": Could not generate test disk group id. ";
            if (assistants.empty())
                out.failure << "No Volume Manager on this system" << std::endl;
            else
                out.failure << "Failed to find Volume Manager " << vmType << " on this system"
                            << std::endl;
            return CRBL_SUCCESS;
        }
        // Replaces an empty type with the chosen assistant's name, because the conflict check and
        // the messages below use vmType.
        vmType = assistant->getName();
        bool canGetDgid = false;
        std::string errorText;
        int rc = assistant->hasCapability(eVmCanGetDgid, canGetDgid, errorText);
        if (rc != 0 || !canGetDgid) {
            out.failure << kTest << ": Cannot generate test disk group id. "
                        << "Volume Manager " << vmType
                        << " does not have capability to get DgId on this system" << std::endl;
            return rc;
        }
        StringList names;
        rc = assistant->getDiskGroupNames(names, errorText);
        if (rc != 0) {
            out.failure << kTest << ": Could not generate test disk group id. "
                        << "Failed to get disk group names:" << errorText << std::endl;
            return rc;
        }
        // Stops at the first group whose id can be read. If the first of three fails and the
        // second answers, dgName is the second and the third is never asked. When all fail, rc and
        // errorText come from the last attempt.
        for (const std::string& name : names) {
            dgName = name;
            rc = assistant->getDiskGroupId(name, dgId, errorText);
            if (rc == 0) {
                idGenerated = true;
                break;
            }
        }
        if (!idGenerated) {
            out.failure << kTest << ": Could not generate test disk group id: " << errorText
                        << std::endl;
            return rc;
        }
    }
    out.trace << kTest << ": test disk group id " << dgId << " (" << vmType << ")" << std::endl;

    Operation operation(0);
    // This operation is started and ended by hand: there is no TestOperationEnd here, so a return
    // added after this step would have to call deinit itself.
    int rc = operation.initCommand(nullptr);
    if (rc != 0) {
        out.failure << kTest << ": failed to init test Operation => " << rc << std::endl;
        return rc;
    }
    bool mustReset = false, conflict = false;
    rc =
        DiskGroup::canAvoidDgIdConflict(&operation, vmType, dgId, false, mustReset, conflict, true);
    const char* resetWord = mustReset ? "" : "NOT ";
    // The order of the branches matters. An error counts as a detected, unavoidable conflict: it
    // goes to the success stream, yet rc is still returned. Next, a reset without a conflict is
    // rejected in both modes. Only then does idGenerated decide whether the absence of a conflict
    // is acceptable.
    if (rc != 0) {
        out.success << kTest << ": detected unavoidable conflict  (" << vmType << " " << dgName
                    << ") error: " << rc << std::endl;
    } else if (!conflict && mustReset) {
        out.failure << kTest
                    << ": INVALID result. There is NO dg ID conflict, still reset is requested"
                    << std::endl
                    << " (" << vmType << " " << dgName << ")" << std::endl;
    } else if (!idGenerated) {
        out.success << kTest << ": "
                    << (conflict ? "dg ID conflict is detected " : "There is NO dg ID conflict ")
                    << "for DG ID " << dgId << " on " << vmType << std::endl
                    << "\t DgId Reset is " << resetWord << "requested" << std::endl;
    } else if (conflict) {
        out.success << kTest << ": successfully detected avoidable conflict with " << dgName
                    << " on " << vmType << std::endl
                    << "\t DgId Reset is " << resetWord << "required" << std::endl;
    } else {
        // Reached only with rc 0, a borrowed id and neither conflict nor reset: the id is in use
        // by dgName, yet the check did not notice it.
        out.failure << kTest << ": FAILED to detect DgId conflict with " << dgName << " on "
                    << vmType << std::endl;
    }
    operation.deinit();
    return rc;
}
