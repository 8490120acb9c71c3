// One kind of host component (architecture, OS, transport, file system, ...): the possible
// values from its data file, which of them the host has, and the answers preconditions and
// configuration matching ask of it.
#pragma once

#include <map>
#include <string>

#include "confchecker/xmldata/RecordLayouts.h"

namespace engine {

class ConfCheckEngine;
class ExternalFunctions;

class Entities {
  public:
    enum LoadStatus {
        DETECTION_NOT_STARTED = 0,
        DETECTION_IN_PROGRESS = 1,
        DETECTION_IS_COMPLETED = 2,
        DETECTION_IS_CIRCULAR = 3,
    };

    // Reads every record of the enciphered file at once.
    Entities(ConfCheckEngine* pEngine, ExternalFunctions* pFunctions,
             const std::string& xmlFileName, const std::string& suffix);
    Entities(const Entities&) = delete;
    Entities& operator=(const Entities&) = delete;

    // An entity being detected reports circular, so a precondition naming it is false.
    LoadStatus getLoadStatus() const;
    bool doesNameExist(const std::string& stName) const;
    void DetectComponents(const std::string& regexPattern);
    bool IsValueInstalled(const std::string& value) const;
    bool Evaluate(const std::string& condition) const;
    void PrintComponents();

    bool hasDetected() const { return !m_entityMap.empty(); }
    const std::string& name() const { return m_suffix; }

  private:
    void ReadElements();

    std::map<std::string, xmldata::recordlayouts::EntityRecord> m_AllElements;
    std::map<std::string, xmldata::recordlayouts::EntityRecord> m_entityMap;
    ConfCheckEngine* m_pEngine;
    ExternalFunctions* m_pFunctions;
    LoadStatus m_loadStatus = DETECTION_NOT_STARTED;
    std::string m_xmlFileName;
    std::string m_suffix;
};

}  // namespace engine
