// The command-line scanner: a table-driven scanner with the prefix "cli", so it lives beside
// any other scanner of the process.
#pragma once

#include <istream>
#include <ostream>

#if !defined(yyFlexLexerOnce)
#undef yyFlexLexer
#define yyFlexLexer cliFlexLexer
#include <FlexLexer.h>
#endif

#include "cli_parser.hpp"

namespace cli {

class Driver;

class Scanner : public cliFlexLexer {
  public:
    Scanner(std::istream* in = nullptr, std::ostream* out = nullptr) : cliFlexLexer(in, out) {}

    void set_debug(bool on) { cliFlexLexer::set_debug(on ? 1 : 0); }

    // The next token number; fills the token's value and moves the location over its text.
    int lex(Parser::semantic_type* yylval, Parser::location_type* yylloc, Driver& driver);
};

}  // namespace cli
