// The real plug-in's managers follow the focus: opened by method 428 with Dolvane4Support 2 and
// activated by method 3, a remote client's manager registers in the machine's coherence
// registry, switches its devices on the engine thread's messages and leaves with the session.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "LogRecords.h"
#include "support/PluginHarness.h"

namespace {

// The window of a published application as the client engine shows it: the activation watcher
// searches this process's threads for one before the managers register.
class PublishedAppWindow {
 public:
  PublishedAppWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    m_window = CreateWindowExW(0, kClass, L"published app", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~PublishedAppWindow() {
    if (m_window != nullptr) DestroyWindow(m_window);
    UnregisterClassW(kClass, GetModuleHandleW(nullptr));
  }
  PublishedAppWindow(const PublishedAppWindow&) = delete;
  PublishedAppWindow& operator=(const PublishedAppWindow&) = delete;
  bool Ok() const { return m_window != nullptr; }

 private:
  static constexpr const wchar_t* kClass = L"Transparent Windows Client";
  HWND m_window = nullptr;
};

// Pumps the engine until the log holds `text` at `level`, at most `ms` milliseconds.
bool PumpUntilLogged(enginehost::EngineHost& engine, const char* level, const char* text, unsigned ms) {
  for (unsigned waited = 0; waited < ms; waited += 100) {
    if (kvxtest::LogContains(level, text)) return true;
    engine.PumpAndPoll(100);
  }
  return kvxtest::LogContains(level, text);
}

// 428 for client 1: hidDevId 0, ..., Dolvane4Support last.
std::vector<uint8_t> OpenWithDolvane4Support(uint32_t support) {
  return vdtest::Packet()
      .Raw(vdtest::Hex("01000000 9001 16000000 ac01 00000000 00000000 01000000 02000000"))
      .U32(support);
}

TEST(PluginCoherence, OnlyDolvane4SupportAllFollowsTheFocus) {
  PublishedAppWindow window;
  ASSERT_TRUE(window.Ok());
  for (uint32_t support : {1u, 2u}) {
    SCOPED_TRACE(support);
    auto engine = vdtest::OpenPlugin();
    kvxtest::ClearLogRecords();
    engine->ClearRecords();
    ASSERT_EQ(VD_STATUS_NO_DATA, engine->DeliverAndDrain(OpenWithDolvane4Support(support)));
    EXPECT_EQ(vdtest::HexOf(vdtest::Hex("01000000 9001 06000000 ac01 00000000")),
              vdtest::HexOf(vdtest::Joined(engine->Written())));
    EXPECT_TRUE(kvxtest::LogContains(
        "VALUE", std::string("IsInCoherenceMode=") + (support == 2 ? "true" : "false")));
    ASSERT_EQ(VD_STATUS_NO_DATA, engine->DeliverAndDrain(vdtest::Request(1, 3, 0)));
    const bool registered = PumpUntilLogged(
        *engine, "INFO", "instance successfully added to shared memory, activating this context",
        support == 2 ? 5000 : 1000);
    EXPECT_EQ(registered, support == 2);
    if (support == 2) {
      EXPECT_TRUE(kvxtest::LogContains("INFO", "Activating"));
    }
    engine.reset();
    if (support == 2) {
      EXPECT_TRUE(kvxtest::LogContains("INFO", "instance cleared"));
    }
  }
}

}  // namespace
