#pragma once
// The defaults store in memory: for unit tests and for runs that must not touch the user's files.

#include <mutex>

#include "platform/DefaultsStore.h"

namespace orv::platform::sim {

class MemoryDefaults final : public DefaultsStore {
 public:
  MemoryDefaults() = default;
  explicit MemoryDefaults(DefaultValues stored) : stored_(std::move(stored)) {}

  void registerDefaults(const DefaultValues& fallbacks) override;
  std::optional<DefaultValue> value(std::string_view key) const override;
  void set(std::string_view key, DefaultValue value) override;
  void remove(std::string_view key) override;
  DefaultValue setIfAbsent(std::string_view key, DefaultValue value) override;

  // What has been written, without the registered fallbacks.
  DefaultValues stored() const;

 private:
  mutable std::mutex mutex_;
  DefaultValues stored_;
  DefaultValues registered_;
};

}  // namespace orv::platform::sim
