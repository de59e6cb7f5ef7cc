// The remote side of the channel as the protocol benchmarks see it: every chunk the engine host
// writes from now on, joined in a buffer kept from one request to the next, as a receiver with
// a buffer of its own would. Header-only: only the benchmarks that host an engine include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "EngineHost/EngineHost.h"

namespace bench {

class JoinedChunks {
 public:
  // `afterChunk` runs on the writing thread once each chunk is joined.
  explicit JoinedChunks(enginehost::EngineHost& engine, std::function<void()> afterChunk = {})
      : m_engine(engine), m_afterChunk(std::move(afterChunk)) {
    enginehost::EngineOptions options = engine.Options();
    options.keepWritten = false;
    engine.SetOptions(options);
    engine.SetChunkObserver([this](const enginehost::WrittenChunk& chunk) {
      m_bytes.insert(m_bytes.end(), chunk.data.begin(), chunk.data.end());
      if (m_afterChunk) m_afterChunk();
    });
  }
  ~JoinedChunks() { m_engine.SetChunkObserver(nullptr); }
  JoinedChunks(const JoinedChunks&) = delete;
  JoinedChunks& operator=(const JoinedChunks&) = delete;

  // Before each request: the buffer keeps its capacity.
  void Clear() { m_bytes.clear(); }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

  // For a buffer holding one answer: true when its result is 0; its content (after client id,
  // method id and result) is then at Content().
  bool Succeeded() const {
    uint32_t result = 1;
    if (m_bytes.size() >= kAnswerHead) std::memcpy(&result, m_bytes.data() + 6, 4);
    return result == 0;
  }
  const uint8_t* Content() const { return m_bytes.data() + kAnswerHead; }
  size_t ContentSize() const {
    return m_bytes.size() < kAnswerHead ? 0 : m_bytes.size() - kAnswerHead;
  }

 private:
  static constexpr size_t kAnswerHead = 10;  // client id, method id, result
  enginehost::EngineHost& m_engine;
  const std::function<void()> m_afterChunk;
  std::vector<uint8_t> m_bytes;  // the engine thread fills it while a request waits
};

}  // namespace bench
