#include "ClientRegistry.h"

#include <mutex>

uint32_t ClientRegistry::Add(const std::shared_ptr<PipeClient>& client) {
  std::lock_guard<CriticalSection> guard(m_lock);
  client->id = m_nextId++;
  m_clients[client->id] = client;
  return client->id;
}

void ClientRegistry::Remove(uint32_t id) {
  std::lock_guard<CriticalSection> guard(m_lock);
  m_clients.erase(id);
}

std::shared_ptr<PipeClient> ClientRegistry::Find(uint32_t id) {
  std::lock_guard<CriticalSection> guard(m_lock);
  auto found = m_clients.find(id);
  return found == m_clients.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<PipeClient>> ClientRegistry::All() {
  std::lock_guard<CriticalSection> guard(m_lock);
  std::vector<std::shared_ptr<PipeClient>> all;
  for (const auto& entry : m_clients) all.push_back(entry.second);
  return all;
}
