// The process-wide registry of memorized objects, searched by object name and class name.
// It does not own its objects while they are registered; removeAll deletes them at shutdown.
#ifndef SBL_SBLDATABANK_H
#define SBL_SBLDATABANK_H

#include <list>
#include <string>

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

    ~SblDataBank();
    SblDataBank(const SblDataBank&) = delete;
    SblDataBank& operator=(const SblDataBank&) = delete;

    static SblDataBank* m_SblDataBank;

  private:
    SblDataBank();
    // The instance for callers that hold g_mutex already.
    static SblDataBank* instanceLocked();

    std::list<Memorizable*> m_objects;  // in registration order
};

#endif  // SBL_SBLDATABANK_H
