/*
 * Pairs an error number with a copy of its strerror text, taken at construction.
 */
#include "confchecker/exceptions/SysError.h"

#include <cerrno>
#include <cstring>

namespace exceptions {

SysError::SysError() : SysError(errno) {}

SysError::SysError(int errNo) : m_errno(errNo), m_errDesc(std::strerror(errNo)) {}

}  // namespace exceptions
