// Installs a HID-manager creator for the lifetime of a test: each manager the remote client
// asks for is built by a function of the test (by default a NiceMock<MockHidManager>, set up
// by an optional hook) and remembered, with the arguments the client passed.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ClientLib/HidManagerCreator.h"
#include "kvxusblb/testing/MockHidManager.h"

namespace clienttest {

class ManagerFactoryDouble {
 public:
  using Builder = std::function<std::shared_ptr<CHidManagerBase>()>;
  using MockSetup = std::function<void(::testing::NiceMock<MockHidManager>&)>;

  explicit ManagerFactoryDouble(MockSetup setup = nullptr)
      : m_Setup(std::move(setup)),
        m_Override([this](bool allow, std::optional<uint64_t> context) {
          return Build(allow, context);
        }) {}

  // Replaces what the next managers are built by (a throwing builder tests the failure path).
  void SetBuilder(Builder builder) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Builder = std::move(builder);
  }

  size_t CreatedCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Created.size();
  }
  // The i-th manager built (weak: the client owns it).
  std::shared_ptr<CHidManagerBase> Created(size_t i) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return i < m_Created.size() ? m_Created[i].lock() : nullptr;
  }
  ::testing::NiceMock<MockHidManager>* Mock(size_t i) const {
    return dynamic_cast<::testing::NiceMock<MockHidManager>*>(Created(i).get());
  }
  bool AllowCoherenceModeOf(size_t i) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Allow.at(i);
  }
  std::optional<uint64_t> ContextOf(size_t i) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Context.at(i);
  }

 private:
  std::shared_ptr<CHidManagerBase> Build(bool allow, std::optional<uint64_t> context) {
    Builder builder;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      builder = m_Builder;
    }
    std::shared_ptr<CHidManagerBase> manager;
    if (builder) {
      manager = builder();
    } else {
      auto mock = std::make_shared<::testing::NiceMock<MockHidManager>>();
      if (m_Setup) m_Setup(*mock);
      manager = mock;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Created.push_back(manager);
    m_Allow.push_back(allow);
    m_Context.push_back(context);
    return manager;
  }

  mutable std::mutex m_Lock;
  MockSetup m_Setup;
  Builder m_Builder;
  std::vector<std::weak_ptr<CHidManagerBase>> m_Created;
  std::vector<bool> m_Allow;
  std::vector<std::optional<uint64_t>> m_Context;
  HidManagerCreator::ScopedOverride m_Override;
};

}  // namespace clienttest
