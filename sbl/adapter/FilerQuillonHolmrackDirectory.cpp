// Cluster mode: the directory listing of a storage path (one paged call, junctions left out),
// the check whether a directory holds nothing but junctions, the qtrees of a volume and
// creating a qtree. The batch slots of the classic listing are not used here.
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "qapi_cluster/QapiIf_file.h"
#include "qapi_cluster/QapiIf_qtree.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/adapter/FilerQuillonHolmrackPaging.h"

using namespace QapiNS_filer;
using holmrackops::kInternal;
using holmrackops::kNotSupported;
using holmrackops::reasonOf;

namespace {

// The leading decimal digits of a permission text ("755" is 755); 0 without any.
int32_t permissionNumber(const std::string& perm) {
    int64_t value = 0;
    for (char c : perm) {
        if (!isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + (c - '0');
        // Longer texts are no mode; keep the number in range rather than wrap.
        if (value > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(value);
}

bool isDotEntry(const std::string& name) {
    return name == "." || name == ".." || name == ".snapshot";
}

}  // namespace

// ---- directory listing ----

int FilerQuillonHolmrack::file_list_directory(const std::string& path,
                                              std::list<QuillonFileInfo>& files) {
    const char* api = "file-list-directory-iter";
    const char* format = "Failed to end file list iteration on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::file_list_directory: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::file_list_directory: %s %s %s\n",
              m_tracePrefix.c_str(), api, path.c_str());
    if (path.empty())
        return refuseArgument("file_list_directory", 9071, format, m_filerName.c_str(),
                              "no path given");
    QapiTypeDefs::file_info wanted;
    wanted.set_name("");
    wanted.set_file_type("");
    wanted.set_creation_timestamp(1);
    wanted.set_modified_timestamp(1);
    wanted.set_owner_id(1);
    wanted.set_group_id(1);
    wanted.set_perm("");
    wanted.set_is_junction(false);
    int listed = 0;
    int status = holmrackops::pageThrough("file_list_directory", [&](const std::string& tag,
                                                                     holmrackops::Page& page) {
        QapiIf_file fileIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_file::file_list_directory_iter_Request request;
        QapiFields_file::file_list_directory_iter_Response response;
        request.set_max_records(kPageRecords);
        request.set_path(path);
        if (!tag.empty()) request.set_tag(tag);
        request.set_desired_attributes(wanted);
        apiResult result;
        int rc = call_qapi(api, result, &fileIf, &QapiIf_file::qapi_file_list_directory_iter,
                           &request, &response);
        if (rc != 0) {
            FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::file_list_directory: failed %d: %s\n",
                      rc, result.reason.c_str());
            reportError(rc, CRBL_ADMINERROR_LEVEL, 9071, format, m_filerName.c_str(),
                        reasonOf(result));
        } else {
            response.get_num_records(page.records);
            int count = 0;
            const QapiTypeDefs::file_info* entries = nullptr;
            if (!response.get_attributes_list(count, entries)) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::file_list_directory: Could not retrieve "
                          "file_info\n");
                rc = kInternal;
            }
            for (int i = 0; rc == 0 && i < count; ++i) {
                const QapiTypeDefs::file_info& e = entries[i];
                QuillonFileInfo f;
                bool junction = false;
                e.get_name(f.name);
                e.get_is_junction(junction);
                // Another volume's mount point is that volume's business, and the snapshot
                // directory is no entry of the directory.
                if (junction || f.name == ".snapshot") continue;
                e.get_file_type(f.fileType);
                e.get_creation_timestamp(f.creationTime);
                e.get_modified_timestamp(f.modifiedTime);
                e.get_owner_id(f.ownerId);
                e.get_group_id(f.groupId);
                std::string perm;
                e.get_perm(perm);
                f.permissions = permissionNumber(perm);
                files.push_back(std::move(f));
                ++listed;
            }
            response.get_next_tag(page.nextTag);
        }
        request.clear();
        response.clear();
        return rc;
    });
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::file_list_directory: %s: %d entries => %d\n",
              path.c_str(), listed, status);
    return status;
}

int FilerQuillonHolmrack::checkIfOnlyJunctionsExists(const std::string& path, bool& onlyJunctions) {
    const char* api = "file-list-directory-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::checkIfOnlyJunctionsExists started for %s\n", path.c_str());
    if (path.empty()) return refuseQuietly("checkIfOnlyJunctionsExists", "no path given");
    QapiTypeDefs::file_info wanted;
    wanted.set_name("");
    wanted.set_file_type("");
    wanted.set_is_junction(false);
    return holmrackops::pageThrough("checkIfOnlyJunctionsExists", [&](const std::string& tag,
                                                                      holmrackops::Page& page) {
        QapiIf_file fileIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_file::file_list_directory_iter_Request request;
        QapiFields_file::file_list_directory_iter_Response response;
        request.set_max_records(kPageRecords);
        request.set_path(path);
        if (!tag.empty()) request.set_tag(tag);
        request.set_desired_attributes(wanted);
        apiResult result;
        int rc = call_qapi(api, result, &fileIf, &QapiIf_file::qapi_file_list_directory_iter,
                           &request, &response);
        if (rc != 0) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::checkIfOnlyJunctionsExists: failed %d: %s\n", rc,
                      result.reason.c_str());
        } else {
            onlyJunctions = true;
            response.get_num_records(page.records);
            int count = 0;
            const QapiTypeDefs::file_info* entries = nullptr;
            if (!response.get_attributes_list(count, entries)) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::checkIfOnlyJunctionsExists: Could not retrieve "
                          "file_info\n");
                rc = kInternal;
            }
            for (int i = 0; rc == 0 && i < count; ++i) {
                std::string name;
                bool junction = false;
                entries[i].get_name(name);
                entries[i].get_is_junction(junction);
                if (isDotEntry(name) || junction) continue;
                onlyJunctions = false;
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::checkIfOnlyJunctionsExists non junctions "
                          "exist\n");
                page.done = true;
                break;
            }
            response.get_next_tag(page.nextTag);
        }
        request.clear();
        response.clear();
        return rc;
    });
}

int FilerQuillonHolmrack::file_list_directory_iter_start(const std::string&, int32_t&,
                                                         std::string&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::file_list_directory_iter_start: not "
              "supported\n");
    return kNotSupported;
}

int FilerQuillonHolmrack::file_list_directory_iter_next(int32_t, const std::string&,
                                                        std::list<QuillonFileInfo>&, int32_t&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::file_list_directory_iter_next: not supported\n");
    return kNotSupported;
}

int FilerQuillonHolmrack::file_list_directory_iter_end(const std::string&) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::file_list_directory_iter_end: not supported\n");
    return kNotSupported;
}

// ---- qtrees ----

int FilerQuillonHolmrack::get_qtree_list(const std::string& volume, std::list<std::string>& qtrees,
                                         std::list<QuillonQtreeStatus>& qtreeStatus,
                                         bool withStatus) {
    const char* api = "qtree-list-iter";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::get_qtree_list: started: volume %s\n",
              volume.c_str());
    // Without a volume the query would list the qtrees of every volume as this one's.
    if (volume.empty()) return refuseQuietly("get_qtree_list", "no volume name given");
    QapiTypeDefs::qtree_info query;
    query.set_volume(volume);
    QapiTypeDefs::qtree_info wanted;
    wanted.set_qtree("");
    if (withStatus) wanted.set_status("");
    return holmrackops::pageThrough("get_qtree_list", [&](const std::string& tag,
                                                          holmrackops::Page& page) {
        QapiIf_qtree qtreeIf(m_connection.get(), false, nullptr, nullptr);
        QapiFields_qtree::qtree_list_iter_Request request;
        QapiFields_qtree::qtree_list_iter_Response response;
        if (!tag.empty()) request.set_tag(tag);
        request.set_max_records(kPageRecords);
        request.set_query(query);
        request.set_desired_attributes(wanted);
        apiResult result;
        int rc = call_qapi(api, result, &qtreeIf, &QapiIf_qtree::qapi_qtree_list_iter, &request,
                           &response);
        if (rc == 0) {
            response.get_num_records(page.records);
            FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::get_qtree_list: %d records\n",
                      page.records);
            int count = 0;
            const QapiTypeDefs::qtree_info* entries = nullptr;
            if (!response.get_attributes_list(count, entries)) {
                FQH_TRACE(CRBL_INFO_LEVEL,
                          "FilerQuillonHolmrack::get_qtree_list: Could not retrieve qtree_info\n");
                rc = kInternal;
            }
            for (int i = 0; rc == 0 && i < count; ++i) {
                std::string name;
                entries[i].get_qtree(name);
                // The volume itself comes as the entry without a name.
                if (name.empty()) continue;
                qtrees.push_back(name);
                if (withStatus) {
                    QuillonQtreeStatus s;
                    s.qtree = name;
                    entries[i].get_status(s.status);
                    qtreeStatus.push_back(std::move(s));
                }
            }
            response.get_next_tag(page.nextTag);
        }
        request.clear();
        response.clear();
        return rc;
    });
}

int FilerQuillonHolmrack::file_create_qtree(const std::string& qtree, const std::string& volume) {
    const char* api = "qtree-create";
    const char* format = "Failed to create qtree %s/%s on storage system %s : %s\n";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::file_create_qtree: started:\n");
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::file_create_qtree: %s %s %s/%s\n",
              m_tracePrefix.c_str(), api, volume.c_str(), qtree.c_str());
    const char* refused = qtree.empty()    ? "no qtree name given"
                          : volume.empty() ? "no volume name given"
                                           : nullptr;
    if (refused != nullptr)
        return refuseArgument("file_create_qtree", 9055, format, volume.c_str(), qtree.c_str(),
                              m_filerName.c_str(), refused);
    QapiIf_qtree qtreeIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_qtree::qtree_create_Request request;
    request.set_qtree(qtree);
    request.set_volume(volume);
    apiResult result;
    int status = call_qapi(api, result, &qtreeIf, &QapiIf_qtree::qapi_qtree_create, &request);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHolmrack::file_create_qtree: failed %d: %s\n",
                  status, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9055, format, volume.c_str(), qtree.c_str(),
                    m_filerName.c_str(), reasonOf(result));
    } else {
        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::file_create_qtree: qtree created:  Name: %s/%s \n",
                  volume.c_str(), qtree.c_str());
    }
    request.clear();
    return status;
}

int FilerQuillonHolmrack::find_in_qtree(const std::string& path, bool&) {
    // Nothing is looked up here: the caller's flag stays as it set it.
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::find_in_qtree: %s: not looked up\n",
              path.c_str());
    return 0;
}
