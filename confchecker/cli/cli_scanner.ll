%{
// The scanner of kvxconf's command line. Longest match wins; of two equally long matches the
// earlier rule does, so an exact keyword beats a word or file name of its length while a longer
// word that begins with one ("checks", "-conf2") is not the keyword.
#include <sys/stat.h>

#include <iostream>
#include <string>

#include "confchecker/cli/Driver.h"
#include "confchecker/cli/Scanner.h"
#include "confchecker/cli/Values.h"

#undef YY_DECL
#define YY_DECL \
    int cli::Scanner::lex(cli::Parser::semantic_type* yylval, \
                          cli::Parser::location_type* yylloc, cli::Driver& driver)

using token = cli::Parser::token;

// Every matched text moves the end of the location over it.
#define YY_USER_ACTION yylloc->columns(yyleng);
%}

%option c++
%option prefix="cli"
%option noyywrap nounput noinput nodefault batch
%option never-interactive

%s FILENAME

LETTER [A-Za-z]
DIGIT  [0-9]
WORD   {LETTER}({LETTER}|{DIGIT})*

%%

%{
    yylloc->step();
%}

"detect"    { return token::DETECT_ACTION; }
"check"     { return token::CHECK_ACTION; }
"import"    { return token::IMPORT_ACTION; }
"version"   { return token::VERSION_ACTION; }
"-conf"     { BEGIN(FILENAME); return token::CONF_SPEC; }
"-fstype"   { return token::FSTYPE_ARG; }
"-vmtype"   { return token::VMTYPE_ARG; }
"-mptype"   { return token::MPTYPE_ARG; }
"-cltype"   { return token::CLTYPE_ARG; }
"-prot"     { return token::PROT_ARG; }
"-file"     { BEGIN(FILENAME); return token::FILE_ARG; }
"-kvxver"   { return token::KVXVER_ARG; }
"http://"[^\n]+ {
    yylval->url_http = new std::string(yytext, yyleng);
    return token::URL;
}
"http://"   { driver.error(exceptions::eINVALID_URL_ERROR, *yylloc, ""); }
<FILENAME>[A-Za-z0-9!#$%&()+,\-./:;=@^_{}~]+ {
    BEGIN(INITIAL);
    struct stat st;
    if (lstat(yytext, &st) != 0) driver.error(exceptions::eFILE_OPEN_ERROR, *yylloc, "");
    yylval->file_name = new std::string(yytext, yyleng);
    return token::FILE_LOCAL;
}
"-"{WORD}   { driver.error(exceptions::eUNSUPPORTED_CLI_ERROR, *yylloc, ""); }
{DIGIT}+[^\n]{DIGIT}+[^\n]{DIGIT}+ {
    yylval->kvxversion = new cli::kvxver(std::string(yytext, yyleng));
    return token::VER_NUMBER;
}
{DIGIT}+[^\n]{DIGIT}+ {
    yylval->kvxversion = new cli::kvxver(std::string(yytext, yyleng));
    return token::VER_NUMBER;
}
{WORD}(","{WORD})* {
    yylval->multi_value = new cli::multiValueWord(std::string(yytext, yyleng));
    return token::MULTI_WORD;
}
[ \t]+      { yylloc->step(); }
\n          {
    yylloc->end.line += 1;
    yylloc->end.column = 0;
    yylloc->step();
    return token::EOL;
}
.           { return token::INVALID; }

%%

// The scanning function is lex; the inherited entry point is never the scanner.
int cliFlexLexer::yylex() {
    std::cout << "Dummy CliFlexLexer :: yylex() " << std::endl;
    return 0;
}
