// Reading and printing the error catalogues.
//
// A catalogue is a line-oriented file of records, each exactly these lines:
//   <EntityErrorRecord>
//   <ClassException>thrower's full signature</ClassException>
//   <errorCode>error name</errorCode>
//   <errorDescription>problem text, may span lines</errorDescription>
//   <errorFix>what to do, may span lines</errorFix>
//   </EntityErrorRecord>
//   (one more line, read and ignored: normally empty)
// There is no header, declaration, comment or entity decoding: the file is read line by line,
// one tag per step, and matched exactly. The search is linear from the start: at most one
// error is printed per run, so nothing is indexed or cached.
#pragma once

#include <fstream>
#include <istream>
#include <string>

#include "confchecker/output/Terminal.h"

namespace exceptions {

inline constexpr const char* kRecordStart = "<EntityErrorRecord>";
inline constexpr const char* kRecordEnd = "</EntityErrorRecord>";

inline constexpr const char* kCatalogueMissingText =
    "Could not find the XML Error file. This means that the tool\n"
    "is not installed properly. Running the binary with the import\n"
    "Option could set this right\n";
inline constexpr const char* kCatalogueInvalidText =
    "\nThe XML File that has the Error information is not valid\n"
    "A re-install or a data file import from an authorized source\n"
    "should fix this issue\n";

// Reads one line into `line` (emptied first, so a failed read leaves it empty).
bool readCatalogueLine(std::istream& in, std::string& line);

// Reads one tag (start "<name>", end "</name>") from the next line, running over further lines
// until the end tag; appends to `value`. True when a complete value was read. No trimming.
bool parseTag(std::istream& in, const std::string& tagName, std::string& value);

// Reads one record; the string outputs are appended to. A name the object's table does not
// hold, the empty name of a missing tag included, reads as error number 0.
template <class Ex, class Enum>
void parseRecord(std::istream& in, std::string& classText, Enum& errNo, std::string& desc,
                 std::string& fix, const Ex& obj) {
    std::string line;
    readCatalogueLine(in, line);
    if (line.find(kRecordStart) == std::string::npos) {
        *gTermOut << kCatalogueInvalidText;
        return;
    }
    parseTag(in, "ClassException", classText);
    std::string name;
    parseTag(in, "errorCode", name);
    const auto& table = obj.getErrorMap();
    auto it = table.find(name);
    errNo = it != table.end() ? it->second : static_cast<Enum>(0);
    parseTag(in, "errorDescription", desc);
    parseTag(in, "errorFix", fix);
    readCatalogueLine(in, line);
    if (line.find(kRecordEnd) == std::string::npos) {
        // What was read stays: a record with a bad closing line is still compared.
        *gTermOut << kCatalogueInvalidText;
        return;
    }
    readCatalogueLine(in, line);
}

// Finds the record of (the object's signature, errNo) in the catalogue and prints it.
template <class Ex, class Enum>
void dumpErrorMaster(const std::string& cataloguePath, const Ex& obj, const Enum& errNo) {
    std::ifstream in(cataloguePath);
    if (!in.is_open()) {
        *gTermOut << kCatalogueMissingText;
        return;
    }
    const std::string signature = obj.getFunctionName();
    // A stream that fails without reaching the end (a directory, a read error) ends the
    // search as well, instead of printing the invalid-catalogue text for ever.
    while (in && !in.eof()) {
        std::string classText, desc, fix;
        Enum found = static_cast<Enum>(0);
        parseRecord(in, classText, found, desc, fix, obj);
        if (classText == signature && found == errNo) {
            *gTermOut << "\nProblem Description  : \n"
                      << "-----------------------\n"
                      << desc << "\nFix Information  :\n"
                      << "--------------------\n"
                      << fix << "\n";
            return;
        }
    }
}

}  // namespace exceptions
