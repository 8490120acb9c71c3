// The storage-stack library: the description file's reader and the detection and selection
// over the components the daemon marked available. The rules are written down in README.md.
#include "platform/storagestack/storagestack.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace storagestack {

namespace {

// A description that is not what the format says; Load turns it into "no component".
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An absent attribute and an empty one both come back as "", so callers test for emptiness alone.
// libxml2 hands over an allocated copy, which is freed here once the text has been taken.
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::string();
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Exact and case-sensitive, unlike matches(), which compares what users and configuration supply.
bool named(xmlNode* node, const char* name) {
    return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::string where(xmlNode* node) {
    return std::string(reinterpret_cast<const char*>(node->name)) + " (line " +
           std::to_string(xmlGetLineNo(node)) + ")";
}

// The element children of node; text and comments between them are layout.
std::vector<xmlNode*> elements(xmlNode* node) {
    std::vector<xmlNode*> children;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            children.push_back(child);
        } else if (child->type == XML_TEXT_NODE) {
            // Blanks, tabs and line ends are indentation and pass; the first other character
            // rejects the document, so stray text is reported instead of ignored.
            const xmlChar* text = child->content;
            for (; text != nullptr && *text != 0; ++text)
                if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
                    throw Malformed("text inside " + where(node));
        } else if (child->type != XML_COMMENT_NODE) {
            // CDATA sections and processing instructions end up here too, even blank ones, because
            // they have node types of their own.
            throw Malformed("unexpected content inside " + where(node));
        }
    }
    return children;
}

// Reads one section into its map. The transports flag swaps the rules: a transport may lack a
// flavour and gets a default driver, while the other kinds must have a flavour and their driver
// stays as written.
void readComponents(xmlNode* section, ComponentMap& map, bool transports) {
    for (xmlNode* node : elements(section)) {
        if (!named(node, "component")) throw Malformed("unexpected " + where(node));
        std::string name = attribute(node, "name");
        std::string flavour = attribute(node, "flavour");
        std::string driver = attribute(node, "driver");
        if (name.empty()) throw Malformed(where(node) + " has no name");
        // A file system, volume manager or multipath type stands for an assistant flavour; a
        // transport is reached through whichever HBA flavours offer it.
        if (!transports && flavour.empty()) throw Malformed(where(node) + " has no flavour");
        // DetectConflicts reports drivers, so a transport without one answers with its name:
        // name="iscsi" alone gives driver "iscsi".
        if (transports && driver.empty()) driver = name;
        // emplace leaves an existing entry untouched and returns false in second, which is how a
        // duplicate is noticed.
        if (!map.emplace(name, Component(name, flavour, driver)).second)
            throw Malformed(where(node) + ": component " + name + " listed twice");
    }
}

// Resolves a reference from a stack or conflict to a listed component. It returns the map's own
// key, not the local string, so the reference stays valid after the return for as long as the
// entry exists. A missing attribute is looked up as "" and fails, since readComponents refuses
// empty names.
const std::string& known(const ComponentMap& map, xmlNode* node, const char* key) {
    std::string name = attribute(node, key);
    auto found = map.find(name);
    if (found == map.end())
        throw Malformed(where(node) + ": " + key + " \"" + name + "\" is no listed component");
    return found->first;
}

}  // namespace

// Ignores case and accepts either the name or the flavour. An empty flavour is skipped, so a
// transport without one cannot match empty text through it.
static bool matches(const Component& c, const std::string& text) {
    return strcasecmp(c.Name().c_str(), text.c_str()) == 0 ||
           (!c.Flavour().empty() && strcasecmp(c.Flavour().c_str(), text.c_str()) == 0);
}

// The transport the configuration prefers ("" for none).
static std::string preferredTransport(const std::string& transport) {
    // Case is ignored, and "vmwarefcp" counts as "fcp". Any other value gives "", which leaves the
    // stacks in the order of the file.
    if (strcasecmp(transport.c_str(), "iscsi") == 0) return "iscsi";
    if (strcasecmp(transport.c_str(), "fcp") == 0 ||
        strcasecmp(transport.c_str(), "vmwarefcp") == 0)
        return "fcp";
    return std::string();
}

Component::Component(std::string name, std::string flavour, std::string driver)
    : m_name(std::move(name)), m_flavour(std::move(flavour)), m_driver(std::move(driver)) {}

// Must be set before the first Stack::Instance(), because that call loads the file and later calls
// do not look at the path again.
std::string Stack::m_XmlFile;

Stack& Stack::Instance() {
    // The initialiser runs once, even with several threads arriving together. Load's result is not
    // passed on: after a failure the instance exists with empty maps and lists, and m_loadError
    // holds the reason. The object is not destroyed at exit, so it can still be used by static
    // destructors.
    static Stack* instance = [] {
        Stack* stack = new Stack;
        stack->Load();
        return stack;
    }();
    return *instance;
}

// Leaves m_loadError alone; Load manages that separately. Pointers from FindByNameOrFlavour point
// into these maps and dangle after this call.
void Stack::clear() {
    m_FileSystems.clear();
    m_VolumeManagers.clear();
    m_MultipathTypes.clear();
    m_Transports.clear();
    m_Stacks.clear();
    m_Conflicts.clear();
}

// All or nothing: either the whole description is taken over, or every map and list is empty and
// m_loadError says why. An empty m_loadError is what marks success, so each failing path has to
// set it.
bool Stack::Load() {
    clear();
    m_loadError.clear();
    if (m_XmlFile.empty()) {
        m_loadError = "no description file named";
        return false;
    }
    // No network and no DTD: the file is ours and self-contained.
    xmlDoc* doc = xmlReadFile(m_XmlFile.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
        // libxml2 ends its messages with a newline, so trailing ones are stripped below to keep
        // the reason on one line.
        const xmlError* error = xmlGetLastError();
        m_loadError =
            m_XmlFile + ": " +
            (error != nullptr && error->message != nullptr ? error->message : "cannot be read\n");
        while (!m_loadError.empty() && m_loadError.back() == '\n') m_loadError.pop_back();
        return false;
    }
    // Exceptions are caught inside this function so that the document is freed on the failing
    // paths as well. The node pointers used in the block belong to the document and must not
    // outlive it.
    try {
        xmlNode* root = xmlDocGetRootElement(doc);
        if (root == nullptr || !named(root, "storagestack"))
            throw Malformed("the root element is not storagestack");
        std::vector<xmlNode*> sections = elements(root);
        // Components first: stacks and conflicts name them, wherever they stand in the file.
        for (xmlNode* section : sections) {
            // Sections of the same kind add to one map, so a name repeated across two of them is
            // still a duplicate. Stacks and conflicts are let through here and read in the second
            // pass; any other element is rejected.
            if (named(section, "filesystems"))
                readComponents(section, m_FileSystems, false);
            else if (named(section, "volumemanagers"))
                readComponents(section, m_VolumeManagers, false);
            else if (named(section, "multipathing"))
                readComponents(section, m_MultipathTypes, false);
            else if (named(section, "transports"))
                readComponents(section, m_Transports, true);
            else if (!named(section, "stacks") && !named(section, "conflicts"))
                throw Malformed("unexpected " + where(section));
        }
        for (xmlNode* section : sections) {
            if (named(section, "stacks")) {
                for (xmlNode* node : elements(section)) {
                    if (!named(node, "stack")) throw Malformed("unexpected " + where(node));
                    // The braces fill StackEntry by position: file system, volume manager,
                    // multipathing, transport. Since known() has checked each name against its
                    // map, SelectDefault and GetAllMPTypes can use at() without a miss.
                    m_Stacks.push_back({known(m_FileSystems, node, "filesystem"),
                                        known(m_VolumeManagers, node, "volumemanager"),
                                        known(m_MultipathTypes, node, "multipathing"),
                                        known(m_Transports, node, "transport")});
                }
            } else if (named(section, "conflicts")) {
                for (xmlNode* node : elements(section)) {
                    if (!named(node, "conflict")) throw Malformed("unexpected " + where(node));
                    // Both sides are looked up among the transports, which DetectConflicts relies
                    // on when it calls at().
                    m_Conflicts.emplace_back(known(m_Transports, node, "first"),
                                             known(m_Transports, node, "second"));
                }
            }
        }
    } catch (const Malformed& e) {
        // Components and stacks read before the error are dropped, so no half-read description
        // stays in use.
        clear();
        m_loadError = m_XmlFile + ": " + e.what();
    } catch (const std::bad_alloc&) {
        clear();
        m_loadError = m_XmlFile + ": out of memory";
    }
    xmlFreeDoc(doc);
    return m_loadError.empty();
}

// An exact key wins over the scan, so a component's own name is preferred to another one's equal
// flavour. If several share a flavour, the first in map order is returned. Null means empty or
// unknown text.
const Component* Stack::FindByNameOrFlavour(const ComponentMap& map,
                                            const std::string& text) const {
    if (text.empty()) return nullptr;
    auto byName = map.find(text);
    if (byName != map.end()) return &byName->second;
    for (const auto& [name, component] : map)
        if (matches(component, text)) return &component;
    return nullptr;
}

}  // namespace storagestack

using storagestack::Component;
using storagestack::matches;
using storagestack::preferredTransport;
using storagestack::Stack;
using storagestack::StackEntry;

StorageInterface& StorageInterface::Instance() {
    static StorageInterface* instance = new StorageInterface;
    return *instance;
}

// Keeps the stacks whose four components are all available, in file order, then moves those with
// the preferred transport to the front. After a failed load there are no stacks and the result is
// empty.
std::vector<StackEntry> StorageInterface::supportedStacks(const std::string& transport) const {
    Stack& stack = Stack::Instance();
    auto available = [](const storagestack::ComponentMap& map, const std::string& name) {
        auto found = map.find(name);
        return found != map.end() && found->second.IsAvailable();
    };
    std::vector<StackEntry> supported;
    for (const StackEntry& entry : stack.m_Stacks)
        if (available(stack.m_FileSystems, entry.fileSystem) &&
            available(stack.m_VolumeManagers, entry.volumeManager) &&
            available(stack.m_MultipathTypes, entry.multipathing) &&
            available(stack.m_Transports, entry.transport))
            supported.push_back(entry);
    // A preference, not a filter: the other transports stay, behind the preferred ones. The stable
    // partition keeps the file order within each group: rows fcp A, iscsi B, fcp C with "iscsi"
    // become B, A, C.
    std::string preferred = preferredTransport(transport);
    if (!preferred.empty())
        std::stable_partition(supported.begin(), supported.end(), [&](const StackEntry& e) {
            return strcasecmp(e.transport.c_str(), preferred.c_str()) == 0;
        });
    return supported;
}

// The transport affects just the order inside supportedStacks, so the count is the same whatever
// is passed.
int StorageInterface::DetectSupported(const std::string& transport) {
    return static_cast<int>(supportedStacks(transport).size());
}

// Reports the first conflicting pair in file order whose transports are both available, by driver
// and not by component name. With no conflict it returns 0 and both strings are empty.
int StorageInterface::DetectConflicts(std::string& firstDriver, std::string& secondDriver) {
    firstDriver.clear();
    secondDriver.clear();
    Stack& stack = Stack::Instance();
    for (const auto& [first, second] : stack.m_Conflicts) {
        const Component& a = stack.m_Transports.at(first);
        const Component& b = stack.m_Transports.at(second);
        if (a.IsAvailable() && b.IsAvailable()) {
            firstDriver = a.Driver();
            secondDriver = b.Driver();
            return STACK_CONFLICT;
        }
    }
    return 0;
}

// Takes the first supported stack that fits the wanted types. Since transport is a preference,
// asking for "iscsi" when fcp stacks alone are supported still selects an fcp stack. Availability
// is evaluated on each call.
int StorageInterface::SelectDefault(const std::string& fsType, const std::string& vmType,
                                    const std::string& mpType, const std::string& transport) {
    Stack& stack = Stack::Instance();
    m_mpTypeForVm.clear();  // a new selection replaces what was set by hand
    auto fits = [&](const storagestack::ComponentMap& map, const std::string& name,
                    const std::string& wanted) {
        // An empty wish fits everything; otherwise the name or the flavour may be given, in any
        // case.
        return wanted.empty() || matches(map.at(name), wanted);
    };
    for (const StackEntry& entry : supportedStacks(transport)) {
        if (!fits(stack.m_FileSystems, entry.fileSystem, fsType) ||
            !fits(stack.m_VolumeManagers, entry.volumeManager, vmType) ||
            !fits(stack.m_MultipathTypes, entry.multipathing, mpType))
            continue;
        // Flavours are stored because the setters and GetMPTypeForVM work with them, and
        // readComponents guarantees they are not empty here. The transport is stored by name, as
        // its flavour may be empty.
        m_fsType = stack.m_FileSystems.at(entry.fileSystem).Flavour();
        m_vmType = stack.m_VolumeManagers.at(entry.volumeManager).Flavour();
        m_mpType = stack.m_MultipathTypes.at(entry.multipathing).Flavour();
        m_transport = entry.transport;
        return STACK_SELECTED;
    }
    // A failed selection also wipes the previous one, so no earlier stack appears to be still
    // selected.
    m_fsType.clear();
    m_vmType.clear();
    m_mpType.clear();
    m_transport.clear();
    return STACK_NONE_AVAILABLE;
}

// Appends to mpTypes and does not clear it. Duplicates are removed among the types found here, not
// against what the caller's list already held. An unknown volume manager adds nothing.
void StorageInterface::GetAllMPTypes(const std::string& vmType,
                                     std::list<std::string>& mpTypes) const {
    Stack& stack = Stack::Instance();
    const Component* vm = stack.FindByNameOrFlavour(stack.m_VolumeManagers, vmType);
    if (vm == nullptr) return;
    std::list<std::string> found;
    for (const StackEntry& entry : supportedStacks(std::string())) {
        // Stack entries hold component names, so the comparison uses the resolved name, even when
        // vmType was a flavour.
        if (strcasecmp(entry.volumeManager.c_str(), vm->Name().c_str()) != 0) continue;
        const std::string& mp = stack.m_MultipathTypes.at(entry.multipathing).Flavour();
        if (std::find(found.begin(), found.end(), mp) == found.end()) found.push_back(mp);
    }
    mpTypes.splice(mpTypes.end(), found);
}

// Looks in order of precedence: a type set by hand for this volume manager, the current selection
// if it is for the same one, then the first type among the supported stacks. The result is "" if
// none of these applies.
std::string StorageInterface::GetMPTypeForVM(const std::string& vmType) const {
    Stack& stack = Stack::Instance();
    const Component* vm = stack.FindByNameOrFlavour(stack.m_VolumeManagers, vmType);
    if (vm == nullptr) return std::string();
    // The key is the flavour, as SetMPTypeForVM stores it, so name and flavour lead to the same
    // entry.
    auto set = m_mpTypeForVm.find(vm->Flavour());
    if (set != m_mpTypeForVm.end()) return set->second;
    if (!m_mpType.empty() && strcasecmp(vm->Flavour().c_str(), m_vmType.c_str()) == 0)
        return m_mpType;
    std::list<std::string> types;
    GetAllMPTypes(vmType, types);
    return types.empty() ? std::string() : types.front();
}

namespace {

// The flavour name of a known component, else the text as given.
std::string flavourOf(const storagestack::ComponentMap& map, const std::string& type) {
    // Unknown text passes through unchanged, so the setters below accept it without complaint;
    // ValidateType is the check for known types.
    const Component* component = Stack::Instance().FindByNameOrFlavour(map, type);
    return component != nullptr && !component->Flavour().empty() ? component->Flavour() : type;
}

}  // namespace

void StorageInterface::SetFSType(const std::string& fsType) {
    m_fsType = flavourOf(Stack::Instance().m_FileSystems, fsType);
}

// Kept as a flavour, since GetMPTypeForVM compares m_vmType with one.
void StorageInterface::SetVMType(const std::string& vmType) {
    m_vmType = flavourOf(Stack::Instance().m_VolumeManagers, vmType);
}

// Setting a type again for the same volume manager replaces the earlier one. The entry lasts until
// the next SelectDefault.
void StorageInterface::SetMPTypeForVM(const std::string& vmType, const std::string& mpType) {
    Stack& stack = Stack::Instance();
    const std::string vm = flavourOf(stack.m_VolumeManagers, vmType);
    const std::string mp = flavourOf(stack.m_MultipathTypes, mpType);
    m_mpTypeForVm[vm] = mp;
    // When the volume manager is the selected one, the current multipath type has to follow, or it
    // would disagree with the entry just stored.
    if (strcasecmp(vm.c_str(), m_vmType.c_str()) == 0) m_mpType = mp;
}

// Tells whether the description lists the type, not whether it is available on this host. Kinds
// other than file system and volume manager give false.
bool StorageInterface::ValidateType(const std::string& type, int kind) const {
    if (type.empty()) return false;
    Stack& stack = Stack::Instance();
    switch (kind) {
        case TYPE_FILE_SYSTEM:
            return stack.FindByNameOrFlavour(stack.m_FileSystems, type) != nullptr;
        case TYPE_VOLUME_MANAGER:
            return stack.FindByNameOrFlavour(stack.m_VolumeManagers, type) != nullptr;
        default:
            return false;
    }
}
