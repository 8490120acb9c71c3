/*
 * Turns the action parsed from the command line into a newly allocated command that the caller
 * runs through Execute. The factory keeps no pointer to what it returns, so deleting the command
 * is left to the caller.
 */
#include "confchecker/cli/CLICommand.h"
#include "confchecker/engine/CheckCommand.h"
#include "confchecker/engine/Command.h"
#include "confchecker/engine/ImportCommand.h"
#include "confchecker/output/Terminal.h"

namespace engine {

Command* CommandFactory::getCommand() {
    switch (m_pCliInterpreter->getActionType()) {
        case cli::eCHECK_ACTION:
            return new CheckCommand(m_pCliInterpreter);
        case cli::eIMPORT_ACTION:
            return new ImportCommand(m_pCliInterpreter);
        case cli::eVERSION_ACTION:
            return new VersionCommand();
        case cli::eDETECT_ACTION:
            return new DetectCommand(m_pCliInterpreter);
        // An action without a command yields null, so test the result before calling Execute.
        default:
            return nullptr;
    }
}

void VersionCommand::Execute() {
    *gTermOut << "Kelvane Configuration Checker ";
    *gTermOut << "Version 1.2.0";
    *gTermOut << "\n";
}

}  // namespace engine
