// Logging a failed system call in one step: the calling thread's last error becomes the record's
// code, and the system's text for it follows the caller's message ("message: text"), so no call
// site fetches GetLastError() by hand or formats the text itself.
#pragma once

#include <cstdint>
#include <string>

// Logs the thread's last error under `tag` and returns it. The last error is left as it was, so
// the caller may still answer with it.
uint32_t LogLastError(const char* tag, const char* file, int line, const char* message);

// The record text LogLastError writes for a code: the message, then ": " and the system's text
// without its trailing line break (the message alone when the system has no text).
std::string LastErrorRecordText(uint32_t code, const char* message);

#define KVX_LOG_LAST_ERROR(message) ::LogLastError(KVX_LOG_TAG, __FILE__, __LINE__, message)
