// The native status codes and the generated Perl module Crbl::Errors must agree: the module is
// loaded by perl and its constants compared with the enumeration.
#include "common/crbl_errors.h"

#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kModule = std::string(KV_BINARY_DIR) + "/perl/i86pc/Crbl/Errors.pm";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// NAME=VALUE of every exported constant, in export order, as perl sees the module.
std::vector<std::pair<std::string, long>> perlConstants() {
    std::string cmd =
        "timeout 120 perl -e 'require $ARGV[0]; no strict q(refs); "
        "print \"$_=\", &{\"Crbl::Errors::$_\"}(), \"\\n\" for @Crbl::Errors::EXPORT' '" +
        kModule + "'";
    std::vector<std::pair<std::string, long>> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        auto eq = s.find('=');
        if (eq == std::string::npos) continue;
        out.emplace_back(s.substr(0, eq), std::stol(s.substr(eq + 1)));
    }
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "perl failed on " << kModule;
    return out;
}

#define CODE(name) \
    { #name, name }

TEST(StatusCodes, PerlModuleAgreesWithTheEnumeration) {
    auto constants = perlConstants();
    ASSERT_FALSE(constants.empty());
    std::map<std::string, long> byName(constants.begin(), constants.end());

    const std::pair<const char*, long> native[] = {
        CODE(CRBL_SUCCESS),
        CODE(CRBL_ERROR_NOT_SUPPORTED),
        CODE(CRBL_ERROR_NO_MEMORY),
        CODE(CRBL_ERROR_NOT_FOUND),
        CODE(CRBL_ERROR_INITIALIZATION_ERROR),
        CODE(CRBL_ERROR_BAD_FILER_LOGIN),
        CODE(CRBL_ERROR_DG_CONFIG_CHANGED),
        CODE(CRBL_ERROR_SET_SPACE_OPTION_VOL),
        CODE(CRBL_ERROR_OBJECT_NOT_FOUND),
        CODE(CRBL_ERROR_DATAPATH_AVAIL),
        CODE(CRBL_ERROR_NEEDS_FABRICATE_DG),
        CODE(CRBL_ERROR_NOT_MEMORIZED),
        CODE(CRBL_ERROR_DISCOVERY_REQUIRED),
        CODE(CRBL_AUTODETECTION_SUCCESS),
        CODE(CRBL_ERROR_SBLDATABANK_IN_TROUBLE),
        CODE(CRBL_ERROR_QUILLON),
        CODE(CRBL_ERROR_QUILLON_INIT_ERROR),
        CODE(CRBL_ERROR_QUILLON_NOT_FOUND),
        CODE(CRBL_ERROR_VIZIZ_ONLINE),
        CODE(CRBL_ERROR_VOLUME_NOT_CLONE),
        CODE(CRBL_ERROR_LUN_NOT_CLONE),
        CODE(CRBL_ERROR_FILE_NOT_EXIST),
        CODE(CRBL_ERROR_SNAP_NOT_EXIST),
        CODE(CRBL_ERROR_SLS_EAGAIN),
        CODE(CRBL_ERROR_COMMON_HV_NAMESPACE_HAS_HV),
        CODE(CRBL_ERROR_PERL_NO_HASH_RETURN),
        CODE(CRBL_ERROR_STALE_DATASET_VOLUME_LOCK),
        CODE(CRBL_ERROR_CLONE_SPLIT_OPERATION),
        CODE(CRBL_ERROR_DNS_ERROR),
        CODE(CRBL_ERROR_HOLMRACK_IGROUP_MAPPING),
    };
    for (const auto& [name, value] : native) {
        auto it = byName.find(name);
        ASSERT_NE(it, byName.end()) << name << " missing from Crbl::Errors";
        EXPECT_EQ(it->second, value) << name;
    }
    // Values the rest of the system relies on.
    EXPECT_EQ(byName["CRBL_ERROR_QUILLON"], 620);
    EXPECT_EQ(byName["CRBL_ERROR_QUILLON_INIT_ERROR"], 620);
    EXPECT_EQ(byName["CRBL_ERROR_VOLUME_NOT_CLONE"], 218629);
    EXPECT_EQ(constants.front().first, "CRBL_SUCCESS");
    EXPECT_EQ(constants.back().first, "CRBL_ERROR_HOLMRACK_IGROUP_MAPPING");
}

TEST(StatusCodes, PerlModuleText) {
    std::string text = readFile(kModule);
    ASSERT_FALSE(text.empty());
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "package Crbl::Errors;");
    EXPECT_EQ(lines[1], "require Exporter;");
    EXPECT_EQ(lines[2], "@ISA     = (Exporter);");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "1;");
    EXPECT_EQ(text.back(), '\n');

    // The export list names the constants in the order they are defined.
    std::vector<std::string> defined;
    size_t i = 4;
    for (; i < lines.size() && lines[i].rfind("use constant ", 0) == 0; ++i) {
        std::string rest = lines[i].substr(13);
        auto arrow = rest.find(" => ");
        ASSERT_NE(arrow, std::string::npos) << lines[i];
        EXPECT_EQ(rest.back(), ';') << lines[i];
        defined.push_back(rest.substr(0, arrow));
    }
    EXPECT_EQ(defined.size(), 186u);
    ASSERT_LT(i, lines.size());
    const std::string head = "our @EXPORT=qw(";
    ASSERT_EQ(lines[i].rfind(head, 0), 0u) << lines[i];
    ASSERT_EQ(lines[i].substr(lines[i].size() - 2), ");");
    std::string names = lines[i].substr(head.size(), lines[i].size() - head.size() - 2);
    std::string joined;
    for (const auto& d : defined) joined += (joined.empty() ? "" : " ") + d;
    EXPECT_EQ(names, joined);
    EXPECT_EQ(i + 3, lines.size());
}

TEST(StatusCodes, SubErrorAndLayering) {
    struct Case {
        int code, sub;
    } cases[] = {{204262, 262}, {205014, 14}, {234005, 5}, {6, 6}, {0, 0}, {-1, -1}, {-206002, -2}};
    for (const Case& c : cases) EXPECT_EQ(CRBL_SUBERROR(c.code), c.sub) << c.code;
    EXPECT_EQ(CRBL_LAYERED_CODE(CRBL_SBL, SBL_MEMORIZABLE, CRBL_ERROR_NOT_MEMORIZED), 204262);
    EXPECT_EQ(CRBL_LAYERED_CODE(CRBL_SBL, SBL_SEP, CRBL_ERROR_CREATE_THREAD_FAILED), 234005);
    EXPECT_EQ(CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, 0), 218000);
    EXPECT_EQ(SBL_FILERQUILLONCSERVER, 43);
    EXPECT_EQ(CRBL_MAX_COMPONENT, 13);
}

}  // namespace
