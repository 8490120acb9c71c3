// Developer self-tests of the storage layer, reached only from scripts through the script
// binding. Every test is a free function returning a status code (0 when it passed); it reads
// the three stream pointers once when it starts and writes its progress to the trace stream,
// passed steps to the success stream and failed steps to the failure stream.
//
// Arguments: texts are NUL-terminated strings; a text list is an array of strings ended by a
// null entry, read up to that entry and neither changed nor kept.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

// Stream buffer that accepts and discards every character without ever failing.
class null_outbuf : public std::streambuf {
  protected:
    int_type overflow(int_type c) override;
};

extern null_outbuf null_streambuf;
// Output stream over null_streambuf: silences a self-test stream.
extern std::ostream null_stream;

// The self-tests' output streams; all three point at standard output until
// sbltest_set_verbosity is first called. Plain globals: the tests run one at a time under the
// interpreter lock.
extern std::ostream* trace_output_stream;
extern std::ostream* success_output_stream;
extern std::ostream* failure_output_stream;

// 0: all three silenced; 1: failures only; 2: successes and failures; 3: everything, all on
// standard output. Any other value answers CRBL_ERROR_BAD_PARAM and changes nothing.
int sbltest_set_verbosity(int verbosity);
// Writes the list of self-tests to the trace stream; 0.
int sbltest_help(void);
// Echoes the texts of the list to the trace stream and reports success; 0.
int sbltest_example(char** charArray);

// The tests that drive storage systems, host objects and assistants.
int sbltest_readStocFile(char** snapshotFullNames);
int sbltest_discoverMetaDevices(char** physDevices);
int sbltest_getPhysicalDeviceSoftPtrList(char** fullLunNames);
int sbltest_discoverScsiToLunsToScsi(void);
int sbltest_diskGroupProvisioning(char** lunList);
int sbltest_hostVolumeProvisioning(char** diskGroup);
int sbltest_fileSystemProvisioning(char** hostVol);
int sbltest_detectDiskGroupIdConflict(char** args);
int sbltest_lunCreate(char** lunList, char* sizeString);
int sbltest_lunBasicOps(char* filerVolumeFullName);
int sbltest_igroupBasicOps(char* filerVolumeFullName, char* transportType, char* osType,
                           char** ports);
int sbltest_igroupHighLevelOps(char* filerVolumeFullName);
int sbltest_igroupListOps(char* filerVolumeFullName, char** igroups);
int sbltest_nameGenerator(char* baseName, int reps);
// One category of sbltest_nameGenerator: count names of the class from the base (limit -1 for
// none), each parsed back; the parsed base replaces baseName. 0, or the failing code with
// errorText.
int testGeneratedNames(std::string& baseName, int count, const char* className, int lengthLimit,
                       const char* label, std::string& errorText);
int sbltest_fileOps(char* mountPoint);
int sbltest_prepareLunsForUse(char** physicalDevices, char** luns);
int sbltest_diskGroupResizing(char* lunName1, char* lunName2, char* lunName3);
