/*
 * Holds the possible values of one entity and finds out which of them the host has. The
 * constructor fills m_AllElements from the data file, DetectComponents copies the confirmed
 * records into m_entityMap, and the query and print methods read that second map. Detection calls
 * back into the engine for preconditions, which may in turn query other entities.
 */
#include "confchecker/engine/Entities.h"

#include <cstdlib>
#include <list>
#include <memory>
#include <sstream>

#include "confchecker/cli/CLICommand.h"
#include "confchecker/engine/DataFile.h"
#include "confchecker/engine/ConfCheckEngine.h"
#include "confchecker/engine/ExternalFunctions.h"
#include "confchecker/engine/Log.h"
#include "confchecker/utils/ProcessArgs.h"
#include "confchecker/messageinfo/messageParse.h"
#include "confchecker/output/Terminal.h"
#include "confchecker/utils/PosixRegexImpl.h"
#include "confchecker/utils/strlib.h"

namespace engine {

using utils::strlib::PosixRegexImpl;

Entities::Entities(ConfCheckEngine* pEngine, ExternalFunctions* pFunctions,
                   const std::string& xmlFileName, const std::string& suffix)
    : m_pEngine(pEngine), m_pFunctions(pFunctions), m_xmlFileName(xmlFileName), m_suffix(suffix) {
    ReadElements();
}

void Entities::ReadElements() {
    forEachRecord<xmldata::recordlayouts::EntityRecord>(
        m_xmlFileName, [this](const auto& record) { m_AllElements.emplace(record.Value, record); });
}

// The circular state is never stored, only reported while DetectComponents is running.
Entities::LoadStatus Entities::getLoadStatus() const {
    return m_loadStatus == DETECTION_IN_PROGRESS ? DETECTION_IS_CIRCULAR : m_loadStatus;
}

// Searches all known records, detected or not, so it works before detection.
bool Entities::doesNameExist(const std::string& stName) const {
    const PosixRegexImpl expression(stName, REG_EXTENDED | REG_ICASE);
    for (const auto& [value, record] : m_AllElements)
        if (expression.match(record.Name)) return true;
    return false;
}

void Entities::DetectComponents(const std::string& regexPattern) {
    // Set before the loop because the preconditions evaluated inside it may name this same entity.
    m_loadStatus = DETECTION_IN_PROGRESS;
    const PosixRegexImpl expression(regexPattern, REG_EXTENDED | REG_ICASE);
    // Keys are strings, so "10" is tried before "2".
    for (const auto& [value, record] : m_AllElements) {
        if (!expression.match(record.Name)) continue;
        if (!m_pEngine->isPreConditionTrue(record.PreCondition)) continue;
        const executor::Args args{record.A1, record.A2, record.A3, record.A4, record.A5,
                                  record.A6, record.A7, record.A8, record.A9, record.A10};
        // A record counts as detected when its function returns the number in its Value: for "3"
        // the function must answer 3, and any other answer skips the record.
        if (m_pFunctions->Execute(record.Detection, args) != std::atoi(value.c_str())) continue;
        m_entityMap.emplace(value, record);
        // Runs only for a detected record, with the same arguments, and its answer is ignored.
        if (!record.PostCondition.empty()) m_pFunctions->Execute(record.PostCondition, args);
    }
    m_loadStatus = DETECTION_IS_COMPLETED;
}

bool Entities::IsValueInstalled(const std::string& value) const {
    // A list containing "-1" accepts any host, even one where nothing was detected.
    if (value.find("-1") != std::string::npos) return true;
    std::list<std::string> items;
    utils::strlib::split(value, ',', items);
    for (std::string item : items) {
        // Keys are compared exactly, so "3, 5" needs its blanks removed before 5 can be found. One
        // hit is enough.
        utils::strlib::trim(item, ' ');
        if (m_entityMap.count(item) != 0) return true;
    }
    return false;
}

// Uses only the part after the equals sign; the caller has already chosen this entity by the part
// before it.
bool Entities::Evaluate(const std::string& condition) const {
    const PosixRegexImpl expression(".*[=](.*)");
    PosixRegexImpl::match_all groups;
    if (!expression.match(condition, 0, groups) || groups.noMatches < 2) return false;
    return IsValueInstalled(groups.matches[1]);
}

void Entities::PrintComponents() {
    // Detect runs also copy the output to the log file, while other runs write to the terminal
    // only.
    const bool detectRun = cli::CLICommand(argc, argv).getActionType() == cli::eDETECT_ACTION;
    if (!m_entityMap.empty()) {
        for (const auto& [value, record] : m_entityMap) {
            const std::string line = record.Result + " " + record.Description + "\n";
            *gTermOut << line;
            if (detectRun) *gLogFile << line;
        }
        return;
    }
    messageinfo::messageParse messages("Entities.xml");
    // With nothing detected, the entity's name serves as the key of the message to show.
    const std::string text = messages.getMessageDesc(m_suffix);
    *gTermOut << text;
    if (detectRun) *gLogFile << text;
}

}  // namespace engine
