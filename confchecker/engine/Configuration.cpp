/*
 * Matches the supported configurations of one version against the detected entities. The engine
 * calls ReadElements, DetectComponents and PrintComponents in that order, after entity detection,
 * and each step fills or reads the maps of the one before. Full matches and near matches are kept
 * in separate maps, and PrintComponents lists the full ones.
 */
#include "confchecker/engine/Configuration.h"

#include <memory>
#include <sstream>
#include <utility>

#include "confchecker/engine/DataFile.h"
#include "confchecker/engine/ConfCheckEngine.h"
#include "confchecker/messageinfo/messageParse.h"
#include "confchecker/output/Terminal.h"

namespace engine {

Configuration::Configuration(ConfCheckEngine* pEngine, ExternalFunctions* pFunctions,
                             const std::string& xmlFileName, const std::string& suffix)
    : m_pEngine(pEngine), m_pFunctions(pFunctions), m_xmlFileName(xmlFileName), m_suffix(suffix) {}

void Configuration::ReadElements() {
    forEachRecord<xmldata::recordlayouts::ConfigRecord>(m_xmlFileName, [this](const auto& record) {
        // The map has to store a copy because the record object is reused for the next read. If a
        // Value occurs twice, the first record stays.
        m_allConfigurations.emplace(record.Value, record);
    });
}

// One missing ARCH, OS or PROT rules the record out at once, while the other five are only
// counted. With a difference of 2, a record lacking FSTYPE and CLTYPE is RECOMMENDED, and one that
// also lacks HU is NOT_INSTALLED.
Configuration::RECORD_STATE Configuration::AreEntitiesPresent(
    const xmldata::recordlayouts::ConfigRecord& record, int difference) const {
    const std::pair<const char*, const std::string*> required[] = {
        {"ARCH", &record.ARCH}, {"OS", &record.OS}, {"PROT", &record.PROT}};
    for (const auto& [entity, values] : required)
        if (!m_pEngine->IsEntityPresent(entity, *values)) return NOT_INSTALLED;
    const std::pair<const char*, const std::string*> optional[] = {{"FSTYPE", &record.FSTYPE},
                                                                   {"VMTYPE", &record.VMTYPE},
                                                                   {"MPTYPE", &record.MPTYPE},
                                                                   {"CLTYPE", &record.CLTYPE},
                                                                   {"HU", &record.HU}};
    int misses = 0;
    for (const auto& [entity, values] : optional)
        if (!m_pEngine->IsEntityPresent(entity, *values)) ++misses;
    // Zero misses is tested first, since it would also satisfy the comparison below and be
    // reported as a mere recommendation.
    if (misses == 0) return INSTALLED;
    return misses <= difference ? RECOMMENDED : NOT_INSTALLED;
}

void Configuration::DetectComponents(int difference) {
    for (const auto& [value, record] : m_allConfigurations) {
        switch (AreEntitiesPresent(record, difference)) {
            case RECOMMENDED:
                m_recommended.emplace(value, record);
                break;
            case INSTALLED:
                m_configMap.emplace(value, record);
                break;
            case NOT_INSTALLED:
                break;
        }
    }
}

void Configuration::PrintComponents() {
    messageinfo::messageParse messages("Configuration.xml");
    // Without a full match only the version name goes to the message catalogue, and the heading is
    // not printed.
    if (m_configMap.empty()) {
        messages << m_suffix;
        return;
    }
    *gTermOut << messages.getMessageDesc("SUPPORTED_CONFIG") << m_suffix;
    messages << "SINGLE_LINE";
    for (const auto& [value, record] : m_configMap) *gTermOut << record.Description << "\n";
}

}  // namespace engine
