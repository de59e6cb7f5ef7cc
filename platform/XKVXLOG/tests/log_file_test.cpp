// The log file at the process's end: the exit ends every other thread wherever it is, a writer
// thread possibly in the middle of a write whose count it never stored. Whatever part of that
// write reached the file, the library's detach must leave every line in the file once.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LogFile.h"

namespace {

// The share of the next write that reaches the file before its thread is ended; below zero,
// writes go through whole.
std::atomic<double> g_endAfterShare{-1.0};

BOOL WriteThenEndThread(HANDLE file, const void* data, DWORD size, DWORD* written) {
  const double share = g_endAfterShare.exchange(-1.0);
  if (share < 0) return WriteFile(file, data, size, written, nullptr);
  const DWORD part = static_cast<DWORD>(size * share);
  if (part > 0) WriteFile(file, data, part, written, nullptr);
  ExitThread(0);  // as the exit ends a thread: no count stored, the file's mutex abandoned
}

std::string ScratchPath() {
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  static int serial = 0;
  return std::string(folder) + "kvxlog-file-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++serial) + ".log";
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const char* prefix, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i) + "\n");
  return lines;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(Contents(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line + "\n");
  return lines;
}

struct BatchWrite {
  xkvxlog::LogFile* file;
  const std::vector<std::string>* lines;
  size_t written = 0;
};

DWORD WINAPI WriteBatch(void* context) {
  auto* batch = static_cast<BatchWrite*>(context);
  batch->file->AppendLines(*batch->lines, batch->written);
  return 0;
}

TEST(LogFileAtProcessEnd, AWriteEndedMidwayLeavesEveryLineOnce) {
  const struct {
    const char* name;
    double share;  // of the batch's write that reached the file
  } cases[] = {{"nothing written", 0.0},
               {"part of a line written", 0.37},
               {"all written, count not stored", 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ScratchPath();
    xkvxlog::LogFile file(path, 1ull << 30, &WriteThenEndThread);
    const std::vector<std::string> first = Lines("first ", 1);
    size_t firstWritten = 0;
    ASSERT_TRUE(file.AppendLines(first, firstWritten));  // opens the file

    const std::vector<std::string> batch = Lines("batch ", 500);
    const std::vector<std::string> queued = Lines("queued ", 3);
    BatchWrite write{&file, &batch};
    g_endAfterShare = c.share;
    HANDLE thread = CreateThread(nullptr, 0, &WriteBatch, &write, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    CloseHandle(thread);
    ASSERT_EQ(0u, write.written);

    // What the library's detach does: the batch the writer was in, then what is still queued.
    EXPECT_TRUE(file.AppendLinesAtProcessEnd(batch, write.written));
    EXPECT_TRUE(file.AppendLinesAtProcessEnd(queued, 0));
    std::vector<std::string> expected = first;
    expected.insert(expected.end(), batch.begin(), batch.end());
    expected.insert(expected.end(), queued.begin(), queued.end());
    const std::vector<std::string> got = FileLines(path);
    EXPECT_EQ(expected.size(), got.size()) << "lines missing or written twice";
    for (size_t i = 0; i < std::min(expected.size(), got.size()); ++i) {
      ASSERT_EQ(expected[i], got[i]) << "line " << i;
    }
    DeleteFileA(path.c_str());
  }
}

}  // namespace
