// The pipe clients that passed the pipe handshake, by the client id the dispatcher gave them.
// Ids start at 1 and are never given twice (0 is the channel's handshake id).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "CommonLib/CriticalSection.h"
#include "PipeClient.h"

class ClientRegistry {
 public:
  uint32_t Add(const std::shared_ptr<PipeClient>& client);
  void Remove(uint32_t id);
  std::shared_ptr<PipeClient> Find(uint32_t id);
  std::vector<std::shared_ptr<PipeClient>> All();

 private:
  CriticalSection m_lock;
  std::map<uint32_t, std::shared_ptr<PipeClient>> m_clients;
  uint32_t m_nextId = 1;
};
