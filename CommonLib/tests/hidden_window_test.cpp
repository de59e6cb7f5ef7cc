// The hidden window: its handler, its class of its own, and its end on another thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "CommonLib/HiddenWindow.h"

namespace {

constexpr UINT kPing = WM_USER + 7;

void PumpFor(DWORD ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  do {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  } while (::GetTickCount64() < end);
}

bool ClassExists(const std::wstring& name) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), name.c_str(), &info) != 0;
}

TEST(HiddenWindow, HandlerAnswersItsMessagesAndLeavesTheRestToTheDefault) {
  HiddenWindow window;
  int seen = 0;
  window.SetMessageHandler([&](UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (message != kPing) return false;
    ++seen;
    result = static_cast<LRESULT>(wParam) + 1;
    return true;
  });
  ASSERT_TRUE(window.Create(::GetModuleHandleW(nullptr)));
  EXPECT_FALSE(::IsWindowVisible(window.Handle()));
  EXPECT_EQ(::SendMessageW(window.Handle(), kPing, 41, 0), 42);
  EXPECT_EQ(::SendMessageW(window.Handle(), kPing + 1, 41, 0), 0);  // not handled: default
  EXPECT_EQ(seen, 1);
}

TEST(HiddenWindow, TwoObjectsHaveTwoClassesAndTheClassGoesWithTheWindow) {
  std::wstring firstClass;
  {
    HiddenWindow first;
    HiddenWindow second;
    ASSERT_TRUE(first.Create(::GetModuleHandleW(nullptr)));
    ASSERT_TRUE(second.Create(::GetModuleHandleW(nullptr)));
    EXPECT_NE(first.ClassName(), second.ClassName());
    EXPECT_NE(first.Handle(), second.Handle());
    EXPECT_EQ(first.ClassName().rfind(L"QDLHWSDKHiddenWindow_{", 0), 0u);
    firstClass = first.ClassName();
    EXPECT_TRUE(ClassExists(firstClass));
  }
  EXPECT_FALSE(ClassExists(firstClass));
}

// Off the owning thread DestroyWindow fails; the owner must not be sent to either (it may be
// waiting for the destroying thread). The handler is cut off at once, the window goes when its
// thread next pumps, or when that thread finishes the pending destroys itself.
TEST(HiddenWindow, DestroyedOnAnotherThreadTheOwningThreadDestroysIt) {
  for (bool pump : {true, false}) {
    SCOPED_TRACE(pump ? "pumped" : "finished");
    std::atomic<int> handled{0};
    auto window = std::make_unique<HiddenWindow>();
    window->SetMessageHandler([&](UINT message, WPARAM, LPARAM, LRESULT&) {
      if (message == kPing) ++handled;
      return message == kPing;
    });
    ASSERT_TRUE(window->Create(::GetModuleHandleW(nullptr)));
    const HWND handle = window->Handle();
    const std::wstring className = window->ClassName();
    ::PostMessageW(handle, kPing, 0, 0);  // queued before the object goes
    std::thread([&] { window.reset(); }).join();
    EXPECT_TRUE(::IsWindow(handle));
    EXPECT_EQ(HiddenWindow::PendingDestroyCount(), 1u);
    if (pump) {
      PumpFor(100);
    } else {
      HiddenWindow::FinishPendingDestroys();
    }
    EXPECT_FALSE(::IsWindow(handle));
    EXPECT_FALSE(ClassExists(className));
    EXPECT_EQ(HiddenWindow::PendingDestroyCount(), 0u);
    PumpFor(20);
    EXPECT_EQ(handled.load(), 0);
  }
}

}  // namespace
