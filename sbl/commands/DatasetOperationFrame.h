// The frame every dataset command method shares around its call into the dataset command
// layer: a thrown _tagKVXException becomes one report and the command's status.
#ifndef SBL_COMMANDS_DATASETOPERATIONFRAME_H
#define SBL_COMMANDS_DATASETOPERATIONFRAME_H

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/owm/KVXException.h"

#define DS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, 0, __VA_ARGS__)

template <class Call>
int DatasetOperation::layerCall(const char* method, int msgNumber, Call call) {
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    try {
        call(*m_owmDataset);
        return 0;
    } catch (const _tagKVXException& e) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation::%s failed %s", method,
                 e.message.c_str());
        reportDataset(e.status, msgNumber, e.message);
        return e.status;
    }
}

namespace dsframe {

// An optional request text as the layer takes it: null when absent.
inline const std::string* optionalText(const char* text, std::string& storage) {
    if (text == nullptr) return nullptr;
    storage = text;
    return &storage;
}

inline std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// An optional request number as the layer takes it (null when absent).
template <class T>
const uint32_t* optionalNumber(const T* number, uint32_t& storage) {
    if (number == nullptr) return nullptr;
    storage = static_cast<uint32_t>(*number);
    return &storage;
}

}  // namespace dsframe

#endif  // SBL_COMMANDS_DATASETOPERATIONFRAME_H
