// The SCSI library the host device objects ask who a device node is: the standard inquiry
// (vendor, product, revision and the storage OS the storage system names in its vendor bytes)
// and the storage system's LUN attribute data (storage-system name, LUN path, LUN state, the
// path's preferred flag, size).
//
// Results: 0 the device answered, 1 the device did not answer (no reply, or the LUN is not
// there any more), any other value the request failed. The status record says why, for traces.
//
// One process-wide instance, called from several threads at once: a call keeps all its state
// on its own stack. Every length a device supplies is bounded by the buffer it was read into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ScsiStatusRecord {
    std::string request;  // which request failed ("open", "inquiry", "attributes")
    std::string reason;   // the system's or the device's reason
};

class ScsiInterface {
  public:
    static constexpr int kAnswered = 0;
    static constexpr int kNoAnswer = 1;
    static constexpr int kFailed = 2;

    // The instance in use: the device library, or the one installed by SetInstance.
    static ScsiInterface* GetInstance();
    // Installs another implementation (null: the device library again); returns the previous
    // one. Meant for the start of a process, not while requests run.
    static ScsiInterface* SetInstance(ScsiInterface* instance);

    virtual ~ScsiInterface() = default;

    virtual int scsiInquiry(const std::string& rdskName, std::string& vendorId,
                            std::string& productId, std::string& revision, std::string& storageOs,
                            ScsiStatusRecord& status);
    virtual int scsiGetVizizAttrData(const std::string& rdskName, std::string& lunPath,
                                     std::string& filerName, int32_t& lunState, uint64_t& sizeBytes,
                                     uint64_t& sizeBlocks, bool& scsiFlag,
                                     ScsiStatusRecord& status);
};

namespace scsiutils {

// What a standard inquiry's data say, read within `length` bytes of `data`.
struct InquiryData {
    std::string vendorId, productId, revision, storageOs;
};
// False when the data are too short to hold the vendor and product.
bool parseInquiry(const unsigned char* data, size_t length, InquiryData& out);

struct AttrData {
    std::string lunPath, filerName;
    int32_t lunState = -1;
    uint64_t sizeBytes = 0, sizeBlocks = 0;
    bool scsiFlag = false;
};
// Reads the LUN attribute data within `length` bytes: false when the header is missing or
// wrong, or an element runs past the data.
bool parseAttrData(const unsigned char* data, size_t length, AttrData& out);

}  // namespace scsiutils
