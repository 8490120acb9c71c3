// Developer self-tests of the storage layer: the output streams, their switch, the list text,
// the argument echo test, the name generator test, and the routines the other tests share
// (error report, argument checks, test LUNs, LUN devices, test disk groups).

#include "sbl/selftest/sbltest.h"

#include <stdlib.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointerListAd.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/selftest/sbltest_internal.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

null_outbuf::int_type null_outbuf::overflow(int_type c) {
    // Report success for every character (also EOF) so that the stream never fails.
    return traits_type::not_eof(c);
}

null_outbuf null_streambuf;
std::ostream null_stream(&null_streambuf);

std::ostream* trace_output_stream = &std::cout;
std::ostream* success_output_stream = &std::cout;
std::ostream* failure_output_stream = &std::cout;

int sbltest_set_verbosity(int verbosity) {
    switch (verbosity) {
        case 0:
            trace_output_stream = &null_stream;
            success_output_stream = &null_stream;
            failure_output_stream = &null_stream;
            return CRBL_SUCCESS;
        case 1:
            trace_output_stream = &null_stream;
            success_output_stream = &null_stream;
            failure_output_stream = &std::cout;
            return CRBL_SUCCESS;
        case 2:
            trace_output_stream = &null_stream;
            success_output_stream = &std::cout;
            failure_output_stream = &std::cout;
            return CRBL_SUCCESS;
        case 3:
            trace_output_stream = &std::cout;
            success_output_stream = &std::cout;
            failure_output_stream = &std::cout;
            return CRBL_SUCCESS;
        default:
            return CRBL_ERROR_BAD_PARAM;
    }
}

namespace {

const char kHelpText[] =
    "List of SBL tests:\n"
    " sbltest_readStocFile - \n"
    "     Manual unit test: print out STOC file for each given snapshot\n"
    " sbltest_discoverMetaDevices <physDevices> -\n"
    "     Manual unit test for PhysicalDevice::discoverMetaDevices \n"
    "     Get the list of PhysicalDevices associated to a set of MetaDevices\n"
    " sbltest_getPhysicalDeviceSoftPtrList <fullLunNames> -\n"
    "     Manual unit test for MetaDevice::getPhysicalDeviceSoftPtrList \n"
    "     Find MetaDevices corresponding to the PhysicalDevices listed.\n"
    " sbltest_discoverScsiToLunsToScsi - \n"
    "     Unit test for two main SBL SCSI probe methods:\n"
    "     discoverMetaDevices and getPhysicalDeviceSoftPtrList\n"
    " sbltest_diskGroupProvisioning - \n"
    "     Unit test for disk group provisioning methods:\n"
    "     createDiskGroup and destroyDiskGroup\n"
    "     Provide three filer luns (filer:/vol/<vol>/<lunname>)\n"
    "     in a single array as arguments\n"
    " sbltest_hostVolumeProvisioning - \n"
    "     Unit test for host volume provisioning methods:\n"
    "     createHostVolume and destroyHostVolume\n"
    " sbltest_fileSystemProvisioning - \n"
    "     Unit test for file system provisioning methods:\n"
    "     createFileSystem and destroyFileSystem\n"
    " sbltest_detectDiskGroupIdConflict - \n"
    "     Unit test for dg Id conflict detection method:\n"
    "     DiskGroup::canAvoidDgIdConflict\n"
    " sbltest_lunBasicOps - \n"
    "     Unit test for basic lun operations:\n"
    "     FilerVolume::createViziz, FilerVolume::destroyViziz, Viziz::resize\n"
    " sbltest_igroupBasicOps - \n"
    "     Unit test for basic low-level igroup operations:\n"
    "     Filer::createIgroup, Filer::destroyIgroup, Igroup::mapViziz,\n"
    "     Igroup::unmapViziz\n"
    " sbltest_igroupHighLevelOps - \n"
    "     Unit test for basic high-level single igroup operations:\n"
    "     Operation::getHostPortList, FileSpecOperation::applyForAnIgroup,\n"
    "     FileSpecOperation::setupIgroup, FileSpecOperation::igroupCleanup\n"
    " sbltest_igroupListOps - \n"
    "     Unit test for basic high-level multi-igroup operations:\n"
    "     FileSpecOperation::checkIgroupList,\n"
    "     FileSpecOperation::setupIgroupList,\n"
    "     FileSpecOperation::igroupCleanup,\n"
    " sbltest_nameGenerator - \n"
    "     Unit test for name generator class, on all name categories:\n"
    "     TypedNameGenerator::generateName,\n"
    "     TypedNameGenerator::parseName\n"
    " sbltest_fileOps - \n"
    "     Basic NFS unit test: translation of an NFS mount and display\n"
    "     directory structure up to the top of the filer volume\n"
    " sbltest_prepareLunsForUse - \n"
    "     Manual unit test for PhysicalDevice::prepareLunsForUse()\n"
    "     (exposes interface to that function directly)\n"
    " sbltest_diskGroupResizing - \n"
    "     Automated unit test for Brain disk group resize operations.\n"
    "     Takes three luns as arguments.\n";

// The name categories of the name generator test, in the order it runs them.
struct NameCategory {
    const char* label;
    const char* className;
    int lengthLimit;
};
const NameCategory kNameCategories[] = {
    {"host volume", "HostVolume", -1},
    {"host volume (15 char limit)", "HostVolume", 15},
    {"disk group", "DiskGroup", -1},
    {"disk group (15 char limit)", "DiskGroup", 15},
    {"lun", "Viziz", -1},
    {"igroup", "Igroup", -1},
};

// A text ParseNames handed out (malloc'ed), freed on every way out.
struct ParsedName {
    ~ParsedName() { free(text); }
    char* text = nullptr;
};

}  // namespace

TestOperationEnd::~TestOperationEnd() {
    m_operation.deinit();
}

void writeTestErrorReport(std::ostream& failure, const std::string& errorText, int code) {
    failure << "TEST ERROR: " << errorText << std::endl;
    failure << "Error code: " << code << std::endl;
}

void writeLastErrorReport(std::ostream& failure, Operation& operation) {
    ErrorReportList reports = operation.getErrorReports();
    if (reports.empty()) {
        failure << "No error reports..." << std::endl;
        return;
    }
    const ErrorReport* last = reports.back();
    failure << "Last error report: " << std::endl
            << last->getSeverityType() << " (" << last->getSeverityName() << " #"
            << last->getMessageNumber() << "): " << last->getMessage() << std::endl;
}

void writeFullTestErrorReport(std::ostream& failure, const std::string& errorText, int code,
                              Operation& operation) {
    writeTestErrorReport(failure, errorText, code);
    writeLastErrorReport(failure, operation);
}

int checkTextArgument(std::ostream& failure, const char* test, const char* name,
                      const char* value) {
    if (value != nullptr) return CRBL_SUCCESS;
    failure << test << ": argument " << name << " is not given" << std::endl;
    return CRBL_ERROR_BAD_PARAM;
}

int checkListArgument(std::ostream& failure, const char* test, const char* name, char** list,
                      size_t needed) {
    size_t count = 0;
    for (char** entry = list; entry != nullptr && *entry != nullptr && count < needed; ++entry)
        ++count;
    if (count >= needed) return CRBL_SUCCESS;
    failure << test << ": argument " << name << " needs " << needed << " entries, has " << count
            << std::endl;
    return CRBL_ERROR_BAD_PARAM;
}

std::list<std::string> listArgument(char** list) {
    std::list<std::string> texts;
    for (char** entry = list; entry != nullptr && *entry != nullptr; ++entry)
        texts.push_back(*entry);
    return texts;
}

void writeCallFailure(std::ostream& failure, const std::string& expression, int code,
                      const char* expected) {
    failure << "** " << expression << " returned " << code << " rather than " << expected
            << std::endl;
}

int makeFilerVolumeSoftPtr(Operation* operation, const std::string& lunPath,
                           SoftPointer*& volumeSoftPtr, std::string& errorText) {
    errorText.clear();
    ParsedName volumeName;
    int rc = ParseNames::makeFilerVolumeName(lunPath.c_str(), &volumeName.text);
    if (rc != 0 || volumeName.text == nullptr) {
        errorText = "Failed to parse lun path into filer volume name";
        return rc != 0 ? rc : CRBL_ERROR_INVALID_NAME;
    }
    std::string name = volumeName.text;
    rc = FilerVolume::makeCname(operation, name, volumeSoftPtr);
    if (rc != 0) errorText = "Failed to create filer volume soft pointer";
    return rc;
}

int createTestLun(Operation* operation, const SoftPointer& volumeSoftPtr,
                  const std::string& lunPath, const std::string& sizeText, bool useGivenType,
                  const std::string& lunType, bool spaceReservation, SoftPointer*& lunSoftPtr,
                  std::string& errorText) {
    errorText.clear();
    // A text that holds no number reads as 0, which is refused below.
    uint64_t size = 0;
    std::istringstream(sizeText) >> size;
    ParsedName lunName;
    int rc = ParseNames::makeLunName(lunPath.c_str(), &lunName.text);
    if (rc != 0 || lunName.text == nullptr) {
        errorText = "Failed to parse lun name from lun full path";
        return rc != 0 ? rc : CRBL_ERROR_INVALID_NAME;
    }
    Held<FilerVolume> volume(FilerVolume::acquire(operation, rc, volumeSoftPtr));
    if (!volume) {
        errorText = "Failed to acquire filer volume";
        return rc != 0 ? rc : CRBL_ERROR_NOT_FOUND;
    }
    if (size == 0) {
        errorText = "Bad lun size parameter";
        return CRBL_ERROR_BAD_PARAM;
    }
    std::string type = useGivenType ? lunType : std::string();
    rc = volume->createViziz(lunName.text, size, lunSoftPtr, spaceReservation, type);
    if (rc != 0) errorText = "Failed to create lun " + lunPath;
    return rc;
}

int getMdSpsFromLuns(const std::list<std::string>& lunNames, std::list<MetaDevice*>& metaDevices,
                     std::list<Viziz*>& luns, Operation& operation) {
    std::ostream& failure = *failure_output_stream;
    Operation* localErrorOperation = &operation;
    SoftPointerListAd mdSpList;
    for (const std::string& name : lunNames) {
        ParsedName filerName, lunPathName;
        int rc = ParseNames::makeFilerName(name.c_str(), &filerName.text);
        if (rc != 0 || filerName.text == nullptr) {
            writeCallFailure(failure,
                             "ParseNames::makeFilerName((*st_it).c_str(), &filername_cstr)", rc);
            return rc != 0 ? rc : CRBL_ERROR_INVALID_NAME;
        }
        rc = ParseNames::makePath(name.c_str(), &lunPathName.text);
        if (rc != 0 || lunPathName.text == nullptr) {
            writeCallFailure(failure, "ParseNames::makePath((*st_it).c_str(), &lunPathName_cstr)",
                             rc);
            return rc != 0 ? rc : CRBL_ERROR_INVALID_NAME;
        }
        SoftPointer* filerSp = nullptr;
        rc = Filer::makeCname(localErrorOperation, filerName.text, filerSp);
        HeldSoftPointer filerSpHeld(filerSp);
        if (rc != 0) {
            writeCallFailure(failure, "Filer::makeCname(&localErrorOperation, filername, filerSp)",
                             rc);
            return rc;
        }
        SoftPointer* metaDeviceSp = nullptr;
        rc = MetaDevice::makeCname(localErrorOperation, *filerSp, lunPathName.text, metaDeviceSp);
        filerSpHeld.reset();
        if (rc != 0) {
            writeCallFailure(
                failure,
                "MetaDevice::makeCname(&localErrorOperation, filerSp, lunPathName, metaDeviceSp)",
                rc);
            return rc;
        }
        mdSpList.push_back(metaDeviceSp);
    }

    SoftPointerListAd physDevSoftPtrList;
    std::list<SoftPointer*> mdCopy(mdSpList.begin(), mdSpList.end());
    int rc = physDevSoftPtrList.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::getPhysicalDeviceSoftPtrList(localErrorOperation, mdCopy, out);
    });
    if (rc != 0) {
        writeCallFailure(failure,
                         "MetaDevice::getPhysicalDeviceSoftPtrList( &localErrorOperation, "
                         "mdSpList, physDevSoftPtrList)",
                         rc);
        return rc;
    }

    ListAutorelease<MetaDevice> acquiredDevices;
    ListAutorelease<Viziz> acquiredLuns;
    for (SoftPointer* mdSp : mdSpList) {
        MetaDevice* md = MetaDevice::acquire(localErrorOperation, rc, *mdSp);
        if (md == nullptr) return rc != 0 ? rc : CRBL_ERROR_NOT_FOUND;
        acquiredDevices.push_back(md);
        std::list<SoftPointer*> mdPdSps;
        rc = md->getPhysicalDeviceSoftPtrs(mdPdSps);
        if (rc != 0) {
            writeCallFailure(failure, "md->getPhysicalDeviceSps(mdPdSps)", rc);
            return rc;
        }
        if (mdPdSps.empty()) return CRBL_ERROR_NOT_FOUND;
        if (md->getParentFileSpecSoftPtr() != nullptr) return CRBL_ERROR_BUSY;
        Viziz* lun = nullptr;
        if (md->getVizizSoftPtr() != nullptr)
            lun = Viziz::acquire(localErrorOperation, rc, *md->getVizizSoftPtr());
        else
            rc = CRBL_ERROR_NOT_FOUND;
        if (lun == nullptr) {
            if (rc == 0) rc = CRBL_ERROR_NOT_FOUND;
            failure << "** Viziz::acquire() failed with error " << rc << std::endl;
            return rc;
        }
        acquiredLuns.push_back(lun);
    }
    // Handed to the caller, who releases them from now on.
    metaDevices.assign(acquiredDevices.begin(), acquiredDevices.end());
    luns.assign(acquiredLuns.begin(), acquiredLuns.end());
    acquiredDevices.std::list<MetaDevice*>::clear();
    acquiredLuns.std::list<Viziz*>::clear();
    return CRBL_SUCCESS;
}

int confirmDgOk(const SoftPointer& dgSoftPtr, const std::string& dgName,
                const std::list<SoftPointer*>& metaDeviceSps, Operation& operation) {
    std::list<VmAssistant*> assistants = VmAssistant::getAssistants();
    if (assistants.empty()) return CRBL_ERROR_NOT_FOUND;
    VmAssistant* owner = nullptr;
    for (VmAssistant* assistant : assistants) {
        std::string shortName;
        if (assistant->getShortDiskGroupName(dgSoftPtr.getName(), shortName) != 0) continue;
        if (owner != nullptr) return CRBL_ERROR_FOUND_TOO_MANY;
        owner = assistant;
    }
    if (owner == nullptr) return CRBL_ERROR_NOT_FOUND;
    std::string shortName;
    int rc = owner->getShortDiskGroupName(dgSoftPtr.getName(), shortName);
    CRBL_ASSERT(rc == 0);
    if (shortName != dgName) return CRBL_ERROR_INVALID_NAME;
    bool has = false;
    std::string errorText;
    rc = owner->hasDiskGroup(dgName, has, errorText);
    if (rc != 0) return rc;
    if (!has) return CRBL_ERROR_NOT_FOUND;
    Held<DiskGroup> dg(DiskGroup::acquire(&operation, rc, dgSoftPtr));
    if (!dg) return rc != 0 ? rc : CRBL_ERROR_NOT_FOUND;
    if (!dg->exists()) return CRBL_ERROR_NOT_FOUND;
    // The disk group's own soft pointers (borrowed), compared while it is still held.
    std::list<SoftPointer*> actual;
    rc = dg->getMetaDeviceSoftPtrs(actual);
    std::list<SoftPointer*> expected(metaDeviceSps.begin(), metaDeviceSps.end());
    const bool same = rc == 0 && SoftPointer::listsEqual(expected, actual);
    dg.reset();
    if (rc != 0) return rc;
    return same ? CRBL_SUCCESS : CRBL_ERROR_DEVICE_NOT_FOUND;
}

int removePrefixedDgs(const std::string& prefix) {
    std::ostream& failure = *failure_output_stream;
    for (VmAssistant* vmAssistant : VmAssistant::getAssistants()) {
        StringList diskGroupNames;
        std::string error_string;
        int rc = vmAssistant->getDiskGroupNames(diskGroupNames, error_string);
        if (rc != 0) {
            writeCallFailure(failure,
                             "vmAssistant->getDiskGroupNames(diskGroupNames, error_string)", rc);
            return rc;
        }
        for (const std::string& name : diskGroupNames) {
            if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size())
                continue;
            rc = vmAssistant->deleteDiskGroup(name, false, error_string);
            if (rc != 0) {
                writeCallFailure(failure,
                                 "vmAssistant->deleteDiskGroup(*st_it, false, error_string)", rc);
                return rc;
            }
        }
    }
    return CRBL_SUCCESS;
}

std::string formatSize(uint64_t size) {
    static const char kUnits[] = " kmgt";
    int count = 0;
    while (count < 4 && size % 1024 == 0) {
        size /= 1024;
        ++count;
    }
    return std::to_string(size) + kUnits[count];
}

int sbltest_help(void) {
    std::ostream& trace = *trace_output_stream;
    trace << kHelpText << std::flush;
    return CRBL_SUCCESS;
}

int sbltest_example(char** charArray) {
    std::ostream& trace = *trace_output_stream;
    std::ostream& success = *success_output_stream;
    trace << "Character args passed to sbltest_example:" << std::endl;
    for (char** arg = charArray; arg != nullptr && *arg != nullptr; ++arg)
        trace << "\t" << *arg << std::endl;
    success << "sbltest_example: output successful" << std::endl;
    return CRBL_SUCCESS;
}

int testGeneratedNames(std::string& baseName, int count, const char* className, int lengthLimit,
                       const char* label, std::string& errorText) {
    std::ostream& trace = *trace_output_stream;
    std::ostream& success = *success_output_stream;
    std::ostream& failure = *failure_output_stream;
    const std::string testName = std::string("generate ") + label + " name ";
    TypedNameGenerator generator(className, baseName, lengthLimit);
    // A volume manager that restricts host-volume names builds them itself ("d0"): such a
    // name is judged by that volume manager's own rule, as it cannot be parsed back.
    VmAssistant* restricting = std::string(className) == "HostVolume"
                                   ? NameGenerator::hostVolNameRestrictingVm()
                                   : nullptr;
    trace << "Name generator test: " << testName << std::endl;
    for (int i = 0; i < count; ++i) {
        std::string name;
        int rc = generator.generateName(name);
        if (rc != 0) {
            failure << "Name generator test: " << testName << "failed with " << rc << std::endl;
            errorText = std::string("Failed to generate ") + label + " name";
            return rc;
        }
        trace << "Generated " << label << " name: " << name << std::endl;
        if (restricting != nullptr) {
            bool valid = false;
            std::string vmError;
            rc = restricting->isHostVolNameValid(name, valid, vmError);
            trace << "Valid for the volume manager: " << (rc == 0 && valid ? "yes" : "no")
                  << std::endl;
            if (rc != 0 || !valid) {
                rc = rc != 0 ? rc : kTestInternalError;
                failure << "Name generator test: " << testName << "failed with " << rc
                        << std::endl;
                errorText = "Generated name was not recognized";
                return rc;
            }
            continue;
        }
        int index = 0;
        baseName = TypedNameGenerator::parseName(name, className, index);
        trace << "Parsed base name: \"" << baseName << "\" and index: " << index << std::endl;
        if (baseName.empty()) {
            failure << "Name generator test: " << testName << "failed with " << kTestInternalError
                    << std::endl;
            errorText = "Generated name was not recognized";
            return kTestInternalError;
        }
    }
    success << "Name generator test: " << testName << "succeeded." << std::endl;
    return CRBL_SUCCESS;
}

int sbltest_nameGenerator(char* baseName, int reps) {
    std::ostream& failure = *failure_output_stream;
    for (const NameCategory& category : kNameCategories) {
        std::string base = baseName != nullptr ? baseName : "";
        std::string errorText;
        int rc = testGeneratedNames(base, reps, category.className, category.lengthLimit,
                                    category.label, errorText);
        if (rc != 0) {
            writeTestErrorReport(failure, errorText, rc);
            return rc;
        }
    }
    return CRBL_SUCCESS;
}
