// The interactive wizards the pre-dispatcher runs for snap wizard restore, connect and
// disconnect and storage wizard create and delete. Each takes the argument list and returns
// the process's exit status: non-zero when anything it ran failed (the failure's status; for
// disconnect, when its last disconnect failed), 0 when all it ran succeeded or nothing ran.
#pragma once

#include <string>
#include <vector>

int RunRestoreWizard(const std::vector<std::string>& args);
int RunConnectWizard(const std::vector<std::string>& args);
int RunDisconnectWizard(const std::vector<std::string>& args);
int RunStorageCreateWizard(const std::vector<std::string>& args);
int RunStorageDeleteWizard(const std::vector<std::string>& args);
