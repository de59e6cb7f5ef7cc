// A far end for tests: serves chosen channels of a far-end name on message-mode pipes, in the
// test's own process, and records every packet it receives. Each connection is read on a
// thread of its own; the destructor stops and joins them all.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommonLib/ScopedHandle2.h"

namespace kvxtest {

using Packet = std::vector<uint8_t>;

class FarEndTestServer {
 public:
  FarEndTestServer(std::wstring farEnd, std::vector<std::string> channels);
  ~FarEndTestServer();

  FarEndTestServer(const FarEndTestServer&) = delete;
  FarEndTestServer& operator=(const FarEndTestServer&) = delete;

  // The packets a channel received so far, after waiting up to `timeoutMs` for at least
  // `count` of them.
  std::vector<Packet> WaitForPackets(const std::string& channel, size_t count, uint32_t timeoutMs);
  std::vector<Packet> Packets(const std::string& channel);
  // Connections the channel accepted so far.
  size_t Connections(const std::string& channel);
  // Sends one packet to the most recent connection of the channel.
  bool Send(const std::string& channel, const Packet& packet);

 private:
  struct Connection {
    ScopedHandle2 pipe;
    std::thread reader;
  };

  void Accept(const std::string& channel);
  void Read(const std::string& channel, HANDLE pipe);
  void Record(const std::string& channel, Packet packet);

  const std::wstring m_farEnd;
  ScopedHandle2 m_stop;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<std::string, std::vector<Packet>> m_packets;
  std::map<std::string, std::vector<std::unique_ptr<Connection>>> m_connections;
  std::vector<std::thread> m_acceptors;
};

}  // namespace kvxtest
