// LUN state, attributes, size and removal: online and offline, the file-system consistency
// attribute, space reservation, resize, block counters and the removal of the LUN (on the
// other cluster nodes first when the operation works on shared storage).
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>

#include "common/crbl_errors.h"
#include "assistant/bridge/assist_bridge.h"
#include "log/trace.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/RemoteExecution.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define VZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

namespace {

constexpr const char* kConsistencyAttrib = "@Corbel@FsConstistant";
constexpr const char* kPeltAttrib = "@Ferrule@PeltOnline";

// The LUN's storage system for the length of one call.
struct FilerOf {
    FilerOf(Viziz* lun, const char* what) {
        SoftPointer* sp = lun->getFilerSoftPtr();
        if (sp != nullptr) filer = Filer::acquire(lun->getOwnerOperation(), status, *sp);
        if (filer == nullptr) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            VZ_TRACE(CRBL_WARNING_LEVEL, "%s Failed to acquire filer %s\n", what,
                     sp != nullptr ? sp->getName().c_str() : "");
        }
    }
    ~FilerOf() { Filer::release(filer); }
    FilerQuillon* quillon() const { return filer->getQuillon(); }
    Filer* filer = nullptr;
    int status = 0;
};

}  // namespace

int Viziz::online() {
    FilerOf hold(this, "viziz::online()");
    if (hold.filer == nullptr) return hold.status;
    ErrorReport* report = nullptr;
    crbl_bridge_host_changed();
    int status = hold.quillon()->lun_online(getPathName().c_str(), report);
    delete report;  // the caller interprets the status (ID conflict, online already)
    if (status == 0) m_online = true;
    return status;
}

int Viziz::offline() {
    FilerOf hold(this, "viziz::offline()");
    if (hold.filer == nullptr) return hold.status;
    crbl_bridge_host_changed();
    int status = hold.quillon()->lun_offline(getPathName().c_str());
    if (status == 0) m_online = false;
    return status;
}

int Viziz::getConsistancyFlag(bool& flag) {
    flag = false;
    FilerOf hold(this, "viziz::getConsistancyFlag()");
    if (hold.filer == nullptr) return hold.status;
    std::string value;
    int status = hold.filer->lun_get_attrib(getPathName(), kConsistencyAttrib, value);
    if (status == 0) {
        if (value == "1") {
            flag = true;
        } else if (value != "0") {
            VZ_TRACE(CRBL_WARNING_LEVEL,
                     "Viziz::getConsistancyFlag: %s=%s expecting another value LUN %s on %s\n",
                     kConsistencyAttrib, value.c_str(), getObjectName(), m_filerName.c_str());
        }
    }
    return status;
}

int Viziz::getConsistancyFlag(const std::string& snapshot, bool& flag) {
    flag = false;
    FilerOf hold(this, "viziz::getConsistancyFlag()");
    if (hold.filer == nullptr) return hold.status;
    std::string volPath, lunName;
    if (ParseNames::parseLunName(getPathName(), volPath, lunName) != 0)
        return CRBL_ERROR_INVALID_NAME;
    const std::string path = volPath + "/.snapshot/" + snapshot + "/" + lunName;
    std::string value;
    int status = hold.filer->lun_get_attrib(path, kConsistencyAttrib, value);
    if (status == 0) {
        if (value == "1") {
            flag = true;
        } else if (value != "0") {
            VZ_TRACE(CRBL_WARNING_LEVEL,
                     "Viziz::getConsistancyFlag: %s=%s expecting another value LUN %s on %s\n",
                     kConsistencyAttrib, value.c_str(), getObjectName(), m_filerName.c_str());
        }
    }
    return status;
}

int Viziz::setConsistancyFlag() {
    FilerOf hold(this, "viziz::setConsistancyFlag()");
    if (hold.filer == nullptr) return hold.status;
    int status = hold.quillon()->lun_set_attrib(getPathName(), kConsistencyAttrib, "1");
    if (status != 0)
        VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Viziz::setConsistancyFlag: cannot set consistancy flag to %s on %s\n",
                 getObjectName(), m_filerName.c_str());
    return status;
}

int Viziz::unsetConsistancyFlag() {
    FilerOf hold(this, "viziz::unsetConsistancyFlag()");
    if (hold.filer == nullptr) return hold.status;
    int status = hold.quillon()->lun_unset_attrib(getPathName(), kConsistencyAttrib);
    if (status != 0) {
        status = hold.quillon()->lun_set_attrib(getPathName(), kConsistencyAttrib, "0");
        if (status != 0)
            VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Viziz::unsetConsistancyFlag: cannot unset consistancy flag to %s on %s\n",
                     getObjectName(), m_filerName.c_str());
    }
    return status;
}

int Viziz::setPeltAttrib() {
    FilerOf hold(this, "viziz::setPeltAttrib()");
    if (hold.filer == nullptr) return hold.status;
    int status = hold.quillon()->lun_set_attrib(getPathName(), kPeltAttrib, "yes");
    if (status != 0)
        VZ_TRACE(CRBL_ADMINERROR_LEVEL, "Viziz::setPeltAttrib: %s failed to set LUN attribute %s\n",
                 getObjectName(), kPeltAttrib);
    return status;
}

int Viziz::setSpaceReservation(bool enable, std::string& failedNames) {
    FilerOf hold(this, "viziz::setSpaceReservation()");
    if (hold.filer == nullptr) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Viziz::setSpaceReservationOnLuns failed to create & init filer, %d\n",
                 hold.status);
        return hold.status;
    }
    int status = hold.quillon()->lun_set_space_reservation_info(getPathName(), enable);
    if (status != 0) {
        failedNames += std::string(getObjectName()) + " ";
        VZ_TRACE(CRBL_INFO_LEVEL,
                 "Viziz::setSpaceReservation: cannot set space reservation flag to %s on %s\n",
                 enable ? "true" : "false", getObjectName());
    }
    return status;
}

int Viziz::resize(uint64_t newSize, uint64_t& actualSize) {
    FilerOf hold(this, "viziz::resize()");
    if (hold.filer == nullptr) return hold.status;
    crbl_bridge_host_changed();
    int status = hold.quillon()->lun_resize(getPathName(), newSize, true, actualSize);
    if (status == 0) m_size = actualSize;
    return status;
}

int Viziz::updateBlocksStats() {
    FilerOf hold(this, "Viziz::updateBlocksStats()");
    if (hold.filer == nullptr) return hold.status;
    int status = hold.quillon()->lun_stats_info(getPathName(), m_writtenBlocks, m_readBlocks);
    if (status != 0)
        VZ_TRACE(CRBL_COMMANDERROR_LEVEL, "Viziz::updateBlocksStats() %s error: %d\n",
                 getObjectName(), status);
    else
        VZ_TRACE(CRBL_VERBOSE_LEVEL, "Viziz::updateBlocksStats() %s written blocks = %lld\n",
                 getObjectName(), static_cast<long long>(m_writtenBlocks));
    return status;
}

int Viziz::isFrozenSinceLastCheck(bool& unchanged) {
    FilerOf hold(this, "Viziz::isFrozenSinceLastCheck()");
    if (hold.filer == nullptr) return hold.status;
    uint64_t written = 0, read = 0;
    int status = hold.quillon()->lun_stats_info(getPathName(), written, read);
    if (status == 0) {
        VZ_TRACE(CRBL_VERBOSE_LEVEL, "Viziz::isFrozenSinceLastCheck() %s: written blocks: %lld\n",
                 getObjectName(), static_cast<long long>(written));
        if (written == m_writtenBlocks)
            unchanged = true;
        else
            VZ_TRACE(CRBL_WARNING_LEVEL,
                     "viziz::isFrozenSinceLastCheck() %s: curr # %lld != saved # %lld\n",
                     getObjectName(), static_cast<long long>(written),
                     static_cast<long long>(m_writtenBlocks));
    }
    return status;
}

int Viziz::destroyLun() {
    FilerOf hold(this, "Viziz::destroyLun()");
    if (hold.filer == nullptr) return hold.status;
    crbl_bridge_host_changed();
    int status = hold.quillon()->lun_destroy(getPathName(), false);
    if (status == 0) {
        setExists(false);
        int ignored = 0;
        Held<FilerVolume> volume(
            FilerVolume::acquire(getOwnerOperation(), ignored, *m_filerVolSoftPtr));
        if (!volume) {
            VZ_TRACE(CRBL_WARNING_LEVEL, "Viziz::remove() Failed to acquire filer volume %s\n",
                     m_filerVolSoftPtr->getName().c_str());
        } else {
            volume->eraseVizizData(getPathName());
            volume.reset();
        }
    }
    return status;
}

int Viziz::disconnectOnOtherNodes(Filer* filer) {
    Operation* operation = getOwnerOperation();
    // The LUN name is quoted as one shell word on the node: it is never shell text there.
    const std::string command =
        remoteCommandText({"kelvane", "storage", "disconnect", "-lun",
                           std::string(filer->getObjectName()) + ":" + getPathName()});
    const std::list<std::string> slaves(g_clusterSlaveList.begin(), g_clusterSlaveList.end());
    for (const std::string& node : slaves) {
        operation->printOutput("Disconnecting cluster node: " + node + "\n");
        RemoteExecution remote(operation, false, false);
        std::list<std::string> outputs;
        int status = remote.doRemoteExecution({node}, command, "Disconnecting cluster node",
                                              g_clusterOperationTimeout, outputs);
        std::string output;
        for (const std::string& text : outputs) output += text;
        if (CRBL_SUBERROR(status) == CRBL_ERROR_TIMEOUT_EXPIRED) {
            operation->printOutput(
                "Remote Execution of command on slave node " + node +
                " timed out.\nPossible reason could be that timeout is too less for that "
                "system.\nYou can increase the cluster connect timeout in kelvane.conf "
                "file.\nPlease do the necessary cleanup manually. Also, please check the "
                "operation \ncan be restricted to lesser jobs to be done so that time required "
                "is reduced.\n");
            Job* job = operation->getJob();
            CRBL_ASSERT(job != NULL);
            VZ_TRACE(CRBL_VERBOSE_LEVEL,
                     "FileSpecOperation::connectDisconnectLunsToSlaveNodes: Remote Execution of "
                     "command on slave %s node timed out",
                     node.c_str());
            // The LUN was not removed: the job fails with the time-out as its result, and the
            // client must have been told so before this child daemon ends.
            if (job != nullptr) {
                crbl_job_finish(job, CRBL_ERROR_TIMEOUT_EXPIRED);
                while (!crbl_job_end_reported(job)) sleep(1);
                sleep(3);
            }
            return CRBL_ERROR_TIMEOUT_EXPIRED;
        }
        if (status != 0)
            VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::connectDisconnectLunsToSlaveNodes: connect or disconnect "
                     "of luns to the slave node %s is failed\n",
                     node.c_str());
        if (output.empty()) continue;
        size_t marker = output.find("0001-488 Admin error");
        if (marker == std::string::npos) marker = output.find("0001-669 Warning");
        operation->printOutput(marker == std::string::npos ? output : output.substr(0, marker));
        // Node failures other than the time-out do not stop the removal.
    }
    return 0;
}

int Viziz::remove() {
    Operation* operation = getOwnerOperation();
    FilerOf hold(this, "Viziz::remove()");
    if (hold.filer == nullptr) return hold.status;
    if (operation != nullptr && operation->getDeviceType() != 0 &&
        disconnectOnOtherNodes(hold.filer) == CRBL_ERROR_TIMEOUT_EXPIRED) {
        // Never destroy a LUN that another node may still have connected; the child daemon
        // ends with the time-out once its job's failure has been reported.
        exit(CRBL_ERROR_TIMEOUT_EXPIRED);
    }
    crbl_bridge_host_changed();
    int status = hold.quillon()->lun_destroy(getPathName(), false);
    if (status != 0) return status;
    setExists(false);
    int volStatus = 0;
    Held<FilerVolume> volume(FilerVolume::acquire(operation, volStatus, *m_filerVolSoftPtr));
    if (!volume) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "Viziz::remove() Failed to acquire filer volume %s\n",
                 m_filerVolSoftPtr->getName().c_str());
        return 0;
    }
    status = volume->eraseVizizData(getPathName());
    if (status == 0) status = unlinkFromParent();
    volume.reset();
    return status;
}

int Viziz::checkForModifiedOrNewer(bool useModificationTime, bool& newer) {
    newer = false;
    Operation* operation = getOwnerOperation();
    int status = 0;
    Held<Filer> filer(Filer::acquire(operation, status, *m_filerSoftPtr));
    if (!filer) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL, "Filer::acquire: %s failed to create & init filer, %d\n",
                 getObjectName(), status);
        return status;
    }
    Held<FilerVolume> volume(getFilerVolume());
    if (!volume) return CRBL_ERROR_NOT_FOUND;
    std::string volPath, rest;
    ParseNames::splitVolumePath(getPathName(), volPath, rest);
    const std::string objName = getObjectName();
    const std::string filerObj = filer->getObjectName();
    int32_t refTime = 0, lunTime = 0;
    bool found = false;
    std::list<QuillonFileInfo> entries;
    status = filer->file_list_directory(volPath, entries);
    if (status != 0) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Viziz::checkForModifiedOrNewer: couldn't get list of files for %s",
                 volume->getObjectName());
    } else {
        for (const QuillonFileInfo& entry : entries) {
            if (entry.name == ".kvx-clonestoc.xml") refTime = entry.modifiedTime;
            if (!found && ParseNames::makeFilerPath(filerObj, volPath, entry.name) == objName) {
                lunTime = useModificationTime ? entry.modifiedTime : entry.creationTime;
                found = true;
            }
        }
        const std::string qtree = ParseNames::getQtreeNameOfPath(objName.c_str());
        if (!qtree.empty()) {
            entries.clear();
            status = filer->file_list_directory(volPath + "/" + qtree, entries);
            if (status != 0) {
                VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Viziz::checkForModifiedOrNewer: couldn't get list of files for qtree %s",
                         qtree.c_str());
            } else {
                for (const QuillonFileInfo& entry : entries) {
                    if (found) break;
                    if (ParseNames::makeFilerPath(filerObj, volPath, qtree + "/" + entry.name) ==
                        objName) {
                        lunTime = useModificationTime ? entry.modifiedTime : entry.creationTime;
                        found = true;
                    }
                }
            }
        }
        if (status == 0 && found && lunTime > refTime) {
            newer = true;
            VZ_TRACE(CRBL_VERBOSE_LEVEL,
                     "Viziz::checkForModifiedOrNewer: found %s lun %s exist.lunRefTime: %d, "
                     "clonestoc_mtime: %d",
                     useModificationTime ? "modified" : "newer", objName.c_str(), lunTime, refTime);
        }
    }
    return status;
}
