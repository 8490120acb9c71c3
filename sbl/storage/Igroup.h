// The storage layer's object of one initiator group (igroup) on a storage system. Object name:
// "<storage system>:<igroup name>"; context text: the storage-system name the soft pointer
// carried. Everything it knows comes from the storage-system object's igroup cache at init:
// the object is a snapshot of that cache and never asks the storage system for it again.
#ifndef SBL_STORAGE_IGROUP_H
#define SBL_STORAGE_IGROUP_H

#include <stdint.h>

#include <list>
#include <memory>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SblCommon.h"

class Operation;
class SoftPointer;

class Igroup : public SblCommon {
  public:
    Igroup(const char* objName, const char* filerName);
    ~Igroup() override;

    std::string dump() override;
    std::string getContext() override;
    int init() override;
    int deinit() override;
    int collectInfo() override;

    // The igroup of the soft pointer, referenced once more, or null with status set.
    static Igroup* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(Igroup* igroup);
    // A new soft pointer (the caller owns it) of the igroup on the storage system.
    static int makeCname(Operation* operation, const SoftPointer& filerSoftPtr,
                         const std::string& igroupName, SoftPointer*& softPointer);

    // Sorts the initiators in place and answers a copy.
    std::list<std::string> getInitiators();
    bool containsHostInitiator();
    // Mapping through the LUN object, with its race reports.
    int mapViziz(const SoftPointer& lunSoftPtr);
    int unmapViziz(const SoftPointer& lunSoftPtr);
    // Asks the storage system each time.
    bool mapsViziz(const SoftPointer& lunSoftPtr, int32_t& lunId);
    int enable_igroup_alua();
    int disable_igroup_alua();

    const std::string& getFilerName() const { return m_filerName; }
    const std::string& getIgroupName() const { return m_igroupName; }
    int getTransportType() const { return m_transportType; }
    // "fcp" or "iscsi", the word commands use.
    std::string getTransportText() const { return m_transportType == 0 ? "fcp" : "iscsi"; }
    const std::string& getOsType() const { return m_osType; }
    SoftPointer* getFilerSoftPtr() const { return m_filerSoftPtr.get(); }

    std::string m_filerName;
    std::string m_igroupName;
    HeldSoftPointer m_filerSoftPtr;               // gone with deinit
    int m_transportType = 0;                      // CRBL_HBA_FCP 0, CRBL_HBA_ISCSI 1
    std::string m_osType;
    std::list<std::string> m_initiators;

  private:
    static int noMemory(Operation* operation);
};

#endif  // SBL_STORAGE_IGROUP_H
