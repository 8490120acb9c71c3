// The pre-dispatcher's top level: routing, the invalid-switch check, the scan that replaces
// the switch aliases and collects the untyped file specs, their detection through the daemon,
// the composition of the command line handed back, the checks that need the detected types,
// and the record.
#include "cli/predispatch/pre_dispatch.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "cli/kelvane/run_perl_cli.h"
#include "cli/predispatch/auto_detection.h"
#include "cli/predispatch/storage_create_frame.h"
#include "cli/predispatch/storage_delete_wizard.h"
#include "cli/predispatch/wizards.h"

namespace {

// Longest message text ReportCommandError prints, plus its terminating null.
constexpr size_t kMessageBufferSize = 4096;

const char kStorageWizardOverview[] =
    "Create a filesystem if you want to store files on the storage system.\nCreate a disk group "
    "if you want to spread your data across multiple LUNs.\nCreate a raw LUN if you want to "
    "store data directly on a LUN (e.g. \nusing Oracle ASM)\n";
const char kRestoreWizardHelp[] =
    "\nThis wizard helps you to restore a host entity from a snapshot copy \ncontaining one of "
    "the following:\n\t* LUN(s).\n\t* Disk group(s), host volume(s) and file system(s) created "
    "on a LUN and \non shared storage system.\n";
const char kConnectWizardHelp[] =
    "\nThis wizard helps you to connect a snapshot copy.\nYou can connect a host entity to a "
    "Snapshot copy that contains any of \nthe following:\n\t* LUN(s).\n\t* Disk group(s), host "
    "volume(s) and file system(s) created on a LUN and \non shared storage system.\n";
const char kDisconnectWizardHelp[] =
    "\nThis command will take you through disconnecting a host entity.\nYou can disconnect any "
    "of the following:\n\t* LUN(s).\n\t* Disk group(s), host volume(s) and file system(s) "
    "created on a LUN and \non shared storage system.\n";
const char kSnapWizardOverview[] =
    "These wizards help you manage data in Snapshot copies taken by \nKelvane. The data can be "
    "either LUNs or logical volume manager \nentities such as disk groups, host volumes, or "
    "file systems: \n\nYou can use:\n\t* 'kelvane snap wizard restore' to recover data from a "
    "Snapshot \ncopy back to this host.\n\n\t* 'kelvane snap wizard connect' to access data "
    "from a Snapshot copy.\n\n\t* 'kelvane snap wizard disconnect' to stop accessing data from "
    "a \nSnapshot copy.\n";

const char kInternalError[] = " Command Error: Internal error in auto detection \n";
const char kUndetected[] =
    " Command error: Could not detect type of the entity %s. Provide a specific option (-lun, "
    "-dg, -fs or -lvol) if you know the type of the entity.\n";
const char kUnsupportedType[] =
    " Command error: %s is detected as keyword of type %s, which is not supported with this "
    "command.\n";
const char kMixedTypes[] =
    " Command error: Filespec of type %s and %s cannot not be combined together with this "
    "command.\n";
const char kOneOfType[] =
    " Command error: A file_spec of type %s already detected in this command. Only one "
    "file_spec of this type can be given with this command.\n";

// Consulted only when the line has exactly four words: `kelvane storage resize -h` is a help
// request, while `kelvane storage resize -dg -h` has five words and goes on to the switch checks.
bool isHelpWord(const std::string& w) {
    return w == "help" || w == "-help" || w == "-?" || w == "?" || w == "-h";
}

// A wizard's status as the process's exit status. A status past what an exit status holds
// (a command's status, 301 or 304 among them, which the caller would take for a command line
// to run) becomes what the command line gives for it.
int wizardExit(int status) {
    // A status of 0 to 255 passes through unchanged, so 1 stays 1; 301, 304 or a negative value
    // goes through cli_exit_status first.
    return status >= 0 && status <= 255 ? status : cli_exit_status(status);
}

// Narrower than isHelpWord: the dashed spellings are not taken as help behind a wizard's name.
bool isWizardHelpWord(const std::string& w) {
    return w == "help" || w == "?";
}

// Answers 302 although the text was shown. Any status other than 301 makes preDispatch return at
// once, so no scan or detection follows the help text.
int showText(const char* text) {
    fputs(text, stdout);
    return CRBL_ERROR_AD_INTERNAL_ERROR;
}

int checkAndUse(const std::vector<std::string>& args, const SwitchEntry* list, int count,
                ValidSwitchMap& map) {
    // The required switches are checked before the map is filled, so a failed check leaves the map
    // as it was and ends the run with 302.
    if (!CheckRequiredSwitches(args, list, count)) return CRBL_ERROR_AD_INTERNAL_ERROR;
    return AddValidSwitches(list, count, map);
}

// The state of one run's scan and composition.
struct ScanState {
    // In `snap connect` a word the daemon does not know can be the destination name of the entity
    // before it; in the other commands it is an error.
    bool isSnapConnect = false;
    // Set for `snap list` and `snap show` alike. It makes the scan stop at a long snapshot name
    // and the composition insist on a single entity type.
    bool isSnapList = false;
    // While this is set, plain words count as values of an earlier switch and are not put into the
    // candidate lists. Only a later switch can clear it.
    bool inValues = false;
    // Carried from one ClassifyWord call to the next, so it has to be reset wherever a switch
    // breaks the sequence of words.
    LunRun lun;
    // Set when a `snap connect` source is seen, typed behind its switch or detected, and cleared
    // when composeArguments takes one undetected word as the destination.
    bool pairPending = false;
    // Holds the progress line back until the first word that needs classifying, then lets it print
    // once. A line made of switches and their values prints nothing.
    bool bannerPending = true;
    // Becomes true when a typed switch is inserted into the output; preDispatch runs finalChecks
    // only then.
    bool anyDetected = false;
    // The type of the first entity detected in `snap list` or `snap show`; each later one must
    // equal it.
    int listType = kEntityNone;
};

// An empty word is not a switch, but a lone "-" is.
bool isSwitch(const std::string& word) {
    return !word.empty() && word[0] == '-';
}

// A long snapshot name (system:/vol/volume:snapshot): the part before its last ':' still
// holds one.
bool isLongSnapshotName(const std::string& word) {
    // `sys:/vol/v1:s1` is cut at its last ':' to `sys:/vol/v1`, which still holds one, so it is a
    // long name. `sys:/vol/v1` is cut to `sys` and is not.
    size_t last = word.rfind(':');
    return last != std::string::npos && word.substr(0, last).find(':') != std::string::npos;
}

// The scan over the words behind the command words: the switch aliases are replaced, the
// values of each switch passed over, and every other word put into the candidate lists.
int scanArguments(std::vector<std::string>& args, const ValidSwitchMap& map, ScanState& state,
                  Candidates& candidates) {
    // Words 0 to 2 are the program and two command words. `clone split start` has a third command
    // word, so its scan begins at 4. preDispatch has already made sure that args[1] exists.
    size_t i = args[1] == "clone" ? 4 : 3;
    for (; i < args.size(); ++i) {
        // A copy, because args[i] may be rewritten below while the map lookup still needs the
        // spelling that was typed.
        const std::string typed = args[i];
        if (isSwitch(typed)) {
            state.lun.base.clear();
            // The aliases are replaced in args itself, so composeArguments copies the new spelling
            // to the output. This comes before the pair test, which therefore knows only `-dg`,
            // `-lvol` and `-fs`.
            if (typed == "-vg") args[i] = "-dg";
            if (typed == "-hostvol") args[i] = "-lvol";
            if (state.isSnapConnect &&
                (args[i] == "-dg" || args[i] == "-lvol" || args[i] == "-fs")) {
                // Stays set if the next two words do not form a pair, for instance when a switch
                // follows the source; the switch is then handled by its value count like any
                // other.
                state.pairPending = true;
                // A source and its destination name are copied as they stand.
                if (i + 2 < args.size() && !isSwitch(args[i + 2])) {
                    state.inValues = false;
                    // The loop's own increment moves past the second word: with `-fs /src /dst` at
                    // 5, 6 and 7, i becomes 7 here and the scan resumes at 8.
                    i += 2;
                    continue;
                }
            }
            // Looked up as typed, so an alias needs its own entry in the map. preDispatch has
            // already refused switches that are not in it.
            auto found = map.find(typed);
            int valueCount = found == map.end() ? 0 : found->second;
            // A negative count marks an open-ended list: every plain word up to the next switch is
            // a value.
            if (valueCount < 0) {
                state.inValues = true;
                state.lun.active = false;
            } else if (valueCount == 0) {
                state.inValues = false;
                state.lun.active = false;
            } else {
                bool endedAtSwitch = false;
                // Takes at most valueCount words and stops early at the end of the line. With a
                // count of 1, `-x v1 /fs1` uses up `v1` and leaves `/fs1` to be detected.
                for (int taken = 0; taken < valueCount && i + 1 < args.size(); ++taken) {
                    const std::string& next = args[i + 1];
                    ++i;
                    if (isSwitch(next)) {
                        // A switch where a value should be: it is passed over and the words
                        // after it count as values.
                        state.inValues = true;
                        endedAtSwitch = true;
                        break;
                    }
                }
                // A switch that got its full count leaves the scan open, so the next plain word is
                // a file spec again.
                if (!endedAtSwitch) state.inValues = false;
                state.lun.active = false;
            }
            continue;
        }
        if (state.inValues) continue;
        // Ends the pre-dispatch with 304, which has main run the line as it was typed. The aliases
        // replaced so far changed only the local vector, not the caller's arguments.
        if (state.isSnapList && isLongSnapshotName(typed)) return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
        if (state.bannerPending) {
            fputs("Auto detection of file_spec(s) in progress ... \n", stdout);
            fflush(stdout);
            state.bannerPending = false;
        }
        // The word's position becomes the key under which composeArguments finds the result, so
        // args must not gain or lose a word between the scan and the composition.
        int status = ClassifyWord(args, static_cast<int>(i), state.lun, candidates);
        if (status != CRBL_AUTODETECTION_SUCCESS) return status;
    }
    return CRBL_AUTODETECTION_SUCCESS;
}

bool isPairSwitch(const std::string& word) {
    return word == "-dg" || word == "-fs" || word == "-lvol" || word == "-hostvol";
}

// The command line handed on: each detected word behind its typed switch, as typed.
int composeArguments(const std::vector<std::string>& args, const ValidSwitchMap& map,
                     ScanState& state, const Candidates& candidates,
                     std::vector<std::string>& output) {
    for (size_t j = 0; j < args.size(); ++j) {
        const std::string& word = args[j];
        // Words that never became candidates, such as the command words, switches and their
        // values, come back as not found and are copied unchanged. An error status for one word
        // ends the whole composition.
        Resolution resolution = ResolveIndex(candidates, static_cast<int>(j), word);
        if (resolution.status != CRBL_AUTODETECTION_SUCCESS) return resolution.status;
        if (!resolution.found) {
            output.push_back(word);
            continue;
        }
        // The word was a candidate, but no type was detected for it.
        if (resolution.type == kEntityNone) {
            // With `snap connect /src /dst` and `/src` known as a file system, the output ends in
            // `-fs`, `/src` when `/dst` arrives. The word two from the end is then a pair switch,
            // so `/dst` is appended bare, right behind its source.
            if (state.isSnapConnect && state.pairPending && output.size() >= 2 &&
                isPairSwitch(output[output.size() - 2])) {
                fputs(("\t\t- Taking '" + word + "' as destination entity name for '" +
                       output.back() + "'.\n")
                          .c_str(),
                      stdout);
                fflush(stdout);
                output.push_back(word);
                // One destination for each source: a further unknown word is an error until
                // another detected source sets the flag again.
                state.pairPending = false;
                continue;
            }
            ReportCommandError(CRBL_ERROR_AD_AUTODETECTION_INVALID, kUndetected, word.c_str());
            return 101;
        }
        std::string typedSwitch;
        EntityTypeSwitch(resolution.type, typedSwitch);
        // A detected type is accepted only if the command's own switch list holds the switch for
        // it, so the same name can be valid in one command and refused in another.
        if (map.find(typedSwitch) == map.end()) {
            fputs("\n", stdout);
            fflush(stdout);
            ReportCommandError(124, kUnsupportedType, word.c_str(), typedSwitch.c_str());
            return 1;
        }
        if (state.isSnapList) {
            if (state.listType == kEntityNone) {
                state.listType = resolution.type;
            } else if (state.listType != resolution.type) {
                std::string first, second;
                EntityTypeName(state.listType, first);
                EntityTypeName(resolution.type, second);
                ReportCommandError(27, kMixedTypes, first.c_str(), second.c_str());
                return 1;
            }
        }
        // Inserting the switch makes the output longer than args. Candidate indexes refer to args,
        // which is why the loop runs over args and not over the output.
        output.push_back(typedSwitch);
        output.push_back(word);
        if (state.isSnapConnect) state.pairPending = true;
        state.anyDetected = true;
    }
    return CRBL_AUTODETECTION_SUCCESS;
}

// The rules that need the detected types.
int finalChecks(const std::vector<std::string>& output, const ValidSwitchMap& map) {
    // These rules read the composed line, so a switch the user typed and one inserted by detection
    // count alike.
    const bool storage = output.size() > 2 && output[1] == "storage";
    if (storage && output[2] == "resize") {
        auto allowed = map.find("-dg");
        // The value count of `-dg` also serves as the number of times it may occur. With a count
        // of 1, a typed `-dg dg1` followed by a detected `dg2` gives two occurrences, and 2 > 1 is
        // refused.
        long given = std::count(output.begin(), output.end(), std::string("-dg"));
        if (allowed != map.end() && given > allowed->second) {
            ReportCommandError(13, kOneOfType, "-dg");
            return 1;
        }
    }
    if (storage && output[2] == "delete") {
        // Both flags are gathered over the whole line before they are compared, since either kind
        // can come first.
        bool lun = false, other = false;
        for (const std::string& word : output) {
            if (word == "-lun") lun = true;
            if (word == "-dg" || word == "-fs" || word == "-lvol" || word == "-vg" ||
                word == "-hostvol")
                other = true;
        }
        if (lun && other) {
            ReportCommandError(24, "%s",
                               " Command error: A LUN may not be combined with other "
                               "file_spec(s).\n");
            return 1;
        }
    }
    return CRBL_AUTODETECTION_SUCCESS;
}

// Runs the steps in a fixed order: routing, switch check, scan, detection, composition, final
// rules, record. Any step that reports a status other than 301 ends the run, and the caller gets
// that status. The record is written only in the last step, so an earlier return leaves it
// untouched.
int preDispatch(int argc, char** argv, cli_argument_vector* record) {
    std::vector<std::string> args;
    int status = MakeArgumentVector(argc, argv, args);
    if (status != CRBL_AUTODETECTION_SUCCESS) return status;
    // Three words leave nothing to detect, except that a bare `storage wizard` or `snap wizard`
    // has an overview to show. The test also guarantees that args[1] and args[2] exist from here
    // on.
    if (args.size() <= 3 && (args.size() < 3 || args[2] != "wizard"))
        return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;

    ValidSwitchMap map;
    // A wizard runs to its end inside this call. Its exit status of 0 to 255 is never 301, so the
    // run stops here with it.
    status = CheckCommandSwitches(args, map);
    if (status != CRBL_AUTODETECTION_SUCCESS) return status;

    // Runs on the typed spellings, before the scan replaces any alias. Every word with a leading
    // '-' is tested, even one meant as the value of a switch.
    for (size_t i = 3; i < args.size(); ++i) {
        if (isSwitch(args[i]) && map.find(args[i]) == map.end()) {
            ReportCommandError(124, " Command error: Invalid keyword %s\n", args[i].c_str());
            return 1;
        }
    }

    ScanState state;
    state.isSnapConnect = args[1] == "snap" && args[2] == "connect";
    state.isSnapList = args[1] == "snap" && (args[2] == "list" || args[2] == "show");
    Candidates candidates;
    status = scanArguments(args, map, state, candidates);
    if (status != CRBL_AUTODETECTION_SUCCESS) return status;

    // Has to stand between the scan, which collects the candidates, and the composition, which
    // reads the types found for them.
    DetectAll(candidates);

    std::vector<std::string> output;
    status = composeArguments(args, map, state, candidates, output);
    if (status != CRBL_AUTODETECTION_SUCCESS) return status;
    // A line whose entities were all typed with their switches skips these rules and goes on as
    // composed.
    if (state.anyDetected) {
        status = finalChecks(output, map);
        if (status != CRBL_AUTODETECTION_SUCCESS) return status;
    }

    status = MakeArgumentRecord(output, record);
    fflush(stdout);
    return status;
}

}  // namespace

// The text is formatted in full before anything is printed, so a message that is too long prints
// nothing instead of a cut one.
int ReportCommandError(int code, const char* format, ...) {
    char buffer[kMessageBufferSize];
    va_list ap;
    va_start(ap, format);
    int needed = vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs without its null: 4095 still fits the
    // buffer, 4096 does not. A negative value means the formatting failed.
    if (needed < 0 || static_cast<size_t>(needed) > kMessageBufferSize - 1) return 2;
    // Nothing separates the code from the text, so a message brings its own leading blank: 124 and
    // " Command error: ..." print as `9000-124 Command error: ...`.
    fprintf(stderr, "9000-%d%s", code, buffer);
    return CRBL_AUTODETECTION_SUCCESS;
}

int MakeArgumentVector(int argc, char** argv, std::vector<std::string>& list) {
    if (argv == nullptr) return 101;
    // A null argument becomes an empty string, so positions in the list match those in argv as
    // long as the list starts out empty.
    for (int i = 0; i < argc; ++i) list.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return CRBL_AUTODETECTION_SUCCESS;
}

int MakeArgumentRecord(const std::vector<std::string>& output, cli_argument_vector* record) {
    record->count = 0;
    // At least one element is requested, because calloc may return null for a size of zero and
    // that would be taken for lack of memory.
    record->vector = static_cast<char**>(calloc(output.empty() ? 1 : output.size(), sizeof(char*)));
    if (record->vector == nullptr) {
        fputs("\n\n Error (Command error 9000-182): Out of memory\n", stderr);
        return 101;
    }
    for (const std::string& word : output) {
        char* copy = static_cast<char*>(malloc(word.size() + 1));
        if (copy == nullptr) {
            ReportCommandError(CRBL_ERROR_AD_INTERNAL_ERROR, "%s", kInternalError);
            return CRBL_ERROR_AD_INTERNAL_ERROR;
        }
        memcpy(copy, word.c_str(), word.size() + 1);
        // The count rises only once a copy is stored, so after a failure it still tells exactly
        // how many strings the record owns. The strings and the vector come from malloc and calloc
        // and are to be released with free.
        record->vector[record->count++] = copy;
    }
    return CRBL_AUTODETECTION_SUCCESS;
}

// The command words decide the route. Commands with a switch list fill the map through
// checkAndUse, wizards run or show their help right here, and everything else gets 304 and is left
// to main.
int CheckCommandSwitches(const std::vector<std::string>& args, ValidSwitchMap& map) {
    const size_t n = args.size();
    // A missing word reads as an empty string, so the comparisons below need no length tests.
    auto word = [&args, n](size_t i) { return i < n ? args[i] : std::string(); };
    const std::string w1 = word(1), w2 = word(2), w3 = word(3), w4 = word(4);

    if (w1 == "storage") {
        if (n == 4 && isHelpWord(w3)) return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
        if (w2 == "resize")
            return checkAndUse(args, arr_storage_resize_Switches, arr_storage_resize_Switches_count,
                               map);
        if (w2 == "delete")
            return checkAndUse(args, arr_storage_delete_Switches, arr_storage_delete_Switches_count,
                               map);
        if (w2 == "wizard") {
            if (n < 4) return showText(kStorageWizardOverview);
            if (w3 == "delete" || w3 == "create") {
                if (n >= 5) {
                    // Any other word behind a wizard's name gives 301 with an empty map, so
                    // `storage wizard create -h` is then refused by preDispatch as an invalid
                    // keyword.
                    if (!isWizardHelpWord(w4)) return CRBL_AUTODETECTION_SUCCESS;
                    return showText(w3 == "delete" ? kStorageDeleteWizardIntroduction
                                                   : kStorageCreateWizardIntroduction);
                }
                return wizardExit(w3 == "create" ? RunStorageCreateWizard(args)
                                                 : RunStorageDeleteWizard(args));
            }
            return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
        }
        return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
    }
    if (w1 == "snap") {
        if (n == 4 && isHelpWord(w3)) return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
        if (w2 == "create")
            return checkAndUse(args, arr_snap_create_Switches, arr_snap_create_Switches_count, map);
        if (w2 == "connect")
            return checkAndUse(args, arr_snap_connect_Switches, arr_snap_connect_Switches_count,
                               map);
        if (w2 == "disconnect")
            return checkAndUse(args, arr_snap_disconnect_Switches,
                               arr_snap_disconnect_Switches_count, map);
        if (w2 == "restore")
            return checkAndUse(args, arr_snap_restore_Switches, arr_snap_restore_Switches_count,
                               map);
        if (w2 == "wizard") {
            if (n < 4) return showText(kSnapWizardOverview);
            if (w3 == "restore" || w3 == "connect" || w3 == "disconnect") {
                if (n >= 5) {
                    if (!isWizardHelpWord(w4)) return CRBL_AUTODETECTION_SUCCESS;
                    return showText(w3 == "restore"   ? kRestoreWizardHelp
                                    : w3 == "connect" ? kConnectWizardHelp
                                                      : kDisconnectWizardHelp);
                }
                if (w3 == "restore") return wizardExit(RunRestoreWizard(args));
                if (w3 == "connect") return wizardExit(RunConnectWizard(args));
                return wizardExit(RunDisconnectWizard(args));
            }
            return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
        }
        if (w2 == "list" || w2 == "show")
            return checkAndUse(args, arr_snap_list_Switches, arr_snap_list_Switches_count, map);
        return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
    }
    if (w1 == "clone" && w2 == "split") {
        if (w3 == "estimate")
            return checkAndUse(args, arr_clone_split_estimate_Switches,
                               arr_clone_split_estimate_Switches_count, map);
        if (w3 == "start")
            return checkAndUse(args, arr_clone_split_start_Switches,
                               arr_clone_split_start_Switches_count, map);
        if (w3 == "status")
            return checkAndUse(args, arr_clone_split_status_Switches,
                               arr_clone_split_status_Switches_count, map);
        if (w3 == "stop")
            return checkAndUse(args, arr_clone_split_stop_Switches,
                               arr_clone_split_stop_Switches_count, map);
        if (w3 == "result")
            return checkAndUse(args, arr_clone_split_result_Switches,
                               arr_clone_split_result_Switches_count, map);
        return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
    }
    return CRBL_ERROR_AD_CMD_NOT_SUPPORTED;
}

// Nothing thrown below may leave this function. The code underneath throws plain integers, such as
// the 1 of ReportAllocationFailure, which a handler for std::exception would miss.
int cli_pre_dispatch(int argc, char** argv, cli_argument_vector* record) {
    try {
        return preDispatch(argc, argv, record);
    } catch (...) {
        ReportCommandError(CRBL_ERROR_AD_INTERNAL_ERROR, "%s", kInternalError);
        return CRBL_ERROR_AD_INTERNAL_ERROR;
    }
}
