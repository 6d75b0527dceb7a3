#pragma once
// The gate for every connection another machine opens to this one. It starts the link (the
// Noise handshake as responder), limits how many links may wait for their greeting, drops
// those that do not say `hello` in time, lets a machine through whose key this machine
// trusts, asks the owner whether to refuse a request, and otherwise starts a pairing with
// its window. One pairing request runs at a time; after one fails the gate answers busy
// for a quiet period.
//
//   per link:  waiting for hello (counted; at most 6 s)
//                -> trusted: authorised and handed to onHello
//                -> refused: reject(reason), closed
//                -> pairing: paired -> authorised and handed to onHello
//                            failed -> reject("… hat die Kopplung abgelehnt."), closed
//                -> busy:    reject(busyText()), closed
//   the gate:  idle -> pairing (one at a time) -> quiet for 15 s after a failure -> idle
//
// A machine this one trusts but which does not trust this one (`known` false in its hello)
// pairs again: a key is trusted only when both sides hold it. A trusted id that shows a new
// key pairs again too, and its window says that the key changed.
//
// The gate holds each link until the link closes or is handed over; onHello's owner holds
// it from then on (it receives the same object that accept() was given).
//
// Thread: main queue only. accept() is called there; the links' callbacks are re-posted
// there before they touch the gate. The handlers hold the gate weakly.

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Queue.h"
#include "link/Pairing.h"
#include "link/PairingWindow.h"
#include "link/PeerLink.h"
#include "model/Control.h"
#include "model/DeviceInfo.h"
#include "model/Intent.h"

namespace orv::link {

class Trust;

class Incoming : public std::enable_shared_from_this<Incoming> {
 public:
  static constexpr int kMaxWaiting = 8;          // links without hello; more are cancelled unstarted
  static constexpr double kGreetingTimeout = 6;  // seconds from accept() to hello
  static constexpr double kQuietPeriod = 15;     // seconds of busy replies after a failed pairing

  struct Options {
    Trust* trust = nullptr;        // nullptr: Trust::shared()
    base::Queue* queue = nullptr;  // the main queue; nullptr: Queue::main()
    base::Clock* clock = nullptr;  // for the quiet period; nullptr: Clock::steady()
    // Opens the window of a request. Without one a request cannot be confirmed here and
    // ends at its time-out.
    PairingWindowFactory makeWindow;
    // This machine's name in the pairing refusal; empty: SystemInfo::computerName().
    std::function<std::string()> computerName;
  };

  // `busyText` gives the owner's busy refusal.
  static std::shared_ptr<Incoming> create(std::function<std::string()> busyText, Options options);
  static std::shared_ptr<Incoming> create(std::function<std::string()> busyText);
  ~Incoming();
  Incoming(const Incoming&) = delete;
  Incoming& operator=(const Incoming&) = delete;

  // One accepted link, not yet started: the listener's socket wrapped as the responder,
  // `PeerConnection::create(std::move(socket), {.label = "in", .initiator = false})`.
  void accept(std::shared_ptr<PeerLink> link);

  // Asked for every hello from a machine that is not trusted; a text refuses, with that
  // text as the reason. Set before the first accept().
  std::function<std::optional<std::string>(const model::DeviceInfo& info, model::Intent intent)> refuse;
  // An authorised link with the cleaned card and intent of its hello. The owner installs
  // its own handlers on it when it starts a session.
  std::function<void(std::shared_ptr<PeerLink> link, const model::DeviceInfo& info, model::Intent intent)>
      onHello;

  // Links accepted that have neither said hello nor closed.
  int waiting() const { return waiting_; }
  // The pairing request in progress, if any.
  const std::shared_ptr<Pairing>& pairing() const { return pairing_; }

 private:
  struct Connection;
  Incoming(std::function<std::string()> busyText, Options options);

  void control(const std::shared_ptr<Connection>& c, const model::Control& message);
  void closed(const std::shared_ptr<Connection>& c);
  std::shared_ptr<Pairing> received(const std::shared_ptr<Connection>& c, const model::DeviceInfo& info,
                                    model::Intent intent, bool known);
  void paired(const std::shared_ptr<Connection>& c, const model::DeviceInfo& info, model::Intent intent,
              bool success);
  void refuseWith(Connection& c, const std::string& reason);
  void handOver(const std::shared_ptr<Connection>& c, const model::DeviceInfo& info, model::Intent intent);
  void release(const std::shared_ptr<Connection>& c);
  void closeWindow();

  const std::function<std::string()> busyText_;
  Trust& trust_;
  base::Queue& queue_;
  base::Clock& clock_;
  const PairingWindowFactory makeWindow_;
  const std::function<std::string()> computerName_;

  std::shared_ptr<Pairing> pairing_;
  std::shared_ptr<PairingWindow> window_;
  int waiting_ = 0;
  double quietUntil_ = -std::numeric_limits<double>::infinity();
  std::vector<std::shared_ptr<Connection>> connections_;  // held until they close or are handed over
};

}  // namespace orv::link
