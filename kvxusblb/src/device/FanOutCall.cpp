#include "device/FanOutCall.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_lastCall{0};
thread_local uint64_t t_currentCall = 0;

}  // namespace

FanOutCall::FanOutCall() : m_previous(t_currentCall) { t_currentCall = ++g_lastCall; }

FanOutCall::~FanOutCall() { t_currentCall = m_previous; }

uint64_t FanOutCall::Current() { return t_currentCall; }
