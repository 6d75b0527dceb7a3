/*
 * Drives one pairing from the first commitment to the stored key. create() arms the time-out and,
 * on the accepting side, sends the commitment; handle() then routes messages by type, and the
 * handlers check their role and whether their step was already taken, so commitment_, code_ and
 * the two confirmed flags together are the state of the exchange. confirm() and onConfirm() both
 * lead to complete(), which acts on whichever comes second. finish() is the one way out: it stops
 * the timer and runs done.
 */
#include "link/Pairing.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>

#include "base/Random.h"
#include "link/Trust.h"
#include "link/internal/PairingCode.h"
#include "services/Log.h"

namespace orv::link {
namespace {

namespace control = model::control;

Pairing::Nonce randomNonce() {
  Pairing::Nonce nonce{};
  base::randomBytes(nonce);  // a failing generator ends the process: the code would be predictable
  return nonce;
}

// The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides. Its
// running time does not depend on where the bytes differ.
bool sameBytes(base::ByteView a, base::ByteView b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::shared_ptr<Pairing> Pairing::create(std::shared_ptr<PeerLink> link, model::DeviceInfo peer,
                                         bool initiator, std::function<void(bool)> done, Options options) {
  Trust& trust = options.trust ? *options.trust : Trust::shared();
  base::Queue& queue = options.queue ? *options.queue : base::Queue::main();
  Nonce mine = options.nonce ? options.nonce() : randomNonce();
  std::shared_ptr<Pairing> pairing(
      new Pairing(std::move(link), std::move(peer), initiator, std::move(done), trust, mine));
  const bool usable = pairing->binding_ && pairing->remoteKey_;
  // An unusable link fails through the same timer with a delay of 0, so the failure comes from the
  // queue and not from the middle of create(). The weak capture keeps a pending time-out from
  // holding a dropped pairing alive.
  pairing->timeout_ = queue.after(usable ? kTimeout : 0, [weak = std::weak_ptr<Pairing>(pairing)] {
    if (auto self = weak.lock()) self->finish(false);
  });
  if (usable && !initiator) {
    const internal::Hash commitment = internal::pairingCommitment(*pairing->binding_, mine);
    pairing->link_->send(control::PairStart{base::Bytes(commitment.begin(), commitment.end())});
  }
  return pairing;
}

std::shared_ptr<Pairing> Pairing::create(std::shared_ptr<PeerLink> link, model::DeviceInfo peer,
                                         bool initiator, std::function<void(bool)> done) {
  return create(std::move(link), std::move(peer), initiator, std::move(done), Options());
}

// Members are initialised in their declared order, so keyChanged_ may read peer_ and remoteKey_.
// It is fixed here, before complete() can store the new key and change the answer.
Pairing::Pairing(std::shared_ptr<PeerLink> link, model::DeviceInfo peer, bool initiator,
                 std::function<void(bool)> done, Trust& trust, Nonce mine)
    : link_(std::move(link)),
      peer_(std::move(peer)),
      binding_(link_->binding()),
      remoteKey_(link_->remoteKey()),
      keyChanged_(trust.knows(peer_.id) && !trust.isTrusted(remoteKey_, peer_.id)),
      trust_(trust),
      initiator_(initiator),
      mine_(mine),
      done_(std::move(done)) {}

Pairing::~Pairing() = default;

void Pairing::handle(const model::Control& message) {
  if (finished_) return;
  auto keep = shared_from_this();  // done may drop the owner's reference
  std::visit(
      [this](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, control::PairStart>) {
          onStart(m);
        } else if constexpr (std::is_same_v<T, control::PairNonce>) {
          onNonce(m);
        } else if constexpr (std::is_same_v<T, control::PairReveal>) {
          onReveal(m);
        } else if constexpr (std::is_same_v<T, control::PairConfirm>) {
          onConfirm();
        } else {
          unexpected();
        }
      },
      message);
}

void Pairing::onStart(const control::PairStart& start) {
  // A commitment already held means a repeated pairStart. Replacing it would let the acceptor
  // commit again after it has seen our nonce.
  if (!initiator_ || commitment_ || start.commit.size() != internal::Hash().size()) return unexpected();
  commitment_ = start.commit;
  link_->send(control::PairNonce{base::Bytes(mine_.begin(), mine_.end())});
}

void Pairing::onNonce(const control::PairNonce& nonce) {
  if (initiator_ || code_ || nonce.nonce.size() != kNonceBytes) return unexpected();
  // The reveal goes out before the code is shown here, so both screens show it at about
  // the same time.
  link_->send(control::PairReveal{base::Bytes(mine_.begin(), mine_.end())});
  setCode(nonce.nonce, mine_);
}

void Pairing::onReveal(const control::PairReveal& reveal) {
  if (!initiator_ || code_ || reveal.nonce.size() != kNonceBytes) return unexpected();
  // A reveal that does not open the commitment means the acceptor changed its nonce after
  // seeing ours: no code, and nothing to log that a peer could use.
  if (!commitment_ || !sameBytes(internal::pairingCommitment(*binding_, reveal.nonce), *commitment_)) {
    return finish(false);
  }
  // The initiator's nonce goes first on both machines: here it is ours, in onNonce() the received
  // one. Swapped on one side, the digests and so the codes would differ.
  setCode(mine_, reveal.nonce);
}

void Pairing::onConfirm() {
  if (!code_ || remoteConfirmed_) return unexpected();
  remoteConfirmed_ = true;
  complete();
}

void Pairing::confirm() {
  if (!code_ || confirmed_ || finished_) return;
  auto keep = shared_from_this();
  confirmed_ = true;
  // From now on the peer may send what a session needs.
  link_->setAuthorized(true);
  link_->send(control::PairConfirm{});
  // If the peer confirmed first, this already finishes the pairing, so onChange runs twice: from
  // finish() and from the call below.
  complete();
  changed();
}

void Pairing::cancel() {
  auto keep = shared_from_this();
  finish(false);
}

void Pairing::setCode(base::ByteView initiatorNonce, base::ByteView acceptorNonce) {
  code_ = internal::pairingCode(internal::pairingDigest(*binding_, initiatorNonce, acceptorNonce));
  changed();
}

void Pairing::complete() {
  if (!confirmed_ || !remoteConfirmed_ || !remoteKey_ || finished_) return;
  // The key is stored before done runs, so the owner's callback already finds the peer in the
  // trust store.
  trust_.add(*remoteKey_, peer_);
  finish(true);
}

void Pairing::unexpected() {
  services::Log::info("Kopplung: unerwartete Nachricht");
  finish(false);
}

void Pairing::finish(bool success) {
  if (finished_) return;
  // Set before done is called, so a cancel() or handle() from inside that callback returns without
  // a second ending.
  finished_ = true;
  timeout_.cancel();
  // Moved out so that what the owner's closure holds goes with this one call.
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(success);
  changed();
}

void Pairing::changed() {
  if (onChange) onChange();
}

}  // namespace orv::link
