// The first load of the real plug-in in a process (this program loads it only here).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "LogRecords.h"
#include "support/PluginHarness.h"

namespace {

std::string IniPathOf(const std::wstring& dll) {
  HMODULE module = GetModuleHandleW(dll.c_str());
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  std::string ini(path, n);
  return ini.substr(0, ini.find_last_of('.')) + ".INI";
}

TEST(PluginFirstLoad, RegistersItsLogModulesAndStartsTheWatcherOnce) {
  kvxtest::ClearLogRecords();
  enginehost::EngineHost engine;
  ASSERT_EQ(VD_STATUS_SUCCESS, engine.LoadPlugin(vdtest::PluginPath()));

  // Process attach: the plug-in's own tag without an INI file, then the three libraries' tags
  // with the module's path ending in ".INI", in this order.
  const std::string ini = IniPathOf(vdtest::PluginPath());
  std::vector<std::string> inits;
  for (const auto& line : kvxtest::LogLines()) {
    if (line.rfind("INIT|", 0) == 0) inits.push_back(line);
  }
  ASSERT_EQ(4u, inits.size());
  const struct {
    const char* tag;
    std::string path;
  } expected[] = {{"XKVXNC2.DLL", ""}, {"MrvCom.LIB", ini}, {"MrvCln.LIB", ini}, {"FileInfo.LIB", ini}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(inits[i]);
    EXPECT_EQ(0u, inits[i].find(std::string("INIT|") + expected[i].tag + "|"));
    EXPECT_EQ(expected[i].path, inits[i].substr(inits[i].rfind('|') + 1));
  }

  ASSERT_EQ(VD_STATUS_SUCCESS, engine.Open());
  ASSERT_EQ(VD_STATUS_SUCCESS, engine.Open());
  ASSERT_EQ(VD_STATUS_SUCCESS, engine.Close());
  ASSERT_EQ(VD_STATUS_SUCCESS, engine.Open());
  EXPECT_EQ(1, kvxtest::CountLogRecords("INFO", "Create FindAndMonitorICAThread thread"));
  EXPECT_EQ(3, kvxtest::CountLogRecords("INFO", "Client registered"));
}

}  // namespace
