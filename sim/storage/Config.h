// The simulator's configuration file: which storage systems to serve and what they start with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace storagesim {

struct VolumeSeed {
    std::string name;
    std::string aggregate;
    uint64_t size = 0;
    std::string spaceReserve = "volume";
    std::vector<std::string> qtrees;
    std::vector<std::pair<std::string, std::string>> files;  // path in volume, contents
};

struct IgroupSeed {
    std::string name, type = "iscsi", osType = "solaris", portset;
    std::vector<std::string> initiators;
};

struct PortsetSeed {
    std::string name, type = "mixed";
    int ports = 0;
};

struct EnclaveSeed {
    std::string name;
    std::vector<std::string> addresses;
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
    std::vector<EnclaveSeed> enclaves;
};

struct SimConfig {
    std::vector<SystemConfig> systems;
};

// Throws std::runtime_error with a readable message for a bad file.
SimConfig loadConfig(const std::string& file);

// "1073741824", "512m", "10g" ... → bytes; throws std::invalid_argument.
uint64_t parseSize(const std::string& text);

}  // namespace storagesim
