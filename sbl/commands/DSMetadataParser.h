// Stateless operations on the texts of dataset member metadata. The clone split commands use
// its blank trimming for the clone-type texts the storage systems answer.
#ifndef SBL_DSMETADATAPARSER_H
#define SBL_DSMETADATAPARSER_H

#include <string>

class DSMetadataParser {
  public:
    // Removes leading and trailing blanks, tabs and newlines from text in place and returns a
    // copy of the result; carriage returns stay.
    static std::string trimWhitespace(std::string& text);
};

#endif  // SBL_DSMETADATAPARSER_H
