/*
 * Reads, tests, rewrites and renders dataset member texts purely by substring search, with no
 * parsed form in between. Reading goes through one cursor helper that yields a value and the
 * position behind its closing tag, and list readers loop on it. The contains tests instead build
 * the exact tagged fragment and look for it, and the rename functions use the opening tag as an
 * anchor before the old name. No state is kept between calls: results are appended to the caller's
 * containers, and texts to be changed are edited in place.
 */
#include "sbl/commands/DSMetadataParser.h"

#include <algorithm>

#include "common/crbl_errors.h"
#include "log/trace.h"

#define DSM_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// The volume part of a storage path ends at the first "/" after this.
constexpr const char* kVolMark = ":/vol/";

// Searching for a value together with both its tags makes the match cover the whole value:
// "[FS]/a[/FS]" is not found in "[FS]/ab[/FS]".
std::string tagged(const char* open, const std::string& value, const char* close) {
    return std::string(open) + value + close;
}

// Finds the value between the first open at or after from and the first close after it; sets
// value and the position just after close. False when either tag is missing.
bool nextTagValue(const std::string& text, std::string::size_type from, const std::string& open,
                  const std::string& close, std::string& value, std::string::size_type& next) {
    // In "[FS]/a[/FS]" searched from 0, the value starts at 4, the closing tag is found at 6 and
    // next becomes 6 + 5 = 11. On failure neither value nor next is touched.
    const std::string::size_type start = text.find(open, from);
    if (start == std::string::npos) return false;
    const std::string::size_type valueStart = start + open.size();
    const std::string::size_type end = text.find(close, valueStart);
    if (end == std::string::npos) return false;
    value = text.substr(valueStart, end - valueStart);
    next = end + close.size();
    return true;
}

// Replaces name by replacement wherever it stands between prefix and suffix, left to right,
// resuming after each inserted name so that a replacement is never matched again.
void replaceBetween(std::string& text, const std::string& prefix, const std::string& name,
                    const std::string& suffix, const std::string& replacement, bool& changed) {
    const std::string pattern = prefix + name + suffix;
    std::string::size_type pos = text.find(pattern);
    while (pos != std::string::npos) {
        text.replace(pos + prefix.size(), name.size(), replacement);
        changed = true;
        // The resume position is the first character of the suffix. With "[VOL]a:" and "a"
        // replaced by "bcd" at pos 0 it is 0 + 5 + 3 = 8, the ":". This also ends the loop when
        // the new name contains the old one.
        pos = text.find(pattern, pos + prefix.size() + replacement.size());
    }
}

void appendNonEmptyValues(const std::string& text, const char* open, const char* close,
                          std::vector<std::string>& out) {
    // Collected in a local list first, so that the filter sees only this text's values and leaves
    // what the caller already had in out alone.
    std::vector<std::string> values;
    DSMetadataParser::getTagValues(text, open, close, values);
    for (const std::string& value : values)
        if (!value.empty()) out.push_back(value);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

bool DSMetadataParser::isMemberField(const std::string& fieldName) {
    return contains(fieldName, kMemberFieldMark);
}

void DSMetadataParser::getTagValues(const std::string& text, const std::string& openTag,
                                    const std::string& closeTag, std::vector<std::string>& out) {
    std::string value;
    // pos is passed both as the start, by value, and as the result, by reference, so each round
    // continues behind the previous closing tag.
    std::string::size_type pos = 0;
    while (nextTagValue(text, pos, openTag, closeTag, value, pos)) out.push_back(value);
}

bool DSMetadataParser::getFirstTagValue(const std::string& text, const std::string& openTag,
                                        const std::string& closeTag, std::string& value) {
    std::string::size_type next = 0;
    if (nextTagValue(text, 0, openTag, closeTag, value, next)) return true;
    // A failed search leaves value as it was, so without this a string reused by the caller would
    // still show its earlier content.
    value.clear();
    return false;
}

bool DSMetadataParser::isMemberWithoutLuns(const std::string& text) {
    if (contains(text, kDgOpen)) return false;
    const std::string::size_type lun = text.find(kLunOpen);
    // The npos test must come first: npos plus the tag length 5 would wrap round to 4 and compare
    // at an unrelated place. If the text ends right after "[LUN]", the compare starts at the end
    // of the text and simply fails.
    return lun != std::string::npos &&
           text.compare(lun + std::char_traits<char>::length(kLunOpen),
                        std::char_traits<char>::length(kLunClose), kLunClose) == 0;
}

void DSMetadataParser::getFileSystemNames(const std::string& text, std::vector<std::string>& out) {
    appendNonEmptyValues(text, kFsOpen, kFsClose, out);
}

void DSMetadataParser::getHostVolumeNames(const std::string& text, std::vector<std::string>& out) {
    appendNonEmptyValues(text, kHvOpen, kHvClose, out);
}

void DSMetadataParser::getVolumeNames(const std::string& text, std::vector<std::string>& out) {
    std::vector<std::string> values;
    getTagValues(text, kVolOpen, kVolClose, values);
    for (const std::string& value : values) {
        const std::string::size_type mark = value.find(kVolMark);
        if (mark == std::string::npos) {
            out.push_back(value);
            continue;
        }
        // For "s1:/vol/v1/q1" the mark is at 2, the search starts at 8 and finds the slash at 10,
        // giving "s1:/vol/v1". Without a further slash the result is npos and substr keeps the
        // whole value.
        const std::string::size_type slash =
            value.find('/', mark + std::char_traits<char>::length(kVolMark));
        out.push_back(value.substr(0, slash));
    }
}

void DSMetadataParser::getStorageSystemNames(const std::string& text,
                                             std::vector<std::string>& out) {
    std::vector<std::string> values;
    getTagValues(text, kVolOpen, kVolClose, values);
    for (const std::string& value : values) {
        const std::string::size_type colon = value.find(':');
        if (colon == std::string::npos) break;
        out.push_back(value.substr(0, colon));
    }
    // std::unique drops only neighbouring duplicates, hence the sort. Both work on the whole list,
    // including names that were in out before the call, so calling this for several members with
    // one list gives one merged, duplicate-free list.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void DSMetadataParser::getLunPaths(const std::string& text, std::vector<std::string>& out) {
    std::string directory;
    std::string lun;
    std::string::size_type pos = 0;
    // Both searches advance the same cursor, which pairs a directory with the first LUN behind it.
    // A last directory with no LUN tag after it is not reported.
    while (nextTagValue(text, pos, kVolOpen, kVolClose, directory, pos) &&
           nextTagValue(text, pos, kLunOpen, kLunClose, lun, pos))
        out.push_back(lun.empty() ? directory : directory + "/" + lun);
}

bool DSMetadataParser::containsLun(const std::string& text, const std::string& lunPath) {
    const std::string::size_type slash = lunPath.rfind('/');
    if (text.empty() || slash == std::string::npos) return false;
    // The two fragments are joined, so the LUN must directly follow its directory, as
    // writeMetadataRecord writes them. "s1:/vol/v1/l1" is looked up as
    // "[VOL]s1:/vol/v1[/VOL][LUN]l1[/LUN]".
    return contains(text, tagged(kVolOpen, lunPath.substr(0, slash), kVolClose) +
                              tagged(kLunOpen, lunPath.substr(slash + 1), kLunClose));
}

bool DSMetadataParser::containsHostVolume(const std::string& text, const std::string& hostVolume,
                                          const std::string& extra) {
    // Split at the first slash, unlike a LUN path: "dg1/hv1" needs "[HV]hv1[/HV]" and
    // "[DG]dg1[/DG]", and any later slash stays part of the host volume name.
    const std::string::size_type slash = hostVolume.find('/');
    if (slash == std::string::npos) return false;
    return contains(text, tagged(kHvOpen, hostVolume.substr(slash + 1), kHvClose)) &&
           contains(text, tagged(kDgOpen, hostVolume.substr(0, slash), kDgClose)) &&
           (extra.empty() || contains(text, extra));
}

bool DSMetadataParser::containsResource(const std::string& text, int resourceType,
                                        const std::string& name, const std::string& extra) {
    // Only disk groups and host volumes are narrowed by extra; the other types ignore it, and an
    // unknown type matches nothing.
    switch (resourceType) {
        case kDiskGroup:
            return !text.empty() && contains(text, tagged(kDgOpen, name, kDgClose)) &&
                   (extra.empty() || contains(text, extra));
        case kHostVolume:
            return containsHostVolume(text, name, extra);
        case kFileSystem:
            return !text.empty() && contains(text, tagged(kFsOpen, name, kFsClose));
        case kStorageDirectory:
            return !text.empty() && contains(text, tagged(kVolOpen, name, kVolClose));
        case kLun:
            return containsLun(text, name);
        default:
            return false;
    }
}

int DSMetadataParser::getProtectionObject(const std::string& text, std::set<std::string>& objects) {
    if (text.empty()) return CRBL_ERROR_NOT_FOUND;
    auto add = [&objects](const std::string& object) {
        DSM_TRACE(CRBL_DEBUG_LEVEL, "DSMetadataParser::getProtectionObject. adding qtree %s.\n",
                  object.c_str());
        objects.insert(object);
    };
    // Such a member is described by its protection tags, not by its directories. A missing and an
    // empty qtree tag both end up as "-".
    if (isMemberWithoutLuns(text)) {
        std::string volume;
        std::string qtree;
        getFirstTagValue(text, kVolProtOpen, kVolProtClose, volume);
        getFirstTagValue(text, kQtProtOpen, kQtProtClose, qtree);
        add(volume + "/" + (qtree.empty() ? std::string("-") : qtree));
        return CRBL_SUCCESS;
    }
    std::vector<std::string> directories;
    getTagValues(text, kVolOpen, kVolClose, directories);
    for (const std::string& directory : directories) {
        // The slash count tells a volume from something below it: "s1:/vol/v1" has two and becomes
        // "s1:/vol/v1/-", while "s1:/vol/v1/q1" has three and is added unchanged. Several LUNs in
        // one directory collapse to one entry in the set. A text without directories adds nothing
        // and still succeeds.
        const auto slashes = std::count(directory.begin(), directory.end(), '/');
        if (slashes < 2) return CRBL_ERROR_INVALID_NAME;
        add(slashes == 2 ? directory + "/-" : directory);
    }
    return CRBL_SUCCESS;
}

void DSMetadataParser::updateHostName(std::string& text, const std::string& oldName,
                                      const std::string& newName, bool& changed) {
    // An empty old name would match any value that starts with the suffix, and equal names would
    // set changed although the text stays the same.
    if (oldName.empty() || newName.empty() || oldName == newName) return;
    // The ":" suffix keeps "s1" from matching the start of "s10:/vol/v1". The two passes cannot
    // overlap, because "[VOL]" with its bracket does not occur inside "[VOLPROT]".
    replaceBetween(text, kVolProtOpen, oldName, ":", newName, changed);
    replaceBetween(text, kVolOpen, oldName, ":", newName, changed);
    DSM_TRACE(CRBL_DEBUG_LEVEL, "DSMetadataParser::updateHostName. string %s changed %d.\n",
              text.c_str(), changed ? 1 : 0);
}

void DSMetadataParser::updateVolumeName(std::string& text, const std::string& oldName,
                                        const std::string& newName, bool& changed) {
    if (oldName.empty() || newName.empty() || oldName == newName) return;
    // The closing tag as suffix catches a value that is exactly the volume, and "/" catches one
    // that continues below it. Renaming "s1:/vol/v1" therefore leaves "[VOL]s1:/vol/v10[/VOL]"
    // alone.
    replaceBetween(text, kVolProtOpen, oldName, kVolProtClose, newName, changed);
    replaceBetween(text, kVolOpen, oldName, kVolClose, newName, changed);
    replaceBetween(text, kVolProtOpen, oldName, "/", newName, changed);
    replaceBetween(text, kVolOpen, oldName, "/", newName, changed);
    DSM_TRACE(CRBL_DEBUG_LEVEL, "DSMetadataParser::updateVolumeName. string %s changed %d.\n",
              text.c_str(), changed ? 1 : 0);
}

std::string DSMetadataParser::writeMetadataRecord(const DSMetadataRecord& record) {
    std::string text;
    for (const auto& [fileSystem, hostVolume] : record.fileSystems)
        text += tagged(kFsOpen, fileSystem, kFsClose) + tagged(kHvOpen, hostVolume, kHvClose);
    // Left out when empty, since isMemberWithoutLuns takes the mere presence of "[DG]" as the sign
    // of a member with LUNs.
    if (!record.diskGroup.empty()) text += tagged(kDgOpen, record.diskGroup, kDgClose);
    // A pair with an empty LUN is written as "[LUN][/LUN]", the form isMemberWithoutLuns looks
    // for.
    for (const auto& [directory, lun] : record.luns)
        text += tagged(kVolOpen, directory, kVolClose) + tagged(kLunOpen, lun, kLunClose);
    // From here on the tags are written even when their values are empty.
    text += tagged(kVolProtOpen, record.protectedVolume, kVolProtClose);
    text += tagged(kQtProtOpen, record.protectedQtree, kQtProtClose);
    text += tagged(kVmTypeOpen, record.vmType, kVmTypeClose);
    text += tagged(kFsTypeOpen, record.fsType, kFsTypeClose);
    return text;
}

// A stored text wins over the fields, so changing the fields of a record that has a text does not
// change what is stored.
std::string DSMetadataParser::memberText(const DSMetadataRecord& record) {
    return record.text.empty() ? writeMetadataRecord(record) : record.text;
}

std::string DSMetadataParser::trimWhitespace(std::string& text) {
    static const char* const kBlanks = " \t\n";
    const std::string::size_type first = text.find_first_not_of(kBlanks);
    // A text of blanks only, or an empty one, has to leave here: substr with npos as its start
    // would throw.
    if (first == std::string::npos) {
        text.clear();
        return text;
    }
    const std::string::size_type last = text.find_last_not_of(kBlanks);
    // For " ab\n" first is 1 and last is 2, so 2 - 1 + 1 = 2 characters are kept.
    text = text.substr(first, last - first + 1);
    return text;
}
