#pragma once
// This machine's identity (the X25519 static key of every handshake) and the list of
// paired machines, in two files of the trust directory:
//
//   identity.key   the 32 raw bytes of the private key (mode 0600)
//   trusted.json   the paired machines, see TrustedPeer.h (mode 0600)
//
// The directory is the "trustDir" setting when it holds a path, else
// $XDG_DATA_HOME/orvelline; it is created with mode 0700. Every write replaces its file
// atomically. A file that exists but cannot be used is never overwritten: it is renamed
// to "<file>.damaged-<time>" and logged, then the store goes on without it (a new
// identity, an empty list). The private key is never logged.
//
// Several processes may open the same directory: opening and every change take a lock on
// "trusted.json.lock", and a change is applied to the list as the file holds it then, so
// that two writers keep each other's peers.
//
// Thread-safety: every call may come from any thread. onChange is set and called on the
// main queue, after every change (also when saving failed).

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Bytes.h"
#include "link/TrustedPeer.h"
#include "link/X25519Key.h"
#include "model/DeviceInfo.h"

namespace orv::link {

class Trust {
 public:
  // The store of the program, opened on first use from the standard directory.
  static Trust& shared();
  // The "trustDir" setting, else $XDG_DATA_HOME/orvelline.
  static std::filesystem::path standardDirectory();

  explicit Trust(std::filesystem::path dir);
  ~Trust();
  Trust(const Trust&) = delete;
  Trust& operator=(const Trust&) = delete;

  const X25519Key& identity() const { return identity_; }
  const std::filesystem::path& directory() const { return dir_; }

  std::vector<TrustedPeer> peers() const;
  // True exactly when one entry has this key and this id; an empty key is never trusted.
  bool isTrusted(base::ByteView key, std::string_view id) const;
  bool isTrusted(const std::optional<PublicKey>& key, std::string_view id) const;
  // True when an entry has this id, whatever its key.
  bool knows(std::string_view id) const;

  // Replaces every entry with this id or this key by a new one, added now.
  void add(base::ByteView key, const model::DeviceInfo& info);
  void remove(std::string_view id);

  std::function<void()> onChange;

 private:
  struct Opened;
  static Opened open(const std::filesystem::path& dir);
  Trust(std::filesystem::path dir, Opened opened);
  void change(const std::function<void(std::vector<TrustedPeer>&)>& modify);
  void notifyChange();

  const std::filesystem::path dir_;
  X25519Key identity_;
  mutable std::mutex lock_;  // guards list_ and every save
  std::vector<TrustedPeer> list_;
  bool listWritable_ = true;  // false while a damaged list file could not be moved aside
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for the posted onChange
};

}  // namespace orv::link
