#include "sbl/core/TaggedNameGenerator.h"

TaggedNameGenerator::TaggedNameGenerator(const std::string& type, const std::string& name,
                                         int tagNumber, int limit)
    : TypedNameGenerator(type, name, limit), tag(tagNumber) {
    int ignored = 0;
    std::string parsed = TypedNameGenerator::parseName(name, type, ignored);
    hasTypeSuffix = !getTypeSuffix(type).empty() && !parsed.empty();
    if (!parsed.empty()) baseName = parsed;
}

std::string TaggedNameGenerator::getSuffix() {
    return (hasTypeSuffix ? getTypeSuffix(objectType) : std::string()) + formatIndex(tag, "_");
}

bool TaggedNameGenerator::isValidType(const std::string& type) {
    return type == "FileSystem" || type == "HostVolume" || type == "DiskGroup" || type == "Viziz";
}

std::string TaggedNameGenerator::parseName(const std::string& name, const std::string& type,
                                           int& index, int& tag) {
    index = 0;
    tag = 0;
    std::string stem = parseIndex(name, tag);
    if (stem.empty()) return std::string();
    std::string base = TypedNameGenerator::parseName(stem, type, index);
    if (!base.empty()) return base;
    base = splitIndex(stem, "-", index);
    if (!base.empty()) return base;
    index = 0;
    return stem;
}
