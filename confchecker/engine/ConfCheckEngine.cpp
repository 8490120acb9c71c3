/*
 * Loads the data files into two maps of owned objects and a function registry, then answers
 * questions that span them. Construction walks the data directory, so SetDataDirectory has to come
 * first; after that the engine can validate selections and run detection. Entities and
 * Configuration objects hold a pointer back to the engine: entities use it to evaluate
 * preconditions on other entities, configurations to ask which values the host has. Those answers
 * rest on what earlier DetectComponents calls found, so the order of detection affects the
 * results.
 */
#include "confchecker/engine/ConfCheckEngine.h"

#include <cassert>

#include "confchecker/engine/Configuration.h"
#include "confchecker/engine/Entities.h"
#include "confchecker/exceptions/ConfCheckEngineException.h"
#include "confchecker/utils/ProcessArgs.h"
#include "confchecker/utils/PosixRegexImpl.h"
#include "confchecker/utils/filelib.h"
#include "confchecker/utils/sys.h"

namespace engine {

using exceptions::ConfCheckEngineException;
using utils::strlib::PosixRegexImpl;

std::string ConfCheckEngine::m_dataDir;

namespace {

constexpr const char* kValidateSignature =
    "void engine::ConfCheckEngine::ValidateInput(const cli::CheckInfo&)";
constexpr const char* kCheckSignature =
    "bool engine::ConfCheckEngine::CheckConfiguration(const cli::CheckInfo&)";
constexpr const char* kDetectSignature =
    "void engine::ConfCheckEngine::DetectEntities(const cli::CheckInfo&)";
constexpr const char* kRequireSignature =
    "engine::Entities* engine::ConfCheckEngine::RequireEntityObject(const std::string&)";

constexpr const char* kSuffix = ".xml.enc";

// Throws a heap-allocated exception by pointer, so a handler has to catch the pointer type and
// delete it. The line number is a parameter so that it names the failing check rather than this
// helper.
[[noreturn]] void raise(const char* signature, int line,
                        ConfCheckEngineException::ENGINE_ERROR_NUMBER code) {
    throw new ConfCheckEngineException(signature, line, code);
}

}  // namespace

ConfCheckEngine::ConfCheckEngine() {
    // This check disappears in builds with NDEBUG; setting the directory first remains the
    // caller's duty.
    assert(!m_dataDir.empty());
    const utils::filelib::Path dir(m_dataDir);
    try {
        // Files may arrive in any order: loading only reads records, and functions and other
        // entities are looked up by name later, during detection.
        utils::sys::Sys::walkDirectory(dir.value(), &ConfCheckEngine::LoadFiles, this);
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        for (auto& [name, config] : m_configObjList) delete config;
        for (auto& [name, entity] : m_entityObjList) delete entity;
        throw;
    }
}

// The deleted objects point at this engine and at m_funcList, and both still exist while the
// destructor body runs.
ConfCheckEngine::~ConfCheckEngine() {
    for (auto& [name, config] : m_configObjList) delete config;
    for (auto& [name, entity] : m_entityObjList) delete entity;
}

// Sorts a file by its name alone. With the suffix cut off, a name containing a digit is a
// configuration, so "7.4.xml.enc" is stored under "7.4"; otherwise a path containing "Function"
// goes to the registry, and anything else, such as "OS.xml.enc", becomes the entity "OS".
bool ConfCheckEngine::LoadFiles(const std::string& fileName) {
    const utils::filelib::Path path(fileName);
    const std::string base = path.basename();
    const auto suffix = base.find(kSuffix);
    if (suffix == std::string::npos) return true;
    const std::string name = base.substr(0, suffix);
    static const PosixRegexImpl hasDigit(".*[0-9]+.*");
    if (hasDigit.match(name)) {
        // The first file of a given name wins. Testing before the allocation avoids creating an
        // object that the map would refuse.
        if (m_configObjList.count(name) == 0)
            m_configObjList.emplace(name, new Configuration(this, &m_funcList, path.value(), name));
    } else if (path.value().find("Function") != std::string::npos) {
        // The whole path is searched, so the word may also stand in a directory name.
        m_funcList.LoadXMLFile(path.value());
    } else {
        // The constructor reads the file at once, even for a duplicate name; the map then refuses
        // the second object and it is deleted here.
        auto* entity = new Entities(this, &m_funcList, path.value(), name);
        if (!m_entityObjList.emplace(name, entity).second) delete entity;
    }
    return true;
}

Entities* ConfCheckEngine::GetEntityObject(const std::string& entityName) {
    auto it = m_entityObjList.find(entityName);
    return it == m_entityObjList.end() ? nullptr : it->second;
}

Entities* ConfCheckEngine::RequireEntityObject(const std::string& entityName) {
    Entities* entity = GetEntityObject(entityName);
    if (entity == nullptr)
        raise(kRequireSignature, __LINE__, ConfCheckEngineException::NEED_TO_DOWNLOAD);
    return entity;
}

Configuration* ConfCheckEngine::GetConfigObject(const std::string& configName) {
    auto it = m_configObjList.find(configName);
    return it == m_configObjList.end() ? nullptr : it->second;
}

// Selections are regular expressions, and each must match at least one known record name of its
// entity, whether or not the host has that component. The checks run in table order, so the first
// failing one decides the error code. Only the first transport protocol is looked at.
void ConfCheckEngine::ValidateInput(const cli::CheckInfo& checkData) {
    const struct {
        const char* entity;
        const std::string& expression;
        ConfCheckEngineException::ENGINE_ERROR_NUMBER code;
    } checks[] = {
        {"FSTYPE", checkData.fstype, ConfCheckEngineException::WRONG_FS_TYPE},
        {"VMTYPE", checkData.vmtype, ConfCheckEngineException::WRONG_VM_TYPE},
        {"MPTYPE", checkData.mptype, ConfCheckEngineException::WRONG_MP_TYPE},
        {"CLTYPE", checkData.cltype, ConfCheckEngineException::WRONG_CL_TYPE},
        {"PROT", checkData.TransProtocols[0], ConfCheckEngineException::WRONG_PROT_TYPE},
    };
    for (const auto& check : checks)
        if (!RequireEntityObject(check.entity)->doesNameExist(check.expression))
            raise(kValidateSignature, __LINE__, check.code);
    // An empty version is accepted and later means every loaded configuration.
    if (!checkData.kvxversion.empty() && m_configObjList.count(checkData.kvxversion) == 0)
        raise(kValidateSignature, __LINE__, ConfCheckEngineException::WRONG_VERSION_NO);
}

bool ConfCheckEngine::CheckConfiguration(const cli::CheckInfo& checkData) {
    // The action is parsed again from the process arguments because CheckInfo is not asked for it
    // here.
    const cli::Action action = cli::CLICommand(argc, argv).getActionType();
    // Detection has to precede matching: configurations are compared with the values the entities
    // have found by then, and an entity not yet run has found none.
    DetectEntities(checkData);
    if (action == cli::eCHECK_ACTION) {
        if (m_configObjList.empty())
            raise(kCheckSignature, __LINE__, ConfCheckEngineException::NEED_TO_DOWNLOAD);
        DetectConfiguration(checkData.kvxversion);
    }
    return false;
}

// The sequence is part of the logic. A precondition such as "ARCH=2" on an OSTYPE record can hold
// only because ARCH was detected before; naming an entity that comes later finds an empty result.
// ARCH and OSTYPE must each find something or the run ends with an exception.
void ConfCheckEngine::DetectEntities(const cli::CheckInfo& checkData) {
    Entities* arch = RequireEntityObject("ARCH");
    arch->DetectComponents(".*");
    if (!arch->hasDetected())
        raise(kDetectSignature, __LINE__, ConfCheckEngineException::ARCH_NOT_SUPPORTED);
    arch->PrintComponents();

    Entities* osType = RequireEntityObject("OSTYPE");
    osType->DetectComponents(".*");
    if (!osType->hasDetected())
        raise(kDetectSignature, __LINE__, ConfCheckEngineException::OSTYPE_NOT_SUPPORTED);
    osType->PrintComponents();

    Entities* os = RequireEntityObject("OS");
    os->DetectComponents(".*");
    // An undetected OS is passed over silently, whereas the entities below print their own message
    // when they find nothing.
    if (os->hasDetected()) os->PrintComponents();

    const std::pair<const char*, const std::string*> rest[] = {
        {"PROT", &checkData.TransProtocols[0]}, {"FSTYPE", &checkData.fstype},
        {"VMTYPE", &checkData.vmtype},          {"MPTYPE", &checkData.mptype},
        {"CLTYPE", &checkData.cltype},
    };
    // These entities are narrowed by the user's selection, so a record whose name does not match
    // is not probed at all.
    for (const auto& [name, expression] : rest) {
        Entities* entity = RequireEntityObject(name);
        entity->DetectComponents(*expression);
        entity->PrintComponents();
    }
    Entities* hu = RequireEntityObject("HU");
    hu->DetectComponents(".*");
    hu->PrintComponents();
}

void ConfCheckEngine::DetectConfiguration(const std::string& kvxVersion) {
    // The three calls depend on each other: matching works on the records just read, and printing
    // on the matches just found.
    auto run = [](Configuration* config) {
        config->ReadElements();
        // Up to two missing optional entities still count as a recommendation.
        config->DetectComponents(2);
        config->PrintComponents();
    };
    if (!kvxVersion.empty()) {
        // Validated before: the version has its configuration.
        if (Configuration* config = GetConfigObject(kvxVersion)) run(config);
        return;
    }
    for (auto& [name, config] : m_configObjList) run(config);
}

// An entity that was not loaded counts as absent, even when the value list contains the "-1"
// wildcard.
bool ConfCheckEngine::IsEntityPresent(const std::string& entityName,
                                      const std::string& valuesToCheck) {
    Entities* entity = GetEntityObject(entityName);
    return entity != nullptr && entity->IsValueInstalled(valuesToCheck);
}

// Accepts the words true and false in any case, or an assignment such as "OSTYPE=3,4", which holds
// when OSTYPE has detected value 3 or 4. Everything else is false, including an empty string, so a
// record without a real condition has to say true.
bool ConfCheckEngine::isPreConditionTrue(const std::string& preCondition) {
    static const PosixRegexImpl isTrue("true", REG_EXTENDED | REG_ICASE);
    static const PosixRegexImpl isFalse("false", REG_EXTENDED | REG_ICASE);
    static const PosixRegexImpl assignment("(.*)[=](.*)");
    if (isTrue.match(preCondition)) return true;
    if (isFalse.match(preCondition)) return false;
    PosixRegexImpl::match_all groups;
    if (!assignment.match(preCondition, 0, groups) || groups.noMatches < 2) return false;
    Entities* entity = GetEntityObject(groups.matches[1]);
    if (entity == nullptr) return false;
    // This test comes before Evaluate, so a record cannot depend on its own entity, not even on a
    // value already found in the current pass.
    if (entity->getLoadStatus() == Entities::DETECTION_IS_CIRCULAR) return false;
    return entity->Evaluate(preCondition);
}

}  // namespace engine
