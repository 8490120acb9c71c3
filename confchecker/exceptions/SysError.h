// An operating-system error number with the system's text for it.
//
// The system utilities throw it by value; it is not one of the catalogue-printed module errors.
#pragma once

#include <string>

namespace exceptions {

class SysError {
  public:
    // Takes the current errno.
    SysError();
    explicit SysError(int errNo);

    int getErrNo() const { return m_errno; }
    const std::string& getErrDesc() const { return m_errDesc; }

  private:
    int m_errno;
    std::string m_errDesc;
};

}  // namespace exceptions
