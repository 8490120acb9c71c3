// The MPxIO multipath flavour's device list, cookies and slice lookup, and the hardware iSCSI
// flavour's adapter ports, controllers, target bindings and mapping answers. Host listings come
// from files in a private directory, read by the real shell pipelines of the flavours, or from
// small stand-in scripts that also record the words they were given.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char templ[] = "/tmp/kvP-mpxioXXXXXX";
        path = mkdtemp(templ);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A Perl single-quoted literal of the text.
std::string lit(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Evaluates code whose last value is a result hash and shows the hash as "key=value" pairs in
// key order; a list shows as [a|b], an undefined value as undef, a line end as \n.
std::string show(const std::string& code) {
    return perlEval(
        "*main::kvMxShow = sub { my ($rh) = @_; return 'not a hash: ' . (defined $rh ? $rh : "
        "'undef') unless ref $rh eq 'HASH'; my $t = sub { my ($v) = @_; return 'undef' unless "
        "defined $v; $v =~ s/\\n/\\\\n/g; $v }; join ' ', map { my $v = $rh->{$_}; \"$_=\" . "
        "(ref $v eq 'ARRAY' ? '[' . join('|', map { $t->($_) } @$v) . ']' : $t->($v)) } sort "
        "keys %$rh } unless defined &main::kvMxShow; main::kvMxShow(do { " +
        code + " })");
}

const char kMpxio[] = "Crbl::Assistant::Lookup('mp', 'solarismpxio', 'x')";
const char kIscsi[] = "Crbl::Assistant::Lookup('hba', 'solarisiscsi', 'x')";
const char kHwiscsi[] = "Crbl::Assistant::Lookup('hba', 'solarishwiscsi', 'x')";

}  // namespace

// ---------- MPxIO flavour ----------

TEST(SolarismpxioMpAssistant, DeviceListKeepsWholeDiskNodes) {
    TempDir dir;
    // The directory's own name is hostile: it reaches ls as one word.
    const std::string owned = dir.path + "/owned";
    const std::string dsk = dir.path + "/it's $(touch " + owned + ") dsk";
    std::filesystem::create_directories(dsk);
    const std::string longMpxio = "c5t" + std::string(200, 'A') + "d0s2";
    const std::string longOther = std::string(250, 'c') + "s2";
    const std::vector<std::string> entries = {"c0t0d0s2",
                                              "c0t0d0s0",
                                              "c0t0d0p0",
                                              "c0d0s2",  // no target part
                                              "c4t60000000000000000000000000000001d0s2",
                                              "c4t60000000000000000000000000000001d0s6",
                                              "c1t0d0s20",  // holds a whole-disk name
                                              "c2tGd0s2",   // the target is not hexadecimal
                                              longMpxio,
                                              longOther};
    for (const std::string& e : entries) writeFile(dsk + "/" + e, "");
    std::string code =
        "local $ENV{LC_ALL} = 'C'; local $Crbl::SolarismpxioMpAssistant::Dsk_dir = " + lit(dsk) +
        "; " + kMpxio + "->getAllDevices";
    EXPECT_EQ(show(code), "RETVAL=0 devices=[" + dsk + "/c0t0d0s2|" + dsk + "/c1t0d0s20|" + dsk +
                              "/c4t60000000000000000000000000000001d0s2|" + dsk + "/" + longMpxio +
                              "] error_string=");
    EXPECT_FALSE(std::filesystem::exists(owned));
    // No device directory, or none that matches: an empty list, and still success.
    EXPECT_EQ(show("local $Crbl::SolarismpxioMpAssistant::Dsk_dir = " + lit(dir.path + "/none") +
                   "; " + kMpxio + "->getAllDevices"),
              "RETVAL=0 devices=[] error_string=");
    // The real host directory is the default.
    EXPECT_EQ(perlEval("$Crbl::SolarismpxioMpAssistant::Dsk_dir"), "/dev/dsk");
}

TEST(SolarismpxioMpAssistant, CookiesNameTheOneDevice) {
    const std::string dev = "/dev/dsk/c4t60000000000000000000000000000001d0s2";
    const std::string bad = "RETVAL=260 error_string=Number of input devices not 1 or bad format";
    struct Case {
        std::string call;
        std::string expected;
    } cases[] = {
        {"makeMpluCookie([" + lit(dev) + "])", "RETVAL=0 error_string= mpluCookie=" + dev},
        // The path need only contain /dev/dsk.
        {"makeMpluCookie(['/a/dev/dsk/c1t0d0s2'])",
         "RETVAL=0 error_string= mpluCookie=/a/dev/dsk/c1t0d0s2"},
        {"makeMpluCookie(['/dev/rdsk/c4t60000000000000000000000000000001d0s2'])", bad},
        {"makeMpluCookie([" + lit(dev) + ", '/dev/dsk/c0t0d0s2'])", bad},
        {"makeMpluCookie([])", bad},
        {"makeMpluCookie([undef])", bad},
        {"makeMpluCookie(" + lit(dev) + ")", bad},
        {"getMpluCorrespondingDevice(" + lit(dev) + ")",
         "RETVAL=0 device=" + dev + " error_string="},
        {"getSplus(" + lit(dev) + ")", "RETVAL=0 error_string= splus=[" + dev + "]"},
        {"prepPathRemoval(" + lit(dev) + ")",
         "RETVAL=0 devicesToRemove=[" + dev + "] error_string="},
        {"getAssociatedDevices(" + lit(dev) + ")", "RETVAL=0 devices=[" + dev + "] error_string="},
        {"getSpluCorrespondingDevice(" + lit(dev) + ")",
         "RETVAL=0 device=" + dev + " error_string="},
        // Path order is MPxIO's own business, whatever the cookies.
        {"changePathOrder(" + lit(dev) + ", [])", "RETVAL=0 error_string="},
        {"changePathOrder(" + lit(dev) + ", [" + lit(dev) + ", '/dev/dsk/c1t0d0s2', 'x'])",
         "RETVAL=0 error_string="},
        {"rescan", "RETVAL=0 error_string="},
        {"unconfigureMpluDevice(" + lit(dev) + ", 1)", "RETVAL=0 error_string="},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(show(std::string(kMpxio) + "->" + c.call), c.expected) << c.call;
        kvtest::perlFlush();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.call;
    }
}

TEST(SolarismpxioMpAssistant, FileSystemSliceOfAnMpxioDevice) {
    TempDir dir;
    // A stand-in label lister that records its words and prints an EFI label with the usr
    // slice 6 at sector 34.
    writeFile(dir.path + "/prtvtoc",
              "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " +
                  dir.path +
                  "/args\necho '       0      2    00        256    524288    524543'\n"
                  "echo '       6      4    00         34  41926623  41926656'\n",
              0755);
    const std::string owned = dir.path + "/owned";
    // The slice device: the path without any s2 or s6, in either case, and the slice after it.
    auto slice6 = [](const std::string& path) {
        return std::regex_replace(path, std::regex("s2|s6", std::regex::icase), "") + "s6";
    };
    const std::string paths[] = {
        "/dev/dsk/c4t60000000000000000000000000000001d0s2",
        "/dev/dsk/c4t6000000000000000000000000000000Ad0s2; touch " + owned,
        "/dev/dsk/$(touch " + owned + ")d0s2",
        "/dev/dsk/`touch " + owned + "`' \"s2",
    };
    EXPECT_EQ(slice6(paths[0]), "/dev/dsk/c4t60000000000000000000000000000001d0s6");
    for (const std::string& path : paths) {
        std::filesystem::remove(dir.path + "/args");
        EXPECT_EQ(show("local $ENV{PATH} = " + lit(dir.path) + " . ':' . $ENV{PATH}; " + kMpxio +
                       "->getDeviceForFileSystem(" + lit(path) + ")"),
                  "RETVAL=0 device=" + slice6(path) + " error_string=")
            << path;
        // The label is read through the raw node of the block node named.
        EXPECT_EQ(readFile(dir.path + "/args"), "2\n-h\n/dev/rdsk/" + path.substr(9) + "\n")
            << path;
        EXPECT_FALSE(std::filesystem::exists(owned)) << path;
    }
}

// ---------- Hardware iSCSI flavour ----------

namespace {

// The adapter listing of the adapter tool ("iscli -i"): one block per adapter instance, the
// initiator name on a line "  iSCSI Name: <name>".
std::string adapterListing(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += "Instance " + std::to_string(i) +
               "\n  Adapter Model     : KV-HBA-100\n  iSCSI Name: " + names[i] +
               "\n  IP Address        : 192.0.2." + std::to_string(10 + i) + "\n";
    }
    return out;
}

// The target listing of one adapter instance ("iscli -t N"): one block per bound target, with
// "  TGT_iSCSI_Name : <name>" and "  TGT_Target_ID  : <id>(0x<hex>)" lines. A pair gives the
// name and the whole id field.
std::string targetListing(const std::vector<std::pair<std::string, std::string>>& targets) {
    std::string out = "Target bindings\n---------------\n";
    for (size_t i = 0; i < targets.size(); ++i) {
        out += "  TGT_Index      : " + std::to_string(i) +
               "\n  TGT_iSCSI_Name :" + (targets[i].first.empty() ? "" : " " + targets[i].first) +
               "\n  TGT_Target_ID  :" + (targets[i].second.empty() ? "" : " " + targets[i].second) +
               "\n  TGT_Status     : Session Active\n";
    }
    return out;
}

// A device instance line.
std::string inst(const std::string& path, const std::string& instance, const std::string& driver) {
    return "\"" + path + "\" " + instance + " \"" + driver + "\"\n";
}

const std::string kTgt1 = "iqn.1992-08.com.example:sn.101";
const std::string kTgt2 = "iqn.1992-08.com.example:sn.102";
const std::string kTgt3 = "iqn.1992-08.com.example:sn.103";

// A host with a hardware iSCSI adapter tool, its device instance file, its disk device
// directory and the override file, all in a private directory. The stand-in tool records its
// words (their count, then one a line) in calls; "-i" prints the file adapters, "-t N" the file
// targets.N, or targets.any for every instance; without them it fails, its complaint written to
// the file errors.
struct HwHost {
    TempDir dir;
    HwHost() {
        const std::string d = dir.path;
        writeFile(d + "/iscli",
                  "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " +
                      d + "/calls\ncase \"$1\" in\n-i) [ -f " + d +
                      "/adapters ] || { echo 'iscli: no adapter found' >> " + d +
                      "/errors; exit 1; }; cat " + d + "/adapters ;;\n-t) if [ -f " + d +
                      "/targets.any ]; then cat " + d + "/targets.any; elif [ -f \"" + d +
                      "/targets.$2\" ]; then cat \"" + d +
                      "/targets.$2\"; else echo \"iscli: no instance $2\" >> " + d +
                      "/errors; exit 1; fi ;;\n"
                      "*) exit 2 ;;\nesac\n",
                  0755);
        std::filesystem::create_directories(d + "/dsk");
        writeFile(d + "/dsk/c3t3d0s2", "");
    }
    std::string path(const std::string& name) const { return dir.path + "/" + name; }
    void adapters(const std::vector<std::string>& names) {
        writeFile(path("adapters"), adapterListing(names));
    }
    void targets(const std::string& instance, const std::string& listing) {
        writeFile(path("targets." + instance), listing);
    }
    void instances(const std::string& text) { writeFile(path("path_to_inst"), text); }
    std::string calls() const { return readFile(path("calls")); }
    // Runs code with $o the flavour object on this host; the cache of command results is set
    // aside so that every listing is read afresh.
    std::string run(const std::string& code) const {
        return show(
            "local $Crbl::SolarishwiscsiHbaAssistant::iscli = " + lit(path("iscli")) +
            "; local $Crbl::SolarishwiscsiHbaAssistant::Path_to_inst = " +
            lit(path("path_to_inst")) +
            "; local $Crbl::SolarishwiscsiHbaAssistant::Config_file = " + lit(path("override")) +
            "; local $Crbl::SolarishwiscsiHbaAssistant::Dsk_dir = " + lit(path("dsk")) +
            "; local *Crbl::Assistant::execute_and_cache = sub { $_[0]->execute($_[1]) "
            "}; my $o = " +
            kHwiscsi + "; " + code);
    }
};

// The bindings as "controller:target id:name" texts.
const char kShowBindings[] =
    "my ($s, $t, $b) = $o->_get_bindings; {RETVAL => $s, error_string => $t, bindings => [map { "
    "\"$_->{cntlr}:$_->{tgt}:$_->{iqn}\" } @$b]}";

const std::string kTwoAdapters = inst("/pci@0,0/kvbridge@9/kvhba@0", "0", "qla4xxx") +
                                 inst("/pci@0,0/kvbridge@9/kvhba@0/iscsi@0", "0", "iscsi") +
                                 inst("/pci@0,0/kvbridge@a/kvhba@0", "1", "qla4xxx") +
                                 inst("/pci@0,0/kvbridge@a/kvhba@0/iscsi@0", "1", "iscsi") +
                                 inst("/pci@0,0/pci-ide@1f,1", "0", "pci-ide");

}  // namespace

TEST(SolarishwiscsiHbaAssistant, ControllersFromTheInstanceFile) {
    HwHost host;
    struct Case {
        const char* what;
        std::string instances;  // empty: no file
        const char* expected;
    } cases[] = {
        {"two adapters among other drivers", kTwoAdapters,
         "RETVAL=0 controllers=[0\\n|1\\n] error_string= wwpns=[]"},
        {"file order, not number order",
         inst("/a/kvhba@3", "3", "qla4xxx") + inst("/a/kvhba@1", "1", "qla4xxx"),
         "RETVAL=0 controllers=[3\\n|1\\n] error_string= wwpns=[]"},
        {"no adapter", inst("/pci@0,0/pci-ide@1f,1", "0", "pci-ide"),
         "RETVAL=0 controllers=[] error_string= wwpns=[]"},
        // The pipeline's status is awk's: a missing file is no adapter.
        {"no file", "", "RETVAL=0 controllers=[] error_string= wwpns=[]"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(host.path("path_to_inst"));
        if (!c.instances.empty()) host.instances(c.instances);
        // grep's complaint about a missing file is not the point here.
        testing::internal::CaptureStderr();
        EXPECT_EQ(host.run("$o->getControllers"), c.expected) << c.what;
        testing::internal::GetCapturedStderr();
    }
    // A failing listing answers the shell's raw wait status and the output lines.
    host.instances(kTwoAdapters);
    writeFile(host.path("awk"), "#!/bin/sh\necho 'partial 1'\necho 'partial 2'\nexit 3\n", 0755);
    EXPECT_EQ(host.run("local $ENV{PATH} = " + lit(host.dir.path) +
                       " . ':' . $ENV{PATH}; $o->getControllers"),
              "RETVAL=768 controllers=[] error_string=partial 1\\n partial 2\\n wwpns=[]");
}

TEST(SolarishwiscsiHbaAssistant, BindingsFromTheTargetListings) {
    struct Case {
        const char* what;
        std::string instances;
        std::vector<std::pair<std::string, std::string>> listings;  // instance, listing
        std::string expected;
    } cases[] = {
        {"two targets of one adapter",
         inst("/a/kvhba@0", "0", "qla4xxx"),
         {{"0", targetListing({{kTgt1, "3(0x3)"}, {kTgt2, "5(0x5)"}})}},
         "RETVAL=0 bindings=[0:3:" + kTgt1 + "|0:5:" + kTgt2 + "] error_string="},
        // An id without a digit run before a parenthesis, or a name line without a name, makes
        // no binding but keeps its position.
        {"positions kept",
         inst("/a/kvhba@0", "0", "qla4xxx"),
         {{"0", targetListing({{kTgt1, "unbound"}, {"", "4(0x4)"}, {kTgt3, "12(0xc)"}})}},
         "RETVAL=0 bindings=[0:12:" + kTgt3 + "] error_string="},
        {"the first digit run before a parenthesis",
         inst("/a/kvhba@0", "0", "qla4xxx"),
         {{"0", targetListing({{kTgt1, "0x7(7)"}, {kTgt2, "0007(0x7)"}})}},
         "RETVAL=0 bindings=[0:7:" + kTgt1 + "|0:0007:" + kTgt2 + "] error_string="},
        // A target id the interface cannot carry in 16 bits names no target.
        {"target id too large",
         inst("/a/kvhba@0", "0", "qla4xxx"),
         {{"0", targetListing({{kTgt1, "65536(0x10000)"},
                               {kTgt2, "99999999999999999999999(0x0)"},
                               {kTgt3, "65535(0xffff)"}})}},
         "RETVAL=0 bindings=[0:65535:" + kTgt3 + "] error_string="},
        {"controller order",
         kTwoAdapters,
         {{"0", targetListing({{kTgt2, "1(0x1)"}})},
          {"1", targetListing({{kTgt1, "2(0x2)"}, {kTgt2, "3(0x3)"}})}},
         "RETVAL=0 bindings=[0:1:" + kTgt2 + "|1:2:" + kTgt1 + "|1:3:" + kTgt2 + "] error_string="},
        // A controller whose listing is empty ends the scan.
        {"scan ends at an empty listing",
         inst("/a/kvhba@0", "0", "qla4xxx") + inst("/a/kvhba@1", "1", "qla4xxx") +
             inst("/a/kvhba@2", "2", "qla4xxx"),
         {{"0", targetListing({{kTgt1, "1(0x1)"}})}, {"2", targetListing({{kTgt2, "2(0x2)"}})}},
         "RETVAL=0 bindings=[0:1:" + kTgt1 + "] error_string="},
        {"no target bound",
         inst("/a/kvhba@0", "0", "qla4xxx"),
         {{"0", targetListing({})}},
         "RETVAL=6 bindings=[] error_string=No Hardware Iscsi Adapters Found"},
        {"no adapter",
         inst("/pci@0,0/pci-ide@1f,1", "0", "pci-ide"),
         {},
         "RETVAL=6 bindings=[] error_string=No Hardware Iscsi Adapters Found"},
    };
    for (const Case& c : cases) {
        HwHost host;
        host.instances(c.instances);
        for (const auto& [instance, listing] : c.listings) host.targets(instance, listing);
        EXPECT_EQ(host.run(kShowBindings), c.expected) << c.what;
    }
    // A name of any length comes back whole.
    HwHost host;
    const std::string longName = "iqn.1992-08.com.example:" + std::string(20000, 'x');
    host.instances(inst("/a/kvhba@0", "0", "qla4xxx"));
    host.targets("0", targetListing({{longName, "9(0x9)"}}));
    EXPECT_EQ(host.run(kShowBindings), "RETVAL=0 bindings=[0:9:" + longName + "] error_string=");
    // The command lines: two listings per controller, the controller as one quoted word.
    EXPECT_EQ(host.run("my @cmds; local *Crbl::Assistant::execute = sub { push @cmds, $_[1]; "
                       "{RETVAL => 0, error_string => ''} }; $o->_get_bindings; "
                       "{RETVAL => 0, cmds => \\@cmds}"),
              "RETVAL=0 cmds=[" + host.path("iscli") +
                  " -t '0'  | grep \"TGT_iSCSI_Name\" | awk '{print $3}']");
}

TEST(SolarishwiscsiHbaAssistant, EndpointIds) {
    HwHost host;
    host.adapters({"iqn.2000-04.com.example:hw0", "iqn.2000-04.com.example:hw1"});
    host.instances(kTwoAdapters);
    host.targets("0", targetListing({{kTgt1, "3(0x3)"}, {kTgt2, "5(0x5)"}}));
    host.targets("1", targetListing({{kTgt3, "8(0x8)"}}));
    const std::string nic = "RETVAL=11 error_string=SolarishwiscsiHbaAssistant: NIC ";
    struct Case {
        const char* call;
        std::string expected;
    } cases[] = {
        {"getHbaType", "RETVAL=0 error_string= hbaCount=2 hbaType=1"},
        {"getEndpointId(0)", "RETVAL=0 error_string= hostEptId=iqn.2000-04.com.example:hw0"},
        {"getEndpointId(1)", "RETVAL=0 error_string= hostEptId=iqn.2000-04.com.example:hw1"},
        {"getEndpointId(2)", nic + "2 not configured.\\n"},
        // Remote endpoints: the bindings in order, the message showing the index.
        {"getEndpointId(-1)", "RETVAL=0 error_string= hostEptId=" + kTgt1},
        {"getEndpointId(-2)", "RETVAL=0 error_string= hostEptId=" + kTgt2},
        {"getEndpointId(-3)", "RETVAL=0 error_string= hostEptId=" + kTgt3},
        {"getEndpointId(-4)", "RETVAL=3 error_string=no remote IQN number 3"},
        {"getEndpointId(-127)", "RETVAL=3 error_string=no remote IQN number 126"},
        {"getEndpointId('-1; reboot')",
         "RETVAL=260 error_string=SolarishwiscsiHbaAssistant: the port number is not an "
         "integer.\\n"},
        {"mapFiler(0, 'iqn.1992-08.com.example:sn.101', 9)",
         "RETVAL=0 error_string= isRebootRequired=0 targetIdMapped=9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.run(std::string("$o->") + c.call), c.expected) << c.call;
    }
    // Local ports are found by position while the storage layer asks with instance numbers.
    host.instances(inst("/a/kvhba@2", "2", "qla4xxx") + inst("/a/kvhba@3", "3", "qla4xxx"));
    EXPECT_EQ(host.run("$o->getEndpointId(2)"), nic + "2 not configured.\\n");
    EXPECT_EQ(host.run("$o->getEndpointId(3)"), nic + "3 not configured.\\n");
    // A failing adapter tool: the listing's status is its last command's, so no name is
    // listed and no port is configured.
    std::filesystem::remove(host.path("adapters"));
    EXPECT_EQ(host.run("$o->getHbaType"), "RETVAL=0 error_string= hbaCount=0 hbaType=1");
    EXPECT_EQ(host.run("local *Crbl::Assistant::execute_and_cache = sub { {RETVAL => 901, "
                       "error_string => ''} }; $o->getHbaType"),
              "RETVAL=0 error_string=iscsi initiator name not found hbaCount=0 hbaType=2");
    EXPECT_EQ(host.run("$o->getEndpointId(0)"), nic + "0 not configured.\\n");
    // The same override file sets the port count of both iSCSI flavours.
    host.adapters({"iqn.2000-04.com.example:hw0"});
    writeFile(host.path("override"),
              "use-adapter-type = iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-count=3\n");
    EXPECT_EQ(host.run("local $Crbl::SolarisiscsiHbaAssistant::Config_file = " +
                       lit(host.path("override")) + "; my $sw = " + kIscsi +
                       "; local *Crbl::Assistant::execute_and_cache = sub { {RETVAL => 0, "
                       "error_string => ''} }; {RETVAL => 0, hw => $o->getHbaType->{hbaCount}, "
                       "sw => $sw->getHbaType->{hbaCount}}"),
              "RETVAL=0 hw=3 sw=3");
    EXPECT_EQ(host.run("$o->getEndpointId(0)"), "RETVAL=13 error_string=");
    EXPECT_EQ(host.run("$o->getEndpointId(3)"), nic + "3 not configured.\\n");
}

TEST(SolarishwiscsiHbaAssistant, RemoteEndpointProbeEnds) {
    // The storage layer counts down from -1 until a call fails. With as many bindings as port
    // numbers can name, or more, the probe must still end, and must not switch to unit-test
    // mode. (The bindings are made up here: gathering them is shown on listings above.)
    struct Case {
        int bindings;
        const char* expected;
    } cases[] = {
        {3, "answer=3 no remote IQN number 3 final=iqn.1992-08.com.example:sn.2 named=3 stop=-4"},
        {127,
         "answer=3 no remote IQN number 127 final=iqn.1992-08.com.example:sn.126 named=127 "
         "stop=-128"},
        {130,
         "answer=3 no remote IQN number 127 final=iqn.1992-08.com.example:sn.126 named=127 "
         "stop=-128"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            show("local *Crbl::SolarishwiscsiHbaAssistant::_get_bindings = sub { (0, '', [map { "
                 "{iqn => \"iqn.1992-08.com.example:sn.$_\", cntlr => '0', tgt => $_} } 0 .. " +
                 std::to_string(c.bindings - 1) + "]) }; my $o = " + kHwiscsi +
                 "; my ($p, @names) = (-1); while (1) { my $rh = $o->getEndpointId($p); last if "
                 "$rh->{RETVAL}; push @names, $rh->{hostEptId}; die 'no end' if $p < -1000; "
                 "$p--; } my $last = $o->getEndpointId($p); die 'unit-test mode' if "
                 "$o->_inUnittestMode; {stop => $p, named => scalar(@names), final => "
                 "$names[-1], answer => \"$last->{RETVAL} $last->{error_string}\"}"),
            c.expected)
            << c.bindings;
    }
}

TEST(SolarishwiscsiHbaAssistant, CheckFilerMapped) {
    const std::string mapped = "RETVAL=0 error_string= isMapped=1 isRebootRequired=0 targetId=";
    const std::string unbound = "RETVAL=0 error_string= isMapped=0 isRebootRequired=1 targetId=127";
    struct Case {
        const char* what;
        std::string instances;
        std::vector<std::pair<std::string, std::string>> listings;
        std::string call;
        std::string expected;
        bool adapters = true;
        bool dsk = true;
    } cases[] = {
        {"bound on the controller",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}, {kTgt2, "5(0x5)"}})}},
         "0, " + lit(kTgt2),
         mapped + "5"},
        {"bound on another controller only",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}, {"1", targetListing({{kTgt2, "4(0x4)"}})}},
         "0, " + lit(kTgt2),
         unbound},
        {"bound on the second controller",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}, {"1", targetListing({{kTgt2, "4(0x4)"}})}},
         "1, " + lit(kTgt2),
         mapped + "4"},
        {"bound twice: the last counts",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}, {kTgt1, "6(0x6)"}})}},
         "0, " + lit(kTgt1),
         mapped + "6"},
        // The name is compared as text, whole.
        {"a name that would match as a pattern",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}},
         "0, 'iqn.1992-08.com.example:sn.10.'",
         unbound},
        {"a prefix of a bound name",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}},
         "0, 'iqn.1992-08.com.example:sn.10'",
         unbound},
        {"the storage layer's null endpoint",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}},
         "0, 'null endpoint'",
         unbound},
        // The instance line of the controller's iSCSI node; instance 11 also serves 1.
        {"no instance line of the iSCSI node",
         inst("/a/kvhba@0", "0", "qla4xxx") + inst("/iscsi", "1", "iscsi"),
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}},
         "0, " + lit(kTgt1),
         "RETVAL=13 error_string=no physical name for iscsi0\\n"},
        {"instance 11 serves controller 1",
         inst("/a/kvhba@1", "1", "qla4xxx") + inst("/a/kvhba@1/iscsi@0", "11", "iscsi"),
         {{"1", targetListing({{kTgt1, "3(0x3)"}})}},
         "1, " + lit(kTgt1),
         mapped + "3"},
        {"no adapter listing",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}},
         "0, " + lit(kTgt1),
         "RETVAL=13 error_string=cannot get HBA count\\n",
         false},
        {"no binding at all",
         kTwoAdapters,
         {},
         "0, " + lit(kTgt1),
         "RETVAL=6 error_string=No Hardware Iscsi Adapters Found"},
        {"no device node listing",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}},
         "0, " + lit(kTgt1),
         "RETVAL=13 error_string=cannot look up device files\\n",
         true,
         false},
        {"a port that is no number",
         kTwoAdapters,
         {{"0", targetListing({{kTgt1, "3(0x3)"}})}},
         "'0 || reboot', " + lit(kTgt1),
         "RETVAL=260 error_string=SolarishwiscsiHbaAssistant: the port number is not an "
         "integer.\\n"},
    };
    for (const Case& c : cases) {
        HwHost host;
        if (c.adapters) host.adapters({"iqn.2000-04.com.example:hw0"});
        if (!c.dsk) std::filesystem::remove_all(host.path("dsk"));
        host.instances(c.instances);
        for (const auto& [instance, listing] : c.listings) host.targets(instance, listing);
        EXPECT_EQ(host.run("$o->checkFilerMapped(" + c.call + ")"), c.expected) << c.what;
    }
    // The instance file gone between the controller listing and its own reading.
    HwHost host;
    host.adapters({"iqn.2000-04.com.example:hw0"});
    host.targets("0", targetListing({{kTgt1, "3(0x3)"}}));
    EXPECT_EQ(host.run("local *Crbl::SolarishwiscsiHbaAssistant::getControllers = sub { {RETVAL "
                       "=> 0, controllers => [\"0\\n\"], wwpns => []} }; $o->checkFilerMapped(0, " +
                       lit(kTgt1) + ")"),
              "RETVAL=13 error_string=cannot read " + host.path("path_to_inst") + "\\n");
}

TEST(SolarishwiscsiHbaAssistant, HostileListingTextsReachTheToolAsOneWord) {
    HwHost host;
    host.adapters({"iqn.2000-04.com.example:hw0"});
    const std::string owned = host.path("owned");
    // awk splits the instance lines at blanks: the second field carries what it can.
    const std::vector<std::string> controllers = {"$(touch${IFS}" + owned + ")",
                                                  "`touch${IFS}" + owned + "`",
                                                  ";touch${IFS}" + owned,
                                                  "0'||touch${IFS}" + owned + "||'",
                                                  "-i",
                                                  "\"*\""};
    std::string instances;
    for (const std::string& c : controllers) instances += inst("/a/kvhba", c, "qla4xxx");
    host.instances(instances);
    host.targets("any", targetListing({{kTgt1, "3(0x3)"}}));
    std::string r = host.run(kShowBindings);
    EXPECT_EQ(r.rfind("RETVAL=0 bindings=[", 0), 0u) << r;
    EXPECT_FALSE(std::filesystem::exists(owned));
    std::string expected;
    for (const std::string& c : controllers) expected += "2\n-t\n" + c + "\n2\n-t\n" + c + "\n";
    EXPECT_EQ(host.calls(), expected);
    // A hostile text bound as a target name is matched as text only.
    EXPECT_EQ(host.run("$o->checkFilerMapped(0, " + lit(".*") + ")"),
              "RETVAL=0 error_string= isMapped=0 isRebootRequired=1 targetId=127");
}

TEST(SolarishwiscsiHbaAssistant, UnitTestModeReadsTheCannedFiles) {
    HwHost host;
    const std::string canned = host.path("test/Corbel/Unittest/Assistant/HbaAssistant");
    std::filesystem::create_directories(canned);
    writeFile(canned + "/iscli_-i_output.input",
              adapterListing({"iqn.2000-04.com.example:canned0", "iqn.2000-04.com.example:c1"}));
    writeFile(canned + "/ls_dev_dsk_output.input", "total 0\n");
    host.instances(kTwoAdapters);
    host.targets("0", targetListing({{kTgt1, "3(0x3)"}}));
    // The canned files lie below the working directory.
    std::string around =
        "my $cwd = `pwd`; chomp $cwd; chdir " + lit(host.dir.path) + " or die; my @r = eval { ";
    std::string after = " }; chdir $cwd; die $@ if $@; $r[0]";
    EXPECT_EQ(host.run(around + "$o->getEndpointId(-128)" + after),
              "RETVAL=0 error_string= hostEptId=-1");
    EXPECT_EQ(perlEval(std::string(kHwiscsi) + "->_inUnittestMode"), "1");
    EXPECT_EQ(host.run(around + "$o->getHbaType" + after),
              "RETVAL=0 error_string= hbaCount=2 hbaType=1");
    EXPECT_EQ(host.run(around + "$o->getEndpointId(1)" + after),
              "RETVAL=0 error_string= hostEptId=iqn.2000-04.com.example:c1");
    // No adapter tool and no device directory are needed for the listings that are canned.
    std::filesystem::remove(host.path("adapters"));
    std::filesystem::remove_all(host.path("dsk"));
    EXPECT_EQ(host.run(around + "$o->checkFilerMapped(0, " + lit(kTgt1) + ")" + after),
              "RETVAL=0 error_string= isMapped=1 isRebootRequired=0 targetId=3");
    std::filesystem::remove(canned + "/ls_dev_dsk_output.input");
    EXPECT_EQ(host.run(around + "$o->checkFilerMapped(0, " + lit(kTgt1) + ")" + after),
              "RETVAL=13 error_string=cannot look up device files\\n");
    perlEval(std::string(kHwiscsi) + "->_resetUnittest");
    EXPECT_EQ(perlEval(std::string(kIscsi) + "->_inUnittestMode"), "0");
    EXPECT_EQ(perlEval("$Crbl::SolarishwiscsiHbaAssistant::Config_file"),
              "/opt/Tessaly/kelvane/kelvane.conf.override");
}
