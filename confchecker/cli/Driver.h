// Runs one parse of the command line into a CLICommand and raises its errors.
#pragma once

#include <string>

#include "confchecker/exceptions/CliException.h"

namespace cli {

class CLICommand;
class Scanner;
class location;

class Driver {
  public:
    explicit Driver(CLICommand& command) : m_cliInstance(command) {}

    // The arguments after the program name joined by single blanks, then a line feed.
    static std::string formLine(int argc, char** argv);
    void parseCmd(int argc, char** argv);
    void parseString(const std::string& line);

    // Throws a CliException whose text is "<begin> : <last><message>" (columns of the line).
    [[noreturn]] void error(exceptions::CLI_ERROR code, const location& loc,
                            const std::string& message);

    Scanner* lexer = nullptr;
    CLICommand& m_cliInstance;
};

}  // namespace cli
