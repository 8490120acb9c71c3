// The simulator's configuration file: which storage systems to serve and what they start with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/storage/Xml.h"

namespace storagesim {

struct VolumeSeed {
    std::string name;
    std::string aggregate;
    uint64_t size = 0;
    std::string spaceReserve = "volume";
    std::vector<std::string> qtrees;
    std::vector<std::pair<std::string, std::string>> files;  // path in volume, contents
    // Cluster mode: where the volume is mounted in the holmrack's name space (empty: not
    // mounted), its export policy and its type ("rw", "tmp" ...).
    std::optional<std::string> junctionPath;
    std::string exportPolicy = "default";
    std::string type = "rw";
};

struct IgroupSeed {
    std::string name, type = "iscsi", osType = "solaris", portset;
    std::vector<std::string> initiators;
    bool usePartner = false, vsaEnabled = false;  // what cluster-mode map listings report
};

struct PortsetSeed {
    std::string name, type = "mixed";
    int ports = 0;
};

struct EnclaveSeed {
    std::string name;
    std::vector<std::string> addresses;
};

// One host entry of an NFS export rule's read-only, read-write or root list.
struct ExportHost {
    std::string name;  // host name, address or a.b.c.d/n; empty for an all-hosts entry
    bool allHosts = false;
    bool negate = false;  // the entry excludes the host
};

// One NFS export rule; pathname is the exported path, actual the storage path behind it.
struct ExportRule {
    std::string pathname, actual, anon;
    bool nosuid = false;
    std::vector<ExportHost> readOnly, readWrite, root;
};

// A volume or qtree mirror; locations are "SYSTEM:VOLUME" or "SYSTEM:/vol/VOLUME/QTREE".
struct EcholineSeed {
    std::string source, destination, state, status, baseSnapshot;
};

// A disk-to-disk backup relationship between two storage paths.
struct HoldfastSeed {
    std::string srcHost, srcPath, dstHost, dstPath, state, status, baseSnapshot;
};

// The storage-failover (cf) pair a system belongs to; absent = not part of a pair.
struct FailoverSeed {
    bool present = false;
    bool enabled = false;
    std::string partner, state, cfmode = "single_image";
};

// One rule of a cluster-mode export policy; the lists are comma-separated in the config.
struct ExportPolicyRuleSeed {
    std::string clientMatch, anonymousUserId = "65534";
    std::vector<std::string> protocols, roRules, rwRules, superUser;
};

struct ExportPolicySeed {
    std::string name;
    std::vector<ExportPolicyRuleSeed> rules;
};

struct CifsShareSeed {
    std::string name, mountPoint, description;
};

// One access rule of a management server: admin and resource are globs, the resource in the
// product's form (system, system:/aggregate, system:/vol/volume[/qtree or LUN], or a dataset,
// policy or group name); result is the word answered.
struct MgmtRbacRule {
    std::string admin, operation, type, resource, result;
};

// One guest the virtualization plug-in service knows, by its BIOS UUID.
struct VirtGuestSeed {
    std::string uuid;
    std::vector<std::string> fcPorts;  // world-wide port names, in the listed order
    struct Adapter {
        std::string name;
        bool shared = false;
    };
    std::vector<Adapter> otherAdapters;  // kind 1
    int lunLimit = 16;                   // pass-through disks it can hold
    bool scsiInquiry = true, hotDiscovery = true;
    struct Os {
        std::string name, version, architecture;  // empty: any
    };
    std::vector<Os> supportedOs;  // none: every OS is supported
};

struct SystemConfig {
    std::string name;
    std::string address;
    bool clustered = false;
    std::string user = "root";
    std::string password;
    int apiMajor = 1, apiMinor = 15;
    std::string release;
    int httpPort = 80, httpsPort = 443;
    std::string serial;
    std::string iscsiNodeName;
    bool fcpAvailable = true, iscsiAvailable = true;
    std::string holmrackName, uuid;
    std::vector<std::pair<std::string, uint64_t>> aggregates;
    std::vector<VolumeSeed> volumes;
    std::vector<IgroupSeed> igroups;
    std::vector<PortsetSeed> portsets;
    std::vector<std::string> interfaceAddresses;
    std::vector<std::string> interfaceV64Addresses;  // one per interface; empty: none
    std::vector<EnclaveSeed> enclaves;
    bool holdfastCalls = true;  // false: the backup-status calls are unknown (13001)
    std::vector<EcholineSeed> echolines;
    std::vector<HoldfastSeed> holdfasts;
    FailoverSeed failover;
    bool nfsEnabled = true, nfsDrained = false;
    // Largest byte count of one snapshot-partial-restore-file call ("partial-restore-max"; 0 is
    // allowed and then refuses every call).
    uint64_t partialRestoreMax = 16ull << 20;
    std::vector<std::pair<std::string, std::string>> options;  // name, value (config order)
    std::vector<ExportRule> exports;                           // seeded at first start only
    std::string cifsStatus;  // empty: the system has no CIFS calls (13001)
    std::vector<CifsShareSeed> cifsShares;
    // Cluster mode. A holmrack (mode cluster) names the cluster it belongs to and the node
    // its interfaces live on; an admin server (<admin-server>) answers for every holmrack of
    // its cluster and forwards phone-home events to its nodes.
    bool adminServer = false;
    std::string cluster;
    std::string node;
    std::vector<std::string> nodes;          // admin server: the cluster's nodes, in order
    std::vector<ExportPolicySeed> policies;  // seeded at the first start only
    // A management server (<mgmt-server>) answers only its own calls, on /qapi/mgmt.
    bool mgmtServer = false;
    std::string mgmtVersion;  // what owm-about answers as the server's version
    // Its access rules (first match wins) and the storage systems it has not looked at yet,
    // seeded at the first start only.
    std::vector<MgmtRbacRule> rbacRules;
    std::vector<std::string> unknownSystems;
    // Its policies and datasets as the config gives them (MgmtDatasetCalls.cpp reads them),
    // seeded at the first start only.
    std::vector<Elem> mgmtSeeds;
    // A virtualization plug-in service (<virt-server>) answers only its SOAP service, on
    // /ostrel/services/hvss (VirtCalls.cpp).
    bool virtServer = false;
    std::string virtVersion;  // "MAJOR.MINOR", what VersionGet answers
    int virtPolls = 1;        // queries an operation answers "running" before it ends
    std::vector<VirtGuestSeed> guests;
};

struct SimConfig {
    std::vector<SystemConfig> systems;
};

// Throws std::runtime_error with a readable message for a bad file.
SimConfig loadConfig(const std::string& file);

// "1073741824", "512m", "10g" ... → bytes; throws std::invalid_argument.
uint64_t parseSize(const std::string& text);

}  // namespace storagesim
