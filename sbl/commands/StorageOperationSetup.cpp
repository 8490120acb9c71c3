// Set-up and validation of the storage and host commands: the record's element lists and
// options are checked against the command before anything is changed, and the members the
// command method reads are filled.
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// The invalid-command error combined with its layer and operation. Some refusals below return this
// value and others the bare CRBL_ERROR_INVALID_CMD, so a caller that compares codes has to know
// which one a check uses.
constexpr int kInvalidCommand = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
constexpr const char* kObjName = "StorageOperation";
constexpr const char* kClassName = "???";

// A negative count is read as zero, so the callers can compare and add counts without testing the
// sign.
int count(const command_info* info, int type) {
    return info->cmd_elements[type].count > 0 ? info->cmd_elements[type].count : 0;
}

std::string nameAt(const command_info* info, int type, int index) {
    const cmd_element& element = info->cmd_elements[type];
    // An index past the end, a missing name array and a null entry all give an empty string.
    // Callers can therefore ask for entry 0 without counting first, but they cannot tell a missing
    // name from an empty one.
    if (index >= element.count || element.names == nullptr || element.names[index] == nullptr)
        return "";
    return element.names[index];
}

// The first name of the first list that has one.
std::string firstOf(const command_info* info, int type, int otherType) {
    return count(info, type) > 0 ? nameAt(info, type, 0) : nameAt(info, otherType, 0);
}

// The file-system assistant of the host's selected type: by flavour name, else by type.
FsAssistant* hostFsAssistant(const std::string& fsType) {
    FsAssistant* assistant = FsAssistant::getAssistant(fsType);
    return assistant != nullptr ? assistant : FileSystem::getFsAssistant(fsType);
}

}  // namespace

// Runs once before the command method. The base class resolves the names in the record first, then
// the part for the command type checks the options and fills members such as m_dg_name, m_size and
// m_delta, then come the filer-volume check and, for removals, the check for missing names. The
// first non-zero status ends it, and the command must not run after that.
int StorageOperation::init(command_info* record, struct soap*) {
    const int type = getCmdType();
    // The caller's right first: it needs nothing of the host.
    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;

    std::list<OsAssistant*> osList;
    if (OsAssistant::assistantList != nullptr) osList = OsAssistant::getAssistants();
    CRBL_ASSERT(osList.size() == 1);
    // The list may be empty where the assertion above does not stop the program; front() on an
    // empty list is undefined, so the pointer becomes null and initShow tests it again.
    OsAssistant* os = osList.empty() ? nullptr : osList.front();
    CRBL_ASSERT(os != NULL);

    // Has to come before the discovery flag below is worked out, which reads the m_kvapi members.
    int status = initDiscoverySpecifics();
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 2628,
                    "Failed to initialize discovery KVAPI specifics\n");
        return status;
    }
    m_kvapiProvisionCreate = type == KVAPI_PROVISION_CREATE_STORAGE;
    m_kvapiSnapDisconnect = type == KVAPI_SNAPSHOT_DISCONNECT;
    const bool discovery = m_kvapiHostInfo || m_kvapiResourceList || m_kvapiBaseDevice ||
                           m_kvapiDiskGroup || m_kvapiHostVolume || m_kvapiFileSystem;
    // The host-entity engine reads the kind of request before it resolves the names.
    if (discovery) setDiscoveryRequest(true);
    if (m_kvapiSnapDisconnect) setSnapshotDisconnectRequest(true);

    status = FileSpecOperation::init(record);
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::init: ret = %d\n", status);
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 2102,
                    "Failed to resolve filespec information\n");
        return status;
    }
    // Without a record there are no elements or options to check, so the set-up ends with what the
    // base class resolved. Everything below may use record without testing it.
    if (record == nullptr) return 0;

    StorageInterface& stack = StorageInterface::Instance();
    const std::string vmType = stack.GetVMType();
    const std::string fsType = stack.GetFSType();

    if (type == STORAGE_SHOW || discovery) {
        status = initShow(record, os);
        if (status != 0) return status;
    }
    // A KVAPI provisioning request has its own command type but goes through the same checks as
    // storage create, so the flag stands beside the type.
    if (type == STORAGE_CREATE || m_kvapiProvisionCreate) {
        status = initCreate(record, fsType);
        if (status != 0) return status;
    }
    if (type == STORAGE_CONNECT || type == HOST_CONNECT) {
        status = initConnect(record, fsType);
        if (status != 0) return status;
    }
    if (type == STORAGE_RESIZE) {
        status = initResize(record, vmType);
        if (status != 0) return status;
    }
    // Comes after the parts above so that their more specific refusals are reported first.
    // Commands that do not change storage, such as show, fall to the default and skip the check
    // unless a KVAPI flag is set.
    switch (type) {
        case STORAGE_CONNECT:
        case STORAGE_CREATE:
        case STORAGE_DELETE:
        case STORAGE_DISCONNECT:
        case STORAGE_RESIZE:
        case SNAP_DISCONNECT:
        case HOST_DISCONNECT:
        case HOST_CONNECT:
            status = initOneFilerVolume(record);
            break;
        default:
            if (m_kvapiProvisionCreate || m_kvapiSnapDisconnect)
                status = initOneFilerVolume(record);
            break;
    }
    if (status != 0) return status;
    // The check for names that do not exist is made for removals only; a create, for one, expects
    // its names to be unknown.
    switch (type) {
        case STORAGE_DELETE:
        case STORAGE_DISCONNECT:
        case SNAP_DISCONNECT:
        case HOST_DISCONNECT:
            return initRemoval(record);
        default:
            return m_kvapiSnapDisconnect ? initRemoval(record) : 0;
    }
}

// Fills the lists that show reads. m_element_type is overwritten as the elements are passed, so
// the last kind present decides: a record with both a LUN and a disk group ends as CMD_ELEMENT_DG.
// Changing the order of the blocks changes what is shown.
int StorageOperation::initShow(command_info* record, OsAssistant* os) {
    const bool namesObjects =
        count(record, CMD_ELEMENT_LUN) > 0 || count(record, CMD_ELEMENT_HVOL) > 0 ||
        count(record, CMD_ELEMENT_FS) > 0 || count(record, CMD_ELEMENT_DG) > 0;
    CRBL_ASSERT(!namesObjects || record->devicetype == NULL);

    // With NFS only there are no LUNs or volume manager objects to look up, so naming one is
    // refused before any list is filled.
    if (isNfsOnly() &&
        (count(record, CMD_ELEMENT_FILERVOL) > 0 || count(record, CMD_ELEMENT_FILER) > 0 ||
         count(record, CMD_ELEMENT_LUN) > 0 || count(record, CMD_ELEMENT_DG) > 0 ||
         count(record, CMD_ELEMENT_HVOL) > 0)) {
        reportError(kObjName, kClassName, CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 2691,
                    "Invalid switch for NFS only filespecs\n");
        return CRBL_ERROR_NOT_SUPPORTED;
    }

    for (int i = 0; i < count(record, CMD_ELEMENT_FILERVOL); ++i) {
        m_element_type = CMD_ELEMENT_FILERVOL;
        std::string name = nameAt(record, CMD_ELEMENT_FILERVOL, i);
        SoftPointer* sp = nullptr;
        // A name that cannot be resolved ends the command at once. The soft pointers pushed before
        // it stay in the member list.
        int status = FilerVolume::makeCname(this, name, sp);
        if (status != 0) return status;
        m_filerVolSoftPtrList.push_back(sp);
    }
    for (int i = 0; i < count(record, CMD_ELEMENT_FILER); ++i) {
        m_element_type = CMD_ELEMENT_FILER;
        SoftPointer* sp = nullptr;
        int status = Filer::makeCname(this, nameAt(record, CMD_ELEMENT_FILER, i), sp);
        if (status != 0) return status;
        m_filerSoftPtrList.push_back(sp);
    }
    if (count(record, CMD_ELEMENT_LUN) > 0) m_element_type = CMD_ELEMENT_LUN;

    m_showAll = false;
    if (record->all || record->devices) {
        // When both options are given, all wins over devices: the element type is the LUN and
        // m_showAll is set.
        if (record->all) {
            m_element_type = CMD_ELEMENT_LUN;
            m_showAll = true;
        } else {
            m_element_type = CMD_ELEMENT_RAW;
        }
        // NFS only skips the scan of SCSI devices, yet the mounts below are still collected, since
        // they do not depend on LUNs.
        if (!isNfsOnly()) {
            std::list<std::string> mpTypes;
            StorageInterface::Instance().GetAllMPTypes(StorageInterface::Instance().GetVMType(),
                                                       mpTypes);
            int index = 0;
            // The multipath types are only traced; nothing below depends on them.
            for (const std::string& mp : mpTypes)
                ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::init: mptype[%d]:%s\n", index++,
                         mp.c_str());
            std::list<SoftPointer*> seen;
            int status = getAllScsiConnectedLuns(seen);
            if (status != 0) {
                ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "StorageOperation::init: getAllScsiConnectedLuns: failed => %d\n", status);
                return status;
            }
            // Those are the multipath devices' own soft pointers; the operation deletes the
            // entries of its LUN list, so it keeps copies.
            for (const SoftPointer* sp : seen)
                m_vizizSoftPointerList.push_back(new SoftPointer(*sp));
        }
        if (record->all && os != nullptr) {
            StringList mounts;
            std::string error;
            os->getAllMounts(mounts, error);
            for (const std::string& mount : mounts) {
                SoftPointer* sp = nullptr;
                // A mount that cannot be turned into a soft pointer is passed over, so one odd
                // entry in the mount list does not make the whole show fail.
                if (FileSystem::makeCname(this, mount, sp) == 0 && sp != nullptr)
                    m_fileSpecList.push_back(sp);
            }
        }
    }

    if (count(record, CMD_ELEMENT_HVOL) > 0) {
        m_element_type = CMD_ELEMENT_HVOL;
        m_size = record->dgsize;
    }
    if (count(record, CMD_ELEMENT_FS) > 0) {
        m_element_type = CMD_ELEMENT_FS;
        m_size = record->dgsize;
    }
    if (count(record, CMD_ELEMENT_DG) > 0) {
        m_element_type = CMD_ELEMENT_DG;
        m_size = record->dgsize;
    }
    return 0;
}

// Counts both spellings of a kind together: one host volume given as HVOL and one as LVOL make two
// and are refused. Once this has passed, each kind has at most one name, which is why initCreate
// can test for a count of exactly 1.
int StorageOperation::checkSingleCreateNames(command_info* record) {
    struct Kind {
        int type, otherType;
        const char* words;
    } kinds[] = {
        {CMD_ELEMENT_FS, CMD_ELEMENT_FS, "file system"},
        {CMD_ELEMENT_HVOL, CMD_ELEMENT_LVOL, "host volume"},
        {CMD_ELEMENT_DG, CMD_ELEMENT_VG, "disk group"},
    };
    for (const Kind& kind : kinds) {
        int named = count(record, kind.type);
        // The file system has no second spelling and names itself as otherType. Without this test
        // its count would be added twice, and a single file system would be refused as two.
        if (kind.otherType != kind.type) named += count(record, kind.otherType);
        if (named < 2) continue;
        reportError(kObjName, kClassName, kInvalidCommand, CRBL_COMMANDERROR_LEVEL, 2911,
                    "Storage create makes one %s: %d were given.\n", kind.words, named);
        return kInvalidCommand;
    }
    return 0;
}

// Checks a create in an order that makes nothing: names in use, number of names, size, then group,
// volume and file system. m_element_type moves up with each layer that is named, LUN, disk group,
// host volume, file system, so it ends as the topmost object to be made.
int StorageOperation::initCreate(command_info* record, const std::string& fsType) {
    // Names that are taken already.
    std::string inUse;
    // Goes through all the names before refusing, so that the message lists every one in use, as
    // in "a, b", and not just the first.
    for (SoftPointer* sp : m_fileSpecList) {
        if (sp == nullptr) continue;
        int status = 0;
        // The holder lives for one turn of the loop, so each file spec is given back before the
        // next one is acquired.
        Held<FileSpec> spec(FileSpec::acquire(this, status, *sp));
        if (!spec) {
            addErrorReport(ErrorReport::createNoMemory());
            return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        }
        if (spec->exists()) {
            if (!inUse.empty()) inUse += ", ";
            inUse += sp->getName();
        }
    }
    if (!inUse.empty()) {
        reportError(kObjName, kClassName, kInvalidCommand, CRBL_COMMANDERROR_LEVEL, 1417,
                    "The following names are already in use: %s. Please specify other names.\n",
                    inUse.c_str());
        return kInvalidCommand;
    }

    // More than one object of a kind would be made from one name only: refused before
    // anything is made.
    int status = checkSingleCreateNames(record);
    if (status != 0) return status;

    const bool luns = count(record, CMD_ELEMENT_LUN) > 0;
    // A create starts either from LUNs that are named or from exactly one filer volume in which
    // they are to be made.
    CRBL_ASSERT(luns || count(record, CMD_ELEMENT_FILERVOL) == 1);
    const char* sizeName = "lunsize";
    if (!luns) {
        m_filervol_name = nameAt(record, CMD_ELEMENT_FILERVOL, 0);
        // Which size counts depends on the layers. With a volume manager the user gives the size
        // of the group, without one the size of the LUN. sizeName follows the choice, so the
        // message for a zero size names the right option.
        if (!record->nolvm) {
            m_size = record->dgsize;
            sizeName = "dgsize";
        } else {
            // Reached when only a group size was given although there is to be no group. If both
            // sizes are zero this is passed over, and the general check for zero below answers.
            if (record->lunsize == 0 && record->dgsize != 0) {
                reportError(kObjName, kClassName, CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL,
                            1766, "-dgsize cannot be given with -nolvm");
                return CRBL_ERROR_INVALID_CMD;
            }
            m_size = record->lunsize;
        }
    } else {
        m_element_type = CMD_ELEMENT_LUN;
        m_size = record->lunsize;
    }
    // Placed after the branches so that one test serves all three sources of the size.
    if (m_size == 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::init: User specified a size of 0for storage create\n");
        reportError(kObjName, kClassName, kInvalidCommand, CRBL_COMMANDERROR_LEVEL, 1418,
                    "You cannot specify a %s of zero for lun or volume manager object "
                    "creation.\n",
                    sizeName);
        return kInvalidCommand;
    }

    const bool dgNamed = count(record, CMD_ELEMENT_DG) == 1 || count(record, CMD_ELEMENT_VG) == 1;
    // Read before the host volume, whose check needs to know whether a group was named and quotes
    // it in the message.
    if (dgNamed) {
        m_element_type = CMD_ELEMENT_DG;
        m_dg_name = firstOf(record, CMD_ELEMENT_DG, CMD_ELEMENT_VG);
    }
    if (count(record, CMD_ELEMENT_HVOL) == 1 || count(record, CMD_ELEMENT_LVOL) == 1) {
        m_element_type = CMD_ELEMENT_HVOL;
        m_hv_name = firstOf(record, CMD_ELEMENT_HVOL, CMD_ELEMENT_LVOL);
        // A long name carries its group: "dg1/vol1" gives the group dg1 and the volume vol1. The
        // split is at the first slash, and m_dg_name is cut out before m_hv_name is overwritten. A
        // name without a slash leaves the group as it was.
        std::string::size_type slash = m_hv_name.find('/');
        if (slash != std::string::npos) {
            // A group in the long name and a group of its own would be two answers to one
            // question; the command is refused even when they agree.
            if (dgNamed) {
                reportError(kObjName, kClassName, kInvalidCommand, CRBL_COMMANDERROR_LEVEL, 1430,
                            "You cannot specify both -dg/vg %s and -lvol/hostvol %s",
                            m_dg_name.c_str(), m_hv_name.c_str());
                return kInvalidCommand;
            }
            m_dg_name = m_hv_name.substr(0, slash);
            m_hv_name = m_hv_name.substr(slash + 1);
        }
    }

    FsAssistant* fsAssistant = hostFsAssistant(fsType);
    // Cleared so that the type stays empty when no file system is named and the host has no
    // assistant for one.
    m_fstype = "";
    if (count(record, CMD_ELEMENT_FS) == 1) {
        // Must come before the first use of fsAssistant, which is dereferenced without a further
        // test in this branch.
        status = checkFsAssistant(fsAssistant);
        if (status != 0) return status;
        m_element_type = CMD_ELEMENT_FS;
        fsAssistant->getType(m_fstype);
        CRBL_ASSERT(!record->nolvm ||
                    (count(record, CMD_ELEMENT_HVOL) == 0 && count(record, CMD_ELEMENT_DG) == 0));
        m_fs_name = nameAt(record, CMD_ELEMENT_FS, 0);
        m_fsopts = record->fsopts != nullptr ? record->fsopts : "";
        CRBL_ASSERT(!m_fstype.empty());
        FsAssistant* found = nullptr;
        int cannot = FileSystem::cannotCreateFsType(m_fstype, found);
        if (cannot != 0) {
            std::string creatable;
            int typesFound = FileSystem::getCreatableFsTypes(creatable);
            CRBL_ASSERT(typesFound == 0);
            (void)typesFound;
            reportError(kObjName, kClassName, cannot, CRBL_COMMANDERROR_LEVEL, 1539,
                        "Kelvane cannot create a file system of type %s\nSupported types for "
                        "storage create are: %s\n",
                        m_fstype.c_str(), creatable.c_str());
            return cannot;
        }
    } else if (count(record, CMD_ELEMENT_FS) == 0 && fsAssistant != nullptr) {
        fsAssistant->getType(m_fstype);
        FsAssistant* found = nullptr;
        int cannot = FileSystem::cannotCreateFsType(m_fstype, found);
        if (cannot != 0) {
            std::string creatable;
            FileSystem::getCreatableFsTypes(creatable);
            reportError(kObjName, kClassName, cannot, CRBL_WARNING_LEVEL, 2142,
                        "Kelvane does not support file system of type %s\nSupported types for "
                        "storage create are: %s\nTo create a FileSystem fs option may be used\n",
                        m_fstype.c_str(), creatable.c_str());
        }
    }
    return 0;
}

// Serves storage connect and host connect alike; the difference is in the words of the messages.
// Without a file system only the LUNs are connected, and neither volume names nor the file system
// type are looked at. With one, the record has to say where the file system lies: on a volume in a
// group, or straight on a LUN.
int StorageOperation::initConnect(command_info* record, const std::string& fsType) {
    CRBL_ASSERT(count(record, CMD_ELEMENT_DG) == 0 && count(record, CMD_ELEMENT_FILER) == 0 &&
                count(record, CMD_ELEMENT_FILERVOL) == 0 && count(record, CMD_ELEMENT_RAW) == 0 &&
                count(record, CMD_ELEMENT_SNAPNAME) == 0);
    if (count(record, CMD_ELEMENT_LUN) == 0) {
        reportError(kObjName, kClassName, CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL, 1883,
                    "Must specify LUN with -lun\n");
        return CRBL_ERROR_INVALID_CMD;
    }
    if (count(record, CMD_ELEMENT_FS) > 1) {
        reportError(kObjName, kClassName, CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL, 1840,
                    "Only one file system can be specified in this command\n");
        return CRBL_ERROR_INVALID_CMD;
    }
    const bool hostConnect = getCmdType() == HOST_CONNECT;
    if (count(record, CMD_ELEMENT_FS) == 0) {
        m_element_type = CMD_ELEMENT_LUN;
    } else {
        m_element_type = CMD_ELEMENT_FS;
        if (!record->nolvm) {
            // Exactly one host volume, counted over both spellings, so firstOf below finds the one
            // that was given.
            CRBL_ASSERT(count(record, CMD_ELEMENT_HVOL) + count(record, CMD_ELEMENT_LVOL) == 1);
            m_hv_name = firstOf(record, CMD_ELEMENT_HVOL, CMD_ELEMENT_LVOL);
            std::string::size_type slash = m_hv_name.find('/');
            // Catches a slash at either end. For "dg1/" the slash is at 3 and the length is 4, so
            // 3 + 1 matches the length; for "/vol1" the slash is at 0.
            const bool emptyPart =
                slash != std::string::npos && (slash == 0 || slash + 1 == m_hv_name.size());
            // "vol1" has no slash and answers CRBL_ERROR_INVALID_CMD, "/vol1" and "dg1/" answer
            // CRBL_ERROR_INVALID_NAME, and "dg1/vol1" goes on. Past this point both parts are
            // known to have at least one character.
            if (slash == std::string::npos || emptyPart) {
                // A part left empty is bad input too: the same message, its own status.
                reportError(kObjName, kClassName,
                            emptyPart ? CRBL_ERROR_INVALID_NAME : CRBL_ERROR_INVALID_CMD,
                            CRBL_COMMANDERROR_LEVEL, 1797,
                            "Long hostvolume name <dg/vg> is required for storage connect");
                return emptyPart ? CRBL_ERROR_INVALID_NAME : CRBL_ERROR_INVALID_CMD;
            }
            m_dg_name = m_hv_name.substr(0, slash);
            m_hv_name = m_hv_name.substr(slash + 1);
        } else {
            CRBL_ASSERT(count(record, CMD_ELEMENT_HVOL) == 0 &&
                        count(record, CMD_ELEMENT_LVOL) == 0);
            // Without a volume manager nothing can join several LUNs under one file system.
            if (count(record, CMD_ELEMENT_LUN) > 1) {
                reportError(kObjName, kClassName, CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL,
                            1796, "More than one lun name cannot be specified with -nolvm");
                return CRBL_ERROR_INVALID_CMD;
            }
        }
        m_fs_name = nameAt(record, CMD_ELEMENT_FS, 0);
        FsAssistant* fsAssistant = hostFsAssistant(fsType);
        int status = checkFsAssistant(fsAssistant);
        if (status != 0) return status;
        fsAssistant->getType(m_fstype);
        FsAssistant* found = nullptr;
        int cannot = FileSystem::cannotConnectFsType(m_fstype, found);
        if (cannot != 0) {
            std::string creatable;
            int typesFound = FileSystem::getCreatableFsTypes(creatable);
            CRBL_ASSERT(typesFound == 0);
            (void)typesFound;
            reportError(kObjName, kClassName, cannot, CRBL_COMMANDERROR_LEVEL, 1798,
                        "Kelvane cannot connect to a file system of type %s\nSupported types for "
                        "%s connect are: %s\n",
                        m_fstype.c_str(), hostConnect ? "host" : "storage", creatable.c_str());
            return cannot;
        }
    }
    ST_TRACE(CRBL_VERBOSE_LEVEL,
             "StorageOperation::init cmd %s, m_fs_name: %s, m_hv_name: %s, m_dg_name: %s, "
             "m_fstype: %s \n",
             hostConnect ? "host connect" : "storage connect", m_fs_name.c_str(), m_hv_name.c_str(),
             m_dg_name.c_str(), m_fstype.c_str());
    return 0;
}

// Turns -growby or -growto into the one figure both ways of resizing use, m_delta, and finds the
// volume manager they work through, m_vmAssistant. StorageOperation::resizeAddLun and
// resizeLunResize read both, so they depend on this having succeeded.
int StorageOperation::initResize(command_info* record, const std::string& vmType) {
    CRBL_ASSERT(count(record, CMD_ELEMENT_FILER) == 0 && count(record, CMD_ELEMENT_FILERVOL) == 0 &&
                count(record, CMD_ELEMENT_FS) == 0 && count(record, CMD_ELEMENT_HKEY) == 0 &&
                count(record, CMD_ELEMENT_HVOL) == 0 && count(record, CMD_ELEMENT_LVOL) == 0 &&
                count(record, CMD_ELEMENT_RAW) == 0 && count(record, CMD_ELEMENT_SNAPNAME) == 0 &&
                count(record, CMD_ELEMENT_LUN) == 0);
    CRBL_ASSERT(count(record, CMD_ELEMENT_DG) + count(record, CMD_ELEMENT_VG) == 1);
    // Only both being zero is refused: a zero in one of them means that the other option was used.
    if (record->delta == 0 && record->dgsize == 0) {
        reportError(kObjName, kClassName, CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL, 1547,
                    "A non-zero size must be specified for either -growby or -growto.");
        return CRBL_ERROR_INVALID_CMD;
    }
    // Igroups matter only when a LUN is to be mapped, which is the case when one is added and not
    // when one is grown.
    CRBL_ASSERT(count(record, CMD_ELEMENT_IGROUP) == 0 || record->addlun);

    m_element_type = CMD_ELEMENT_DG;
    m_dg_name = firstOf(record, CMD_ELEMENT_DG, CMD_ELEMENT_VG);
    m_addLunP = record->addlun != 0;

    int status = findVolumeManagerForDg(vmType, m_dg_name, "", m_vmAssistant);
    if (status != 0) return status;
    // A lookup that answers 0 can still leave no assistant; it is dereferenced on the next lines,
    // so it is tested by itself.
    if (m_vmAssistant == nullptr) return CRBL_ERROR_NOT_FOUND;

    SoftPointer* dgSp = nullptr;
    status = DiskGroup::makeSoftPointer(this, m_vmAssistant->getName(), m_dg_name, dgSp);
    // Takes over the soft pointer before status is tested, so it is freed on the error return as
    // well.
    HeldSoftPointer dgSpHeld(dgSp);
    if (status != 0) return status;
    Held<DiskGroup> dg(dgSp != nullptr ? DiskGroup::acquire(this, status, *dgSp) : nullptr);
    if (!dg) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

    uint64_t present = 0;
    // Acquiring the group does not prove that the host has it, so its existence is asked for
    // before its size.
    if (!dg->exists()) {
        reportError(kObjName, kClassName, CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1570,
                    "Disk group %s does not exist and hence cannot be resized", m_dg_name.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    status = dg->getSize(present);
    if (status != 0) return status;
    // Given back as soon as the size is known and not held while the volume manager is asked for
    // its capability. take() empties the holder, so its destructor does not release the group
    // again; on the earlier returns the destructor does it.
    int released = DiskGroup::release(dg.take());
    CRBL_ASSERT(released == 0);
    (void)released;

    CRBL_ASSERT(present != 0);
    const uint64_t target = record->dgsize;
    // -growby has priority: when it is not zero, -growto is not looked at and the present size
    // plays no part.
    if (record->delta != 0) {
        m_delta = record->delta;
        ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::init: -growby %llu",
                 static_cast<unsigned long long>(m_delta));
    } else if (present < target) {
        // A present size of 100 and a target of 150 give a growth of 50. Both are unsigned, so the
        // subtraction is made only in the branch where the target is known to be larger; elsewhere
        // it would wrap round to a huge growth.
        m_delta = target - present;
        ST_TRACE(CRBL_INFO_LEVEL,
                 "StorageOperation::init: -growto %llu converted to -growby %llu based on disk "
                 "group size of %llu",
                 static_cast<unsigned long long>(target), static_cast<unsigned long long>(m_delta),
                 static_cast<unsigned long long>(present));
    } else if (present == target) {
        reportError(kObjName, kClassName, CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL, 1572,
                    "Disk group %s is already of size %llu", m_dg_name.c_str(),
                    static_cast<unsigned long long>(present));
        return CRBL_ERROR_INVALID_CMD;
    } else {
        // A target below the present size has its own status, so a caller can tell shrinking from
        // a target that is already met, which answers CRBL_ERROR_INVALID_CMD.
        reportError(kObjName, kClassName, CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1571,
                    "Shrinking of disk group %s (from size %llu to size %llu) is not supported",
                    m_dg_name.c_str(), static_cast<unsigned long long>(present),
                    static_cast<unsigned long long>(target));
        return CRBL_ERROR_NOT_SUPPORTED;
    }

    // The two ways of growing need different things of the volume manager: taking in a further
    // disk, or noticing that a disk it has became larger.
    const VmAssistantCapability capability =
        m_addLunP ? eVmCanAddLunToDiskGroup : eVmCanAdaptToResizedLun;
    bool can = false;
    std::string error;
    status = m_vmAssistant->hasCapability(capability, can, error);
    // A failed question and the answer "no" are kept apart: the first returns the assistant's own
    // status, the second CRBL_ERROR_NOT_SUPPORTED.
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_FATALERROR_LEVEL, 1573,
                    "Error from VmAssistant %s retrieving capability %d: %s",
                    m_vmAssistant->getName().c_str(), static_cast<int>(capability), error.c_str());
        return status;
    }
    if (!can) {
        reportError(kObjName, kClassName, CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1574,
                    "VmAssistant %s does not support %s disk groups",
                    m_vmAssistant->getName().c_str(),
                    m_addLunP ? "adding LUNs to" : "resizing LUNs in");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    return 0;
}

// Requires the LUNs of one command to lie on one filer volume, unless the setting for several
// volumes is on. Snapshot disconnects have a setting of their own. It works on the LUNs found
// while the names were resolved, so it has to run after FileSpecOperation::init.
int StorageOperation::initOneFilerVolume(command_info* record) {
    if (m_vizizSoftPointerList.empty()) return 0;
    const bool snapshot = getCmdType() == SNAP_DISCONNECT || m_kvapiSnapDisconnect;
    const bool enabled =
        (snapshot ? g_snapMultipleFilerVolumesEnabled : g_storageMultipleFilerVolumesEnabled) != 0;
    ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::init: multiple Filer Volume support => %d\n",
             enabled ? 1 : 0);
    if (enabled) return 0;
    const bool volumeManagerObject =
        count(record, CMD_ELEMENT_DG) > 0 || count(record, CMD_ELEMENT_HVOL) > 0 ||
        count(record, CMD_ELEMENT_FS) > 0 || count(record, CMD_ELEMENT_VG) > 0 ||
        count(record, CMD_ELEMENT_LVOL) > 0;
    // The limit applies only when a group, volume or file system is named; a command that names
    // bare LUNs may spread over several filer volumes.
    if (!volumeManagerObject) return 0;
    // The check gets a copy of the list, so the member list keeps its entries whatever happens to
    // the one passed.
    const std::list<SoftPointer*> copy = m_vizizSoftPointerList;
    return checkLunsOnOneFilerVolume(copy);
}

// Picks from the names that were not found those that are file systems with an entry in the host's
// mount table. An empty result means that there are none, or that there is not exactly one OS
// assistant to ask; initRemoval then reports the names as not existing. mountFile is filled only
// when something is found.
std::list<std::string> StorageOperation::notMountedFileSystems(std::string& mountFile) {
    std::list<std::string> names;
    std::list<OsAssistant*> oses;
    if (OsAssistant::assistantList != nullptr) oses = OsAssistant::getAssistants();
    if (oses.size() != 1) return names;
    OsAssistant* os = oses.front();
    const bool shared = getDeviceType() == 1;
    // m_notExistingNames and m_notExistingTypes run side by side: the type at a position belongs
    // to the name at the same position. The list of types may be the shorter one, so the iterator
    // is compared with its end before each use.
    auto type = m_notExistingTypes.begin();
    for (const std::string& name : m_notExistingNames) {
        const bool fileSystem = type != m_notExistingTypes.end() && *type == "File System";
        // Moved on before the continue below, or the two lists would drift apart. With the names
        // a, b and the types "Disk Group", "File System", a is skipped and b is still matched with
        // its own type.
        if (type != m_notExistingTypes.end()) ++type;
        if (!fileSystem) continue;
        std::string device, errorText;
        bool persistent = false;
        // Only the answer 0, an entry was found, counts. The device and the persistent flag are
        // needed for the call but not used; any other answer leaves the name among those that do
        // not exist.
        if (os->getFileSystemMountEntryDevice(name, shared, device, persistent, errorText) == 0)
            names.push_back(name);
    }
    if (!names.empty()) os->getPersistentMountFile(mountFile);
    return names;
}

// Puts all the names into one message and returns an error in every case. Its status differs from
// the CRBL_ERROR_NOT_FOUND of names that are wholly unknown, so the two cases can be told apart by
// code.
int StorageOperation::refuseNotMounted(const std::list<std::string>& names,
                                       const std::string& mountFile) {
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
    reportError(kObjName, kClassName, CRBL_ERROR_FILESPEC_DOES_NOT_EXIST, CRBL_COMMANDERROR_LEVEL,
                1466,
                "File system %s is listed in %s but not mounted. Mount it (mount <mount point>) "
                "and run the command again.",
                listed.c_str(), mountFile.empty() ? "the mount table" : mountFile.c_str());
    return CRBL_ERROR_FILESPEC_DOES_NOT_EXIST;
}

// One missing name refuses the whole removal, also when the other names exist, so that nothing is
// removed in part. If all exist, the members for the removal are filled from the first name of
// each kind.
int StorageOperation::initRemoval(command_info* record) {
    if (m_notExistingCount != 0) {
        // A file system the host knows but has not mounted is not one that does not exist.
        std::string mountFile;
        const std::list<std::string> notMounted = notMountedFileSystems(mountFile);
        // If only some of the missing names are unmounted file systems, only those are reported;
        // the others show up when the command is run again.
        if (!notMounted.empty()) return refuseNotMounted(notMounted, mountFile);
        std::string lines;
        auto type = m_notExistingTypes.begin();
        for (const std::string& name : m_notExistingNames) {
            // One line for each name, such as "Disk Group: dg1" after a tab. A name without a
            // matching type keeps its line with the type left empty.
            lines += "\t" + (type != m_notExistingTypes.end() ? *type : std::string()) + ": " +
                     name + "\n";
            if (type != m_notExistingTypes.end()) ++type;
        }
        reportError(kObjName, kClassName, CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1465,
                    "The following filespecs do not exist and cannot be deleted: \n%s \n",
                    lines.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    // The kinds are passed from the bottom layer up, so the topmost one named decides
    // m_element_type: a LUN together with a file system ends as CMD_ELEMENT_FS. initShow uses
    // another order, in which the disk group comes last.
    if (count(record, CMD_ELEMENT_LUN) > 0) m_element_type = CMD_ELEMENT_LUN;
    if (count(record, CMD_ELEMENT_DG) > 0) {
        m_element_type = CMD_ELEMENT_DG;
        m_dg_name = nameAt(record, CMD_ELEMENT_DG, 0);
    }
    if (count(record, CMD_ELEMENT_HVOL) > 0) {
        m_element_type = CMD_ELEMENT_HVOL;
        m_hv_name = nameAt(record, CMD_ELEMENT_HVOL, 0);
    }
    if (count(record, CMD_ELEMENT_FS) > 0) {
        m_element_type = CMD_ELEMENT_FS;
        m_fs_name = nameAt(record, CMD_ELEMENT_FS, 0);
    }
    return 0;
}
