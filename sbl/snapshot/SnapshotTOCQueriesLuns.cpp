// Table-of-contents queries on LUNs and devices: the two name forms of a recorded LUN, LUN
// lists per disk group and base device as names or soft pointers, the raw LUNs, the record of
// one LUN, device configurations, recorded host paths and the partition test of a disk group.
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/TocQueriesCommon.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"

using namespace tocq;

namespace {

// One LUN soft pointer per record of the chain, appended to luns. On a failure every entry of
// luns goes, those of the caller included, so that no half-made list is handed on.
int makeLunSoftPointers(Operation* op, const STOC_luninfo* chain, std::list<SoftPointer*>& luns,
                        std::string& names, bool longNames) {
    for (const STOC_luninfo* lun = chain; lun != nullptr; lun = lun->next) {
        SoftPointer* filerSp = nullptr;
        int ret = Filer::makeCname(op, str(lun->filer_name), filerSp);
        HeldSoftPointer filerSpHeld(filerSp);
        SoftPointer* lunSp = nullptr;
        if (ret == 0) ret = Viziz::makeCname(op, *filerSp, SnapshotTOC::getLunName(lun), lunSp);
        HeldSoftPointer lunSpHeld(lunSp);
        filerSpHeld.reset();
        if (ret != 0) {
            lunSpHeld.reset();
            SoftPointer::clearList(luns);
            return ret;
        }
        luns.push_back(lunSpHeld.take());
        names +=
            (longNames ? SnapshotTOC::getLunLongName(lun) : SnapshotTOC::getLunName(lun)) + " ";
    }
    return 0;
}

bool isRawLun(const STOC_basedeviceinfo* bd) {
    return bd->fsinfo == nullptr && bd->partition_info == nullptr;
}

// The canonical storage-system name behind a name as recorded or given; empty when it cannot be
// made. Quietly: a system the look-up cannot reach only means that record does not match.
std::string canonicalFilerName(Operation* op, const std::string& filer) {
    SoftPointer* sp = nullptr;
    int ret = Filer::makeCname(op, filer, "", "", sp, true);
    HeldSoftPointer held(sp);
    if (ret != 0 || sp == nullptr) {
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::convert_get_lun_info: makeCname failed %d\n", ret);
        return "";
    }
    return sp->getName();
}

}  // namespace

std::string SnapshotTOC::getLunName(const STOC_luninfo* lun) {
    return str(lun->filervol_name) + "/" + str(lun->lun_name);
}

std::string SnapshotTOC::getLunLongName(const STOC_luninfo* lun) {
    return str(lun->filer_name) + ":" + getLunName(lun);
}

int SnapshotTOC::getLunListFromBdInfo(STOC_basedeviceinfo* bd, std::list<std::string>& names) {
    if (bd->lun_info == nullptr) {
        Operation* op = getOperation();
        if (op != nullptr)
            op->reportError(shown(m_snapname), "SnapshotTOC", 0, CRBL_COMMANDERROR_LEVEL, 1265,
                            "invalid snapshot %s -- no LUN information.\n", shown(m_snapname));
        return 0;
    }
    names.push_back(getLunLongName(bd->lun_info));
    return 0;
}

int SnapshotTOC::getLunListLongNamesFromDgInfo(STOC_dginfo* dg, std::list<std::string>& names) {
    for (const STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next)
        names.push_back(getLunLongName(lun));
    return 0;
}

int SnapshotTOC::getLunListFromDgInfo(STOC_dginfo* dg, std::list<std::string>& names) {
    for (const STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next)
        names.push_back(getLunName(lun));
    return 0;
}

int SnapshotTOC::getLunListForDg(const std::string& dgName, std::list<std::string>& names) {
    STOC_dginfo* dg = nullptr;
    int ret = get_dg_info(dgName, dg);
    if (ret != 0) return ret;
    return getLunListFromDgInfo(dg, names);
}

int SnapshotTOC::getRawLunListFromSTOC(std::list<std::string>& names) {
    if (!isInitialized()) {
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::getRawLunListFromSTOC: STOC is not initialized => %d\n",
                   kNotInitialized);
        return kNotInitialized;
    }
    for (const STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next) {
        if (!isRawLun(bd)) {
            TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                       "SnapshotTOC::getRawLunListFromSTOC:%s: skip section with fs in "
                       "basedeviceInfo\n",
                       shown(m_snapname));
            continue;
        }
        for (const STOC_luninfo* lun = bd->lun_info; lun != nullptr; lun = lun->next)
            names.push_back(getLunLongName(lun));
    }
    if (names.empty()) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getRawLunListFromSTOC: %s : not found raw LUNs in STOC\n",
                   shown(m_snapname));
        return kNotFound;
    }
    return 0;
}

int SnapshotTOC::getVizizSpsFromBdInfo(STOC_basedeviceinfo* bd, std::list<SoftPointer*>& luns) {
    std::string names;
    int ret = makeLunSoftPointers(getOperation(), bd->lun_info, luns, names, true);
    if (ret != 0) return ret;
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::getVizizSpsFromBdInfo: luns %s\n", names.c_str());
    return 0;
}

int SnapshotTOC::getVizizSoftPtrsFromDgInfo(STOC_dginfo* dg, std::list<SoftPointer*>& luns) {
    std::string names;
    int ret = makeLunSoftPointers(getOperation(), dg->lun_info, luns, names, false);
    if (ret != 0) return ret;
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::getVizizSoftPtrsFromDgInfo: luns %s\n",
               names.c_str());
    return 0;
}

int SnapshotTOC::getRawLunsFromSTOC(std::list<SoftPointer*>& luns) {
    if (!isInitialized()) {
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::getRawLunsFromSTOC: STOC is not initialized => %d\n",
                   kNotInitialized);
        return kNotInitialized;
    }
    for (STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next) {
        if (!isRawLun(bd)) {
            TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                       "SnapshotTOC::getRawLunsFromSTOC:%s: skip section with fs in "
                       "basedeviceInfo\n",
                       shown(m_snapname));
            continue;
        }
        int ret = getVizizSpsFromBdInfo(bd, luns);
        if (ret != 0) {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::getRawLunsFromSTOC: %s : failed to get Vdisks from "
                       "basedevice info => %d\n",
                       shown(m_snapname), ret);
            return ret;
        }
    }
    if (luns.empty()) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getRawLunsFromSTOC: %s : not found raw LUNs in STOC\n",
                   shown(m_snapname));
        return kNotFound;
    }
    return 0;
}

int SnapshotTOC::getAllLunNamesFromSTOC(std::list<std::string>& names) {
    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next) {
        std::list<std::string> dgNames;
        getLunListLongNamesFromDgInfo(dg, dgNames);
        names.splice(names.end(), dgNames);
    }
    std::list<SoftPointer*> raw;
    int ret = getRawLunsFromSTOC(raw);
    for (const SoftPointer* sp : raw) names.push_back(sp->getName());
    SoftPointer::clearList(raw);
    return ret;
}

int SnapshotTOC::get_lun_info(const std::string& longName, STOC_luninfo*& lun) {
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::get_lun_info: %s: lun = %s\n", shown(m_snapname),
               longName.c_str());
    if (!isInitialized()) {
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::get_lun_info: STOC is not initialized => %d\n", kNotInitialized);
        return kNotInitialized;
    }
    Operation* op = getOperation();
    std::string wantedFiler, wantedPath;
    const bool wantedSplits = ParseNames::parseFilerName(longName, wantedFiler, wantedPath) == 0;
    if (!wantedSplits)
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::convert_get_lun_info: parseLunName failed %d\n",
                   CRBL_ERROR_INVALID_NAME);
    // A disk group's LUN matches under any name of its storage system (host name, full domain
    // name, address): the canonical names decide once the paths agree.
    std::string wantedCanonical;
    bool wantedCanonicalMade = false;
    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr && wantedSplits; dg = dg->next) {
        for (STOC_luninfo* rec = dg->lun_info; rec != nullptr; rec = rec->next) {
            std::string recFiler, recPath;
            int ret = ParseNames::parseFilerName(getLunLongName(rec), recFiler, recPath);
            if (ret != 0) {
                TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                           "SnapshotTOC::convert_get_lun_info: parseLunName failed %d\n", ret);
                continue;
            }
            if (recPath != wantedPath) continue;
            if (!wantedCanonicalMade) {
                wantedCanonical = canonicalFilerName(op, wantedFiler);
                wantedCanonicalMade = true;
            }
            const std::string recCanonical = canonicalFilerName(op, recFiler);
            if (!recCanonical.empty() && recCanonical == wantedCanonical) {
                lun = rec;
                return 0;
            }
        }
    }
    for (STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next) {
        if (bd->lun_info != nullptr && getLunLongName(bd->lun_info) == longName) {
            lun = bd->lun_info;
            return 0;
        }
    }
    TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapshotTOC::get_lun_info: %s lun %s not found in STOC\n",
               shown(m_snapname), longName.c_str());
    return kLunNotFound;
}

int SnapshotTOC::getDeviceConfigForLun(const SoftPointer& lunSp, std::string& config) {
    STOC_luninfo* lun = nullptr;
    int ret = get_lun_info(lunSp.getName(), lun);
    if (ret != 0) return ret;
    if (lun->device_config == nullptr) return CRBL_ERROR_NOT_FOUND;
    config = lun->device_config;
    return 0;
}

int SnapshotTOC::getDeviceConfigInfos(const std::list<SoftPointer*>& luns,
                                      std::list<std::string>& configs) {
    for (const SoftPointer* sp : luns) {
        std::string config;
        int ret = getDeviceConfigForLun(*sp, config);
        if (ret != 0) {
            TOCQ_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotTOC::getDeviceConfigInfos: getDeviceConfigForLunfailed for %s => "
                       "%d\n",
                       sp->getName().c_str(), ret);
            Operation* op = getOperation();
            if (op != nullptr)
                op->reportError(shown(m_snapname), "SnapshotTOC", ret, CRBL_ADMINERROR_LEVEL, 1841,
                                "Snapshot %s does not support device config info required for "
                                "snap connect.\n",
                                shown(m_snapname));
            return ret;
        }
        configs.push_back(config);
        TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                   "SnapshotTOC::getDeviceConfigInfos: added config %s to list\n", config.c_str());
    }
    return 0;
}

int SnapshotTOC::getPathList(const std::string& dgName, const std::string& lunName,
                             std::list<std::string>& paths) {
    int major = 0;
    int minor = 0;
    if (getStocVersion(major, minor) == 0 && major == 1 && minor == 0) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getPathList: old snapshot %s, STOC 1.0 does not have 'path-list' "
                   "tag\n",
                   shown(m_snapname));
        return CRBL_ERROR_UNSUPPORTED_VERSION;
    }
    STOC_dginfo* dg = nullptr;
    int ret = get_dg_info(dgName, dg);
    if (ret != 0) return ret;
    const STOC_luninfo* found = nullptr;
    for (const STOC_luninfo* lun = dg->lun_info; lun != nullptr && found == nullptr;
         lun = lun->next)
        if (getLunName(lun) == lunName) found = lun;
    if (found == nullptr) return CRBL_ERROR_NOT_FOUND;
    const std::string list = str(found->path_list);
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) paths.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return 0;
}

int SnapshotTOC::hasPartionedLuns(const std::string& dgName, bool& partitioned) {
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::hasPartionedLuns: %s ?\n", dgName.c_str());
    Operation* op = getOperation();
    if (op == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    MpAssistant* mp = nullptr;
    int ret = op->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
    if (ret != 0) return ret;
    if (mp == nullptr) return CRBL_ERROR_NOT_FOUND;
    STOC_dginfo* dg = nullptr;
    ret = get_dg_info(dgName, dg);
    if (ret != 0) {
        op->reportError(shown(m_snapname), "SnapshotTOC", ret, CRBL_ADMINERROR_LEVEL, 1659,
                        "Couldn't find information about dg %s in snapshot %s\n", dgName.c_str(),
                        shown(m_snapname));
        return ret;
    }
    for (const STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next) {
        std::list<std::string> paths;
        ret = getPathList(dgName, getLunName(lun), paths);
        if (ret == CRBL_ERROR_UNSUPPORTED_VERSION) {
            TOCQ_TRACE(CRBL_WARNING_LEVEL,
                       "SnapshotTOC::hasPartionedLuns: old snapshot (STOC 1.0): assume "
                       "non-partitioned LUNs\n");
            partitioned = false;
            return 0;
        }
        if (ret != 0) return ret;
        for (const std::string& path : paths) {
            std::string errorText;
            ret = mp->isPartitionDevice(path, partitioned, errorText);
            if (ret != 0) {
                op->reportError(shown(m_snapname), "SnapshotTOC", ret, CRBL_ADMINERROR_LEVEL, 1660,
                                "Invalid device name: %s\n", path.c_str());
                return ret;
            }
            if (partitioned) {
                TOCQ_TRACE(CRBL_INFO_LEVEL,
                           "SnapshotTOC::hasParitionedLuns(): %s is a partitioned device\n",
                           path.c_str());
                return 0;
            }
        }
    }
    return 0;
}
