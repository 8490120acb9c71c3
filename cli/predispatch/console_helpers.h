// What the wizards share for talking to the user: the interrupt handlers, the three prompt
// styles, answer trimming, name and address checks, host-name lookups, and the parsing of
// sizes, comma lists, snapshot names, a/b names and volume-manager device paths.
//
// Answers are read one line at a time from standard input. A prompt that meets the end of its
// input, or a failed read, ends the wizard with exit status 1: an answer that never comes is
// not taken for an empty one (which may mean a default).
#pragma once

#include <set>
#include <string>

// SIGINT while a request runs: "Request could not be cancelled", exit status 1.
void API_handler(int signal);
// SIGINT while the wizard asks: "cancel succeeded", exit status 1.
void handler(int signal);

// One line of standard input as typed (not trimmed), without its newline.
std::string ReadLineAsTyped();

// Removes leading and trailing blanks, tabs and newlines; returns the trimmed text.
std::string Trim(std::string& text);

// A free answer; required re-asks for an empty one, "?" shows the help text.
int PromptAnswer(const std::string& prompt, std::string& answer, bool required,
                 const std::string& help, bool acceptAnything);
// One of the choices (case-insensitive, returned as typed), or the default for an empty line.
int PromptSelection(const std::string& prompt, const std::string& help, const char* const* choices,
                    int count, std::string& answer, const std::string& defaultAnswer);
// 'y' or 'n' (case-insensitive); an empty line keeps value as it was.
int PromptYesNo(const std::string& prompt, bool& value, const std::string& help);

const char* YesNoText(bool value);
int IsValidName(const std::string& text);
int HasNoBlank(const std::string& text);
// The entity type a word names ("lun", "dg", "fs" ...); a word naming none leaves code.
void EntityTypeFromWord(const std::string& word, int& code);
// The words a detection line names an EntityType by ("file system", "logical volume",
// "disk group", "LUN"); empty for any other value.
const char* EntityTypeWord(int type);
int IsIpAddress(const std::string& text);
// 0 found (or no such host: empty output), 1 lookup failure (output unchanged).
int HostToAddress(const std::string& host, std::string& address);
int HostToShortName(const std::string& host, std::string& shortName);
void StripVolPrefix(std::string& text);
// system:/vol/volume:snapshot into its parts: 0, or 1 (outputs untouched) when not that form.
int SplitSnapshotName(const std::string& longName, std::string& snapshot, std::string& system,
                      std::string& volume);
int SplitAtSlash(const std::string& text, std::string& first, std::string& second);
// A volume manager's device path in the disk-group/volume form.
void MetaDevicePathToName(std::string& path);
// The non-empty trimmed items of a comma list, once each, in byte order.
void SplitCommaList(std::string& text, std::set<std::string>& names);
// A size with an optional unit k, m, g or t (megabytes without one): 1 valid, 0 invalid.
int ParseSize(const std::string& text, double& bytes);
// Asks for a user name and runs "kelvane config set USER SYSTEM" in this process's
// interpreter with the real ids; its status, or 1.
int PromptUserAndSetCredentials(const std::string& storageSystem);
