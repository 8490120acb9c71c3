#ifndef SBL_LUN_OCCUPIED_SIZES_H
#define SBL_LUN_OCCUPIED_SIZES_H

#include <stdint.h>

#include <map>
#include <string>
#include <utility>

class Filer;

// The occupied sizes of LUNs asked while one group of snapshot tables is collected. Each
// volume's table lists every LUN of the group, and nothing between the tables writes to a LUN,
// so while a scope is open each LUN is asked once and every table gets the same figure. Without
// an open scope (or on another thread) every call asks the storage system.
class LunOccupiedSizes {
  public:
    LunOccupiedSizes();
    ~LunOccupiedSizes();
    LunOccupiedSizes(const LunOccupiedSizes&) = delete;
    LunOccupiedSizes& operator=(const LunOccupiedSizes&) = delete;

    // The LUN's occupied size on the storage system (the storage call's status), or the
    // figure the open scope already has of it.
    static int get(Filer* filer, const std::string& lunPath, uint64_t& occupied);

  private:
    std::map<std::pair<std::string, std::string>, uint64_t> m_sizes;  // by system and path
    LunOccupiedSizes* m_outer;
};

#endif  // SBL_LUN_OCCUPIED_SIZES_H
