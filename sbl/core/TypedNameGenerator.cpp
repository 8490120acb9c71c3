#include "sbl/core/TypedNameGenerator.h"

#include "common/crbl_errors.h"

namespace {

bool isTypedClass(const std::string& type) {
    return type == "HostVolume" || type == "DiskGroup" || type == "Viziz" || type == "Igroup";
}

}  // namespace

TypedNameGenerator::TypedNameGenerator(const std::string& type, const std::string& base, int limit)
    : NameGenerator(base, limit), objectType(type) {}

int TypedNameGenerator::generateName(std::string& name) {
    if (!isValidType(objectType)) {
        name.clear();
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    return NameGenerator::generateName(name);
}

std::string TypedNameGenerator::getSuffix() {
    return getTypeSuffix(objectType);
}

bool TypedNameGenerator::alwaysAppendIndex() {
    return false;
}

std::string TypedNameGenerator::getTag() {
    return "-";
}

bool TypedNameGenerator::isValidType(const std::string& type) {
    return isTypedClass(type);
}

std::string TypedNameGenerator::parseName(const std::string& name, const std::string& type,
                                          int& index) {
    index = 0;
    if (!isTypedClass(type)) return std::string();
    std::string suffix = getTypeSuffix(type);
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::string();
    std::string stem = name.substr(0, name.size() - suffix.size());
    std::string base = splitIndex(stem, "-", index);
    if (!base.empty()) return base;
    index = 0;
    return stem;
}
