// Root of every named object of the storage layer: the class name, the object name (the
// canonical name) and whether the object is registered in the SblDataBank.
#ifndef SBL_MEMORIZABLE_H
#define SBL_MEMORIZABLE_H

#include <cstdlib>
#include <memory>
#include <string>

class Memorizable {
  public:
    // Both names are required; each is copied.
    Memorizable(const char* objName, const char* myClassName);
    virtual ~Memorizable();

    // Register this object: 0, 264 when a namesake is registered, 204262 without names.
    virtual int memorize();
    // Unregister this object.
    virtual int forget();
    virtual const char* getObjectName() const;
    virtual const char* getClassName() const;
    // Marks the object unregistered without touching the registry.
    virtual void clearMemorizedFlag();
    virtual bool isMemorized();
    // Whether the registry holds an object with these names (for objects not registered).
    virtual bool isMemorizedAlready();
    // The object's description in the registry listing.
    virtual std::string dump() = 0;
    // Replaces the object name; a registered object is found by the new name from then on.
    // 0, or 2 when out of memory.
    virtual int setName(const char* newName);

    Memorizable(const Memorizable&) = delete;
    Memorizable& operator=(const Memorizable&) = delete;

  protected:
    // The names are malloc'd copies, null when they could not be allocated.
    struct FreeText {
        void operator()(char* text) const { free(text); }
    };
    std::unique_ptr<char, FreeText> m_objName;
    std::unique_ptr<char, FreeText> m_className;
    bool m_memorized;
};

#endif  // SBL_MEMORIZABLE_H
