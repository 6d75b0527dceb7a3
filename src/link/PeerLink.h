#pragma once
// The part of a peer connection that the incoming gate and the pairing talk through.
// PeerConnection implements it over TCP; tests drive the gate's and the pairing's state
// machines through a fake, on the manual queue.
//
// Thread: send(), close() and the accessors may be called from any thread. The callbacks
// run on the link's own queue; whoever sets them re-posts to the main queue before touching
// its state. Set them before start().

#include <functional>
#include <optional>

#include "base/Result.h"
#include "link/X25519Key.h"
#include "model/Control.h"

namespace orv::link {

// The final handshake hash of one connection: the same 32 bytes on both ends.
using ChannelBinding = std::array<std::uint8_t, 32>;

class PeerLink {
 public:
  virtual ~PeerLink() = default;

  // A control message arrived.
  virtual void setOnControl(std::function<void(const model::Control&)> fn) = 0;
  // The connection ended; called once. The error is present only when the network failed
  // or a read reported one, never for a bye, a close, the peer closing or a protocol error.
  virtual void setOnClose(std::function<void(std::optional<base::Error>)> fn) = 0;

  // Starts the connection and its handshake.
  virtual void start() = 0;
  // Seals and sends one control message; dropped without a word before the handshake finished.
  virtual void send(const model::Control& message) = 0;
  // Sends bye and ends the connection shortly after.
  virtual void close() = 0;
  // Ends the connection at once without a word; also one that was never started.
  virtual void cancel() = 0;

  // Known once the handshake finished.
  virtual std::optional<ChannelBinding> binding() const = 0;
  virtual std::optional<PublicKey> remoteKey() const = 0;

  // Authorised links accept the larger frames of a session; a new link is not authorised.
  virtual bool authorized() const = 0;
  virtual void setAuthorized(bool value) = 0;
};

}  // namespace orv::link
