// The process-wide registry of memorized objects, searched by object name and class name.
// It does not own its objects while they are registered; removeAll deletes them at shutdown.
// A command may hold thousands of objects (a listing of a volume's snapshots), each of which
// is looked for by its names as it is made: the registry keeps an index by names and one by
// object beside the list in registration order, so a search does not grow with what is held.
#ifndef SBL_SBLDATABANK_H
#define SBL_SBLDATABANK_H

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class Memorizable;

class SblDataBank {
  public:
    // Every member acts on the single instance, which getInstance creates on first use.
    static SblDataBank* getInstance();

    // First registered object with these names (strcmp), or null. withLock takes g_mutex
    // around the search; only the registry's own members, which hold it already, pass false.
    static Memorizable* find(const char* objName, const char* className, bool withLock = true);
    // Whether this very object is registered.
    static bool contains(const Memorizable* obj);
    // Registers obj: 0, or 264 when an object with its names is registered already.
    static int save(Memorizable* obj);
    // Unregisters every entry that is obj; 0.
    static int remove(Memorizable* obj);
    // Deletes every registered object and empties the registry (shutdown; no lock).
    static int removeAll();
    // The registry listing; null filters match everything (no lock: debug listings only).
    static std::string describe(const char* className, const char* objName);
    static void show(const char* className, const char* objName);
    // obj, registered under oldName, is now called by its current name (Memorizable::setName).
    static void renamed(Memorizable* obj, const char* oldName);

    ~SblDataBank();
    SblDataBank(const SblDataBank&) = delete;
    SblDataBank& operator=(const SblDataBank&) = delete;

    static SblDataBank* m_SblDataBank;

  private:
    SblDataBank();
    // The instance for callers that hold g_mutex already.
    static SblDataBank* instanceLocked();

    struct Entry {
        std::list<Memorizable*>::iterator position;  // in m_objects
        uint64_t order;                              // registration order
    };
    // Adds obj to (takes it out of) the index under the object name given.
    void index(const char* objName, Memorizable* obj, uint64_t order);
    void unindex(const char* objName, const Memorizable* obj);

    std::list<Memorizable*> m_objects;  // in registration order
    // Registered objects by object name, of any class (earliest registered first), and by
    // object.
    std::unordered_map<std::string, std::vector<Memorizable*>> m_byName;
    std::unordered_map<const Memorizable*, Entry> m_entries;
    uint64_t m_nextOrder = 0;
};

#endif  // SBL_SBLDATABANK_H
