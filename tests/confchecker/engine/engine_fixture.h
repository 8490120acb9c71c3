// Fixture trees for the engine: plain records written and enciphered into a support directory,
// a test built-in that answers its first argument and logs each call, and the saved command
// line the engine reads to learn the running action.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "confchecker/engine/ConfCheckEngine.h"
#include "confchecker/executor/Executor.h"
#include "confchecker/utils/ProcessArgs.h"
#include "confchecker/messageinfo/messageParse.h"
#include "tests/confchecker/datafiles/datafile_util.h"

namespace kvxengine {

using Fields = std::map<std::string, std::string>;

inline std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

// Answers atoi(a1) and logs "<a2>" (the record's own label).
inline int testAnswer(const char* a1, const char* a2, const char*, const char*, const char*,
                      const char*, const char*, const char*, const char*, const char*) {
    calls().push_back(a2);
    return std::atoi(a1);
}

inline void registerTestBuiltin() {
    executor::InternalFunctionExecutor::RegisterFunction("kvxtestAnswer", testAnswer);
}

inline std::string records(const std::vector<std::string>& order, const std::vector<Fields>& recs,
                           const char* wrapper) {
    std::string text = "<?xml version=\"1.0\"?>\n";
    for (const Fields& r : recs) {
        text += std::string("<") + wrapper + ">\n";
        for (const std::string& f : order) {
            auto it = r.find(f);
            text += "  <" + f + ">" + (it == r.end() ? "" : it->second) + "</" + f + ">\n";
        }
        text += std::string("</") + wrapper + ">\n";
    }
    return text;
}

inline const std::vector<std::string> kEntityFields = {
    "Value", "Name", "Description", "PreCondition", "Detection",    "A1",
    "A2",    "A3",   "A4",          "A5",           "A6",           "A7",
    "A8",    "A9",   "A10",         "Result",       "PostCondition"};
inline const std::vector<std::string> kConfigFields = {
    "Value",  "Name",   "Description", "Conflict", "ARCH",    "OS",     "PROT",      "FSTYPE",
    "VMTYPE", "MPTYPE", "CLTYPE",      "HU",       "MatchFN", "FailFN", "ConflictFN"};

// A record detected when `answer` equals its value (the test built-in answers its A1).
inline Fields entity(const std::string& value, const std::string& name, const std::string& answer,
                     const std::string& pre = "true") {
    return {{"Value", value},
            {"Name", name},
            {"Description", name + " found"},
            {"PreCondition", pre},
            {"Detection", "kvxtestAnswer"},
            {"A1", answer},
            {"A2", name},
            {"Result", "R:"}};
}

inline std::string functionDefinition(const std::string& name, const std::string& type,
                                      const std::string& file) {
    return records({"Value", "Name", "Description", "SingleExecution", "ExitOnMatch", "ExitOnError",
                    "Sequential", "ThreadMin", "ThreadMax", "Type", "File"},
                   {{{"Value", "1"}, {"Name", name}, {"Type", type}, {"File", file}}}, "Function");
}

class Tree {
  public:
    Tree() {
        registerTestBuiltin();
        calls().clear();
        writeEncrypted("Functions.xml.enc", functionDefinition("kvxtestAnswer", "INTERNAL", ""));
        engine::ConfCheckEngine::SetDataDirectory(support());
        kvxdata::useShippedCatalogues();
        messageinfo::messageParse::setMessageFilePath(KV_SOURCE_DIR "/confchecker/data/messages");
    }

    std::string support() const { return m_dir / "support"; }
    const kvxtest::ScratchDir& dir() const { return m_dir; }

    void writeEncrypted(const std::string& rel, const std::string& plain) {
        const std::string source = m_dir / ("plain/" + rel);
        kvxtest::writeFile(source, plain);
        const std::string target = m_dir / ("support/" + rel);
        kvxtest::writeFile(target, "");
        if (kvxdata::run({KVX_TOOL_DATAENC, source, target}) != 0) std::abort();
    }
    void entityFile(const std::string& name, const std::vector<Fields>& recs) {
        writeEncrypted(name + ".xml.enc", records(kEntityFields, recs, "Record"));
    }
    void configFile(const std::string& name, const std::vector<Fields>& recs) {
        writeEncrypted(name + ".xml.enc", records(kConfigFields, recs, "Configuration"));
    }
    // The nine entities, each with one detected record unless given otherwise.
    void standardEntities() {
        for (const char* e :
             {"ARCH", "OSTYPE", "OS", "PROT", "FSTYPE", "VMTYPE", "MPTYPE", "CLTYPE", "HU"})
            entityFile(e, {entity("1", std::string(e) + "one", "1")});
    }

  private:
    kvxtest::ScratchDir m_dir;
};

// The saved command line the engine and the entities parse a second time.
class SavedCommandLine {
  public:
    explicit SavedCommandLine(std::vector<std::string> words) : m_words(std::move(words)) {
        m_words.insert(m_words.begin(), "kvxconf");
        for (auto& w : m_words) m_ptrs.push_back(w.data());
        m_ptrs.push_back(nullptr);
        m_savedArgc = argc;
        m_savedArgv = argv;
        argc = static_cast<int>(m_words.size());
        argv = m_ptrs.data();
    }
    ~SavedCommandLine() {
        argc = m_savedArgc;
        argv = m_savedArgv;
    }

  private:
    std::vector<std::string> m_words;
    std::vector<char*> m_ptrs;
    int m_savedArgc;
    char** m_savedArgv;
};

}  // namespace kvxengine
