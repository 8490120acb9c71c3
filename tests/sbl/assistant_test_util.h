// Helpers of the tests that put doubles of the assistant kinds into the kinds' registries
// (assistant_doubles.h, generated into the test folder's build directory), and of those that
// need a storage-stack selection of their own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "assistant_doubles.h"
#include "platform/storagestack/storagestack.h"

namespace assttest {

// Each kind's registry: absent (as before start-up) or made empty. Its assistants leave it
// through the kind's own removal, so that what follows the registry (the assertion handler's
// OS assistant) lets go of them too before the doubles are freed.
template <class Kind>
void dropRegistry() {
    if (Kind::assistantList != nullptr)
        for (Kind* assistant : std::list<Kind*>(*Kind::assistantList))
            Kind::removeAssistant(assistant);
    delete Kind::assistantList;
    Kind::assistantList = nullptr;
}
template <class Kind>
void emptyRegistry() {
    dropRegistry<Kind>();
    Kind::assistantList = new std::list<Kind*>;
}

inline void dropAllRegistries() {
    dropRegistry<VmAssistant>();
    dropRegistry<FsAssistant>();
    dropRegistry<OsAssistant>();
    dropRegistry<ClusterAssistant>();
    dropRegistry<MpAssistant>();
    dropRegistry<HbaAssistant>();
}

// One iSCSI initiator port of this host, as making and mapping LUNs ask for it.
class IscsiHba : public HbaAssistantDouble {
  public:
    using HbaAssistantDouble::HbaAssistantDouble;
    int getHbaType(crbl_hba_type& type, unsigned short& count, std::string&) override {
        type = CRBL_HBA_ISCSI;
        count = 1;
        return 0;
    }
    int hasCapability(HBAAssistantCapability, bool& has, std::string&) override {
        has = true;
        return 0;
    }
    int getControllers(StringList& controllers, StringList&, std::string&) override {
        controllers = {"0"};
        return 0;
    }
    int getEndpointId(int, std::string& id, std::string&) override {
        id = kPort;
        return 0;
    }
    static constexpr const char* kPort = "iqn.2026-01.com.example:thishost";
};

// Owns the doubles a test registers; they leave their registries when it ends.
class Doubles {
  public:
    ~Doubles() { dropAllRegistries(); }
    template <class T, class... Args>
    T* add(Args&&... args) {
        auto made = std::make_shared<T>(std::forward<Args>(args)...);
        owned.push_back(made);
        return made.get();
    }
    // Registers a new double of its kind (the kind's registry is made when absent).
    template <class Kind, class T, class... Args>
    T* reg(Args&&... args) {
        T* made = add<T>(std::forward<Args>(args)...);
        if (Kind::assistantList == nullptr) Kind::assistantList = new std::list<Kind*>;
        Kind::addAssistant(made);
        return made;
    }

  private:
    std::vector<std::shared_ptr<void>> owned;
};

// A storage-stack description of the test's own, read at once (components unavailable, no
// stack selected). When it ends, the description read before is read again and no stack is
// selected: the program's later cases meet the stack as this one found it.
class Description {
  public:
    explicit Description(const std::string& text) : before(storagestack::Stack::m_XmlFile) {
        char tmpl[] = "/tmp/kvstack.XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        path = tmpl;
        std::ofstream(path) << text;
        storagestack::Stack::m_XmlFile = path;
        storagestack::Stack::Instance().Load();
        StorageInterface::Instance().SelectDefault("", "", "", "");
    }
    ~Description() {
        unlink(path.c_str());
        storagestack::Stack::m_XmlFile = before;
        storagestack::Stack::Instance().Load();
        StorageInterface::Instance().SelectDefault("", "", "", "");
    }
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;

    std::string path;

  private:
    std::string before;  // the description file named before
};

// The description the product installs, read at once (components unavailable, no stack
// selected).
inline void useInstalledDescription() {
    storagestack::Stack::m_XmlFile = KV_SOURCE_DIR "/platform/storagestack/storagestack.xml";
    storagestack::Stack::Instance().Load();
    StorageInterface::Instance().SelectDefault("", "", "", "");
}

// Every component of the stack available, and the first stack selected.
inline void everythingAvailable() {
    storagestack::Stack& stack = storagestack::Stack::Instance();
    for (auto* map : {&stack.m_FileSystems, &stack.m_VolumeManagers, &stack.m_MultipathTypes,
                      &stack.m_Transports})
        for (auto& entry : *map) entry.second.SetAvailable(true);
    StorageInterface::Instance().SelectDefault("", "", "", "");
}

}  // namespace assttest
