// How a failed management-server call becomes its exception: the status by message code and
// server error number, the reworded access denial, the list form, the release texts.
#include <gtest/gtest.h>

#include <string>

#include "common/crbl_errors.h"
#include "sbl/owm/COWMVersion.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmUtils.h"

namespace {

// Runs fn and hands back a copy of the exception it threw, so a table row can hold the exception
// as a plain value. If fn returns normally, the failure is recorded without stopping the test and
// a default exception comes back; FAIL() would not compile here, as it returns no value.
template <class Fn>
_tagKVXException thrown(Fn fn) {
    try {
        fn();
    } catch (const _tagKVXException& e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

TEST(OwmErrors, StatusFollowsTheCodeAndTheServersErrorNumber) {
    // Has to be set before the table below: the rows throw while the array is being initialised,
    // and the reworded access denial takes its user and server names from this global.
    datasetOWMInfo = {"dom\\kvuser", "owm1"};
    struct Case {
        const char* what;
        _tagKVXException e;
        int status;
        // -100000 is what the rows without a server error number expect, together with an empty
        // reason. Where the number and reason stand among the arguments depends on the message
        // code: code 16 has them first and second, code 32 third and fourth, code 46 fourth and
        // fifth, so 22281 is picked there and not the backup id 12.
        int serverErrno;
        std::string reason, message;
    } cases[] = {
        {"already a member", thrown([] { OWM_ERROR(19, 7u, 22293, "dup"); }), 98, 22293, "dup",
         "Failed to add member to dataset. LockID = 7, error(22293):dup"},
        {"access denied is reworded", thrown([] { OWM_ERROR(17, "ds1", 22256, "no"); }), 95, 22256,
         "no",
         "Access denied for user dom\\kvuser on Overwatch server owm1. Please assign "
         "GlobalDataProtection and GlobalRestore roles to dom\\kvuser user."},
        {"object not found", thrown([] { OWM_ERROR(57, "fs9", 22255, "gone"); }), 93, 22255, "gone",
         "Failed to refresh OWM object fs9, error(22255): gone"},
        {"backup missing, fourth and fifth argument",
         thrown([] { OWM_ERROR(46, "id", 12u, "ds1", 22281, "none"); }), 94, 22281, "none",
         "Failed to delete backup id: 12 for dataset ds1, error(22281):none"},
        {"first and second argument", thrown([] { OWM_ERROR(16, 2, "down"); }), 903, 2, "down",
         "Failed to get OWM server information, error(2):down"},
        {"third and fourth argument", thrown([] { OWM_ERROR(32, "ds1", 5u, 1, "busy"); }), 903, 1,
         "busy",
         "Failed to restore dataset ds1 to primary location from backup ID 5,     error(1):busy"},
        {"cannot connect", thrown([] { OWM_ERROR(4, "owm1"); }), 96, -100000, "",
         "Unable to connect to the OWM owm1"},
        {"not supported", thrown([] { OWM_ERROR(8); }), 92, -100000, "",
         "Could not find any supported OWM server"},
        {"not configured", thrown([] { OWM_ERROR(9); }), 91, -100000, "",
         "OWM server is not configured. Please configure OWM server using\nkelvane config set "
         "-owm user_name appliance_name [appliance_name ...]"},
        {"no backup relation", thrown([] { OWM_ERROR(79); }), 905, -100000, "",
         "Unable to find backup relation from Primary Node"},
        {"a refused call", thrown([] { OWM_ERROR(51, "dataset-create", "4.1.0.0"); }), 127, -100000,
         "", "The qapi (dataset-create) not supported in OWM version 4.1.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.e.status, c.status);
        EXPECT_EQ(c.e.serverErrno, c.serverErrno);
        EXPECT_EQ(c.e.serverReason, c.reason);
        EXPECT_EQ(c.e.message, c.message);
    }
    // The global outlives this test, so it is emptied for whatever runs next in the process.
    datasetOWMInfo = {};
}

TEST(OwmErrors, TheListFormJoinsSortedTextsOnceAndLongMessagesAreCut) {
    // Three texts go in and "AB" comes out: sorted, the second "B" dropped, and nothing put
    // between them.
    _tagKVXException list = thrown([] { OWM_ERROR(6, std::list<std::string>{"B", "A", "B"}); });
    EXPECT_EQ(list.message, "AB");
    EXPECT_EQ(list.status, CRBL_ERROR_OWM_ACCESS_DENIED);
    EXPECT_EQ(list.serverErrno, -100000);
    // With the 29 characters before the name the full text would be 3029 long; it is cut to 1023
    // and still thrown as the same kind of exception.
    const std::string longName(3000, 'x');
    _tagKVXException cut = thrown([&] { OWM_ERROR(4, longName.c_str()); });
    EXPECT_EQ(cut.message.size(), 1023u);
}

TEST(OwmVersion, ReleaseTextsReadAsFourNumbers) {
    struct Case {
        const char* text;
        const char* read;  // null: code 3
    } cases[] = {
        {"3.8.2 (build 7)", "3.8.2.0"},
        {"7", "7.0.0.0"},
        {"3.8", "3.8.0.0"},
        {"4.0.1.2", "4.0.1.2"},
        {"3.9.0.1x", "3.9.0.1"},
        {"release 4", nullptr},
        {"", nullptr},
        {"(4.0)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.read != nullptr) {
            EXPECT_EQ(COWMVersion(c.text).text, c.read);
        } else {
            _tagKVXException e = thrown([&] { COWMVersion v(c.text); });
            EXPECT_EQ(e.code, 3);
            EXPECT_EQ(e.status, CRBL_ERROR_INTERNAL_ERROR);
            // The message quotes the refused text. For the empty text find returns 0 whatever the
            // message says, so that row rests on the code and status checks above.
            EXPECT_NE(e.message.find(c.text), std::string::npos);
        }
    }
    // Parts compare as numbers, the first that differs deciding.
    EXPECT_TRUE(owmVersionLess(COWMVersion("3.9"), COWMVersion("3.10")));
    EXPECT_TRUE(owmVersionLess(COWMVersion("3.9.0.0"), COWMVersion("3.9.0.1")));
    // The first part settles it, 4 against 3, and the larger 99 and 9 parts after it are not
    // weighed.
    EXPECT_FALSE(owmVersionLess(COWMVersion("4.0"), COWMVersion("3.99.9.9")));
    EXPECT_TRUE(owmVersionEqual(COWMVersion("3.8"), COWMVersion(3, 8, 0, 0)));
}

TEST(OwmUtils, StoragePathsSplitIntoUpToFourParts) {
    struct Case {
        const char* path;
        // The last of four parts keeps the rest of the path, so a/b/c after the volume becomes "a"
        // and "b/c". A text without ":/" or without a system name gives no parts at all.
        std::vector<std::string> parts;
    } cases[] = {
        {"sys1:/vol/vol1", {"sys1", "vol1"}},
        {"sys1:/vol/vol1/qt1/lun0", {"sys1", "vol1", "qt1", "lun0"}},
        {"sys1:/vol/vol1/a/b/c", {"sys1", "vol1", "a", "b/c"}},
        {"sys1:/vol/vol1/lun0", {"sys1", "vol1", "lun0"}},
        {"sys1:/vol", {"sys1"}},
        {"sys1:vol1", {}},
        {":/vol/vol1", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Starts filled to show that the split replaces the old content, also when it finds
        // nothing.
        std::vector<std::string> parts{"left over"};
        splitStoragePath(c.path, parts);
        EXPECT_EQ(parts, c.parts) << c.path;
    }
    // A three-part path is read as a LUN directly on the volume: lun0 goes to lun, and qtree is
    // not written, so "kept" survives. Callers that reuse the variable must not take it for part
    // of this path.
    std::string system, volume, qtree = "kept", lun;
    EXPECT_EQ(getStoragePathLunParts("sys1:/vol/vol1/lun0", system, volume, qtree, lun), 0);
    EXPECT_EQ(system + " " + volume + " " + qtree + " " + lun, "sys1 vol1 kept lun0");
    EXPECT_EQ(getStoragePathLunParts("sys1:/vol/vol1/qt1/lun0", system, volume, qtree, lun), 0);
    EXPECT_EQ(qtree + " " + lun, "qt1 lun0");
    // 1 means that the part asked for is absent, here the LUN; 0 means it was found.
    EXPECT_EQ(getStoragePathLunParts("sys1:/vol/vol1", system, volume, qtree, lun), 1);
    EXPECT_EQ(getStoragePathQtree("sys1:/vol/vol1", qtree), 1);
    EXPECT_EQ(getStoragePathVolume("sys1:/vol/vol1/qt1", volume), 0);
    EXPECT_EQ(volume, "vol1");
    EXPECT_EQ(getStoragePathSystem("sys1", system), 1);
}

}  // namespace
