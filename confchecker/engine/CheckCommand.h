// The check and detect commands: both turn the request into the engine's expressions and let
// the engine detect and print the host's entities; the check also matches them against the
// supported configurations, with selections from the command line or a configuration file.
#pragma once

#include <string>

#include "confchecker/cli/CLICommand.h"
#include "confchecker/engine/Command.h"

namespace engine {

class CheckCommand : public Command {
  public:
    explicit CheckCommand(cli::CLICommand* command) : m_pCliInterpreter(command) {}
    void Execute() override;

    // The local file the address was downloaded into.
    static std::string GetLocalFile(const std::string& address);
    // Takes the selections and the version from the configuration file named by `datafile`,
    // or downloaded from `dataurl`; the temporary copies are gone afterwards.
    static void GetConfigFromRemoteFile(cli::CheckInfo& info);
    // Selections become anchored expressions, missing ones ".*".
    static void UpdateValues(cli::CheckInfo& info);

  private:
    cli::CLICommand* m_pCliInterpreter;
};

class DetectCommand : public Command {
  public:
    explicit DetectCommand(cli::CLICommand* command) : m_pCliInterpreter(command) {}
    void Execute() override;

    static void UpdateValues(cli::CheckInfo& info) { CheckCommand::UpdateValues(info); }
    // The run's header in the log: the time, the program and its action, a rule.
    static void UpdateLogData();

  private:
    cli::CLICommand* m_pCliInterpreter;
};

}  // namespace engine
