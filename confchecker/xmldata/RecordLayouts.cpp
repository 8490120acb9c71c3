#include "confchecker/xmldata/RecordLayouts.h"

#include <initializer_list>
#include <utility>

#include "confchecker/xmldata/XmlReaderVer1.h"

namespace xmldata::recordlayouts {

namespace {

using Field = std::pair<const char*, std::string*>;

// Each field in table order, stopping as soon as the text is used up; the reader's own result
// is not looked at, so a field that was not found keeps its value.
bool readFields(std::stringstream& in, std::initializer_list<Field> fields) {
    const xmlreader::XmlReaderVer1 reader;
    for (const Field& field : fields) {
        if (!in.good()) return false;
        reader.readXmltag(in, field.first, *field.second);
    }
    return true;
}

}  // namespace

bool EntityRecord::readnextrecord(std::stringstream& in) {
    return readFields(in, {{"Value", &Value},
                           {"Name", &Name},
                           {"Description", &Description},
                           {"PreCondition", &PreCondition},
                           {"Detection", &Detection},
                           {"A1", &A1},
                           {"A2", &A2},
                           {"A3", &A3},
                           {"A4", &A4},
                           {"A5", &A5},
                           {"A6", &A6},
                           {"A7", &A7},
                           {"A8", &A8},
                           {"A9", &A9},
                           {"A10", &A10},
                           {"Result", &Result},
                           {"PostCondition", &PostCondition}});
}

bool FuncRecord::readnextrecord(std::stringstream& in) {
    return readFields(in, {{"Value", &Value},
                           {"Name", &Name},
                           {"Description", &Description},
                           {"SingleExecution", &SingleExecution},
                           {"ExitOnMatch", &ExitOnMatch},
                           {"ExitOnError", &ExitOnError},
                           {"Sequential", &Sequential},
                           {"ThreadMin", &ThreadMin},
                           {"ThreadMax", &ThreadMax},
                           {"Type", &Type},
                           {"File", &File}});
}

bool ConfigRecord::readnextrecord(std::stringstream& in) {
    return readFields(in, {{"Value", &Value},
                           {"Name", &Name},
                           {"Description", &Description},
                           {"Conflict", &Conflict},
                           {"ARCH", &ARCH},
                           {"OS", &OS},
                           {"PROT", &PROT},
                           {"FSTYPE", &FSTYPE},
                           {"VMTYPE", &VMTYPE},
                           {"MPTYPE", &MPTYPE},
                           {"CLTYPE", &CLTYPE},
                           {"HU", &HU},
                           {"MatchFN", &MatchFN},
                           {"FailFN", &FailFN},
                           {"ConflictFN", &ConflictFN}});
}

}  // namespace xmldata::recordlayouts
