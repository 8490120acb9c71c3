// Test helper run inside a simulated host: stores one storage system's credentials with the
// product's own credential store, so the end-to-end scenarios read a file written exactly as
// the product writes it.
//
//   pwset_helper NAME USER [STORE]   (the password is the first line of standard input)
//
// STORE is the credential file: 0 (default) storage systems, 1 the daemon, management and
// cluster admin servers ("__CSERVER__" + host name).
#include <stdio.h>
#include <string.h>

#include <iostream>
#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/core/pwfile.h"

int main(int argc, char** argv) {
    if ((argc != 3 && argc != 4) ||
        (argc == 4 && strcmp(argv[3], "0") != 0 && strcmp(argv[3], "1") != 0)) {
        fprintf(stderr, "usage: pwset_helper NAME USER [0|1] < password\n");
        return 2;
    }
    const int store = argc == 4 ? argv[3][0] - '0' : 0;
    std::string password;
    std::getline(std::cin, password);
    PathManager_Library_Init(argc, argv);
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath())) {
        fprintf(stderr, "pwset_helper: configuration unusable\n");
        return 1;
    }
    int status = access_set(argv[1], argv[2], password.c_str(), store);
    config_deinit();
    PathManager_Library_DeInit();
    if (status != 0) fprintf(stderr, "pwset_helper: access_set answered %d\n", status);
    return status == 0 ? 0 : 1;
}
