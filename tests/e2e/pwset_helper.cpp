// Test helper run inside a simulated host: stores one storage system's credentials with the
// product's own credential store, so the end-to-end scenarios read a file written exactly as
// the product writes it.
//
//   pwset_helper NAME USER      (the password is the first line of standard input)
#include <stdio.h>
#include <string.h>

#include <iostream>
#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/core/pwfile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pwset_helper NAME USER < password\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    PathManager_Library_Init(argc, argv);
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath())) {
        fprintf(stderr, "pwset_helper: configuration unusable\n");
        return 1;
    }
    int status = access_set(argv[1], argv[2], password.c_str(), 0);
    config_deinit();
    PathManager_Library_DeInit();
    if (status != 0) fprintf(stderr, "pwset_helper: access_set answered %d\n", status);
    return status == 0 ? 0 : 1;
}
