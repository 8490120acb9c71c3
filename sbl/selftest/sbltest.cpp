// Developer self-tests of the storage layer: the output streams, their switch, the list text,
// the argument echo test and the name generator test.

#include "sbl/selftest/sbltest.h"

#include <iostream>
#include <string>

#include "common/crbl_errors.h"
#include "sbl/core/TypedNameGenerator.h"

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

// Interim: the tests below need storage-layer objects (storage systems, LUNs, igroups, disk
// groups, host devices) that this build does not have yet. They say so on the failure stream
// and answer "not supported" without touching anything.
int notAvailable(const char* name) {
    std::ostream& failure = *failure_output_stream;
    failure << name << ": not available in this build" << std::endl;
    return CRBL_ERROR_NOT_SUPPORTED;
}

// A self-test's own failure that no storage-layer call reported (layered code of the self-test
// module: a generated name the generator cannot take apart again).
constexpr int kTestInternalError = CRBL_LAYERED_CODE(CRBL_SBL, SBL_TEST, CRBL_ERROR_INTERNAL_ERROR);

// The first two pieces of the test error report: what went wrong and its code.
void writeTestErrorReport(std::ostream& failure, const std::string& errorText, int code) {
    failure << "TEST ERROR: " << errorText << std::endl;
    failure << "Error code: " << code << std::endl;
}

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

}  // namespace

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

int sbltest_readStocFile(char**) {
    return notAvailable("sbltest_readStocFile");
}
int sbltest_discoverMetaDevices(char**) {
    return notAvailable("sbltest_discoverMetaDevices");
}
int sbltest_getPhysicalDeviceSoftPtrList(char**) {
    return notAvailable("sbltest_getPhysicalDeviceSoftPtrList");
}
int sbltest_discoverScsiToLunsToScsi(void) {
    return notAvailable("sbltest_discoverScsiToLunsToScsi");
}
int sbltest_diskGroupProvisioning(char**) {
    return notAvailable("sbltest_diskGroupProvisioning");
}
int sbltest_hostVolumeProvisioning(char**) {
    return notAvailable("sbltest_hostVolumeProvisioning");
}
int sbltest_fileSystemProvisioning(char**) {
    return notAvailable("sbltest_fileSystemProvisioning");
}
int sbltest_detectDiskGroupIdConflict(char**) {
    return notAvailable("sbltest_detectDiskGroupIdConflict");
}
int sbltest_lunCreate(char**, char*) {
    return notAvailable("sbltest_lunCreate");
}
int sbltest_lunBasicOps(char*) {
    return notAvailable("sbltest_lunBasicOps");
}
int sbltest_igroupBasicOps(char*, char*, char*, char**) {
    return notAvailable("sbltest_igroupBasicOps");
}
int sbltest_igroupHighLevelOps(char*) {
    return notAvailable("sbltest_igroupHighLevelOps");
}
int sbltest_igroupListOps(char*, char**) {
    return notAvailable("sbltest_igroupListOps");
}
int testGeneratedNames(std::string& baseName, int count, const char* className, int lengthLimit,
                       const char* label, std::string& errorText) {
    std::ostream& trace = *trace_output_stream;
    std::ostream& success = *success_output_stream;
    std::ostream& failure = *failure_output_stream;
    const std::string testName = std::string("generate ") + label + " name ";
    TypedNameGenerator generator(className, baseName, lengthLimit);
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
int sbltest_fileOps(char*) {
    return notAvailable("sbltest_fileOps");
}
int sbltest_prepareLunsForUse(char**, char**) {
    return notAvailable("sbltest_prepareLunsForUse");
}
int sbltest_diskGroupResizing(char*, char*, char*) {
    return notAvailable("sbltest_diskGroupResizing");
}
