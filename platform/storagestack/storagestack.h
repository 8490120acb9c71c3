// Host storage-stack library: which file-system, volume-manager, multipath and transport
// components the host may combine, which of them this daemon found usable, and the stack the
// daemon selected from them.
//
// storagestack::Stack holds what the description file (Stack::m_XmlFile, our own
// "storagestack.xml") lists: four maps of components and the supported combinations. The
// daemon marks the components whose assistant flavours it registered as available.
// StorageInterface detects the supported stacks among the available components and selects
// one; the selected types it hands out are assistant flavour names ("solarissvm",
// "solarismpxio"), while components are named by the flavours' type texts ("svm", "mpxio").
// README.md beside this file gives the file format and the detection and selection rules.
//
// Nothing here is locked: the daemon fills and selects during start-up, before it serves a
// request, and child daemons only read what they inherited.
#pragma once

#include <strings.h>

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace storagestack {

// Component names compare without regard to case: flavours write their type texts in either.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

class Component {
  public:
    Component() = default;
    Component(std::string name, std::string flavour, std::string driver);

    // The flavours' type text that names the component.
    const std::string& Name() const { return m_name; }
    // The assistant flavour the component stands for (empty for a transport).
    const std::string& Flavour() const { return m_flavour; }
    // A transport's driver, as conflict messages name it (its name when the file gives none).
    const std::string& Driver() const { return m_driver; }
    bool IsAvailable() const { return m_available; }
    void SetAvailable(bool available) { m_available = available; }

  private:
    std::string m_name;
    std::string m_flavour;
    std::string m_driver;
    bool m_available = false;
};

using ComponentMap = std::map<std::string, Component, NoCase>;

// One supported combination, by component names.
struct StackEntry {
    std::string fileSystem;
    std::string volumeManager;
    std::string multipathing;
    std::string transport;
};

class Stack {
  public:
    // Path of the description file; set once by the daemon's start-up, before any other use.
    static std::string m_XmlFile;

    // The one instance; its first use reads m_XmlFile.
    static Stack& Instance();

    // Reads m_XmlFile again; every component starts unavailable. A missing or malformed file
    // reads as no component at all: false, and LoadError says why (empty after a good read).
    bool Load();
    const std::string& LoadError() const { return m_loadError; }

    // A component of any map with that name (or flavour name), or null.
    const Component* FindByNameOrFlavour(const ComponentMap& map, const std::string& text) const;

    ComponentMap m_FileSystems;
    ComponentMap m_VolumeManagers;
    ComponentMap m_MultipathTypes;
    ComponentMap m_Transports;
    // The supported combinations, most preferred first.
    std::vector<StackEntry> m_Stacks;
    // Pairs of transports whose drivers must not be loaded together.
    std::vector<std::pair<std::string, std::string>> m_Conflicts;

  private:
    Stack() = default;
    void clear();

    std::string m_loadError;
};

}  // namespace storagestack

class StorageInterface {
  public:
    // Results the daemon relies on.
    static constexpr int STACK_SELECTED = 0;
    static constexpr int STACK_NONE_AVAILABLE = 3;
    static constexpr int STACK_CONFLICT = 4;

    static StorageInterface& Instance();

    // The stacks whose four components are all available, those of the given transport
    // ("iscsi", "fcp", "vmwarefcp" as fcp; "fcp+iscsi" or anything else prefers none) first:
    // answers how many there are.
    int DetectSupported(const std::string& transport);
    // STACK_CONFLICT with the drivers of the first listed pair of transports that are both
    // available; else 0 and both names empty.
    int DetectConflicts(std::string& firstDriver, std::string& secondDriver);
    // Selects the first supported stack that matches every non-empty type (component or
    // flavour name, any case), preferring the transport as DetectSupported does:
    // STACK_SELECTED, or STACK_NONE_AVAILABLE with the selection emptied.
    int SelectDefault(const std::string& fsType, const std::string& vmType,
                      const std::string& mpType, const std::string& transport);

    // The selected flavours (empty when nothing is selected) and transport component.
    std::string GetFSType() const { return m_fsType; }
    std::string GetVMType() const { return m_vmType; }
    std::string GetMPType() const { return m_mpType; }
    std::string GetTransportType() const { return m_transport; }

    // Appends the multipath flavours of the supported stacks of that volume manager
    // (component or flavour name), in stack order, each once.
    void GetAllMPTypes(const std::string& vmType, std::list<std::string>& mpTypes) const;
    // The multipath flavour that goes with the volume manager: the selected one when the
    // volume manager is the selected one, else the first of GetAllMPTypes; empty when none.
    std::string GetMPTypeForVM(const std::string& vmType) const;

    // Kinds of ValidateType.
    static constexpr int TYPE_FILE_SYSTEM = 0;
    static constexpr int TYPE_VOLUME_MANAGER = 1;

    // Change the selection for the rest of the process. A type the description knows (by
    // component or flavour name, any case) is stored as its flavour name, any other text as
    // given. A multipath type set for a volume manager is what GetMPTypeForVM answers for it
    // from then on, and the selected multipath type when that volume manager is the selected one.
    void SetFSType(const std::string& fsType);
    void SetVMType(const std::string& vmType);
    void SetMPTypeForVM(const std::string& vmType, const std::string& mpType);
    // Whether the description knows the type (component or flavour name, any case) as a file
    // system (TYPE_FILE_SYSTEM) or volume manager (TYPE_VOLUME_MANAGER); false for other kinds.
    bool ValidateType(const std::string& type, int kind) const;

  private:
    StorageInterface() = default;
    std::vector<storagestack::StackEntry> supportedStacks(const std::string& transport) const;

    std::string m_fsType;
    std::string m_vmType;
    std::string m_mpType;
    std::string m_transport;
    // Multipath flavours set for volume managers, keyed by the volume manager's flavour.
    std::map<std::string, std::string, storagestack::NoCase> m_mpTypeForVm;
};
