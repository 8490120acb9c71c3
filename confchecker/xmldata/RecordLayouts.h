// The records of the checker's data files: all-string fields, read by tag in a fixed order.
// Callers reuse one record for a whole file and never clear it, so a field a record lacks keeps
// the previous record's value.
#pragma once

#include <sstream>
#include <string>

namespace xmldata::recordlayouts {

class RecordLayout {
  public:
    virtual ~RecordLayout() = default;
    // Fills the fields from the next record; false when the text is used up.
    virtual bool readnextrecord(std::stringstream& stringbuf) = 0;
};

class EntityRecord : public RecordLayout {
  public:
    bool readnextrecord(std::stringstream& stringbuf) override;

    std::string Value, Name, Description, PreCondition, Detection;
    std::string A1, A2, A3, A4, A5, A6, A7, A8, A9, A10;
    std::string Result, PostCondition;
};

class FuncRecord : public RecordLayout {
  public:
    bool readnextrecord(std::stringstream& stringbuf) override;

    std::string Value, Name, Description, SingleExecution, ExitOnMatch, ExitOnError, Sequential;
    std::string ThreadMin, ThreadMax, Type, File;
};

class ConfigRecord : public RecordLayout {
  public:
    bool readnextrecord(std::stringstream& stringbuf) override;

    std::string Value, Name, Description, Conflict, ARCH, OS, PROT, FSTYPE, VMTYPE, MPTYPE;
    std::string CLTYPE, HU, MatchFN, FailFN, ConflictFN;
};

}  // namespace xmldata::recordlayouts
