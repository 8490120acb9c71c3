// The commands of kvxconf: one object per run, built by CommandFactory from the parsed line.
#pragma once

namespace cli {
class CLICommand;
}

namespace engine {

class Command {
  public:
    virtual ~Command() = default;
    virtual void Execute() {}
};

class VersionCommand : public Command {
  public:
    void Execute() override;
};

class CommandFactory {
  public:
    explicit CommandFactory(cli::CLICommand* command) : m_pCliInterpreter(command) {}
    // A new command for the parsed action, owned by the caller; null for no action.
    virtual Command* getCommand();
    virtual ~CommandFactory() = default;

  private:
    cli::CLICommand* m_pCliInterpreter;
};

}  // namespace engine
