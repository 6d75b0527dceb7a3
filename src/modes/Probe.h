#pragma once
// The connection probe ("--probe"): the whole road to another computer from the command
// line. It advertises itself (card id "probe-<UUID>", TXT record {"id": "probe"}, so that
// its own advertisement is not left out of its list), takes the first peer it finds or the
// one the user default "probeID" names, dials it, greets it with `hello` (intent push,
// `known` from the trust store, card id "probe") and prints what happens, one line each:
//
//   Gefunden: ...                    a peer was picked; dialling starts
//   ✅ Verbunden in 0.42 s über ...  the dial succeeded; hello is sent
//   ❌ Keine Verbindung: ...         every attempt failed                     exit 1
//   Code: 123456                     a pairing the peer started shows its code (again on
//                                    every change); the probe never confirms it
//   Antwort: reject(reason: ...)     the first message while no pairing runs   exit 0
//   Getrennt                         the connection closed                     exit 0
//   ❌ Zeitüberschreitung            25 s after the start, whatever runs then  exit 1
//
// Threads: the peer list arrives on the discovery's queue (which alone touches the
// started flag), the dial's end and the close on the connection's queue, messages and the
// pairing on the main queue, the time-out there too. The first line that ends the run is
// the last line printed; exit runs once, right after it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/Queue.h"
#include "base/Timer.h"
#include "link/Discovery.h"
#include "link/Pairing.h"
#include "link/Trust.h"
#include "modes/CheckReport.h"
#include "platform/DefaultsStore.h"

namespace orv::modes {

class Probe : public std::enable_shared_from_this<Probe> {
 public:
  static constexpr double kTimeout = 25;  // seconds from the start
  static constexpr std::string_view kProbeIDKey = "probeID";
  static constexpr std::string_view kArgument = "--probe";

  struct Options {
    link::Discovery::Options discovery;                 // empty parts: the installed facilities
    link::Trust* trust = nullptr;                       // nullptr: Trust::shared()
    base::Queue* main = nullptr;                        // nullptr: Queue::main()
    base::Clock* clock = nullptr;                       // the dial's seconds; nullptr: the steady clock
    std::shared_ptr<platform::DefaultsStore> defaults;  // "probeID"; empty: the installed facility
    LinePrinter print;                                  // required
    std::function<void(int status)> exit;               // required; called once
  };

  // The program's probe: unbuffered standard output, the installed facilities, and the
  // process ends with the run. Returns at once.
  static void run();
  // A probe with these parts, started. Keep it: it ends when the last reference goes.
  static std::shared_ptr<Probe> start(Options options);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // One peer list (on the discovery's queue; the discovery calls it with each new list).
  void peersChanged(const std::vector<link::DiscoveredPeer>& peers);

 private:
  explicit Probe(Options options);
  void dialled(std::shared_ptr<link::PeerConnection> connection, std::optional<base::Error> error);
  void received(const model::Control& message);  // main queue
  void say(std::string_view line);
  void end(std::string_view line, int status);

  Options options_;
  link::Trust& trust_;
  base::Queue& main_;
  base::Clock& clock_;
  std::shared_ptr<link::Discovery> keep_;
  base::Timer timeout_;

  // On the discovery's queue; peer_ and pickedAt_ are set once, before the dial starts.
  bool started_ = false;
  link::DiscoveredPeer peer_;
  double pickedAt_ = 0;

  // Set once by the dial's end, before the connection's callbacks; read on the main queue.
  std::shared_ptr<link::PeerConnection> connection_;
  std::shared_ptr<link::Pairing> pairing_;  // main queue

  std::mutex outputMutex_;  // guards ended_ and orders the lines
  bool ended_ = false;
};

}  // namespace orv::modes
