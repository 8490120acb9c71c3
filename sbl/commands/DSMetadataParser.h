// Dataset member metadata: the record of one member and the stateless operations on member
// texts. The host entities a dataset protects exist on the management server only as one
// metadata field per member (a field whose name contains "__KVX__"), valued with a tagged text:
//
//   [FS]fs[/FS][HV]hv[/HV] ... [DG]dg[/DG] [VOL]dir[/VOL][LUN]lun[/LUN] ...
//   [VOLPROT]vol[/VOLPROT][QTPROT]qtree[/QTPROT][VM_TYPE]vm[/VM_TYPE][FSTYPE]fs[/FS_TYPE]
//
// (without the blanks). The texts outlive every version of the product, so the tags are fixed
// byte for byte, the file-system type's closing tag with the underscore its opening tag lacks
// included. Readers search for tags (the first occurrence in what is left of the text) and never
// parse by position; they do not validate: a text that breaks the format gives truncated or
// merged values, never an error. The clone split commands use the blank trimming for the
// clone-type texts the storage systems answer.
#ifndef SBL_DSMETADATAPARSER_H
#define SBL_DSMETADATAPARSER_H

#include <set>
#include <string>
#include <utility>
#include <vector>

// One member's metadata. A record built from a text keeps only the text (nothing is parsed
// into the fields; all reading goes through DSMetadataParser on `text`); a record built from
// its fields has an empty text and is rendered with DSMetadataParser::writeMetadataRecord.
// Equality and order look at `text` alone, so lists and sets of records compare member texts.
struct DSMetadataRecord {
    DSMetadataRecord() = default;
    explicit DSMetadataRecord(const std::string& memberText) : text(memberText) {}

    std::string text;
    std::string diskGroup;
    std::vector<std::pair<std::string, std::string>> fileSystems;  // (file system, host volume)
    std::vector<std::pair<std::string, std::string>> luns;         // (storage directory, LUN)
    std::string vmType;
    std::string fsType;
    std::string protectedVolume;
    std::string protectedQtree;

    bool operator==(const DSMetadataRecord& other) const { return text == other.text; }
    bool operator<(const DSMetadataRecord& other) const { return text < other.text; }
};

class DSMetadataParser {
  public:
    // The substring that marks a metadata field as a member field, wherever it stands in the
    // field name; member fields this product writes are named kMemberFieldMark ":" <index>.
    static constexpr const char* kMemberFieldMark = "__KVX__";

    // The tags of a member text. The file-system type is closed with an underscore its opening
    // tag does not have; stored texts depend on exactly this spelling.
    static constexpr const char* kFsOpen = "[FS]";
    static constexpr const char* kFsClose = "[/FS]";
    static constexpr const char* kHvOpen = "[HV]";
    static constexpr const char* kHvClose = "[/HV]";
    static constexpr const char* kDgOpen = "[DG]";
    static constexpr const char* kDgClose = "[/DG]";
    static constexpr const char* kVolOpen = "[VOL]";
    static constexpr const char* kVolClose = "[/VOL]";
    static constexpr const char* kLunOpen = "[LUN]";
    static constexpr const char* kLunClose = "[/LUN]";
    static constexpr const char* kVolProtOpen = "[VOLPROT]";
    static constexpr const char* kVolProtClose = "[/VOLPROT]";
    static constexpr const char* kQtProtOpen = "[QTPROT]";
    static constexpr const char* kQtProtClose = "[/QTPROT]";
    static constexpr const char* kVmTypeOpen = "[VM_TYPE]";
    static constexpr const char* kVmTypeClose = "[/VM_TYPE]";
    static constexpr const char* kFsTypeOpen = "[FSTYPE]";
    static constexpr const char* kFsTypeClose = "[/FS_TYPE]";

    // Storage-resource types of the web services that containsResource understands.
    enum ResourceType : int {
        kDiskGroup = 4,
        kHostVolume = 5,
        kFileSystem = 6,
        kStorageDirectory = 10,  // the storage path of a member without LUNs
        kLun = 12
    };

    // Whether a metadata field of that name is a member field.
    static bool isMemberField(const std::string& fieldName);

    // Appends every value between openTag and closeTag, in text order, empty values included:
    // finds the first openTag in what is left, then the first closeTag after it, and goes on
    // after that closeTag; stops when either is missing.
    static void getTagValues(const std::string& text, const std::string& openTag,
                             const std::string& closeTag, std::vector<std::string>& out);
    // The first value between openTag and closeTag; false (value cleared) when there is none.
    static bool getFirstTagValue(const std::string& text, const std::string& openTag,
                                 const std::string& closeTag, std::string& value);
    // A member without LUNs (an NFS member): no "[DG]" and the first "[LUN]" immediately
    // followed by "[/LUN]".
    static bool isMemberWithoutLuns(const std::string& text);

    // Appends every non-empty "[FS]" value, in text order.
    static void getFileSystemNames(const std::string& text, std::vector<std::string>& out);
    // Appends every "[HV]" value that is not empty, in text order.
    static void getHostVolumeNames(const std::string& text, std::vector<std::string>& out);
    // Appends the storage volume of every "[VOL]" value (cut before the first "/" after its
    // ":/vol/"), in text order, duplicates kept.
    static void getVolumeNames(const std::string& text, std::vector<std::string>& out);
    // Appends the storage-system name (the text before the first ":") of every "[VOL]" value,
    // stopping at the first value without ":"; then sorts the list and drops duplicates.
    static void getStorageSystemNames(const std::string& text, std::vector<std::string>& out);
    // Appends directory "/" LUN of every (directory, LUN) pair, or the directory alone when the
    // LUN value is empty, in text order.
    static void getLunPaths(const std::string& text, std::vector<std::string>& out);

    // Whether the text holds the pair of the LUN path's directory and LUN (split at its last
    // "/"); false for an empty text or a path without "/".
    static bool containsLun(const std::string& text, const std::string& lunPath);
    // Whether the text holds the host volume and the disk group of <disk group>/<host volume>
    // (anywhere, independently) and, when extra is not empty, also extra; false for a name
    // without "/".
    static bool containsHostVolume(const std::string& text, const std::string& hostVolume,
                                   const std::string& extra);
    // Whether the text describes the storage resource of that type (ResourceType) and name.
    static bool containsResource(const std::string& text, int resourceType, const std::string& name,
                                 const std::string& extra);

    // Adds the management-server objects the member needs (<system>:/vol/<volume>/<qtree>, "-"
    // for the volume's data outside all qtrees) to objects. 0; CRBL_ERROR_NOT_FOUND for an
    // empty text; CRBL_ERROR_INVALID_NAME for a "[VOL]" value with fewer than two "/" (what was
    // added before it stays).
    static int getProtectionObject(const std::string& text, std::set<std::string>& objects);

    // Replaces the storage-system name oldName by newName where it begins a "[VOLPROT]" or a
    // "[VOL]" value (followed by ":"). Sets changed on every replacement, never resets it;
    // nothing happens when either name is empty or both are equal.
    static void updateHostName(std::string& text, const std::string& oldName,
                               const std::string& newName, bool& changed);
    // Replaces the storage volume path oldName by newName where it is a whole "[VOLPROT]" or
    // "[VOL]" value or begins one followed by "/" (a qtree or LUN directory), never where it is
    // only the prefix of a longer volume name. Same guard and flag as updateHostName.
    static void updateVolumeName(std::string& text, const std::string& oldName,
                                 const std::string& newName, bool& changed);

    // The text of a record built from its fields, in the written order; `text` is ignored.
    static std::string writeMetadataRecord(const DSMetadataRecord& record);
    // The text to store for a record: its text, or writeMetadataRecord of it when that is empty.
    static std::string memberText(const DSMetadataRecord& record);

    // Removes leading and trailing blanks, tabs and newlines from text in place and returns a
    // copy of the result; carriage returns stay.
    static std::string trimWhitespace(std::string& text);
};

#endif  // SBL_DSMETADATAPARSER_H
