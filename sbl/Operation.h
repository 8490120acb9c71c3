// Root class of every command object of the daemon. One Operation lives for one command:
// it collects the command's error and warning reports and records the storage-layer objects
// it owns (each object belongs to at most one operation at a time).
#ifndef SBL_OPERATION_H
#define SBL_OPERATION_H

#include <cstdint>
#include <list>
#include <string>

#include "sbl/ErrorReport.h"

class SblCommon;
class SoftPointer;

class Operation {
  public:
    Operation();
    // Frees the list nodes; the reports themselves are taken over by the dispatcher.
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Whether this operation may use a storage-layer object that another operation owns.
    // No command may: the answer is false.
    virtual bool canShareObjects();

    // Releases every owned object (it stays registered, without owner); 0.
    int deinit();

    // Owned objects. saveObjectName: 0; 17 when the object's owner is another operation;
    // 4 when it is recorded already; 206002 when out of memory.
    int saveObjectName(SblCommon* obj);
    // Forgets the object's entry; 0.
    int removeObjectName(SblCommon* obj);

    // Error and warning reports (severity 4 goes to the warnings). The operation owns the
    // reports added; a null report is ignored. All return 0.
    int addErrorReport(ErrorReport* errReport);
    // Formats the text once (at most 8191 characters) and adds the report.
    int reportError(const std::string& objName, const std::string& className, int32_t code,
                    int32_t severity, int32_t messageNumber, const char* format, ...)
        __attribute__((format(printf, 7, 8)));
    int clearErrorReports();
    // Appends a copy of every error report to list (the caller owns the copies).
    int saveErrorReportList(ErrorReportList& list);
    // Adds each saved report whose class and object name pair is not present yet and deletes
    // the others (the pair is present already); the list is left empty.
    int restoreErrorReportList(ErrorReportList& list);

    // Message number of the last report added by any operation of the process (traced only).
    static int32_t m_errMsgId;

  protected:
    ErrorReportList errorReports;          // every severity but Warning, in the order added
    ErrorReportList warningReports;        // severity 4, in the order added
    std::list<SoftPointer*> ownedObjects;  // each owned object at most once
};

#endif  // SBL_OPERATION_H
