/*
 * Builds candidate names from a base text, a running number and a suffix, cutting the base so that
 * the number and the suffix stay whole. generateName() and generateTwinvolName() share one
 * counter, which moves on only when a name was made, so a call after a failure tries the same
 * number again. For host-volume suffixes the host's volume manager may build the name instead. The
 * static helpers format and split the number part and keep no state.
 */
#include "sbl/core/NameGenerator.h"

#include <stdlib.h>

#include <algorithm>
#include <climits>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"

#define NG_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_NAMEGENERATOR, __VA_ARGS__)

namespace {

const char* const kHostVolumeSuffix = "_KvHv";
const char* const kDefaultClonePrefix = "Kelvane_";
// What a volume name on the storage system cannot carry: the blank, the double quote and
// these 24 (so a hyphen before a number goes too).
const std::string kCloneNameDeletedChars = std::string(" \"") + "{}-#@$%^&*()+=[]:;'?<>,.";

// Characters of the base that fit beside the other parts; below 1 means none does.
long roomForBase(const std::string& base, int maxLength, size_t others) {
    long whole = static_cast<long>(base.size());
    if (maxLength == -1) return whole;
    // With a limit of 20, a base of 16 characters and 8 for the other parts, min(12, 16) keeps 12.
    // With a limit of 8 the result is 0 and the callers give up. The casts to a signed type let it
    // go below zero instead of wrapping.
    return std::min(static_cast<long>(maxLength) - static_cast<long>(others), whole);
}

// The host's volume-manager assistant when it builds host-volume names itself, else null.
VmAssistant* restrictingVolumeManager() {
    // No registry, no assistant or no configured type: the names are ours.
    if (VmAssistant::assistantList == nullptr || VmAssistant::assistantList->empty())
        return nullptr;
    std::string vmType = StorageInterface::Instance().GetVMType();
    if (vmType.empty()) return nullptr;
    VmAssistant* vm = VmAssistant::getAssistant(vmType);
    if (vm == nullptr) return nullptr;
    bool restricted = false;
    std::string errorText;
    int rc = vm->hasCapability(eVmHasHostVolNameRestriction, restricted, errorText);
    // A failed capability query is traced and counts as unrestricted, so naming goes on with the
    // generator's own scheme.
    if (rc != 0) {
        NG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "NameGenerator::generateName: VM::hasCapability failed => %d : %s\n", rc,
                 errorText.c_str());
        return nullptr;
    }
    return restricted ? vm : nullptr;
}

}  // namespace

VmAssistant* NameGenerator::hostVolNameRestrictingVm() {
    return restrictingVolumeManager();
}

NameGenerator::NameGenerator(const std::string& base, int limit)
    : baseName(base), maxLength(limit) {}

std::string NameGenerator::getSuffix() {
    return std::string();
}

bool NameGenerator::alwaysAppendIndex() {
    return true;
}

std::string NameGenerator::getTag() {
    return "_";
}

int NameGenerator::generateName(std::string& name) {
    name.clear();
    std::string suffix = getSuffix();
    // A subclass can leave the number off the first candidate through alwaysAppendIndex(). With
    // the answer given here, the base "vol" yields vol_0, then vol_1.
    std::string number =
        counter == 0 && !alwaysAppendIndex() ? std::string() : formatIndex(counter, getTag());
    long room = roomForBase(baseName, maxLength, number.size() + suffix.size());
    // An empty base ends here too, even without a limit, since its length is 0. The check comes
    // before the volume manager is asked, so it also holds for names built there.
    if (room < 1) return CRBL_ERROR_INVALID_NAME;
    // Only host-volume names can be restricted; the volume manager is not asked for others.
    VmAssistant* vm =
        suffix.find(kHostVolumeSuffix) != std::string::npos ? restrictingVolumeManager() : nullptr;
    // The volume manager's name replaces the whole candidate: base, suffix and length limit play
    // no part in it, only the counter is passed on.
    if (vm != nullptr) {
        std::string generated, errorText;
        int rc = vm->generateHostVolName(counter, generated, errorText);
        if (rc != 0) {
            NG_TRACE(CRBL_ADMINERROR_LEVEL,
                     "NameGenerator::generateName: VM::hasCapability failed => %d : %s\n", rc,
                     errorText.c_str());
            return rc;
        }
        name = generated;
        ++counter;
        return 0;
    }
    name = baseName.substr(0, static_cast<size_t>(room)) + number + suffix;
    ++counter;
    return 0;
}

int NameGenerator::generateTwinvolName(const std::string& prefix, const std::string& snapshotName,
                                       bool useIndex, std::string& name) {
    name.clear();
    const std::string defaultPrefix = kDefaultClonePrefix;
    // The number runs one behind the counter. With useIndex set, a new generator gives no number
    // on the first call, _0 on the second and _1 on the third.
    std::string number =
        counter != 0 && useIndex ? formatIndex(counter - 1, getTag()) : std::string();
    long room =
        roomForBase(baseName, maxLength, number.size() + defaultPrefix.size() + prefix.size());
    if (room < 1) return CRBL_ERROR_INVALID_NAME;
    std::string base = baseName.substr(0, static_cast<size_t>(room));
    if (prefix.empty())
        name = "/vol/" + defaultPrefix + base + number + "_volume_clone_from_" + snapshotName +
               "_snapshot";
    else
        name = "/vol/" + prefix + "_" + base + number;
    // Runs over the finished name, so prefix and snapshot name are filtered as well: prefix "p 1"
    // and base "my-vol" give /vol/p1_myvol on a first call.
    removeChars(name, kCloneNameDeletedChars);
    NG_TRACE(CRBL_INFO_LEVEL, "NameGenerator::generateTwinvolName:Name is: %s\n", name.c_str());
    ++counter;
    return 0;
}

std::string NameGenerator::getTypeSuffix(const std::string& objectType) {
    if (objectType == "HostVolume") return "_KvHv";
    if (objectType == "DiskGroup") return "_KvDg";
    if (objectType == "Viziz") return "_KvLun";
    if (objectType == "Igroup") return "_KvIg";
    return std::string();
}

std::string NameGenerator::formatIndex(int number, const std::string& separator) {
    return separator + std::to_string(number);
}

void NameGenerator::removeChars(std::string& text, const std::string& chars) {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [&](char c) { return chars.find(c) != std::string::npos; }),
               text.end());
}

std::string NameGenerator::splitIndex(const std::string& name, const std::string& separator,
                                      int& index) {
    index = 0;
    size_t last = name.find_last_not_of("0123456789");
    // Covers a name made of digits alone ("123") and one without trailing digits ("data-"). In
    // both cases index stays 0.
    if (last == std::string::npos || last + 1 == name.size()) return std::string();
    // Guards the unsigned subtraction below: a separator longer than the text before the digits
    // would make start wrap round.
    if (last + 1 < separator.size()) return std::string();
    // For "data-12" and "-", last is 4 and start is 4 + 1 - 1 = 4, so the result is "data" and the
    // digits are read from position 5.
    size_t start = last + 1 - separator.size();
    if (name.compare(start, separator.size(), separator) != 0) return std::string();
    std::string result = name.substr(0, start);
    // A name such as "_7" has nothing before the separator; it counts as no match, and index is
    // still 0.
    if (result.empty()) return result;
    // More digits than an int holds read as its limit, as a generator never hands them out.
    long long value = strtoll(name.c_str() + last + 1, nullptr, 10);
    index = static_cast<int>(std::min<long long>(value, INT_MAX));
    return result;
}

std::string NameGenerator::parseIndex(const std::string& name, int& index) {
    return splitIndex(name, "_", index);
}
