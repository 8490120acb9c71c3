// Names for storage objects the system creates without a name from the user: each call of
// generateName hands out the next candidate of a fixed sequence (BASE_0, BASE_1, ... for this
// class). A generator never checks whether a candidate is in use: the caller looks it up and
// asks again until it finds a free one. Plain objects owned by the caller; no lock, no
// reference to other objects.
#ifndef SBL_NAMEGENERATOR_H
#define SBL_NAMEGENERATOR_H

#include <string>

class VmAssistant;

class NameGenerator {
  public:
    // maxLength: longest generated name, -1 for no limit.
    NameGenerator(const std::string& baseName, int maxLength);
    virtual ~NameGenerator() = default;

    // 0 with the next candidate; 10 (CRBL_ERROR_INVALID_NAME) when no character of the base
    // fits the maximum length; the volume manager's code when it fails to build a host-volume
    // name. Only a success advances the generator.
    virtual int generateName(std::string& name);
    // The name of a new volume clone: with an empty prefix
    // "/vol/Kelvane_BASE[N]_volume_clone_from_SNAPSHOT_snapshot", else "/vol/PREFIX_BASE[N]",
    // without blanks, quotes or punctuation but "/" and "_". N is the previous count when
    // useIndex is set and this is not the first call. 0, or 10 when no character of the base
    // fits.
    virtual int generateTwinvolName(const std::string& prefix, const std::string& snapshotName,
                                    bool useIndex, std::string& name);
    // The text that ends every candidate (none here).
    virtual std::string getSuffix();
    // Whether the first candidate carries a number too (true here).
    virtual bool alwaysAppendIndex();
    // The separator before the number ("_" here).
    virtual std::string getTag();

    // "_KvHv", "_KvDg", "_KvLun" or "_KvIg" for "HostVolume", "DiskGroup", "Viziz" and
    // "Igroup"; empty for any other type.
    static std::string getTypeSuffix(const std::string& objectType);
    // The separator followed by the number in signed decimal ("-3", "_12").
    static std::string formatIndex(int number, const std::string& separator);
    // Deletes from text every character that occurs in chars.
    static void removeChars(std::string& text, const std::string& chars);
    // The part of name before the separator that precedes its trailing digits, with those
    // digits as index ("data-12", "-" gives "data" and 12); empty and 0 when the name does not
    // end in the separator and digits.
    static std::string splitIndex(const std::string& name, const std::string& separator,
                                  int& index);
    // splitIndex with the separator "_".
    static std::string parseIndex(const std::string& name, int& index);
    // The host's volume-manager assistant when it restricts host-volume names (it then builds
    // them itself), else null.
    static VmAssistant* hostVolNameRestrictingVm();

  protected:
    std::string baseName;
    int maxLength;
    int counter = 0;  // candidates handed out so far
};

#endif  // SBL_NAMEGENERATOR_H
