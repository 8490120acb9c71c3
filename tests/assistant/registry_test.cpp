// The registry and flavour life cycle shared by every assistant kind, on a kind of the test's
// own whose flavours' init and checkConfig answer what each case asks.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <list>
#include <string>
#include <vector>

#include "assistant/i86pc/assistant_registry.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"

namespace {

// The least a kind needs for these tests: a name, its own list, and add and remove functions that
// pass this list and its kind information on to the shared registry template.
class TestKind {
  public:
    explicit TestKind(const std::string& name) : m_name(name) {}
    virtual ~TestKind() = default;
    const std::string& getName() const { return m_name; }
    static void addAssistant(TestKind* a) {
        AssistantRegistry<TestKind>::addAssistant(kind(), assistantList, a);
    }
    static void removeAssistant(TestKind* a) {
        AssistantRegistry<TestKind>::removeAssistant(kind(), assistantList, a);
    }
    // Only declared here, because the information points to the flavour table, and the flavours in
    // it derive from this class.
    static const AssistantKindInfo& kind();
    // Null means that no registry exists; `TearDown` relies on this to know whether there is
    // anything to de-initialise.
    static std::list<TestKind*>* assistantList;

  private:
    std::string m_name;
};
std::list<TestKind*>* TestKind::assistantList = nullptr;

// What each test flavour's functions answer, and what ran.
struct Script {
    // 0 is success, 6 means the flavour is not usable here, and another value is a failure that
    // stops the whole initialisation.
    int init = 0;
    // Any value but 0 makes the flavour unusable without stopping the others, as 901 and 5 do in
    // the cases below.
    int checkConfig = 0;
    const char* text = nullptr;  // the error text handed back on failure
};
// Indexed by the flavour's template number, so `g_script[1]` steers `TestFlavour<1>`.
Script g_script[3];
std::vector<std::string> g_calls;

// The copy is made with strdup because `release` hands it to free. Null is passed through, since
// strdup must not be given a null pointer.
char* copy(const char* text) {
    return text != nullptr ? strdup(text) : nullptr;
}
int release(char* text) {
    free(text);
    return 0;
}

// A template, so that each number yields a separate type with its own `single` and its own static
// functions, as the function pointers in the table require. The name is built from one digit,
// which limits N to 0 through 9.
template <int N>
struct TestFlavour : TestKind {
    TestFlavour() : TestKind(std::string("flavour") + char('0' + N)) {}
    // The one object of this flavour, null while the flavour is not initialised. It is the same
    // pointer that the registry hands out for the name.
    static TestFlavour* single;
    // The call is recorded before the answer is chosen, so failing calls show up in `g_calls` too.
    // On success `*text` stays as the caller set it.
    static int init(char** text) {
        g_calls.push_back("init" + std::to_string(N));
        if (g_script[N].init != 0) *text = copy(g_script[N].text);
        return g_script[N].init;
    }
    // Records nothing in `g_calls`; a flavour refused here therefore shows only its init in the
    // expected call lists.
    static int checkConfig(char** text) {
        if (g_script[N].checkConfig != 0) *text = copy(g_script[N].text);
        return g_script[N].checkConfig;
    }
    static int deinit(char** text) {
        g_calls.push_back("deinit" + std::to_string(N));
        *text = nullptr;
        return 0;
    }
    // Gives the three-function form of a flavour the single signature that the table entries need.
    static int initFlavour(std::string& text) {
        return crbl_init_flavour<TestKind, TestFlavour>(single, text, &init, &checkConfig,
                                                        &release);
    }
    static int deinitFlavour(std::string& text) {
        return crbl_deinit_flavour<TestKind, TestFlavour>(single, text, &deinit, &release);
    }
};
template <int N>
TestFlavour<N>* TestFlavour<N>::single = nullptr;

// The order of the entries is the order in which flavours are initialised and registered.
const AssistantFlavourEntry kThree[] = {
    {&TestFlavour<0>::initFlavour, &TestFlavour<0>::deinitFlavour},
    {&TestFlavour<1>::initFlavour, &TestFlavour<1>::deinitFlavour},
    {&TestFlavour<2>::initFlavour, &TestFlavour<2>::deinitFlavour},
};
// Not const, because the cases shorten the table by lowering the count: 1 leaves only flavour 0,
// and 0 makes it an empty table.
AssistantKindInfo g_kind = {"TestAssistant", kThree, 3, nullptr};
const AssistantKindInfo& TestKind::kind() {
    return g_kind;
}

// Scripts, call record and flavour count are globals that the flavours' static functions and the
// registry read, so they are reset before each test. A test sets them first and then calls `init`,
// as later changes do not affect flavours already registered.
struct Registry : testing::Test {
    void SetUp() override {
        for (Script& s : g_script) s = Script();
        g_calls.clear();
        g_kind.flavourCount = 3;
    }
    // Registered flavours would otherwise leak into the next test, whose `init` would be refused.
    // Reports go to a local operation and are dropped with it.
    void TearDown() override {
        Operation op(0);
        if (TestKind::assistantList != nullptr)
            AssistantRegistry<TestKind>::deinitAssistants(g_kind, TestKind::assistantList, &op);
    }
    int init(Operation& op) {
        return AssistantRegistry<TestKind>::initAssistants(g_kind, TestKind::assistantList, &op);
    }
    std::string names() {
        std::string s;
        for (TestKind* a : AssistantRegistry<TestKind>::getAssistants(TestKind::assistantList))
            s += (s.empty() ? "" : ",") + a->getName();
        return s;
    }
    // Writes each report as number/code/severity:message; so message 1083 with code 13 and
    // severity 1 starts with "1083/13/1:".
    static std::string reports(Operation& op) {
        std::string s;
        for (ErrorReport* r : op.getErrorReports())
            s += std::to_string(r->getMessageNumber()) + "/" + std::to_string(r->getCode()) + "/" +
                 std::to_string(r->getSeverity()) + ":" + r->getMessage() + ";";
        return s;
    }
};

}  // namespace

TEST_F(Registry, UsableFlavoursRegisterInTableOrder) {
    struct Case {
        const char* name;
        Script scripts[3];
        size_t flavours;
        int status;
        const char* registered;
        const char* reports;
        const char* calls;
    } cases[] = {
        {"all usable", {{}, {}, {}}, 3, 0, "flavour0,flavour1,flavour2", "", "init0,init1,init2"},
        // An unusable flavour leaves nothing on the caller's operation when others are usable.
        {"second unusable",
         {{}, {0, 901, "no software"}, {}},
         3,
         0,
         "flavour0,flavour2",
         "",
         "init0,init1,init2"},
        // init answering 6 is "not usable" as well.
        {"init not found",
         {{6, 0, "absent"}, {}, {}},
         3,
         0,
         "flavour1,flavour2",
         "",
         "init0,init1,init2"},
        // Only flavour, not usable: its report, whatever checkConfig answered, reads 6.
        {"only unusable",
         {{0, 901, "not here"}, {}, {}},
         1,
         6,
         "",
         "1082/6/1:Initialization of TestAssistant failed: not here\n;",
         "init0"},
        // No text from the flavour: the report still ends with the line feed.
        {"unusable without text",
         {{0, 5, nullptr}, {}, {}},
         1,
         6,
         "",
         "1082/6/1:Initialization of TestAssistant failed: \n;",
         "init0"},
        {"empty table", {{}, {}, {}}, 0, 6, "", "1084/6/1:No TestAssistants found;", ""},
        // A failing init rolls back the flavours before it; later ones are never tried.
        {"second fails",
         {{}, {13, 0, "broken"}, {}},
         3,
         13,
         "",
         "1083/13/1:Initialization of TestAssistant failed: broken\n;",
         "init0,init1,deinit0"},
        {"first fails",
         {{21, 0, "broken"}, {}, {}},
         3,
         21,
         "",
         "1083/21/1:Initialization of TestAssistant failed: broken\n;",
         "init0"},
    };
    for (const Case& c : cases) {
        // The framework calls `SetUp` and `TearDown` once around the whole test, but each row
        // needs a full cycle of its own. The extra `TearDown` at the end finds a null list and
        // does nothing.
        SetUp();
        for (int i = 0; i < 3; ++i) g_script[i] = c.scripts[i];
        g_kind.flavourCount = c.flavours;
        Operation op(0);
        EXPECT_EQ(init(op), c.status) << c.name;
        EXPECT_EQ(names(), c.registered) << c.name;
        EXPECT_EQ(reports(op), c.reports) << c.name;
        std::string calls;
        for (const std::string& s : g_calls) calls += (calls.empty() ? "" : ",") + s;
        EXPECT_EQ(calls, c.calls) << c.name;
        // 0 and 6 are left out because neither is a failed initialisation. After a real failure
        // flavour 0 must be gone, whether it was rolled back ("second fails") or never came up
        // ("first fails").
        if (c.status != 0 && c.status != 6) {
            EXPECT_EQ(TestFlavour<0>::single, nullptr) << c.name;
        }
        TearDown();
    }
}

TEST_F(Registry, LookupsCopiesAndRemovals) {
    Operation op(0);
    ASSERT_EQ(init(op), 0);
    // A second initialisation is refused while the first is in force, and the lookups below show
    // the registered flavours untouched.
    EXPECT_EQ(init(op), CRBL_ERROR_EALREADY);
    using R = AssistantRegistry<TestKind>;
    // Names must match completely and in case: neither "Flavour1" nor the prefix "flavour" finds
    // anything.
    EXPECT_EQ(R::getAssistant(TestKind::assistantList, "flavour1"), TestFlavour<1>::single);
    EXPECT_EQ(R::getAssistant(TestKind::assistantList, "Flavour1"), nullptr);
    EXPECT_EQ(R::getAssistant(TestKind::assistantList, "flavour"), nullptr);
    // The list is returned by value, so a caller can keep walking its copy while flavours are
    // removed: it still holds 3 after the removal.
    std::list<TestKind*> copy = R::getAssistants(TestKind::assistantList);
    TestKind::removeAssistant(TestFlavour<1>::single);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(names(), "flavour0,flavour2");
    // Has the name "flavour1" as well, but constructing a flavour does not register it.
    TestFlavour<1> stranger;
    TestKind::removeAssistant(&stranger);  // not registered: nothing changes
    EXPECT_EQ(names(), "flavour0,flavour2");
}

TEST_F(Registry, DeinitReportsTheFlavoursTextUnchanged) {
    Operation op(0);
    g_kind.flavourCount = 1;
    ASSERT_EQ(init(op), 0);
    // The flavour is gone already: its de-initialiser answers 4 with the shared text.
    std::string text;
    // Taken down by its real de-initialiser first, because the table used below replaces that
    // function with one that only fails.
    ASSERT_EQ(TestFlavour<0>::deinitFlavour(text), 0);
    // The percent signs would come out changed if the text were ever used as a format string.
    std::string tricky = "100% %s done";
    // The lambda has to repeat the text instead of using `tricky`: only a lambda without captures
    // converts to the plain function pointer of the entry.
    AssistantFlavourEntry odd[] = {{&TestFlavour<0>::initFlavour, [](std::string& t) {
                                        t = "100% %s done";
                                        return 5;
                                    }}};
    AssistantKindInfo kind = {"TestAssistant", odd, 1, nullptr};
    Operation op2(0);
    EXPECT_EQ(AssistantRegistry<TestKind>::deinitAssistants(kind, TestKind::assistantList, &op2),
              5);
    // Severity is 2 here, where initialisation failures carry 1, and the message gets neither the
    // introductory words nor the line feed.
    EXPECT_EQ(reports(op2), "1085/5/2:" + tricky + ";");
    // The list is given up even though a flavour failed, so initialisation can start again and
    // `TearDown` has nothing left to do.
    EXPECT_EQ(TestKind::assistantList, nullptr);
}
