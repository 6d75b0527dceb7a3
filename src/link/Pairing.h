#pragma once
// One pairing exchange between two machines that do not yet trust each other's static
// keys, over a link whose handshake has finished. Both derive the same six-digit code from
// the link's channel binding and two 32-byte nonces; both users compare the codes on their
// screens and confirm; then each stores the other's key with its id in the trust store.
// The acceptor commits to its nonce before it learns the initiator's, so neither side can
// steer the code.
//
//   initiator (dialled)                      acceptor (accepted)
//                                  <-- pairStart(SHA-256("Orvelline commit" || binding || nA))
//   pairNonce(nI)                  -->
//                                  <-- pairReveal(nA)            (code shown)
//   (reveal matches the commitment: code shown)
//   pairConfirm, when the user confirms  <-->  pairConfirm, when the user confirms
//   both confirmed: trust the peer's key, done(true)
//
// Anything else ends the exchange with done(false): a message out of turn, of the other
// role, repeated, or with a nonce or commitment that is not 32 bytes ("Kopplung: unerwartete
// Nachricht" is logged), a reveal that does not match the commitment, cancel(), or 120 s
// after creation. Nothing is sent to the peer on failure: the owner closes the link. A
// finished pairing ignores every later call and message; done runs exactly once.
//
// Nothing here trusts a key before both users confirmed: confirm() is the local user's
// decision (the pairing window's confirm button), and the peer's pairConfirm alone
// completes nothing.
//
// Thread: main queue only (create, handle, confirm, cancel, the time-out and every
// callback). The owner re-posts the link's messages there before calling handle().

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Queue.h"
#include "base/Timer.h"
#include "link/PeerLink.h"
#include "model/Control.h"
#include "model/DeviceInfo.h"

namespace orv::link {

class Trust;

class Pairing : public std::enable_shared_from_this<Pairing> {
 public:
  static constexpr double kTimeout = 120;  // seconds from creation, the users' confirmation included
  static constexpr std::size_t kNonceBytes = 32;
  using Nonce = std::array<std::uint8_t, kNonceBytes>;

  struct Options {
    Trust* trust = nullptr;        // nullptr: Trust::shared()
    base::Queue* queue = nullptr;  // the time-out's queue; nullptr: Queue::main()
    // This side's nonce; empty: 32 bytes from OpenSSL's random generator. Tests fix it.
    std::function<Nonce()> nonce;
  };

  // `link` has finished its handshake; `peer` is the other machine's cleaned card. As
  // acceptor the pairing sends pairStart at once. A link without a binding or a remote
  // key cannot pair: the pairing then fails as soon as the queue runs.
  static std::shared_ptr<Pairing> create(std::shared_ptr<PeerLink> link, model::DeviceInfo peer,
                                         bool initiator, std::function<void(bool success)> done,
                                         Options options);
  static std::shared_ptr<Pairing> create(std::shared_ptr<PeerLink> link, model::DeviceInfo peer,
                                         bool initiator, std::function<void(bool success)> done);
  ~Pairing();
  Pairing(const Pairing&) = delete;
  Pairing& operator=(const Pairing&) = delete;

  // One message of the link; the state machine above.
  void handle(const model::Control& message);
  // The local user confirmed that the codes match. Does nothing before the code is known,
  // after the first call and once finished.
  void confirm();
  // The local user refused, the owner dropped the request, or the link closed.
  void cancel();

  const model::DeviceInfo& peer() const { return peer_; }
  bool initiator() const { return initiator_; }
  // The trust store knows the peer's id, but with another key than the link presented.
  bool keyChanged() const { return keyChanged_; }
  // Six digits, once both nonces are known (after a matching reveal on the initiator).
  const std::optional<std::string>& code() const { return code_; }
  bool confirmed() const { return confirmed_; }
  bool finished() const { return finished_; }

  // After every visible change: the code, the local confirmation, the end.
  std::function<void()> onChange;

 private:
  Pairing(std::shared_ptr<PeerLink> link, model::DeviceInfo peer, bool initiator,
          std::function<void(bool)> done, Trust& trust, Nonce mine);

  void onStart(const model::control::PairStart& start);
  void onNonce(const model::control::PairNonce& nonce);
  void onReveal(const model::control::PairReveal& reveal);
  void onConfirm();
  void setCode(base::ByteView initiatorNonce, base::ByteView acceptorNonce);
  void complete();
  void unexpected();
  void finish(bool success);
  void changed();

  const std::shared_ptr<PeerLink> link_;
  const model::DeviceInfo peer_;
  const std::optional<ChannelBinding> binding_;
  const std::optional<PublicKey> remoteKey_;
  const bool keyChanged_;
  Trust& trust_;
  const bool initiator_;
  const Nonce mine_;
  std::optional<std::string> code_;
  std::optional<base::Bytes> commitment_;  // the acceptor's, as received (initiator only)
  bool confirmed_ = false;
  bool remoteConfirmed_ = false;
  bool finished_ = false;
  std::function<void(bool)> done_;
  base::Timer timeout_;
};

}  // namespace orv::link
