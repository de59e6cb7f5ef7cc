/*
 * Fills the message from the system error code instead of a given text.
 */
#include "CommonLib/ErrorMessage.h"
#include "FileInfoLib/OSException.h"

OSException::OSException(uint32_t errorCode)
    : std::runtime_error("Use GetMessage for error message"), m_dwErrorCode(errorCode) {
  GetErrorMessage(errorCode, m_szMessage, MessageLength);
}
