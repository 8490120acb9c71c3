// ehup <echoline|holdfast> update <filer>:<path>
//
// Brings one replication relationship up to date on the destination storage system. Exit
// status 0 when the storage system accepted the request, 255 otherwise; every message goes to
// standard output.
#include "tools/ehup.h"

#include <stdio.h>
#include <string.h>

#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/qapi/qapi.h"
#include "sbl/core/pwcipher.h"

namespace {

constexpr int kFailed = 255;

void finish() {
    config_deinit();
    PathManager_Library_DeInit();
}

}  // namespace

int main(int argc, char** argv) {
    ehup::Command command;
    switch (ehup::parse_command_line(argc, argv, &command)) {
        case ehup::Parse::Usage:
            ehup::print_usage();
            return kFailed;
        case ehup::Parse::InvalidPath:
            printf("Invalid path specified for update\n");
            return kFailed;
        case ehup::Parse::Ok:
            break;
    }

    PathManager_Library_Init(argc, argv);
    // Only for the credential cipher's pass phrase and initialisation vector, which must be
    // the ones every other program of the installation uses.
    config_init(GetDefaultConfigXMLFile(), GetConfigFilePath());

    qa_server_t* server = ehup::open_filer(command.filer.c_str());
    if (server == nullptr) {
        printf("Invalid Filer\n");
        finish();
        return kFailed;
    }
    // The administrator's password travels in every request: only over HTTPS, with the
    // storage system's certificate checked against the host's trust store.
    qa_server_set_transport_type(server, QA_TRANSPORT_HTTPS, 0);
    qa_server_set_port(server, 443);
    qa_server_set_style(server, QA_STYLE_LOGIN_PASSWORD);
    qa_server_set_server_type(server, QA_SERVER_TYPE_STORAGE);

    char* user = nullptr;
    char* password = nullptr;
    if (ehup::get_userpass(command.filer.c_str(), &user, &password) != 0) {
        qa_server_close(server);
        finish();
        return kFailed;
    }
    qa_server_set_admin_user(server, user, password);
    // The handle keeps its own copies (and clears them when closed).
    crush(user, strlen(user) + 1);
    crush(password, strlen(password) + 1);

    int rc = command.kind == ehup::Kind::Echoline
                 ? ehup::echoline_update(server, command.target.c_str())
                 : ehup::holdfast_update(server, command.target.c_str());
    qa_server_close(server);
    finish();
    return rc == 0 ? 0 : kFailed;
}
