// The engine of one check or detect run: loads every data file of the support directory,
// validates the user's selections, detects the host's entities in their fixed order and, for a
// check, matches them against the supported configurations. It prints nothing itself: the
// entity and configuration objects do.
#pragma once

#include <map>
#include <string>

#include "confchecker/cli/CLICommand.h"
#include "confchecker/engine/ExternalFunctions.h"

namespace engine {

class Entities;
class Configuration;

class ConfCheckEngine {
  public:
    ConfCheckEngine();
    ConfCheckEngine(const ConfCheckEngine&) = delete;
    ConfCheckEngine& operator=(const ConfCheckEngine&) = delete;
    ~ConfCheckEngine();

    // The directory-walk callback: classifies and loads one path; always true.
    bool LoadFiles(const std::string& fileName);
    // Throws ConfCheckEngineException* when a selection names nothing known.
    void ValidateInput(const cli::CheckInfo& checkData);
    // Detection and, for a check, the configuration match. Always false.
    bool CheckConfiguration(const cli::CheckInfo& checkData);
    bool IsEntityPresent(const std::string& entityName, const std::string& valuesToCheck);
    bool isPreConditionTrue(const std::string& preCondition);

    // The support data directory: the enciphered entity, function and configuration files.
    static void SetDataDirectory(const std::string& dir) { m_dataDir = dir; }
    static const std::string& GetDataDirectory() { return m_dataDir; }

    const std::map<std::string, Entities*>& entities() const { return m_entityObjList; }
    const std::map<std::string, Configuration*>& configurations() const { return m_configObjList; }
    ExternalFunctions& functions() { return m_funcList; }

  private:
    Entities* GetEntityObject(const std::string& entityName);
    // A required entity file that is missing is an installation fault, told as such rather
    // than as a crash.
    Entities* RequireEntityObject(const std::string& entityName);
    Configuration* GetConfigObject(const std::string& configName);
    void DetectEntities(const cli::CheckInfo& checkData);
    void DetectConfiguration(const std::string& kvxVersion);

    std::map<std::string, Entities*> m_entityObjList;
    std::map<std::string, Configuration*> m_configObjList;
    ExternalFunctions m_funcList;

    static std::string m_dataDir;
};

}  // namespace engine
