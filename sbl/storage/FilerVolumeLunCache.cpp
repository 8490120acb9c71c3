// The LUN cache of a storage volume: the storage system's record of each LUN and, kept in step
// with it, a linked soft pointer naming the LUN object. Lookups answer from memory; only a miss
// asked to refresh, a single-LUN refresh or a (forced) reload asks the storage system.
#include <assert.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

const int kAlreadyLinked = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_EALREADY);

std::string parsed(int (*parse)(const char*, char**), const std::string& name, int& ret) {
    char* text = nullptr;
    ret = parse(name.c_str(), &text);
    std::string out = (ret == 0 && text != nullptr) ? text : "";
    free(text);
    return out;
}

// The re-read after a change that happened: its failure is no failure of the change and its
// reports go; the entries it dropped before asking stay dropped.
void rereadAfterRemoval(Operation* operation, const std::string& what,
                        const std::function<int()>& reread) {
    ErrorReportList saved;
    if (operation != nullptr) operation->saveErrorReportList(saved);
    const int ret = reread();
    if (ret != 0) {
        FV_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FilerVolume::refreshAfterRemoval: %s re-read failed, %d; its entry is dropped\n",
                 what.c_str(), ret);
        if (operation != nullptr) operation->clearErrorReports();
    }
    if (operation != nullptr)
        operation->restoreErrorReportList(saved);
    else
        ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
}

}  // namespace

bool FilerVolume::isLunOnVolume(const std::string& lunPath) {
    int ret = 0;
    const std::string lunVolume = parsed(ParseNames::makeFilerVolumePath, lunPath, ret);
    if (ret != 0 || lunVolume.empty()) {
        FV_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FilerVolume::isLunOnVolume: %s failed to get FilerVolume path from lun \"%s\"\n",
                 getObjectName(), lunPath.c_str());
        return false;
    }
    const std::string ownVolume = parsed(ParseNames::makeFilerVolumePath, getObjectName(), ret);
    if (ret != 0 || ownVolume.empty()) {
        FV_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FilerVolume::isLunOnVolume: %s failed to get FilerVolume path from \"%s\"\n",
                 getObjectName(), getObjectName());
        return false;
    }
    return lunVolume == ownVolume;
}

int FilerVolume::getLunInfo(const SoftPointer& lun, QuillonLunInfo*& record) {
    record = nullptr;
    bool examined = false;
    for (QuillonLunInfo* info : m_lunInfoList) {
        if (!isLunOnVolume(info->path)) continue;
        examined = true;
        SoftPointer* made = nullptr;
        int ret = Viziz::makeCname(getOwnerOperation(), *m_filerSoftPtr, info->path, made);
        HeldSoftPointer madeHeld(made);
        if (ret != 0) return ret;
        const bool same = made->getName() == lun.getName();
        if (same) {
            record = info;
            return 0;
        }
    }
    return examined ? 0 : CRBL_ERROR_LUN_NOT_FOUND;
}

bool FilerVolume::hasLunInfo(const SoftPointer& lun) {
    int ret = 0;
    const std::string filerName = parsed(ParseNames::makeFilerName, getObjectName(), ret);
    if (ret != 0 || filerName.empty()) return false;
    const std::string lunName = lun.getName();
    for (QuillonLunInfo* info : m_lunInfoList) {
        if (!isLunOnVolume(info->path)) continue;
        char* longName = ParseNames::makeLongName(filerName.c_str(), info->path);
        const bool same = longName != nullptr && lunName == longName;
        free(longName);
        if (same) return true;
    }
    return false;
}

bool FilerVolume::isLinked(const SoftPointer& lun) const {
    const std::string name = lun.getName();
    assert(!name.empty());
    for (SoftPointer* sp : m_vizizSoftPtrList)
        if (sp->getName() == name) return true;
    return false;
}

int FilerVolume::linkViziz(SoftPointer* lun) {
    if (isLinked(*lun)) {
        FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::linkViziz: %s %s is linked already\n",
                 getObjectName(), lun->getName().c_str());
        return kAlreadyLinked;
    }
    m_vizizSoftPtrList.push_back(lun);
    FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::linkViziz %s %s\n", getObjectName(),
             lun->getName().c_str());
    return 0;
}

int FilerVolume::unlink(const SoftPointer& lun) {
    const std::string name = lun.getName();
    for (auto it = m_vizizSoftPtrList.begin(); it != m_vizizSoftPtrList.end(); ++it) {
        if ((*it)->getName() == name) {
            m_vizizSoftPtrList.erase(it);
            return 0;
        }
    }
    FV_TRACE(CRBL_FATALERROR_LEVEL, "FilerVolume::unlink %s %s IS NOT LINKED!\n", getObjectName(),
             name.c_str());
    return 0;
}

int FilerVolume::addVizizSoftPtrList(std::list<QuillonLunInfo*>& records) {
    assert(getOwnerOperation() != nullptr);
    FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::addVizizSoftPtrList: size: %d %d input size: %d\n",
             static_cast<int>(m_lunInfoList.size()), static_cast<int>(m_vizizSoftPtrList.size()),
             static_cast<int>(records.size()));
    int ret = 0;
    std::list<QuillonLunInfo*> unused;
    auto it = records.begin();
    for (; it != records.end(); ++it) {
        QuillonLunInfo* info = *it;
        if (!isLunOnVolume(info->path)) {
            unused.push_back(info);
            continue;
        }
        SoftPointer* lun = nullptr;
        ret = Viziz::makeCname(getOwnerOperation(), *m_filerSoftPtr, info->path, lun);
        HeldSoftPointer lunHeld(lun);
        if (ret != 0) {
            FV_TRACE(CRBL_VERBOSE_LEVEL,
                     "FilerVolume::addVizizSoftPtrList: viziz makeCname failed for %s\n",
                     info->path);
            break;
        }
        m_lunInfoList.push_back(info);
        ret = linkViziz(lun);
        if (ret != 0) {
            ++it;  // the record is the cache's now
            break;
        }
        lunHeld.take();  // linked
        FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::addVizizSoftPtrList: added viziz %s to cache\n",
                 info->path);
    }
    for (; it != records.end(); ++it) unused.push_back(*it);
    records.clear();
    FilerQuillon::freeLunInfoList(unused);
    FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::addVizizSoftPtrList: list size: %d %d ret:%d\n",
             static_cast<int>(m_lunInfoList.size()), static_cast<int>(m_vizizSoftPtrList.size()),
             ret);
    return ret;
}

int FilerVolume::eraseVizizData(const std::string& lunPath) {
    auto it = m_lunInfoList.begin();
    while (it != m_lunInfoList.end() && lunPath != (*it)->path) ++it;
    if (it == m_lunInfoList.end()) {
        FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::eraseVizizData:: viziz %s not found in cache",
                 lunPath.c_str());
        return 0;
    }
    m_lunInfoList.erase(it);
    SoftPointer* lun = nullptr;
    int ret = Viziz::makeCname(getOwnerOperation(), *m_filerSoftPtr, lunPath, lun);
    HeldSoftPointer lunHeld(lun);
    if (ret != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::eraseVizizData:: makeCname viziz %s not found",
                 lunPath.c_str());
        return ret;
    }
    unlink(*lun);
    return 0;
}

int FilerVolume::refreshVizizData(const SoftPointer& lun) {
    int ret = 0;
    const std::string lunPath = parsed(ParseNames::makePath, lun.getName(), ret);
    if (ret != 0 || lunPath.empty()) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::refreshVizizData Could not parse volume name from full lun name %s",
                 lun.getName().c_str());
        return ret != 0 ? ret : CRBL_ERROR_INVALID_NAME;
    }
    ret = eraseVizizData(lunPath);
    if (ret != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::refreshVizizData failed to eraseVizizData for lun %s",
                 lun.getName().c_str());
        return ret;
    }
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    std::list<QuillonLunInfo*> listed;
    // A LUN the listing does not return is gone and stays out of the cache. A listing that
    // failed says nothing about the LUN: its failure (and its report) goes to the caller, who
    // must not take the LUN for gone; the next look-up asks the storage system again.
    ret = filer->lun_list_info(lunPath, true, listed);
    if (ret != 0) {
        FV_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FilerVolume::refreshVizizData: listing LUN %s failed, %d\n",
                 lun.getName().c_str(), ret);
        FilerQuillon::freeLunInfoList(listed);
        return ret;
    }
    if (!listed.empty()) {
        ret = addVizizSoftPtrList(listed);
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::refreshVizizData:: Added viziz %s to cache size %d ret %d",
                 lun.getName().c_str(), static_cast<int>(m_vizizSoftPtrList.size()), ret);
    }
    return ret;
}

void FilerVolume::refreshAfterRemoval(const SoftPointer& lun) {
    rereadAfterRemoval(getOwnerOperation(), lun.getName(), [&] { return refreshVizizData(lun); });
}

int FilerVolume::refreshVizizPaths(const std::list<std::string>& lunPaths) {
    int ret = 0;
    for (const std::string& path : lunPaths)
        if ((ret = eraseVizizData(path)) != 0) return ret;
    Filer* filer = acquireFiler(nullptr, ret);
    if (filer == nullptr) return ret;
    std::list<QuillonLunInfo*> listed;
    ret = filer->lun_list_info(getVolumeName(), false, listed);
    Filer::release(filer);
    if (ret != 0) {
        FV_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FilerVolume::refreshVizizPaths: listing the LUNs of %s failed, %d\n",
                 getObjectName(), ret);
        FilerQuillon::freeLunInfoList(listed);
        return ret;
    }
    // Only the asked paths: the others' entries stay as they were, as a refresh of one LUN
    // leaves them.
    std::list<QuillonLunInfo*> asked, others;
    for (QuillonLunInfo* info : listed) {
        const bool wanted = info->path != nullptr && std::find(lunPaths.begin(), lunPaths.end(),
                                                               info->path) != lunPaths.end();
        (wanted ? asked : others).push_back(info);
    }
    FilerQuillon::freeLunInfoList(others);
    if (!asked.empty()) ret = addVizizSoftPtrList(asked);
    FV_TRACE(CRBL_VERBOSE_LEVEL,
             "FilerVolume::refreshVizizPaths: %s %d path(s) asked, cache size %d ret %d\n",
             getObjectName(), static_cast<int>(lunPaths.size()),
             static_cast<int>(m_vizizSoftPtrList.size()), ret);
    return ret;
}

void FilerVolume::refreshAfterRemovals(const std::list<std::string>& lunPaths) {
    rereadAfterRemoval(getOwnerOperation(), getObjectName(),
                       [&] { return refreshVizizPaths(lunPaths); });
}

int FilerVolume::refreshVizizDataList(const std::list<SoftPointer*>& luns) {
    FV_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::refreshVizizData:: entered size: %d",
             static_cast<int>(luns.size()));
    for (SoftPointer* lun : luns) {
        int ret = refreshVizizData(*lun);
        if (ret != 0) return ret;
    }
    return 0;
}

int FilerVolume::refreshAndCheckViziz(const SoftPointer& lun, bool& present) {
    int ret = refreshVizizData(lun);
    if (ret != 0) return ret;
    present = hasLunInfo(lun);
    return 0;
}

int FilerVolume::hasViziz(const SoftPointer& lun, bool& present, bool refresh) {
    if (!refresh && (isLinked(lun) || hasLunInfo(lun))) {
        present = true;
        return 0;
    }
    bool found = false;
    int ret = refreshAndCheckViziz(lun, found);
    present = ret == 0 && found;
    return ret;
}

int FilerVolume::loadLunInfoList(std::list<QuillonLunInfo*>& records) {
    int ret = 0;
    Filer* filer = acquireFiler(nullptr, ret);
    if (filer == nullptr) return ret;
    freeLunInfoRecords();
    ret = filer->lun_list_info(getVolumeName(), false, records);
    Filer::release(filer);
    return ret;
}

int FilerVolume::getVizizSoftPtrList(std::list<SoftPointer*>& luns) {
    int ret = 0;
    if (m_lunInfoList.empty()) {
        std::list<QuillonLunInfo*> records;
        ret = loadLunInfoList(records);
        if (ret == 0) {
            ret = addVizizSoftPtrList(records);
            if (ret % 1000 == CRBL_ERROR_EALREADY) ret = 0;
        } else {
            FilerQuillon::freeLunInfoList(records);
        }
    }
    FV_TRACE(CRBL_INFO_LEVEL,
             "FilerVolume::getVizizSoftPtrList:: %s luninfo size:%d vizizSoftPtrList size:%d "
             "(%d)\n",
             getObjectName(), static_cast<int>(m_lunInfoList.size()),
             static_cast<int>(m_vizizSoftPtrList.size()), ret);
    if (ret != 0) return ret;
    luns.assign(m_vizizSoftPtrList.begin(), m_vizizSoftPtrList.end());
    return 0;
}

int FilerVolume::reloadVizizCache(bool force) {
    if (!m_lunInfoList.empty() && !force) return 0;
    freeLunInfoRecords();
    m_vizizSoftPtrList.clear();
    std::list<SoftPointer*> luns;
    int ret = getVizizSoftPtrList(luns);
    FV_TRACE(CRBL_VERBOSE_LEVEL,
             "FilerVolume::refreshVizizData:: Exit %s vizizSoftPtrList size:%d (%d)\n",
             getObjectName(), static_cast<int>(m_vizizSoftPtrList.size()), ret);
    return ret;
}
