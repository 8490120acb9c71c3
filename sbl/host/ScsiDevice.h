// The SCSI identity of one host disk device, asked through the SCSI library: whether the
// device is a LUN of a supported storage system, and which storage system and LUN path it
// belongs to. A plain value held by its owner (a PhysicalDevice), which it names in its error
// reports; the answers stay in the object, so a device is asked once per discovery pass, and
// the node's answers are kept for the rest of the command, so that other objects standing for
// the same node do not ask it again (until something changes under the host's devices, or a
// rediscovery switches the cache off).
#ifndef SBL_HOST_SCSIDEVICE_H
#define SBL_HOST_SCSIDEVICE_H

#include <cstdint>
#include <string>

class Operation;
class ErrorReport;

class ScsiDevice {
  public:
    // None of the names may be null.
    ScsiDevice(const char* rdskname, const char* ownerClassName, const char* ownerObjName);

    // Asks the device; on failure the query's report goes to the operation and its status is
    // returned.
    int translate(Operation* operation);
    bool isTranslated() const { return m_translated; }
    // Probed once, and the process lets earlier probes stand.
    bool isScsiCacheUsable() const;
    static void enableScsiCache();
    static void disableScsiCache();

    // What the last query left (also after a failed one).
    const std::string& getLunPath() const { return m_lunPath; }
    const std::string& getFilerName() const { return m_filerName; }
    // Only of a translated device.
    int32_t getLunState() const;
    bool getScsiFlag() const;
    std::string toString() const;

    // The library's result as a status: 0, 839 (the LUN does not respond) or 11.
    static int mapProbeStatus(int result);

  private:
    // The whole query; on failure *report is the one report to add.
    int getScsiInformationX(ErrorReport*& report);
    int scsiInquiry(std::string& vendorId, std::string& productId, bool& storageOs);
    int scsiGetVizizAttr();

    bool m_probed = false;
    bool m_translated = false;
    std::string m_lunPath;
    std::string m_filerName;
    int32_t m_lunState = -1;
    bool m_scsiFlag = false;
    std::string m_rdskName;
    std::string m_ownerClassName;
    std::string m_ownerObjName;

    static bool s_useScsiCache;
};

#endif  // SBL_HOST_SCSIDEVICE_H
