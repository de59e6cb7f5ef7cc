#define KVX_LOG_TAG "RemoteFileCopyBench"
#include "remote_file_copy_transit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "BenchSupport/Timing.h"
#include "CommonLib/Overlapped.h"
#include "ServerLib/Remote/HidManagerRemoteServer.h"

namespace transit {
namespace {

// --- The middle layer's pipe calls ---------------------------------------------------------------

std::mutex g_pipeLock;
// Both lists are touched only under g_pipeLock, since the hooks run on whichever thread does the
// I/O.
std::vector<PipeWrite> g_writes;
std::vector<PipeRead> g_reads;
// GetOverlappedResult is not given the buffer, so the read hook remembers it here for the method
// id to be taken from it once the read has ended. Being per thread, it is not overwritten by
// another thread's read.
thread_local const uint8_t* t_readBuffer = nullptr;
// Tells StampedGetOverlappedResult whether the last call started on this thread was a write or a
// read, as the call itself does not say.
thread_local bool t_writing = false;

// A message starts with its method id, low byte first: the bytes 29 00 (hex) give 41, which is
// kReadChunk. A null buffer or fewer than two bytes gives 0, which OfReadChunk later drops.
uint16_t MethodOf(const void* buffer, DWORD size) {
  if (buffer == nullptr || size < 2) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void ReadDone(DWORD bytes) {
  // The moment is taken before the lock, so that waiting for another thread's stamp does not count
  // as pipe time.
  const LONGLONG now = bench::Now();
  std::lock_guard<std::mutex> guard(g_pipeLock);
  g_reads.push_back({MethodOf(t_readBuffer, bytes), now, bytes});
}

BOOL WINAPI StampedReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                            LPOVERLAPPED overlapped) {
  t_writing = false;
  t_readBuffer = static_cast<const uint8_t*>(buffer);
  const BOOL done = ::ReadFile(file, buffer, size, read, overlapped);
  // Only a read that completed at once is stamped here. Its byte count comes from the OVERLAPPED,
  // because the read argument may be null for overlapped I/O; the overlapped pointer itself must
  // not be null.
  if (done) ReadDone(static_cast<DWORD>(overlapped->InternalHigh));
  return done;
}

BOOL WINAPI StampedWriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                             LPOVERLAPPED overlapped) {
  t_writing = true;
  const LONGLONG start = bench::Now();
  const BOOL done = ::WriteFile(file, buffer, size, written, overlapped);
  const LONGLONG end = bench::Now();
  std::lock_guard<std::mutex> guard(g_pipeLock);
  // Recorded even when the write is still pending. The end is then only the return of WriteFile,
  // and StampedGetOverlappedResult replaces it with the real one.
  g_writes.push_back({MethodOf(buffer, size), start, end});
  return done;
}

// A write that was pending ends here; a read that was pending is taken here.
BOOL WINAPI StampedGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes,
                                       BOOL wait) {
  const BOOL done = ::GetOverlappedResult(file, overlapped, bytes, wait);
  // A failed or unfinished result leaves no stamp, so a read that is polled without waiting is not
  // counted before it is done.
  if (!done) return done;
  if (t_writing) {
    const LONGLONG end = bench::Now();
    std::lock_guard<std::mutex> guard(g_pipeLock);
    // The end goes to the newest write in the list, which is this thread's own as long as writes
    // do not overlap. The list can be empty if TakePipeWrites ran in between, and then there is
    // nothing to update.
    if (!g_writes.empty()) g_writes.back().end = end;
  } else {
    ReadDone(*bytes);
  }
  return done;
}

// Waiting and cancelling go straight to the platform; only the three calls that move or finish
// data are stamped.
const Overlapped::PipeCalls kStampedCalls = {StampedReadFile,
                                             StampedWriteFile,
                                             StampedGetOverlappedResult,
                                             ::WaitForMultipleObjects,
                                             ::WaitForSingleObject,
                                             ::CancelIoEx};

// Hands the list over and leaves an empty one behind in a single step under the lock, so a stamp
// is returned once and none is lost between copying and clearing.
template <typename T>
std::vector<T> Take(std::vector<T>& from) {
  std::lock_guard<std::mutex> guard(g_pipeLock);
  return std::exchange(from, {});
}

// --- Lining the stamps up ------------------------------------------------------------------------

template <typename T>
std::vector<T> OfReadChunk(const std::vector<T>& all) {
  // The order is kept, because PrintBreakdown treats the same index in each list as the same round
  // trip.
  std::vector<T> kept;
  std::copy_if(all.begin(), all.end(), std::back_inserter(kept),
               [](const T& stamp) { return stamp.method == kReadChunk; });
  return kept;
}

double Microseconds(LONGLONG from, LONGLONG to) { return bench::TicksToMicroseconds(to - from); }

struct Segment {
  const char* what;
  std::vector<double> samples;
};

double Mean(const std::vector<double>& samples) {
  // No samples give 0 instead of a division by zero.
  double sum = 0;
  for (double sample : samples) sum += sample;
  return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

void PrintSegment(const char* what, const std::vector<double>& samples) {
  const bench::Summary summary = bench::Summarize(samples);
  std::printf("    %-58s %8.1f %8.1f %8.1f\n", what, Mean(samples), summary.median, summary.p99);
}

// The read-chunk calls followed by another read-chunk call of the same copy: the time from the
// answer in hand to the next request.
std::vector<double> AnswerToNextRequest(const std::vector<HopCall>& all) {
  std::vector<double> samples;
  // This needs the unfiltered list: a request with another method between two chunks breaks the
  // pair, so methods 41, 41, 7, 41 yield one sample. The bound i + 1 < size also holds for an
  // empty list. When the next request was sent ahead, its enter can lie before this leave, and the
  // tick difference is negative.
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i].method == kReadChunk && all[i + 1].method == kReadChunk) {
      samples.push_back(Microseconds(all[i].leave, all[i + 1].enter));
    }
  }
  return samples;
}

// --- The platform's pipes alone ------------------------------------------------------------------

HANDLE PipeEvent() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// Finishes an overlapped call whether it completed at once or is pending, and blocks until its
// byte count is known. Any other error returns false, including ERROR_MORE_DATA for a message
// larger than the read buffer.
bool WaitedIo(BOOL started, HANDLE file, OVERLAPPED& overlapped, DWORD& bytes) {
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
  return ::GetOverlappedResult(file, &overlapped, &bytes, TRUE) != FALSE;
}

// Microseconds to write the messages (of these sizes) through a message-mode pipe of `buffer`
// bytes from one thread and read them, `readSize` bytes a read, on another; negative on failure.
double MessagesThroughPipe(const std::vector<uint32_t>& sizes, uint32_t buffer, uint32_t readSize) {
  // The name is the same for every call in this process and the pipe allows one instance, so calls
  // must follow one another, each closing its handles first.
  const std::wstring name =
      L"\\\\.\\pipe\\kvx_bench_transit_" + std::to_wstring(::GetCurrentProcessId());
  HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                     buffer, buffer, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return -1;
  HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  // A client handle starts in byte read mode. Without the switch to message mode one read could
  // return parts of several messages, and the check of read against size would fail.
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (client == INVALID_HANDLE_VALUE || !::SetNamedPipeHandleState(client, &mode, nullptr, nullptr)) {
    ::CloseHandle(server);
    if (client != INVALID_HANDLE_VALUE) ::CloseHandle(client);
    return -1;
  }
  // The list of sizes must not be empty, since the result of max_element is dereferenced.
  const uint32_t largest = *std::max_element(sizes.begin(), sizes.end());
  std::thread writer([&] {
    std::vector<uint8_t> data(largest, 0x5A);
    HANDLE event = PipeEvent();
    for (uint32_t size : sizes) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = event;
      DWORD written = 0;
      // A failed write ends the loop, which is also how the writer gets out when the reader gives
      // up and closes the client end.
      if (!WaitedIo(::WriteFile(server, data.data(), size, nullptr, &overlapped), server,
                    overlapped, written)) {
        break;
      }
    }
    ::CloseHandle(event);
  });
  std::vector<uint8_t> data(readSize);
  HANDLE event = PipeEvent();
  const LONGLONG start = bench::Now();
  bool allRead = true;
  for (uint32_t size : sizes) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD read = 0;
    // Each read must deliver exactly one message of the expected size; the first that does not
    // ends the measurement, and the function returns -1.
    allRead = allRead && WaitedIo(::ReadFile(client, data.data(), readSize, nullptr, &overlapped),
                                  client, overlapped, read) &&
              read == size;
    if (!allRead) break;
  }
  const double spent = bench::TicksToMicroseconds(bench::Now() - start);
  ::CloseHandle(client);  // ends a writer still waiting
  // The server handle is closed only after the join, because the writer is still using it until
  // then.
  writer.join();
  ::CloseHandle(event);
  ::CloseHandle(server);
  return allRead ? spent : -1;
}

}  // namespace

// Finds the sums anywhere in the answer and needs all four numbers; otherwise it returns false and
// leaves timing untouched. For example, "delivered 10 packets in 5000 us, wrote 40 chunks in 800
// us" gives 10 packets, 40 chunks, 5000 and 800 microseconds.
bool ParseFarEndTiming(const std::string& answer, FarEndTiming& timing) {
  const size_t at = answer.find("delivered ");
  if (at == std::string::npos) return false;
  unsigned long long packets = 0, deliver = 0, chunks = 0, write = 0;
  if (std::sscanf(answer.c_str() + at, "delivered %llu packets in %llu us, wrote %llu chunks in %llu us",
                  &packets, &deliver, &chunks, &write) != 4) {
    return false;
  }
  timing = {packets, chunks, static_cast<double>(deliver), static_cast<double>(write)};
  return true;
}

void StampPipeCalls() { Overlapped::SetPipeCallsForTesting(&kStampedCalls); }
std::vector<PipeWrite> TakePipeWrites() { return Take(g_writes); }
std::vector<PipeRead> TakePipeReads() { return Take(g_reads); }

StampedHop::StampedHop(std::shared_ptr<HidManagerRemoteServer> server)
    : m_server(std::move(server)) {
  InitializeCriticalSection(&m_lock);
}

std::optional<RemoteFileOperationServer::Bytes> StampedHop::SendMessageAndWaitForResponse(
    uint16_t methodId, const uint8_t* message, uint32_t length) {
  const LONGLONG enter = bench::Now();
  auto response = m_server->SendMessageAndWaitForResponse(methodId, message, length);
  // Kept whether or not a response came, so a failed request still counts as a call.
  Keep({methodId, enter, bench::Now()});
  return response;
}

void StampedHop::Keep(const HopCall& call) {
  EnterCriticalSection(&m_lock);
  m_calls.push_back(call);
  LeaveCriticalSection(&m_lock);
}

namespace {

// Wraps a request that is sent before its answer is wanted and forwards each step to the inner
// one. Begin must come before Take, or the enter stamp stays 0. The call is recorded only in Take,
// and the hop is held by reference, so it has to outlive this object.
class StampedAhead : public RemoteFileOperationServer::RequestSentAhead {
 public:
  StampedAhead(StampedHop& hop, uint16_t methodId,
               std::unique_ptr<RemoteFileOperationServer::RequestSentAhead> inner)
      : m_hop(hop), m_methodId(methodId), m_inner(std::move(inner)) {}
  bool Begin() override {
    m_enter = bench::Now();
    return m_inner->Begin();
  }
  bool Pending() const override { return m_inner->Pending(); }
  std::optional<RemoteFileOperationServer::Bytes> Take() override {
    auto response = m_inner->Take();
    m_hop.Keep({m_methodId, m_enter, bench::Now()});
    return response;
  }

 private:
  StampedHop& m_hop;
  const uint16_t m_methodId;
  std::unique_ptr<RemoteFileOperationServer::RequestSentAhead> m_inner;
  LONGLONG m_enter = 0;
};

}  // namespace

std::unique_ptr<RemoteFileOperationServer::RequestSentAhead> StampedHop::SendAhead(
    uint16_t methodId, const RemoteFileOperationServer::Bytes& request) {
  // The inner request is built on m_server and not on this hop, so it does not pass through the
  // stamped SendMessageAndWaitForResponse and is recorded once.
  return std::make_unique<StampedAhead>(
      *this, methodId, RemoteFileOperationServer::SendAheadThrough(m_server, methodId, request));
}

ServerRemote::ClientProtocolState StampedHop::ClientProtocol() { return m_server->ClientProtocol(); }

std::vector<HopCall> StampedHop::TakeCalls() {
  EnterCriticalSection(&m_lock);
  std::vector<HopCall> calls = std::exchange(m_calls, {});
  LeaveCriticalSection(&m_lock);
  return calls;
}

// Reads one record per line: "request 41 1000 1040" means method 41, read at tick 1000 and
// forwarded at 1040, while an "answer" line carries four ticks. Other lines are skipped, missing
// numbers stay 0, and records are appended to what the vectors already hold.
bool ReadDispatcherTiming(const std::wstring& path, std::vector<DispatcherRequest>& requests,
                          std::vector<DispatcherAnswer>& answers) {
  std::ifstream file{std::filesystem::path(path)};
  if (!file) return false;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string kind;
    unsigned method = 0;
    words >> kind >> method;
    if (kind == "request") {
      DispatcherRequest request{static_cast<uint16_t>(method), 0, 0};
      words >> request.read >> request.forwarded;
      requests.push_back(request);
    } else if (kind == "answer") {
      DispatcherAnswer answer{static_cast<uint16_t>(method), 0, 0, 0, 0};
      words >> answer.firstChunk >> answer.joined >> answer.writing >> answer.written;
      answers.push_back(answer);
    }
  }
  return true;
}

bool PrintBreakdown(const Stamps& stamps) {
  const auto hop = OfReadChunk(stamps.hop);
  const auto writes = OfReadChunk(stamps.writes);
  const auto reads = OfReadChunk(stamps.reads);
  const auto requests = OfReadChunk(stamps.requests);
  const auto answers = OfReadChunk(stamps.answers);
  const size_t n = hop.size();
  if (n == 0 || writes.size() != n || reads.size() != n || requests.size() != n ||
      answers.size() != n) {
    std::printf("  breakdown: the stamps do not line up (%zu calls, %zu writes, %zu reads, "
                "%zu requests and %zu answers at the dispatcher)\n",
                n, writes.size(), reads.size(), requests.size(), answers.size());
    return false;
  }
  std::vector<Segment> segments = {
      {"middle layer: request sent (send lock, waiter, pipe write)", {}},
      {"dispatcher pipe: request to the stand-in", {}},
      {"dispatcher stand-in: request to the far end", {}},
      {"far end: request in, answer made, first chunk out", {}},
      {"far end: the answer's further chunks", {}},
      {"dispatcher stand-in: joined answer to its write", {}},
      {"dispatcher pipe: answer to the middle layer's reader", {}},
      {"middle layer: reader to the caller (done with the last chunk)", {}},
  };
  std::vector<double> period, dispatcherWrite, farEndTotal;
  for (size_t i = 0; i < n; ++i) {
    // The nine points bound the eight segments above, in the same order. Each segment ends where
    // the next begins, so together they add up to the time from enter to leave. A new segment
    // needs a new point at the matching place.
    const LONGLONG points[] = {hop[i].enter,           writes[i].end,     requests[i].read,
                               requests[i].forwarded,  answers[i].firstChunk, answers[i].joined,
                               answers[i].writing,     reads[i].done,     hop[i].leave};
    for (size_t s = 0; s < segments.size(); ++s) {
      segments[s].samples.push_back(Microseconds(points[s], points[s + 1]));
    }
    // This write overlaps the pipe segment that starts at the same moment, so it is reported apart
    // and must not be added to the sum.
    dispatcherWrite.push_back(Microseconds(answers[i].writing, answers[i].written));
    farEndTotal.push_back(Microseconds(requests[i].forwarded, answers[i].joined));
    // One sample fewer than round trips. The list is filtered but runs over all copies, so the
    // step from one copy's last chunk to the next copy's first is included here, unlike in
    // AnswerToNextRequest.
    if (i + 1 < n) period.push_back(Microseconds(hop[i].enter, hop[i + 1].enter));
  }
  std::printf("  breakdown of %zu read-chunk round trips (us)                     mean   median"
              "      p99\n",
              n);
  for (const Segment& segment : segments) PrintSegment(segment.what, segment.samples);
  PrintSegment("middle layer: answer in hand to the next request", AnswerToNextRequest(stamps.hop));
  PrintSegment("  one round trip, request to request", period);
  PrintSegment("  (the dispatcher's answer write, until the reader took it)", dispatcherWrite);
  uint32_t smallest = UINT32_MAX, largest = 0;
  for (const PipeRead& read : reads) {
    smallest = std::min(smallest, read.bytes);
    largest = std::max(largest, read.bytes);
  }
  std::printf("    middle layer's reads: %zu answers of %u to %u bytes (%zu messages in all), each "
              "whole in one read of its 210000-byte buffer, copied once (into its waiter) and "
              "decoded in place\n",
              n, smallest, largest, stamps.reads.size());
  // Packets stay 0 when the far end's answer could not be parsed; these lines are then left out,
  // which also avoids dividing by zero.
  if (stamps.farEnd.packets != 0) {
    const double own = stamps.farEnd.deliverMicroseconds / stamps.farEnd.packets;
    const double writing = stamps.farEnd.writeMicroseconds / stamps.farEnd.packets;
    std::printf("    far end, per packet of %llu: its own work (plug-in: read, SHA-256, framing, "
                "poll) %.1f, its chunk writes %.1f (%llu chunks)\n",
                static_cast<unsigned long long>(stamps.farEnd.packets), own, writing,
                static_cast<unsigned long long>(stamps.farEnd.chunks));
    // With a mean of 700 us from forwarded request to joined answer and 500 us of own work, 200 us
    // are left as transit.
    std::printf("    far end's channel transit (request and chunks, its own work taken off): "
                "%.1f\n",
                Mean(farEndTotal) - own);
  }
  return true;
}

// Both sizes must be above zero: a chunkBytes of 0 would never end the loop below, and an
// answerBytes of 0 would leave no messages to send. Answers may be up to 210000 bytes and chunks
// up to 65536, the read sizes used here; a larger message makes the result -1.
double PipeTransitMicroseconds(uint32_t answerBytes, uint32_t answerBuffer, uint32_t chunkBytes,
                               uint32_t chunkBuffer) {
  constexpr int kAnswers = 100;
  constexpr int kRounds = 3;
  std::vector<uint32_t> chunks;
  // An answer of 200019 bytes in chunks of 65531 becomes three full chunks and one of 3426.
  for (uint32_t left = answerBytes; left > 0; left -= std::min(left, chunkBytes)) {
    chunks.push_back(std::min(left, chunkBytes));
  }
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const double answer =
        MessagesThroughPipe(std::vector<uint32_t>(kAnswers, answerBytes), answerBuffer, 210000);
    std::vector<uint32_t> allChunks;
    for (int i = 0; i < kAnswers; ++i) allChunks.insert(allChunks.end(), chunks.begin(), chunks.end());
    const double chunked = MessagesThroughPipe(allChunks, chunkBuffer, 65536);
    if (answer < 0 || chunked < 0) return -1;
    // The two ways run one after the other, so their times are added and divided by the 100
    // answers each of them carried.
    best = std::min(best, (answer + chunked) / kAnswers);
  }
  return best;
}

}  // namespace transit
