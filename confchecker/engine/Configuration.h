// The supported host configurations of one product version, judged against what the host's
// entities detected.
#pragma once

#include <map>
#include <string>

#include "confchecker/xmldata/RecordLayouts.h"

namespace engine {

class ConfCheckEngine;
class ExternalFunctions;

class Configuration {
  public:
    enum RECORD_STATE {
        RECOMMENDED = 0,
        INSTALLED = 1,
        NOT_INSTALLED = 2,
    };

    // Reads nothing yet: a configuration file is read only when a check reaches it.
    Configuration(ConfCheckEngine* pEngine, ExternalFunctions* pFunctions,
                  const std::string& xmlFileName, const std::string& suffix);
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    void ReadElements();
    // `difference`: how many optional entities may be missing for a recommendation.
    void DetectComponents(int difference);
    void PrintComponents();

    const std::map<std::string, xmldata::recordlayouts::ConfigRecord>& installed() const {
        return m_configMap;
    }
    const std::map<std::string, xmldata::recordlayouts::ConfigRecord>& recommended() const {
        return m_recommended;
    }

  private:
    RECORD_STATE AreEntitiesPresent(const xmldata::recordlayouts::ConfigRecord& record,
                                    int difference) const;

    std::map<std::string, xmldata::recordlayouts::ConfigRecord> m_configMap;
    std::map<std::string, xmldata::recordlayouts::ConfigRecord> m_recommended;
    std::map<std::string, xmldata::recordlayouts::ConfigRecord> m_allConfigurations;
    ConfCheckEngine* m_pEngine;
    [[maybe_unused]] ExternalFunctions* m_pFunctions;  // handed over, not consulted
    std::string m_xmlFileName;
    std::string m_suffix;
};

}  // namespace engine
