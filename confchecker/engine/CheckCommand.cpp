#include "confchecker/engine/CheckCommand.h"

#include <ctime>
#include <iostream>
#include <memory>

#include "confchecker/compression/gzDeCompress.h"
#include "confchecker/configreader/ConfigReader.h"
#include "confchecker/engine/ConfCheckEngine.h"
#include "confchecker/engine/Log.h"
#include "confchecker/exceptions/StdException.h"
#include "confchecker/httpdownloader/HttpDownload.h"
#include "confchecker/utils/ProcessArgs.h"
#include "confchecker/utils/sys.h"

namespace engine {

using utils::sys::Sys;

std::string CheckCommand::GetLocalFile(const std::string& address) {
    auto downloader = std::make_unique<httpdownloader::WgetImpl>(address);
    return downloader->downloadPage();
}

void CheckCommand::GetConfigFromRemoteFile(cli::CheckInfo& info) {
    std::string source = info.datafile;
    bool downloaded = false;
    if (source.empty()) {
        source = GetLocalFile(info.dataurl);
        downloaded = true;
    }
    const std::string target = source + ".gunzip";
    { compression::gzDeCompress copy(source, target); }

    exceptions::StdException* heldBack = nullptr;
    try {
        const configreader::ConfigReader reader(target);
        info.vmtype = reader.getVmType();
        info.fstype = reader.getFsType();
        info.mptype = reader.getMpType();
        info.TransProtocols[0] = reader.getProtocol();
        info.kvxversion = reader.getVersion();
    } catch (exceptions::StdException* error) {
        heldBack = error;
    }
    // The copies go whatever the reader said; a file given with -conf stays.
    try {
        if (Sys::fileExists(target)) Sys::deleteFile(target);
        if (downloaded && Sys::fileExists(source)) Sys::deleteFile(source);
    } catch (...) {
        delete heldBack;
        throw;
    }
    if (heldBack != nullptr) throw heldBack;
}

void CheckCommand::UpdateValues(cli::CheckInfo& info) {
    for (std::string* value : {&info.fstype, &info.vmtype, &info.mptype, &info.cltype})
        *value = value->empty() ? std::string(".*") : "^" + *value + "$";
    std::string transports;
    for (int i = 0; i < 3 && !info.TransProtocols[i].empty(); ++i)
        transports += "^" + info.TransProtocols[i] + "$|";
    while (!transports.empty() && transports.back() == '|') transports.pop_back();
    info.TransProtocols[0] = transports.empty() ? std::string(".*") : transports;
}

void CheckCommand::Execute() {
    cli::CheckInfo info;
    m_pCliInterpreter->getCheckInfo(info);
    if (!info.datafile.empty() || !info.dataurl.empty()) GetConfigFromRemoteFile(info);
    UpdateValues(info);
    ConfCheckEngine engine;
    engine.ValidateInput(info);
    engine.CheckConfiguration(info);
}

void DetectCommand::UpdateLogData() {
    const std::time_t now = std::time(nullptr);
    char when[64] = {};
    const char* text = ctime_r(&now, when);
    *gLogFile << (text != nullptr ? text : "\n");
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    const std::string action = argc > 1 && argv[1] != nullptr ? argv[1] : "";
    *gLogFile << program + " " + action;
    *gLogFile << "\n==========================\n";
}

void DetectCommand::Execute() {
    ConfCheckEngine engine;
    cli::CheckInfo info;
    m_pCliInterpreter->getCheckInfo(info);
    UpdateValues(info);
    if (gLogFile->LogFileCreation() == -1)
        std::cout << "LOGERR: Log file creation failed" << std::endl;
    UpdateLogData();
    engine.ValidateInput(info);
    engine.CheckConfiguration(info);
}

}  // namespace engine
