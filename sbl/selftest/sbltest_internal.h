// What the self-test sources share: the self-releasing object lists, the error report, the
// argument checks and the set-up routines several tests call.
#pragma once

#include <stdint.h>

#include <list>
#include <ostream>
#include <string>

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/selftest/sbltest.h"
#include "sbl/storage/Viziz.h"

class Operation;

// A list of acquired objects that releases each of them when it is destroyed, so that a test
// gives back what it acquired on every way out. clear() hands the objects on unreleased.
template <class T>
class ListAutorelease : public std::list<T*> {
  public:
    ListAutorelease() = default;
    ListAutorelease(const ListAutorelease&) = delete;
    ListAutorelease& operator=(const ListAutorelease&) = delete;
    virtual ~ListAutorelease() { releaseAll(); }
    void releaseAll() {
        while (!this->empty()) {
            T* object = this->front();
            this->pop_front();
            T::release(object);
        }
    }
};

// Ends a test's operation when the test returns, after the objects it holds were released:
// the objects it acquired stay registered for later commands and tests, so they must not keep
// pointing at an operation that is gone.
class TestOperationEnd {
  public:
    explicit TestOperationEnd(Operation& operation) : m_operation(operation) {}
    TestOperationEnd(const TestOperationEnd&) = delete;
    TestOperationEnd& operator=(const TestOperationEnd&) = delete;
    ~TestOperationEnd();

  private:
    Operation& m_operation;
};

// The self-tests' own failures that no storage-layer call reported.
constexpr int kTestNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_TEST, CRBL_ERROR_NOT_FOUND);
constexpr int kTestInternalError = CRBL_LAYERED_CODE(CRBL_SBL, SBL_TEST, CRBL_ERROR_INTERNAL_ERROR);

// The three streams as a test reads them when it starts.
struct TestStreams {
    TestStreams()
        : trace(*trace_output_stream),
          success(*success_output_stream),
          failure(*failure_output_stream) {}
    std::ostream& trace;
    std::ostream& success;
    std::ostream& failure;
};

// The pieces of the test error report: "TEST ERROR: " with the text, "Error code: " with the
// code, and the last error report of the operation (or "No error reports...").
void writeTestErrorReport(std::ostream& failure, const std::string& errorText, int code);
void writeLastErrorReport(std::ostream& failure, Operation& operation);
void writeFullTestErrorReport(std::ostream& failure, const std::string& errorText, int code,
                              Operation& operation);

// Arguments the binding hands over as null (an undefined script value) or lists shorter than
// a test reads. Each writes "<test>: argument <name> ..." on the failure stream and answers
// CRBL_ERROR_BAD_PARAM, or 0 when the argument is usable.
int checkTextArgument(std::ostream& failure, const char* test, const char* name, const char* value);
int checkListArgument(std::ostream& failure, const char* test, const char* name, char** list,
                      size_t needed);
// The texts of a list up to its null entry (none for a null list).
std::list<std::string> listArgument(char** list);

// "** <expression> returned <code> rather than <expected>".
void writeCallFailure(std::ostream& failure, const std::string& expression, int code,
                      const char* expected = "CRBL_SUCCESS");

// Turns a LUN path into the soft pointer of its storage volume.
int makeFilerVolumeSoftPtr(Operation* operation, const std::string& lunPath,
                           SoftPointer*& volumeSoftPtr, std::string& errorText);
// Creates the LUN of the path with the size the text gives; the caller owns lunSoftPtr.
int createTestLun(Operation* operation, const SoftPointer& volumeSoftPtr,
                  const std::string& lunPath, const std::string& sizeText, bool useGivenType,
                  const std::string& lunType, bool spaceReservation, SoftPointer*& lunSoftPtr,
                  std::string& errorText);
// The LUN devices and LUNs of full LUN names, acquired, in the names' order; on failure the
// caller's lists are left as they were.
int getMdSpsFromLuns(const std::list<std::string>& lunNames, std::list<MetaDevice*>& metaDevices,
                     std::list<Viziz*>& luns, Operation& operation);
// 0 when exactly one volume manager has the disk group under that name with those devices.
int confirmDgOk(const SoftPointer& dgSoftPtr, const std::string& dgName,
                const std::list<SoftPointer*>& metaDeviceSps, Operation& operation);
// Deletes every disk group of every volume manager whose name begins with the prefix.
int removePrefixedDgs(const std::string& prefix);
// A number of bytes as "<n><unit>": divided by 1024 while it divides, four times at most.
std::string formatSize(uint64_t size);

// The per-assistant disk-group tests of sbltest_diskGroupResizing; they report findings as
// lines and answer 0.
class VmAssistant;
int sbltest_dgLunResize(const std::string& lunName1, const std::string& lunName2,
                        const std::string& lunName3, VmAssistant* assistant);
int sbltest_dgLunAdd(const std::string& lunName1, const std::string& lunName2,
                     const std::string& lunName3, VmAssistant* assistant);
