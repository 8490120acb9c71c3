// Base of every concrete storage-layer class: reference count, owning operation, last error,
// the exists flag, and the find-or-create step through which every class's acquire goes.
#ifndef SBL_SBLCOMMON_H
#define SBL_SBLCOMMON_H

#include <cstdint>
#include <functional>
#include <string>

#include "sbl/core/Memorizable.h"

class Operation;

class SblCommon : public Memorizable {
  public:
    SblCommon(const char* objName, const char* className);
    ~SblCommon() override;

    virtual bool exists();
    virtual void setExists(bool exists);
    virtual int getLastError();
    virtual void setLastError(int error);
    virtual Operation* getOwnerOperation();
    // The context text of a soft pointer to this object (for objects on a storage system,
    // the storage system's name).
    virtual std::string getContext() = 0;
    // The class's own set-up, run once when a new object is registered; every override calls
    // this body, which returns 0.
    virtual int init() = 0;
    // Undoes init on an object that is dropped; every override calls this body (returns 0).
    virtual int deinit() = 0;
    // Gathers the object's cached information after its first registration; this body does
    // nothing and returns 1.
    virtual int collectInfo();

    // Find-or-create: obj is a new object with its canonical name, handed over by its creator;
    // it is kept, or deleted in favour of a registered namesake. Returns the object to use,
    // or null with *ret_p set.
    static SblCommon* initialize(SblCommon* obj, Operation* operation, int* ret_p);
    // The registered object of that class and name for the operation, as initialize would hand
    // it out for a new namesake, without making the new object; null (and *ret_p 0) when none
    // is registered, null with *ret_p set when the registered one cannot be had.
    static SblCommon* findRegistered(const char* className, const std::string& objName,
                                     Operation* operation, int* ret_p);
    // The acquire step of a class whose constructor only keeps its arguments: the registered
    // object of that class and name (no namesake is built to be dropped), else the one make
    // builds, set up through initialize. Null with status set when neither can be had; a
    // null from make is a lack of memory.
    static SblCommon* acquireNamed(const char* className, const std::string& objName,
                                   Operation* operation, int& status,
                                   const std::function<SblCommon*()>& make);
    // Drops one reference; 0.
    int deinitialize();
    // Deletes the object on behalf of its owner: 17 for anyone else, 12 while others hold it,
    // 260 when nobody does.
    int destroy(Operation* operation);
    int setOwnerOperation(Operation* operation);
    // How many requests hold the object now (1: only the caller).
    int32_t getRefCount() const { return m_refCount; }
    // 17 when another operation owns the object.
    int unsetOwnerOperation(Operation* operation);

  protected:
    int32_t m_refCount;  // requests that currently hold the object
    uint32_t m_exists;   // 2 when set, 0 when clear
    int32_t m_lastError;
    Operation* m_ownerOperation;  // not owned; null when no operation owns the object

  private:
    // Takes the registered namesake of a dropped new object for the operation.
    static SblCommon* useMemorized(const char* className, const char* objName, Operation* operation,
                                   int* ret_p);
};

#endif  // SBL_SBLCOMMON_H
