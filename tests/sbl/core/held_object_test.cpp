// The guard and the owning list: what they hold goes back through the class's own release (or
// is deleted) exactly once, on every way out of the scope, and not at all once handed over.
#include "sbl/core/HeldObject.h"

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An object whose class records each release, in order, by name.
struct Counted {
    static std::vector<std::string> released;
    std::string name;
    explicit Counted(std::string n) : name(std::move(n)) {}
    static int release(Counted* object) {
        released.push_back(object->name);
        delete object;
        return 0;
    }
};
std::vector<std::string> Counted::released;

// A plain value, freed with delete: its destructor records it.
struct Plain {
    static std::vector<std::string> deleted;
    std::string name;
    explicit Plain(std::string n) : name(std::move(n)) {}
    ~Plain() { deleted.push_back(name); }
};
std::vector<std::string> Plain::deleted;

int heldUntil(bool leaveEarly) {
    Held<Counted> a(new Counted("a"));
    if (leaveEarly) return 1;
    Held<Counted> b(new Counted("b"));
    return 0;
}

TEST(HeldObject, ReleasedOnceOnEveryWayOut) {
    struct Case {
        const char* what;
        std::function<void(std::vector<Counted*>& kept)> run;
        std::vector<std::string> released;  // in order, when the case is done
    } cases[] = {
        {"scope exit, later first", [](std::vector<Counted*>&) { heldUntil(false); }, {"b", "a"}},
        {"early return", [](std::vector<Counted*>&) { heldUntil(true); }, {"a"}},
        {"handed over",
         [](std::vector<Counted*>& kept) {
             Held<Counted> a(new Counted("a"));
             kept.push_back(a.take());
             EXPECT_FALSE(a);
         },
         {}},
        {"reset gives back the old one at once",
         [](std::vector<Counted*>&) {
             Held<Counted> a(new Counted("a"));
             a.reset(new Counted("b"));
             EXPECT_EQ(Counted::released, std::vector<std::string>{"a"});
         },
         {"a", "b"}},
        {"moved: only the new holder gives it back",
         [](std::vector<Counted*>&) {
             Held<Counted> b(new Counted("b"));
             {
                 Held<Counted> a(new Counted("a"));
                 b = std::move(a);
                 EXPECT_EQ(Counted::released, std::vector<std::string>{"b"});
             }
             EXPECT_EQ(b->name, "a");
         },
         {"b", "a"}},
        {"list at scope exit, also after a throw",
         [](std::vector<Counted*>&) {
             try {
                 HeldList<Counted> list;
                 list.push_back(new Counted("x"));
                 list.push_back(nullptr);  // a gap is skipped
                 list.push_back(new Counted("y"));
                 throw 1;
             } catch (int) {
             }
         },
         {"x", "y"}},
        {"list handed over whole, one entry spliced out",
         [](std::vector<Counted*>& kept) {
             HeldList<Counted> list;
             list.push_back(new Counted("x"));
             list.push_back(new Counted("y"));
             list.push_back(new Counted("z"));
             kept.push_back(list.take(list.begin()));
             list.clear();
             EXPECT_TRUE(list.empty());
             list.push_back(new Counted("w"));
             for (Counted* c : list.take()) kept.push_back(c);
         },
         {"y", "z"}},
        {"member list: filled and walked as a list, cleared by a deinit, then refilled",
         [](std::vector<Counted*>&) {
             HeldList<Counted> list;
             list.push_back(new Counted("x"));
             list.push_back(new Counted("y"));
             std::string names;
             for (const Counted* c : list) names += c->name;
             EXPECT_EQ(names, "xy");
             EXPECT_EQ(list.size(), 2u);
             list.clear();
             EXPECT_TRUE(list.empty());
             EXPECT_EQ(Counted::released, (std::vector<std::string>{"x", "y"}));
             list.push_back(new Counted("z"));
         },
         {"x", "y", "z"}},
        {"member list: replaced by another (old entries go at once), entries spliced in",
         [](std::vector<Counted*>&) {
             HeldList<Counted> list;
             list.push_back(new Counted("x"));
             HeldList<Counted> other;
             other.push_back(new Counted("y"));
             list = std::move(other);
             EXPECT_EQ(Counted::released, std::vector<std::string>{"x"});
             EXPECT_TRUE(other.empty());
             std::list<Counted*> plain = {new Counted("z")};
             list.splice(list.end(), plain);
             EXPECT_TRUE(plain.empty());
             EXPECT_EQ(list.front()->name, "y");
         },
         {"x", "y", "z"}},
        {"one entry given back, one moved to another list, the rest ordered",
         [](std::vector<Counted*>&) {
             HeldList<Counted> list;
             for (const char* name : {"d", "b", "c", "a"}) list.push_back(new Counted(name));
             auto next = list.erase(std::next(list.begin()));
             EXPECT_EQ(Counted::released, std::vector<std::string>{"b"});
             EXPECT_EQ((*next)->name, "c");
             HeldList<Counted> other;
             other.splice(other.end(), list, next);
             list.sort([](const Counted* x, const Counted* y) { return x->name < y->name; });
             std::string names;
             for (const Counted* c : list) names += c->name;
             EXPECT_EQ(names, "ad");
             EXPECT_EQ(list.back()->name, "d");
             EXPECT_EQ(other.front()->name, "c");
         },
         {"b", "c", "a", "d"}},
        {"a call filling a plain list hands its entries over, also when it fails",
         [](std::vector<Counted*>&) {
             HeldList<Counted> list;
             list.push_back(new Counted("held"));
             const int status = list.fill([](std::list<Counted*>& out) {
                 EXPECT_TRUE(out.empty());
                 out.push_back(new Counted("filled"));
                 return 5;
             });
             EXPECT_EQ(status, 5);
             EXPECT_EQ(list.back()->name, "filled");
         },
         {"held", "filled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Counted::released.clear();
        std::vector<Counted*> kept;
        c.run(kept);
        EXPECT_EQ(Counted::released, c.released);
        for (Counted* k : kept) Counted::release(k);  // what was handed over is still whole
    }
}

TEST(HeldObject, DeletedValuesAndSoftPointerCopies) {
    Plain::deleted.clear();
    {
        Held<Plain, DeleteObject<Plain>> one(new Plain("one"));
        HeldList<Plain, DeleteObject<Plain>> many;
        many.push_back(new Plain("two"));
        many.push_back(new Plain("three"));
    }
    EXPECT_EQ(Plain::deleted, (std::vector<std::string>{"two", "three", "one"}));

    // A list of copies stays valid after the list it was made from is gone.
    std::list<SoftPointer*> lent{new SoftPointer("DiskGroup", "dg1", ""), nullptr};
    SoftPointerList copies(lent);
    SoftPointer::clearList(lent);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front()->getName(), "dg1");

    // An entry is found by what it names, not by its address.
    const SoftPointer namesake("DiskGroup", "dg1", "");
    const SoftPointer other("DiskGroup", "dg2", "");
    copies.push_back(new SoftPointer(other));
    HeldSoftPointer taken = copies.takeEntry(&namesake);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->getName(), "dg1");
    EXPECT_FALSE(copies.takeEntry(&namesake));
    EXPECT_FALSE(copies.removeEntry(&namesake));
    EXPECT_TRUE(copies.removeEntry(&other));
    EXPECT_TRUE(copies.empty());
}

// A storage-layer stand-in: acquire hands out a new object named after the soft pointer (none,
// with a status, for "missing"); release counts what went back.
struct Acquired {
    static std::vector<std::string> released;
    std::string name;
    explicit Acquired(std::string n) : name(std::move(n)) {}
    static Acquired* acquire(Operation*, int& status, const SoftPointer& sp) {
        if (sp.getName() == "missing") {
            status = CRBL_ERROR_NOT_FOUND;
            return nullptr;
        }
        return new Acquired(sp.getName());
    }
    static int release(Acquired* object) {
        released.push_back(object->name);
        delete object;
        return 0;
    }
};
std::vector<std::string> Acquired::released;

// Whether p.object names something reachable from outside the holder.
template <class H, class = void>
struct ObjectReachable : std::false_type {};
template <class H>
struct ObjectReachable<H, std::void_t<decltype(std::declval<H&>().object)>> : std::true_type {};

// Only reset() and take() change what a holder holds; its pointer cannot be written past them.
static_assert(!ObjectReachable<Held<Acquired>>::value);
static_assert(!ObjectReachable<HeldSoftPointer>::value);

// A holder filled again by a second acquire (the storage system of one LUN, then of another)
// gives back what it held before, also when the second acquire finds nothing.
TEST(HeldObject, ReacquiredIntoAHolderReleasesTheOneHeld) {
    struct Case {
        const char* what;
        std::vector<std::string> names;     // acquired in turn into one holder
        std::vector<std::string> released;  // before the holder goes
        std::string heldAtEnd;              // "" when empty
    } cases[] = {
        {"second acquire replaces the first", {"f1", "f2"}, {"f1"}, "f2"},
        {"third acquire finds nothing", {"f1", "f2", "missing"}, {"f1", "f2"}, ""},
        {"first acquire finds nothing", {"missing", "f1"}, {}, "f1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Acquired::released.clear();
        {
            Held<Acquired> held;
            int status = 0;
            for (const std::string& name : c.names) {
                const SoftPointer sp("Acquired", name, "");
                held.reset(acquireOrFail<Acquired>(nullptr, status, sp));
                EXPECT_EQ(status, name == "missing" ? CRBL_ERROR_NOT_FOUND : 0);
            }
            EXPECT_EQ(Acquired::released, c.released);
            EXPECT_EQ(held ? held->name : std::string(), c.heldAtEnd);
        }
        std::vector<std::string> all = c.released;
        if (!c.heldAtEnd.empty()) all.push_back(c.heldAtEnd);
        EXPECT_EQ(Acquired::released, all);
    }
}

}  // namespace
