// The interactive wizards the pre-dispatcher runs for snap wizard restore, connect and
// disconnect and storage wizard create and delete. Each takes the argument list and returns
// the process's exit status.
#pragma once

#include <string>
#include <vector>

int RunRestoreWizard(const std::vector<std::string>& args);
int RunConnectWizard(const std::vector<std::string>& args);
int RunDisconnectWizard(const std::vector<std::string>& args);
int RunStorageCreateWizard(const std::vector<std::string>& args);
int RunStorageDeleteWizard(const std::vector<std::string>& args);
