// Typed names that also end in a tag number: BASE_KvDg_7, BASE-1_KvDg_7 ... A generator made
// from a typed name generated earlier continues from its base. File systems are named too
// (their names carry no type suffix); igroups are not.
#ifndef SBL_TAGGEDNAMEGENERATOR_H
#define SBL_TAGGEDNAMEGENERATOR_H

#include <string>

#include "sbl/core/TypedNameGenerator.h"

class TaggedNameGenerator : public TypedNameGenerator {
  public:
    // name: a base, or a typed name of that type, whose base is then used and whose
    // candidates then carry the type suffix.
    TaggedNameGenerator(const std::string& objectType, const std::string& name, int tag,
                        int maxLength);

    // The type suffix (when the name was a typed one) followed by "_" and the tag.
    std::string getSuffix() override;
    // "FileSystem", "HostVolume", "DiskGroup" and "Viziz".
    bool isValidType(const std::string& objectType) override;

    // The base, index and tag of a tagged name ("data-2_KvDg_5" for "DiskGroup" gives data, 2
    // and 5; "fs1-2_3" for "FileSystem" fs1, 2 and 3); empty, 0 and 0 when it is not one.
    static std::string parseName(const std::string& name, const std::string& objectType, int& index,
                                 int& tag);

  protected:
    int tag;
    bool hasTypeSuffix = false;
};

#endif  // SBL_TAGGEDNAMEGENERATOR_H
