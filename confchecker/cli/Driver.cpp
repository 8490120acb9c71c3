#include "confchecker/cli/Driver.h"

#include <memory>
#include <sstream>

#include "confchecker/cli/CLICommand.h"
#include "confchecker/cli/Scanner.h"
#include "confchecker/cli/Values.h"

namespace cli {

multiValueWord::multiValueWord(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string piece = text.substr(start, comma - start);
        start = comma + 1;
        if (piece.empty()) continue;
        for (const std::string& word : m_words) {
            if (word == piece) {
                m_words.clear();
                return;
            }
        }
        m_words.push_back(std::move(piece));
    }
}

std::string Driver::formLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    line += '\n';
    return line;
}

void Driver::parseCmd(int argc, char** argv) {
    parseString(formLine(argc, argv));
}

void Driver::parseString(const std::string& line) {
    std::istringstream in(line);
    auto scanner = std::make_unique<Scanner>(&in);
    scanner->set_debug(false);
    lexer = scanner.get();
    struct ClearLexer {
        Scanner*& lexer;
        ~ClearLexer() { lexer = nullptr; }
    } clear{lexer};
    Parser parser(*this);
    parser.set_debug_level(0);
    parser.parse();
}

void Driver::error(exceptions::CLI_ERROR code, const location& loc, const std::string& message) {
    const int last = loc.end.column == 0 ? 0 : loc.end.column - 1;
    const std::string text =
        std::to_string(loc.begin.column) + " : " + std::to_string(last) + message;
    // The signature is the key of the command-line errors in their catalogue.
    throw new exceptions::CliException(
        "void cli::Driver::error(exceptions::CLI_ERROR, const cli::location&, const "
        "std::string&)",
        134, text, code);
}

}  // namespace cli
