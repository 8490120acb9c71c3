// The simulator's certificate authority and the server certificates it signs.
#pragma once

#include <string>

namespace storagesim {

// Creates DIR/ca/ca.crt and DIR/ca/ca.key unless both exist. Throws std::runtime_error.
void ensureCa(const std::string& dir);

// Makes (or reuses) DIR/ca/<name>.crt and .key for a system reached as name and ip.
void ensureServerCert(const std::string& dir, const std::string& name, const std::string& ip,
                      std::string& certPath, std::string& keyPath);

}  // namespace storagesim
