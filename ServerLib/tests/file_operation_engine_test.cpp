// The file-operation engine over an implementation whose Execute results the test scripts:
// ids, step building (path fields, progress bounds), the delayed raises, the worker's skipping
// of failed operations, Start/Stop and the lifetime of everything the engine runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonLib/ErrorMessage.h"
#include "LogRecords.h"
#include "ServerLib/FileOperationBase.h"
#include "kvxusblb/testing/Watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;
using Item = FileOperationBase::OperationQueueItem;

// What the callbacks saw, in order, with the time of each.
struct Event {
  std::string what;  // "progress", "data", "list", "completed", "error"
  uint64_t id = 0;
  float progress = 0;
  uint32_t code = 0;
  std::wstring message, detail;
  Clock::time_point at;
};

// An engine whose steps record themselves and answer what the test scripts per source name.
class ScriptedEngine : public FileOperationBase {
 public:
  ~ScriptedEngine() override { ShutDownEngine(); }

  std::function<bool(ScriptedEngine&, const Item&)> onStep;  // default: succeed
  std::atomic<uint32_t> supported{0xFF};

  std::vector<Item> Steps() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_steps;
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  void Record(Event e) {
    e.at = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(std::move(e));
  }
  void SetAllCallbacks() {
    for (auto kind : {FileOperationKind::GetFileList, FileOperationKind::Copy,
                      FileOperationKind::Delete, FileOperationKind::Read}) {
      SetProgressCallback(kind, [this](uint64_t id, float p) {
        Record({"progress", id, p, 0, L"", L"", {}});
      });
      SetReadDataCallback(kind, [this](uint64_t id, uint64_t, const uint8_t*, uint64_t) {
        Record({"data", id, 0, 0, L"", L"", {}});
      });
      SetCompletedFileListCallback(kind, [this](uint64_t id, std::vector<DeviceFileInfo>) {
        Record({"list", id, 0, 0, L"", L"", {}});
      });
      SetCompletedCallback(kind, [this](uint64_t id) {
        Record({"completed", id, 0, 0, L"", L"", {}});
      });
      SetErrorCallback(kind, [this](uint64_t id, uint32_t code, std::wstring m, std::wstring d) {
        Record({"error", id, 0, code, m, d, {}});
      });
    }
  }

  // Exposed for the tests of the raises.
  using FileOperationBase::RaiseCompleted;
  using FileOperationBase::RaiseError;
  using FileOperationBase::RaiseProgress;
  using FileOperationBase::ShouldStop;

  // A delete step of the given operation, pushed as a Begin call would.
  void QueueStepForTesting(uint64_t operationId, const std::wstring& name) {
    Item item;
    item.Type = OperationQueueItemType::DeleteOnDevice;
    item.OperationId = operationId;
    FileOperationSteps::CopyIntoPathField(name, item.SourceFileOnDevice);
    QueueStep(item);
  }

 protected:
  bool Step(const Item& item) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_steps.push_back(item);
    }
    return onStep ? onStep(*this, item) : true;
  }
  bool ExecuteGetFileList(const Item& i) override { return Step(i); }
  bool ExecuteCopyFromDevice(const Item& i) override { return Step(i); }
  bool ExecuteReadFromDevice(const Item& i) override { return Step(i); }
  bool ExecuteDeleteOnDevice(const Item& i) override { return Step(i); }
  bool ExecuteCopyToDevice(const Item& i) override { return Step(i); }
  uint32_t QuerySupportedOperations() override { return supported; }

 private:
  std::mutex m_lock;
  std::vector<Item> m_steps;
  std::vector<Event> m_events;
};

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::shared_ptr<std::vector<CopyFileItem>> Copies(
    const std::vector<std::pair<std::wstring, uint64_t>>& files) {
  auto list = std::make_shared<std::vector<CopyFileItem>>();
  for (const auto& f : files) {
    CopyFileItem item;
    item.Source.FileName = f.first;
    item.Source.FileSize = f.second;
    item.TargetPathWithFileName = L"C:\\target\\" + f.first;
    list->push_back(item);
  }
  return list;
}

std::shared_ptr<std::vector<DeviceFileInfo>> Files(const std::vector<std::wstring>& names) {
  auto list = std::make_shared<std::vector<DeviceFileInfo>>();
  for (const auto& n : names) {
    DeviceFileInfo info;
    info.FileName = n;
    list->push_back(info);
  }
  return list;
}

std::wstring Name(const Item& item) {
  return FileOperationSteps::PathFromField(item.SourceFileOnDevice);
}

std::wstring SystemText(uint32_t code) { return GetErrorMessage(code, 999); }

TEST(FileOperationEngine, IdsStartAtOneAndEveryBeginTakesTheNext) {
  ScriptedEngine engine;
  EXPECT_EQ(engine.BeginGetFileList(1, false), 1u);
  EXPECT_EQ(engine.BeginCopyFileFromDevice(1, Copies({})), 2u);  // queues nothing
  EXPECT_EQ(engine.BeginDeleteFileOnDevice(1, Files({L"a"})), 3u);
  EXPECT_EQ(engine.BeginCopyFileToDevice(1, std::wstring(300, L's'), L"t"), 4u);
  EXPECT_EQ(engine.BeginReadFileFromDevice(1, Files({L"a"})), 5u);
}

TEST(FileOperationEngine, ConcurrentBeginsGetDistinctIdsAndEveryStepRuns) {
  ScriptedEngine engine;
  ASSERT_TRUE(engine.Start());
  std::mutex lock;
  std::set<uint64_t> ids;
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const uint64_t id = engine.BeginDeleteFileOnDevice(1, Files({L"x"}));
        std::lock_guard<std::mutex> guard(lock);
        ids.insert(id);
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(*ids.begin(), 1u);
  EXPECT_EQ(*ids.rbegin(), 200u);
  EXPECT_TRUE(WaitFor([&] { return engine.Steps().size() == 200; }));
}

TEST(FileOperationEngine, ProgressBoundsFollowBytesOrFileCountAndStayInside) {
  struct Case {
    const char* label;
    std::vector<uint64_t> sizes;
    std::vector<std::pair<float, float>> bounds;
  };
  const Case cases[] = {
      {"by bytes", {100, 300, 600}, {{0.f, 0.1f}, {0.1f, 0.4f}, {0.4f, 1.f}}},
      {"all sizes 0: by count",
       {0, 0, 0, 0},
       {{0.f, 0.25f}, {0.25f, 0.5f}, {0.5f, 0.75f}, {0.75f, 1.f}}},
      {"one empty file among others", {0, 100}, {{0.f, 0.f}, {0.f, 1.f}}},
      {"a single empty file", {0}, {{0.f, 1.f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedEngine engine;
    std::vector<std::pair<std::wstring, uint64_t>> files;
    for (size_t i = 0; i < c.sizes.size(); ++i)
      files.push_back({L"f" + std::to_wstring(i), c.sizes[i]});
    ASSERT_TRUE(engine.Start());  // Start discards steps queued before it
    engine.BeginCopyFileFromDevice(1, Copies(files));
    ASSERT_TRUE(WaitFor([&] { return engine.Steps().size() == c.sizes.size(); }));
    engine.Stop();
    const auto steps = engine.Steps();
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_NEAR(steps[i].ProgressStart, c.bounds[i].first, 1e-6) << i;
      EXPECT_NEAR(steps[i].ProgressEnd, c.bounds[i].second, 1e-6) << i;
      EXPECT_EQ(steps[i].IsLastStep, i + 1 == steps.size());
      EXPECT_FALSE(std::isnan(steps[i].ProgressStart));
    }
  }
}

TEST(FileOperationEngine, ProgressWithinClampsGrownFilesAndEmptyTotals) {
  const FileOperationSteps::ProgressBounds bounds{0.25f, 0.5f};
  EXPECT_FLOAT_EQ(FileOperationSteps::ProgressWithin(bounds, 0, 100), 0.25f);
  EXPECT_FLOAT_EQ(FileOperationSteps::ProgressWithin(bounds, 50, 100), 0.375f);
  EXPECT_FLOAT_EQ(FileOperationSteps::ProgressWithin(bounds, 300, 100), 0.5f);  // grew
  EXPECT_FLOAT_EQ(FileOperationSteps::ProgressWithin(bounds, 10, 0), 0.5f);     // peer said 0
  EXPECT_FLOAT_EQ(FileOperationSteps::ProgressWithin({0.f, 1.f}, 0, 0), 1.f);
}

TEST(FileOperationEngine, DeletingFourFilesStepsAQuarterEach) {
  ScriptedEngine engine;
  ASSERT_TRUE(engine.Start());
  engine.BeginDeleteFileOnDevice(7, Files({L"a", L"b", L"c", L"d"}));
  ASSERT_TRUE(WaitFor([&] { return engine.Steps().size() == 4; }));
  const auto steps = engine.Steps();
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(steps[i].Type, OperationQueueItemType::DeleteOnDevice);
    EXPECT_EQ(steps[i].HidDevId, 7u);
    EXPECT_FLOAT_EQ(steps[i].ProgressStart, 0.25f * i);
    EXPECT_FLOAT_EQ(steps[i].ProgressEnd, 0.25f * (i + 1));
  }
}

// Paths of 259 characters fit a step; 260 give 206 with the system's text and the path, the
// earlier files still run and no completion follows.
TEST(FileOperationEngine, PathsBeyondTheFieldAreRefusedWith206AfterTheEarlierFilesRun) {
  const std::wstring fits(259, L'n');
  const std::wstring tooLong(260, L'n');
  struct Case {
    const char* label;
    std::function<uint64_t(ScriptedEngine&)> begin;
    size_t stepsRun;
    std::wstring detail;  // empty: no error
  };
  const std::vector<Case> cases = {
      {"copy, 259 fits",
       [&](ScriptedEngine& e) {
         auto files = Copies({{fits, 1}});
         (*files)[0].TargetPathWithFileName = fits;
         return e.BeginCopyFileFromDevice(1, files);
       },
       1, L""},
      {"copy, second source too long",
       [&](ScriptedEngine& e) {
         return e.BeginCopyFileFromDevice(1, Copies({{L"a", 1}, {tooLong, 1}, {L"c", 1}}));
       },
       1, tooLong},
      {"copy, target too long",
       [&](ScriptedEngine& e) {
         auto files = Copies({{L"a", 1}});
         (*files)[0].TargetPathWithFileName = tooLong;
         return e.BeginCopyFileFromDevice(1, files);
       },
       0, tooLong},
      {"read, name too long",
       [&](ScriptedEngine& e) {
         return e.BeginReadFileFromDevice(1, Files({L"a", tooLong}));
       },
       1, tooLong},
      {"delete, name too long",
       [&](ScriptedEngine& e) { return e.BeginDeleteFileOnDevice(1, Files({tooLong})); }, 0,
       tooLong},
      {"to device, source too long",
       [&](ScriptedEngine& e) { return e.BeginCopyFileToDevice(1, tooLong, L"t"); }, 0, tooLong},
      {"to device, target too long",
       [&](ScriptedEngine& e) { return e.BeginCopyFileToDevice(1, L"s", tooLong); }, 0, tooLong},
      {"to device, both fit",
       [&](ScriptedEngine& e) { return e.BeginCopyFileToDevice(1, fits, fits); }, 1, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedEngine engine;
    engine.SetAllCallbacks();
    ASSERT_TRUE(engine.Start());
    const auto begun = Clock::now();
    const uint64_t id = c.begin(engine);
    if (c.detail.empty()) {
      ASSERT_TRUE(WaitFor([&] { return engine.Steps().size() == c.stepsRun; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      for (const Event& e : engine.Events()) EXPECT_NE(e.what, "error");
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return !engine.Events().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // nothing else may follow
    const auto events = engine.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "error");
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].code, 206u);
    EXPECT_EQ(events[0].message, SystemText(206));
    EXPECT_FALSE(events[0].message.empty());
    EXPECT_EQ(events[0].detail, c.detail);
    EXPECT_GE(events[0].at - begun, std::chrono::milliseconds(90));
    EXPECT_EQ(engine.Steps().size(), c.stepsRun);
  }
}

TEST(FileOperationEngine, AnEmptyListCompletesAboutATenthOfASecondLater) {
  struct Case {
    const char* label;
    std::function<uint64_t(ScriptedEngine&)> begin;
  };
  const Case cases[] = {
      {"copy", [](ScriptedEngine& e) { return e.BeginCopyFileFromDevice(1, Copies({})); }},
      {"read", [](ScriptedEngine& e) { return e.BeginReadFileFromDevice(1, Files({})); }},
      {"delete", [](ScriptedEngine& e) { return e.BeginDeleteFileOnDevice(1, Files({})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedEngine engine;
    engine.SetAllCallbacks();
    const auto begun = Clock::now();
    const uint64_t id = c.begin(engine);
    EXPECT_TRUE(engine.Events().empty()) << "the id must reach the caller first";
    ASSERT_TRUE(WaitFor([&] { return !engine.Events().empty(); }));
    const auto events = engine.Events();
    EXPECT_EQ(events[0].what, "completed");
    EXPECT_EQ(events[0].id, id);
    EXPECT_GE(events[0].at - begun, std::chrono::milliseconds(90));
    EXPECT_LT(events[0].at - begun, std::chrono::milliseconds(1000));
    EXPECT_TRUE(engine.Steps().empty());
  }
}

// Interleaved steps of A and B (as concurrent Begin calls give them): when A fails, A's later
// steps are skipped while B's run, and a later failure of B does not let A's steps run again.
TEST(FileOperationEngine, AFailedOperationsLaterStepsAreSkippedWhileOthersRun) {
  ScriptedEngine engine;
  std::atomic<bool> gate{false};
  engine.onStep = [&](ScriptedEngine&, const Item& item) {
    const std::wstring name = Name(item);
    while (name == L"gate" && !gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return name != L"A1" && name != L"B2";
  };
  ASSERT_TRUE(engine.Start());
  engine.QueueStepForTesting(9, L"gate");
  ASSERT_TRUE(WaitFor([&] { return engine.Steps().size() == 1; }));
  for (const auto& step : std::vector<std::pair<uint64_t, std::wstring>>{
           {1, L"A1"}, {1, L"A2"}, {2, L"B1"}, {2, L"B2"}, {1, L"A3"}, {2, L"B3"}, {3, L"C1"}}) {
    engine.QueueStepForTesting(step.first, step.second);
  }
  kvxtest::ClearLogRecords();
  gate = true;
  ASSERT_TRUE(WaitFor([&] { return engine.Steps().size() == 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::wstring> ran;
  for (const Item& item : engine.Steps()) ran.push_back(Name(item));
  EXPECT_EQ(ran, (std::vector<std::wstring>{L"gate", L"A1", L"B1", L"B2", L"C1"}));
  EXPECT_EQ(kvxtest::CountLogRecords("INFO", "skipping canceled operation's steps"), 3);
}

TEST(FileOperationEngine, StartDiscardsQueuedStepsAndRestartsTheWorker) {
  ScriptedEngine engine;
  engine.BeginDeleteFileOnDevice(1, Files({L"before start"}));
  ASSERT_TRUE(engine.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(engine.Steps().empty());

  engine.Stop();
  engine.BeginDeleteFileOnDevice(1, Files({L"while stopped"}));
  ASSERT_TRUE(engine.Start());
  ASSERT_TRUE(engine.Start());  // a second Start stops the running worker and starts anew
  engine.BeginDeleteFileOnDevice(1, Files({L"running"}));
  ASSERT_TRUE(WaitFor([&] { return engine.Steps().size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(engine.Steps().size(), 1u);
  EXPECT_EQ(Name(engine.Steps()[0]), L"running");
}

TEST(FileOperationEngine, AnIdleWorkerSeesAStopAtOnceAndAStepSeesItWithoutWaiting) {
  ScriptedEngine engine;
  std::atomic<int> chunks{0};
  engine.onStep = [&](ScriptedEngine& e, const Item&) {
    // A long copy: 10000 chunks, each asking whether to stop. A wait per test would take 20 s.
    for (int i = 0; i < 10000; ++i) {
      if (e.ShouldStop()) return false;
      ++chunks;
    }
    return true;
  };
  ASSERT_TRUE(engine.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto before = Clock::now();
  engine.Stop();
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(50)) << "idle stop";

  ASSERT_TRUE(engine.Start());
  before = Clock::now();
  engine.BeginDeleteFileOnDevice(1, Files({L"long"}));
  ASSERT_TRUE(WaitFor([&] { return chunks == 10000; }, 2000)) << "chunks wait between them";
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(1000));
  engine.Stop();
}

TEST(FileOperationEngine, RaisesReachOnlyTheirKindsCallbacksAndFillMissingTexts) {
  ScriptedEngine engine;
  std::vector<std::string> seen;
  engine.SetProgressCallback(FileOperationKind::Read,
                             [&](uint64_t, float) { seen.push_back("read progress"); });
  engine.SetCompletedCallback(FileOperationKind::GetFileList,
                              [&](uint64_t) { seen.push_back("list completed"); });
  engine.SetProgressCallback(FileOperationKind::Delete, [&](uint64_t, float p) {
    seen.push_back("delete " + std::to_string(p));
  });
  std::wstring message, detail;
  engine.SetErrorCallback(FileOperationKind::Read,
                          [&](uint64_t, uint32_t, std::wstring m, std::wstring d) {
                            message = m;
                            detail = d;
                          });
  kvxtest::ClearLogRecords();
  engine.RaiseProgress(FileOperationKind::Read, 1, 0.5f);
  engine.RaiseCompleted(FileOperationKind::GetFileList, 1);
  engine.RaiseProgress(FileOperationKind::Delete, 1, 0.5f);
  engine.RaiseError(FileOperationKind::Read, 1, 5, nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"delete 0.500000"}));
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "3 no callback specified in RaiseProgress"), 1);
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "0 no callback specified in RaiseCompleted"), 1);
  EXPECT_EQ(message, SystemText(5));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(detail, L"");
  engine.RaiseError(FileOperationKind::Copy, 1, 5, L"m", L"d");  // no Copy error callback
  EXPECT_EQ(kvxtest::CountLogRecords("ERRCODE", "1 no callback specified in RaiseError"), 1);
}

TEST(FileOperationEngine, GetSupportedOperationsReportsTheLowFourBits) {
  ScriptedEngine engine;
  engine.supported = 0xFF;
  EXPECT_EQ(engine.GetSupportedOperations(), 15u);
  engine.supported = 0x5;
  EXPECT_EQ(engine.GetSupportedOperations(), 5u);
}

// Delayed raises pending at destruction are cancelled; callbacks set on a running engine from
// other threads while steps raise do not tear.
TEST(FileOperationEngine, NothingFiresAfterDestruction) {
  kvxtest::Watchdog watchdog(std::chrono::seconds(30), "NothingFiresAfterDestruction");
  auto fired = std::make_shared<std::atomic<int>>(0);
  {
    ScriptedEngine engine;
    engine.SetCompletedCallback(FileOperationKind::Copy, [fired](uint64_t) { ++*fired; });
    engine.SetErrorCallback(FileOperationKind::Delete,
                            [fired](uint64_t, uint32_t, std::wstring, std::wstring) { ++*fired; });
    engine.BeginCopyFileFromDevice(1, Copies({}));
    engine.BeginDeleteFileOnDevice(1, Files({std::wstring(400, L'x')}));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the watchdog window
  EXPECT_EQ(*fired, 0);

  // A step still running at destruction is stopped and waited for.
  std::atomic<bool> inStep{false};
  {
    ScriptedEngine engine;
    engine.onStep = [&](ScriptedEngine& e, const Item&) {
      inStep = true;
      while (!e.ShouldStop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      e.RaiseProgress(FileOperationKind::Delete, 1, 1.f);
      inStep = false;
      return false;
    };
    engine.SetProgressCallback(FileOperationKind::Delete, [fired](uint64_t, float) { ++*fired; });
    ASSERT_TRUE(engine.Start());
    engine.BeginDeleteFileOnDevice(1, Files({L"slow"}));
    ASSERT_TRUE(WaitFor([&] { return inStep.load(); }));
  }
  EXPECT_FALSE(inStep);
  EXPECT_EQ(*fired, 1);  // raised inside the step, before the destructor returned
}

TEST(FileOperationEngine, SettersRacingRaisesFromOtherThreadsAreSafe) {
  ScriptedEngine engine;
  std::atomic<int> calls{0};
  engine.onStep = [](ScriptedEngine& e, const Item& item) {
    for (int i = 0; i < 10; ++i) e.RaiseProgress(FileOperationKind::Copy, item.OperationId, 0.f);
    return true;
  };
  ASSERT_TRUE(engine.Start());
  std::atomic<bool> done{false};
  std::thread setter([&] {
    while (!done) {
      engine.SetProgressCallback(FileOperationKind::Copy, [&calls](uint64_t, float) { ++calls; });
      engine.SetProgressCallback(FileOperationKind::Copy, nullptr);
    }
  });
  for (int i = 0; i < 200; ++i) engine.BeginCopyFileFromDevice(1, Copies({{L"f", 1}}));
  EXPECT_TRUE(WaitFor([&] { return engine.Steps().size() == 200; }, 10000));
  done = true;
  setter.join();
  engine.Stop();
}

}  // namespace
