// What a file-operation engine's callbacks reported, for tests of its implementations: errors,
// progress values, the ids completed, the last listing and the data read, each kept under one
// lock, with a wait for the end of an operation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ServerLib/FileOperationBase.h"

namespace servertest {

class FileOperationOutcome {
 public:
  struct Error {
    uint32_t code;
    std::wstring message, detail;
  };

  void Attach(FileOperationBase& engine) {
    for (auto kind : {FileOperationKind::GetFileList, FileOperationKind::Copy,
                      FileOperationKind::Delete, FileOperationKind::Read}) {
      engine.SetErrorCallback(kind, [this](uint64_t, uint32_t code, std::wstring m, std::wstring d) {
        Add([&] { errors.push_back({code, m, d}); });
      });
      engine.SetProgressCallback(kind,
                                 [this](uint64_t, float p) { Add([&] { progress.push_back(p); }); });
      engine.SetCompletedCallback(kind,
                                  [this](uint64_t id) { Add([&] { completed.push_back(id); }); });
    }
    engine.SetCompletedFileListCallback(
        FileOperationKind::GetFileList, [this](uint64_t id, std::vector<DeviceFileInfo> files) {
          Add([&] {
            completed.push_back(id);
            list = files;
          });
        });
    engine.SetReadDataCallback(FileOperationKind::Read, [this](uint64_t, uint64_t position,
                                                               const uint8_t* data, uint64_t size) {
      Add([&] {
        positions.push_back(position);
        bytes.insert(bytes.end(), data, data + size);
      });
    });
  }

  // Until a completion or an error arrived.
  bool WaitForEnd(std::chrono::seconds bound = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, bound, [this] { return !completed.empty() || !errors.empty(); });
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    errors.clear();
    progress.clear();
    completed.clear();
    list.clear();
    positions.clear();
    bytes.clear();
  }

  std::vector<Error> errors;
  std::vector<float> progress;
  std::vector<uint64_t> completed;  // operation ids, in the order they completed
  std::vector<DeviceFileInfo> list;
  std::vector<uint64_t> positions;
  std::vector<uint8_t> bytes;

 private:
  void Add(const std::function<void()>& change) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      change();
    }
    m_changed.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
};

}  // namespace servertest
