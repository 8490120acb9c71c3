// A value that names a storage-layer object (class name, object name, context text), and
// the operations over lists of them. Objects refer to each other, and operations record what
// they own, through such lists; entries are matched by class and object name only.
#ifndef SBL_SOFTPOINTER_H
#define SBL_SOFTPOINTER_H

#include <list>
#include <string>

class SblCommon;

class SoftPointer {
  public:
    SoftPointer(const std::string& className, const std::string& objName,
                const std::string& context);
    // Names the given object, with its context text.
    explicit SoftPointer(SblCommon* obj);
    SoftPointer(const SoftPointer& other);
    SoftPointer& operator=(const SoftPointer&) = delete;
    virtual ~SoftPointer();

    std::string getName() const;
    std::string getClassName() const;
    const std::string& getContext() const { return m_context; }

    // By class name, then object name; the context takes no part, so soft pointers serve
    // as keys of ordered maps.
    bool operator<(const SoftPointer& other) const;
    static bool isSame(const SoftPointer& a, const SoftPointer& b);

    // The list operations below own nothing unless said: a list owns its entries.
    static bool find(const std::list<SoftPointer*>& list, const std::string& className,
                     const std::string& objName);
    static bool find(const std::list<SoftPointer*>& list, const SoftPointer* sp);
    // Unlinks the first matching entry (every node holding it) and hands it to the caller,
    // who deletes it; null when there is none.
    static SoftPointer* remove(std::list<SoftPointer*>& list, const std::string& className,
                               const std::string& objName);
    static SoftPointer* removeEntry(std::list<SoftPointer*>& list, const SoftPointer* sp);
    // Deletes every entry and empties the list; 0.
    static int clearList(std::list<SoftPointer*>& list);
    // A new list of copies, in the same order; the caller owns list and entries.
    static std::list<SoftPointer*>* cloneList(const std::list<SoftPointer*>& list);
    // Whether both lists name the same objects, each as often. Both lists are consumed:
    // callers pass lists of copied nodes; the entries are neither deleted nor copied.
    static bool listsEqual(std::list<SoftPointer*>& a, std::list<SoftPointer*>& b);
    // Appends the entries of a that b does not name to onlyInA, and those of b that a does not
    // name to onlyInB (the entries themselves); 0.
    static int collectFileSpecs(const std::list<SoftPointer*>& a, const std::list<SoftPointer*>& b,
                                std::list<SoftPointer*>& onlyInA, std::list<SoftPointer*>& onlyInB);
    // Appends the entries of a that b names to out; 0.
    static int findFileSpecs(const std::list<SoftPointer*>& a, const std::list<SoftPointer*>& b,
                             std::list<SoftPointer*>& out);

  private:
    std::string m_objName;
    std::string m_className;
    std::string m_context;
};

#endif  // SBL_SOFTPOINTER_H
