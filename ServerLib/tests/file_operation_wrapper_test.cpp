// The file-operation wrapper: forwarding with and without an implementation, the saved
// callbacks and the user's Start across changes of implementation, a step in flight at a
// change, and changes racing the user's calls. Implementations are the local one over a
// scripted manager and a scripted engine whose steps the test controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define KVX_LOG_TAG "Test.LIB"
#include "LogRecords.h"
#include "ServerLib/FileOperationWrapper.h"
#include "kvxusblb/testing/MockHidManager.h"
#include "kvxusblb/testing/Watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;
using Item = FileOperationBase::OperationQueueItem;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::shared_ptr<std::vector<DeviceFileInfo>> OneFile() {
  auto files = std::make_shared<std::vector<DeviceFileInfo>>(1);
  (*files)[0].FileName = L"a.dss";
  return files;
}

// An engine whose steps the test scripts; counts its Start and Stop calls.
class ScriptedEngine : public FileOperationBase {
 public:
  ~ScriptedEngine() override { ShutDownEngine(); }

  bool Start() override {
    ++starts;
    return FileOperationBase::Start();
  }
  void Stop() override {
    ++stops;
    FileOperationBase::Stop();
  }

  // Default: every step succeeds and a last step completes its operation.
  std::function<bool(ScriptedEngine&, const Item&)> onStep;
  std::atomic<int> starts{0}, stops{0};
  using FileOperationBase::RaiseProgress;
  using FileOperationBase::ShouldStop;

 protected:
  bool Step(const Item& item) {
    if (onStep) return onStep(*this, item);
    if (item.IsLastStep) RaiseCompleted(FileOperationKind::Delete, item.OperationId);
    return true;
  }
  bool ExecuteGetFileList(const Item& i) override { return Step(i); }
  bool ExecuteCopyFromDevice(const Item& i) override { return Step(i); }
  bool ExecuteReadFromDevice(const Item& i) override { return Step(i); }
  bool ExecuteDeleteOnDevice(const Item& i) override { return Step(i); }
  bool ExecuteCopyToDevice(const Item& i) override { return Step(i); }
  uint32_t QuerySupportedOperations() override { return 0x7; }
};

// What the user's callbacks saw.
struct Seen {
  std::mutex lock;
  std::vector<std::string> events;

  void Add(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(what);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return events.size();
  }

  void AttachTo(FileOperationBase& engine) {
    for (auto kind : {FileOperationKind::GetFileList, FileOperationKind::Copy,
                      FileOperationKind::Delete, FileOperationKind::Read}) {
      engine.SetProgressCallback(kind, [this](uint64_t id, float) {
        Add("progress " + std::to_string(id));
      });
      engine.SetCompletedCallback(kind, [this](uint64_t id) {
        Add("completed " + std::to_string(id));
      });
      engine.SetErrorCallback(kind, [this](uint64_t id, uint32_t code, std::wstring, std::wstring) {
        Add("error " + std::to_string(id) + " " + std::to_string(code));
      });
    }
  }
};

// A manager whose device has no drive text: a local listing fails with 3.
class DriveLessManager : public NiceMock<MockHidManager> {
 public:
  DriveLessManager() {
    ON_CALL(*this, GetDeviceInfoFromId(_, _))
        .WillByDefault(Invoke([](uint32_t, _KVXUSB_DeviceInfo* info) {
          std::memset(info, 0, sizeof(*info));
          return ERR_NONE;
        }));
  }
};

class FileOperationWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { kvxtest::ClearLogRecords(); }

  kvxtest::Watchdog watchdog{std::chrono::seconds(120), "FileOperationWrapperTest"};
  DriveLessManager manager;
  FileOperationWrapper wrapper;
  Seen seen;
};

TEST_F(FileOperationWrapperTest, WithoutAnImplementationEveryCallAnswersItsDefault) {
  seen.AttachTo(wrapper);
  const std::pair<const char*, std::function<uint64_t()>> begins[] = {
      {"list", [&] { return wrapper.BeginGetFileList(1, true); }},
      {"copy", [&] {
         return wrapper.BeginCopyFileFromDevice(1, std::make_shared<std::vector<CopyFileItem>>());
       }},
      {"read", [&] { return wrapper.BeginReadFileFromDevice(1, OneFile()); }},
      {"delete", [&] { return wrapper.BeginDeleteFileOnDevice(1, OneFile()); }},
      {"copy to", [&] { return wrapper.BeginCopyFileToDevice(1, L"C:\\a", L"a"); }},
  };
  for (const auto& begin : begins) {
    SCOPED_TRACE(begin.first);
    kvxtest::ClearLogRecords();
    EXPECT_EQ(begin.second(), 0u);
    EXPECT_TRUE(kvxtest::LogContains("ERROR", "No active FileOperation"));
  }
  EXPECT_EQ(wrapper.GetSupportedOperations(), 0u);
  EXPECT_FALSE(wrapper.Start());
  // An empty copy would complete 100 ms later on an engine of its own: nothing comes here.
  ::Sleep(300);
  EXPECT_TRUE(seen.Events().empty());
}

// Callbacks set before any implementation reach the first one and every later one; the
// supported operations follow the implementation.
TEST_F(FileOperationWrapperTest, SavedCallbacksReachEveryNewImplementation) {
  seen.AttachTo(wrapper);
  ASSERT_FALSE(wrapper.Start());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    wrapper.CreateLocalInternal(&manager);
    EXPECT_EQ(wrapper.GetSupportedOperations(), 15u);
    const uint64_t id = wrapper.BeginGetFileList(1, false);
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(WaitFor([&] { return seen.Count() == static_cast<size_t>(round + 1); }));
    EXPECT_EQ(seen.Events().back(), "error 1 3");
    wrapper.CloseInternal();
    EXPECT_EQ(wrapper.GetSupportedOperations(), 0u);
  }
}

// A callback replaced while there is no implementation is the one the next implementation
// gets; every kind value is kept.
TEST_F(FileOperationWrapperTest, TheLastCallbackSetPerKindIsTheOneRestored) {
  std::vector<std::string> calls;
  std::mutex lock;
  auto record = [&](const std::string& what) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(what);
  };
  wrapper.SetCompletedCallback(FileOperationKind::Delete, [&](uint64_t) { record("first"); });
  wrapper.SetCompletedCallback(FileOperationKind::Delete, [&](uint64_t) { record("second"); });
  wrapper.SetCompletedCallback(static_cast<FileOperationKind>(9), [&](uint64_t) { record("9"); });
  auto engine = std::make_shared<ScriptedEngine>();
  wrapper.AttachImplementation(engine);
  ASSERT_TRUE(wrapper.Start());
  EXPECT_NE(wrapper.BeginDeleteFileOnDevice(1, OneFile()), 0u);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> guard(lock);
    return !calls.empty();
  }));
  ::Sleep(50);
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(calls, std::vector<std::string>{"second"});
}

TEST_F(FileOperationWrapperTest, StartWithoutAnImplementationStartsTheNextOneAtOnce) {
  EXPECT_FALSE(wrapper.Start());
  auto engine = std::make_shared<ScriptedEngine>();
  seen.AttachTo(wrapper);
  wrapper.AttachImplementation(engine);
  EXPECT_EQ(engine->starts, 1);
  EXPECT_EQ(wrapper.BeginDeleteFileOnDevice(1, OneFile()), 1u);
  ASSERT_TRUE(WaitFor([&] { return seen.Count() == 1; }));
  EXPECT_EQ(seen.Events(), std::vector<std::string>{"completed 1"});
}

TEST_F(FileOperationWrapperTest, SecondStartAndStopOfAStoppedWrapperLeaveTheImplementation) {
  auto engine = std::make_shared<ScriptedEngine>();
  wrapper.AttachImplementation(engine);
  EXPECT_EQ(engine->starts, 0);
  EXPECT_TRUE(wrapper.Start());
  EXPECT_TRUE(wrapper.Start());
  EXPECT_EQ(engine->starts, 1);
  wrapper.Stop();
  wrapper.Stop();
  EXPECT_EQ(engine->stops, 1);
}

// An implementation created but not started yet (the user has not started the wrapper, or the
// switch has not come to Start) refuses Begin instead of queueing steps its Start would drop.
TEST_F(FileOperationWrapperTest, BeginReachesOnlyARunningImplementation) {
  auto engine = std::make_shared<ScriptedEngine>();
  wrapper.AttachImplementation(engine);
  EXPECT_EQ(wrapper.BeginDeleteFileOnDevice(1, OneFile()), 0u);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "No active FileOperation"));
  EXPECT_EQ(wrapper.GetSupportedOperations(), 7u);  // the other forwarders do not need a worker
  ASSERT_TRUE(wrapper.Start());
  EXPECT_EQ(wrapper.BeginDeleteFileOnDevice(1, OneFile()), 1u);
  wrapper.Stop();
  EXPECT_EQ(wrapper.BeginDeleteFileOnDevice(1, OneFile()), 0u);
}

TEST_F(FileOperationWrapperTest, CreatingOverAnImplementationReplacesIt) {
  auto first = std::make_shared<ScriptedEngine>();
  auto second = std::make_shared<ScriptedEngine>();
  ASSERT_FALSE(wrapper.Start());
  wrapper.AttachImplementation(first);
  wrapper.AttachImplementation(second);
  EXPECT_TRUE(kvxtest::LogContains("ERROR", "INTERNAL ERROR: instance already exists"));
  EXPECT_EQ(first->stops, 1);
  EXPECT_EQ(second->starts, 1);
  first.reset();  // the wrapper let it go
  EXPECT_EQ(wrapper.BeginDeleteFileOnDevice(1, OneFile()), 1u);
}

// A step in flight when the implementation goes ends without completion or error, nothing
// reaches the user afterwards, and the next implementation counts from 1.
TEST_F(FileOperationWrapperTest, AStepInFlightAtCloseEndsSilentlyAndIdsStartAgain) {
  seen.AttachTo(wrapper);
  ASSERT_FALSE(wrapper.Start());
  auto engine = std::make_shared<ScriptedEngine>();
  std::atomic<bool> inStep{false};
  engine->onStep = [&](ScriptedEngine& self, const Item& item) {
    inStep = true;
    while (!self.ShouldStop()) {
      self.RaiseProgress(FileOperationKind::Copy, item.OperationId, 0.5f);
      ::Sleep(1);
    }
    return false;
  };
  std::weak_ptr<ScriptedEngine> gone = engine;
  wrapper.AttachImplementation(std::move(engine));
  auto copies = std::make_shared<std::vector<CopyFileItem>>(1);
  (*copies)[0].Source.FileName = L"big.dss";
  (*copies)[0].Source.FileSize = 10000000;
  (*copies)[0].TargetPathWithFileName = L"C:\\big.dss";
  EXPECT_EQ(wrapper.BeginCopyFileFromDevice(1, copies), 1u);
  ASSERT_TRUE(WaitFor([&] { return inStep.load(); }));

  wrapper.CloseInternal();
  EXPECT_TRUE(gone.expired());
  const std::vector<std::string> atClose = seen.Events();
  ASSERT_FALSE(atClose.empty());
  for (const std::string& event : atClose) EXPECT_EQ(event, "progress 1");
  ::Sleep(200);
  EXPECT_EQ(seen.Events().size(), atClose.size());

  wrapper.CreateLocalInternal(&manager);
  EXPECT_EQ(wrapper.BeginGetFileList(1, false), 1u);
  ASSERT_TRUE(WaitFor([&] { return seen.Count() == atClose.size() + 1; }));
  EXPECT_EQ(seen.Events().back(), "error 1 3");
}

// The destructor stops a running implementation before it goes.
TEST_F(FileOperationWrapperTest, DestructionStopsTheImplementation) {
  auto engine = std::make_shared<ScriptedEngine>();
  std::weak_ptr<ScriptedEngine> gone = engine;
  {
    FileOperationWrapper local;
    local.AttachImplementation(engine);
    ASSERT_TRUE(local.Start());
    engine.reset();
  }
  EXPECT_TRUE(gone.expired());
}

// Changes of implementation while other threads begin operations and set callbacks, and the
// implementations raise into the callbacks being replaced: no crash, no hang.
TEST_F(FileOperationWrapperTest, ChangesRacingTheUsersCallsAreSafe) {
  std::atomic<bool> done{false};
  std::atomic<uint64_t> raised{0};
  ASSERT_FALSE(wrapper.Start());
  std::vector<std::thread> users;
  for (int t = 0; t < 2; ++t) {
    users.emplace_back([&] {
      while (!done) {
        wrapper.BeginDeleteFileOnDevice(1, OneFile());
        wrapper.BeginGetFileList(1, false);
        wrapper.BeginCopyFileFromDevice(1, std::make_shared<std::vector<CopyFileItem>>());
        wrapper.GetSupportedOperations();
        // A pause per round: callers spinning flat out (each call logs) make every switch
        // wait for the log file behind them, and the test then measures the log, not races.
        ::Sleep(1);
      }
    });
  }
  users.emplace_back([&] {
    while (!done) {
      for (auto kind : {FileOperationKind::GetFileList, FileOperationKind::Copy,
                        FileOperationKind::Delete}) {
        wrapper.SetCompletedCallback(kind, [&](uint64_t) { ++raised; });
        wrapper.SetErrorCallback(kind,
                                 [&](uint64_t, uint32_t, std::wstring, std::wstring) { ++raised; });
        wrapper.SetProgressCallback(kind, [&](uint64_t, float) { ++raised; });
      }
      ::Sleep(1);
    }
  });
  for (int round = 0; round < 1000; ++round) {
    if (round % 2 == 0) {
      wrapper.CreateLocalInternal(&manager);
    } else {
      wrapper.AttachImplementation(std::make_shared<ScriptedEngine>());
    }
    if (round % 10 == 0) ::Sleep(1);
    if (round % 100 == 50) {
      wrapper.Stop();
      wrapper.Start();
    }
    wrapper.CloseInternal();
  }
  done = true;
  for (std::thread& user : users) user.join();
  EXPECT_GT(raised.load(), 0u);
}

}  // namespace
