// Installs a new data bundle from a local file or a web address: the bundle's signature is
// checked against the publisher's key first, then the bundle is decompressed and unpacked into
// the installation directory, and the catalogue of the bundle just installed reports it.
#pragma once

#include <string>

#include "confchecker/cli/CLICommand.h"
#include "confchecker/engine/Command.h"

namespace engine {

class ImportCommand : public Command {
  public:
    // Where the publisher's public key lies, below the installation directory and outside the
    // data tree a bundle replaces.
    static constexpr const char* kPublisherKey = "/etc/kvxconf-bundle.pem";

    explicit ImportCommand(cli::CLICommand* command) : m_pCliInterpreter(command) {}
    void Execute() override;

    static std::string GetLocalFile(const std::string& address);
    // Throws EncryptionException* (eBUNDLE_SIGNATURE_ERROR) unless `signature` holds a valid
    // detached signature of `bundle` by the key at `keyFile`.
    static void VerifyBundle(const std::string& bundle, const std::string& signature,
                             const std::string& keyFile);

  private:
    cli::CLICommand* m_pCliInterpreter;
};

}  // namespace engine
