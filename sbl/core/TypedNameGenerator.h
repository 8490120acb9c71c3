// Names that end in a suffix telling the object type: BASE_KvDg, BASE-1_KvDg, BASE-2_KvDg ...
// for a disk group. parseName takes such a name apart again, so that a new generator can
// continue from an existing name.
#ifndef SBL_TYPEDNAMEGENERATOR_H
#define SBL_TYPEDNAMEGENERATOR_H

#include <string>

#include "sbl/core/NameGenerator.h"

class TypedNameGenerator : public NameGenerator {
  public:
    // objectType: the storage-layer class of the object to be named ("DiskGroup").
    TypedNameGenerator(const std::string& objectType, const std::string& baseName, int maxLength);

    // 1 (CRBL_ERROR_NOT_SUPPORTED) with an empty name for a type this generator does not
    // name; otherwise as NameGenerator::generateName.
    int generateName(std::string& name) override;
    std::string getSuffix() override;
    bool alwaysAppendIndex() override;
    std::string getTag() override;
    // "HostVolume", "DiskGroup", "Viziz" and "Igroup".
    virtual bool isValidType(const std::string& objectType);

    // The base of a name of that type ("data-3_KvDg" gives "data" and 3, "data_KvDg" "data"
    // and 0); empty and 0 when the name is not one.
    static std::string parseName(const std::string& name, const std::string& objectType,
                                 int& index);

  protected:
    std::string objectType;
};

#endif  // SBL_TYPEDNAMEGENERATOR_H
