/*
 * Runs the probe against a simulated DNS-SD registry and real sockets on the loopback address, and
 * checks the lines it prints and its exit status. A Responder advertises itself in the registry,
 * accepts the probe's connection and answers its hello by refusing, closing or starting a pairing.
 * The fixture collects the lines and the status. Two kinds of time are in play: runUntil() and
 * settle() give the sockets real time, while only advance() moves the virtual clock on which the
 * probe's time-out runs.
 */
#include "modes/Probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>

#include "base/AsioTcp.h"
#include "base/IoContext.h"
#include "link/TxtRecord.h"
#include "modes/ProbeText.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/FixedNetworkInterfaces.h"
#include "platform/sim/MemoryDefaults.h"
#include "platform/sim/SimDnsSd.h"
#include "services/Log.h"
#include "support/TestSupport.h"

namespace orv::modes {
namespace {

namespace c = model::control;
using link::DiscoveredPeer;

// An interface that is up, with the fields the tests need; the rest keep their defaults.
platform::NetworkInterface iface(std::string name, platform::InterfaceType type) {
  platform::NetworkInterface i;
  i.name = std::move(name);
  i.type = type;
  i.up = true;
  return i;
}

// Checks the line builders alone, without a running probe. Names and reasons come from the other
// side, so the rows also pin how unprintable characters are shown.
TEST(ProbeText, Lines) {
  DiscoveredPeer peer;
  peer.name = "Atelier";
  peer.displayAvailable = true;
  peer.endpoints.resize(3);
  peer.interfaces = {iface("en0", platform::InterfaceType::wiredEthernet),
                     iface("bridge0", platform::InterfaceType::thunderbolt)};
  DiscoveredPeer bare;
  bare.name = "Leer";
  DiscoveredPeer hostile;
  hostile.name = "Böse\x1B]0;gekapert\x07\xE2\x80\xAEtxt";
  link::LinkInfo wired{link::LinkKind::ethernet, "en0", 1000000000, "10.0.0.2", "10.0.0.7"};
  link::LinkInfo wifi{link::LinkKind::wifi, "wlan0", 0, "fe80::1", "fe80::2"};
  struct Case {
    std::string line, expected;
  } cases[] = {
      {foundLine(peer), "Gefunden: Atelier, Wege: [\"en0\", \"bridge0\"], Endpunkte: 3, disp=true"},
      {foundLine(bare), "Gefunden: Leer, Wege: [], Endpunkte: 0, disp=false"},
      {foundLine(hostile),
       "Gefunden: Böse\\u{1B}]0;gekapert\\u{7}\\u{202E}txt, Wege: [], Endpunkte: 0, disp=false"},
      {connectedLine(0.4251, wired), "✅ Verbunden in 0.43 s über Ethernet (10.0.0.2 → 10.0.0.7)"},
      {connectedLine(12, wifi), "✅ Verbunden in 12.00 s über WLAN (fe80::1 → fe80::2)"},
      {noConnectionLine(std::nullopt), "❌ Keine Verbindung: nil"},
      {noConnectionLine(base::makeError(base::Errc::io, "Connection refused")),
       "❌ Keine Verbindung: Connection refused"},
      {codeLine("042917"), "Code: 042917"},
      {answerLine(c::Reject{"Nein\n\x1B[1A"}), "Antwort: reject(reason: \"Nein\\u{A}\\u{1B}[1A\")"},
      {answerLine(c::Bye{}), "Antwort: bye"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.line, k.expected);
}

// A peer on the loopback address, advertised in the test's DNS-SD registry, that answers
// the probe's hello as the test says.
class Responder {
 public:
  // What follows the probe's hello: a refusal with the given reason, a plain close, or the start
  // of a pairing.
  enum class Answer { reject, close, pair };

  // Listens before it advertises, so the port in the advertisement already takes connections when
  // the probe finds it.
  Responder(const std::shared_ptr<platform::sim::DnsSdRegistry>& net, base::ManualQueue& main, Answer answer,
            std::string reason, const std::filesystem::path& dir)
      : trust(dir / "responder"), main_(main), answer_(answer), reason_(std::move(reason)) {
    // Port 0 lets the system choose a free one; the advertisement below reads the actual number
    // from the bound acceptor.
    const asio::ip::tcp::endpoint any(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(any.protocol());
    acceptor_.bind(any);
    acceptor_.listen();
    accept();
    dns_ = std::make_shared<platform::sim::SimDnsSd>(
        net, "responder", std::vector<platform::sim::SimInterface>{{"lo", "loop", {"127.0.0.1"}}});
    // The id is what startProbe() looks for by default, and "disp" set to "1" is what the found
    // line shows as disp=true.
    link::TxtDictionary txt{{"id", "RESP"}, {"name", "Antwortgeber"}, {"disp", "1"}, {"sec", "2"}};
    advertisement_ = dns_->advertise({"Antwortgeber", link::Discovery::kServiceType,
                                      acceptor_.local_endpoint().port(), link::encodeTxt(txt)},
                                     main, [](platform::DnsSdState, const std::string&) {});
  }
  // Closing the acceptor ends a pending accept with an error, on which its handler returns at
  // once. The connection has to be cancelled separately, since it no longer belongs to the
  // acceptor.
  ~Responder() {
    std::error_code ignored;
    acceptor_.close(ignored);
    if (auto pc = connection()) pc->cancel();
  }

  std::optional<c::Hello> hello() const {
    std::lock_guard lock(mutex_);
    return hello_;
  }
  std::shared_ptr<link::PeerConnection> connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
  }
  std::shared_ptr<link::Pairing> pairing;  // main queue
  link::Trust trust;

 private:
  // Takes one connection: the handler doesn't call accept() again, so a second dial would get no
  // answer from here.
  void accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      link::PeerConnection::Options o;
      o.label = "in";
      o.trust = &trust;
      std::error_code released;
      // release() gives up asio's ownership of the descriptor, which passes to the new TcpSocket.
      auto pc = link::PeerConnection::create(link::TcpSocket(socket.release(released)), std::move(o));
      // The handler is stored in the connection itself, so capturing a shared pointer would make a
      // cycle and the connection would never be freed.
      std::weak_ptr<link::PeerConnection> weak = pc;
      pc->onControl = [this, weak](const model::Control& m) {
        auto self = weak.lock();
        if (!self) return;
        if (const auto* h = std::get_if<c::Hello>(&m)) {
          {
            // Held just for the assignment, so that greeted() below runs without the lock. The
            // test's thread reads the hello through hello().
            std::lock_guard lock(mutex_);
            hello_ = *h;
          }
          greeted(self, *h);
        } else {
          // Later messages go to the main queue because the pairing lives there. With the other
          // two answers no pairing exists and they are dropped.
          main_.async([this, m] {
            if (pairing) pairing->handle(m);
          });
        }
      };
      {
        // Stored before start(), so connection() already has it when the first message arrives.
        std::lock_guard lock(mutex_);
        connection_ = pc;
      }
      pc->start();
    });
  }
  void greeted(const std::shared_ptr<link::PeerConnection>& pc, const c::Hello& h) {
    switch (answer_) {
      case Answer::reject:
        pc->send(c::Reject{reason_});
        return;
      case Answer::close:
        pc->close();
        return;
      case Answer::pair:
        // The hello is only a reference into the message being handled, so its card is copied for
        // the block that runs later.
        main_.async([this, pc, card = h.info] {
          link::Pairing::Options o;
          o.trust = &trust;
          o.queue = &main_;
          pairing = link::Pairing::create(
              pc, card, false, [](bool) {}, std::move(o));
        });
        return;
    }
  }

  base::ManualQueue& main_;
  Answer answer_;
  std::string reason_;
  asio::ip::tcp::acceptor acceptor_{base::IoContext::shared()};
  std::shared_ptr<platform::sim::SimDnsSd> dns_;
  std::unique_ptr<platform::DnsSdAdvertisement> advertisement_;
  mutable std::mutex mutex_;
  std::optional<c::Hello> hello_;
  std::shared_ptr<link::PeerConnection> connection_;
};

class ProbeTest : public testing::Test {
 protected:
  ProbeTest() { services::Log::setFile(dir / "log" / "Orvelline.log"); }
  // Lets go of the probe first and then the responder, and finally runs what they left on the
  // queue while the queue and the other members still exist.
  ~ProbeTest() override {
    probe.reset();
    responder.reset();
    main->runPending();
  }

  void startResponder(Responder::Answer answer, std::string reason = "") {
    responder = std::make_unique<Responder>(net, *main, answer, std::move(reason), dir.path());
  }
  // The id is set before the probe starts. Passing nullopt leaves the key unset, and the probe
  // then picks a peer by itself.
  void startProbe(std::optional<std::string> probeID = "RESP") {
    if (probeID) defaults->set(Probe::kProbeIDKey, *probeID);
    Probe::Options o;
    // Shares the registry with the responder, which is how the two find each other. The interface
    // name "lo" returns in the found line.
    o.discovery.dnsSd = std::make_shared<platform::sim::SimDnsSd>(
        net, "probehost", std::vector<platform::sim::SimInterface>{{"lo", "loop", {"127.0.0.1"}}});
    o.discovery.interfaces = std::make_shared<platform::sim::FixedNetworkInterfaces>(
        std::vector{iface("lo", platform::InterfaceType::loopback)});
    o.discovery.systemLog = std::make_shared<platform::sim::CapturedSystemLog>();
    o.discovery.queue = &*main;
    o.trust = &trust;
    o.main = &*main;
    o.clock = &*main;
    o.defaults = defaults;
    o.print = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
    // Records the status instead of ending the process.
    o.exit = [this](int s) { status = s; };
    probe = Probe::start(std::move(o));
  }
  // Runs what the probe's connections and discovery post until `done` or 10 s.
  bool runUntil(const std::function<bool()>& done) {
    // Up to 1000 rounds of 0.01 s, with the condition checked again before each.
    for (int i = 0; i < 1000 && !done(); ++i) main->runUntil(done, 0.01);
    return done();
  }
  bool ended() {
    return runUntil([this] { return status.load() >= 0; });
  }
  // Lets what is under way on the connections happen (0.3 s).
  void settle() {
    for (int i = 0; i < 30; ++i) main->runUntil([] { return false; }, 0.01);
  }
  std::vector<std::string> printed() {
    std::lock_guard lock(mutex);
    return lines;
  }

  test::TempDir dir;
  test::ScopedMainQueue main;
  std::shared_ptr<platform::sim::DnsSdRegistry> net = platform::sim::DnsSdRegistry::create();
  std::shared_ptr<platform::sim::MemoryDefaults> defaults = std::make_shared<platform::sim::MemoryDefaults>();
  link::Trust trust{dir / "probe"};
  std::unique_ptr<Responder> responder;
  std::shared_ptr<Probe> probe;
  std::mutex mutex;
  std::vector<std::string> lines;
  // -1 means the probe hasn't ended yet, which is why ended() waits for 0 or more.
  std::atomic<int> status{-1};
};

const std::string kFound = "Gefunden: Antwortgeber, Wege: [\"lo\"], Endpunkte: 1, disp=true";
// The probe's clock is the manual queue's, which stands still while it dials.
const std::string kConnected = "✅ Verbunden in 0.00 s über Netzwerk (127.0.0.1 → 127.0.0.1)";

TEST_F(ProbeTest, ARefusalIsTheAnswerAndEndsWithStatusZero) {
  startResponder(Responder::Answer::reject, "Atelier ist nicht als Bildschirm freigegeben.\x1B[2K");
  startProbe();
  ASSERT_TRUE(ended()) << testing::PrintToString(printed());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed(),
            (std::vector<std::string>{
                kFound, kConnected,
                "Antwort: reject(reason: \"Atelier ist nicht als Bildschirm freigegeben.\\u{1B}[2K\")"}));
  auto hello = responder->hello();
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->info.id, "probe");
  EXPECT_EQ(hello->intent, model::Intent::push);
  EXPECT_FALSE(hello->known);
  // The close that follows a refusal prints nothing more.
  responder->connection()->close();
  // Runs timers due within a virtual second, then gives the sockets real time to deliver the
  // close.
  main->advance(1);
  settle();
  EXPECT_EQ(printed().size(), 3u);
}

TEST_F(ProbeTest, HelloSaysKnownWhenTheTrustStoreHasThePeersKey) {
  startResponder(Responder::Answer::reject, "nein");
  model::DeviceInfo peer;
  peer.id = "RESP";
  auto key = responder->trust.identity().publicKey();
  // Added before the probe starts, under the id the responder advertises and with its real key.
  // The refusal test is the counterpart: there the store is empty and known is false.
  trust.add(key, peer);
  startProbe();
  ASSERT_TRUE(ended());
  ASSERT_TRUE(responder->hello().has_value());
  EXPECT_TRUE(responder->hello()->known);
}

TEST_F(ProbeTest, APeerThatClosesEndsWithGetrennt) {
  startResponder(Responder::Answer::close);
  startProbe(std::nullopt);  // the first in name order: "Antwortgeber" before this machine
  ASSERT_TRUE(ended()) << testing::PrintToString(printed());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(printed(), (std::vector<std::string>{kFound, kConnected, "Getrennt"}));
}

// The probe never confirms: the code is shown and the run ends at the time-out.
TEST_F(ProbeTest, APairingThePeerStartsShowsItsCodeUntilTheTimeout) {
  startResponder(Responder::Answer::pair);
  startProbe();
  // Found, connected and the code make three lines.
  ASSERT_TRUE(runUntil([&] { return printed().size() >= 3; })) << testing::PrintToString(printed());
  auto shown = printed();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(std::regex_match(shown[2], std::regex("Code: [0-9]{6}"))) << shown[2];
  ASSERT_TRUE(responder->pairing && responder->pairing->code());
  // Both sides must have arrived at the same six digits, so the code is compared with the
  // responder's own.
  EXPECT_EQ(shown[2], "Code: " + *responder->pairing->code());
  // Showing the code doesn't end the run; the time-out below does.
  EXPECT_EQ(status, -1);
  main->advance(Probe::kTimeout);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed().back(), "❌ Zeitüberschreitung");
  EXPECT_FALSE(trust.knows("RESP")) << "nothing was confirmed, so nothing is trusted";
}

TEST_F(ProbeTest, APeerWithoutEndpointsHasNoConnection) {
  startProbe("LEER");
  DiscoveredPeer empty;
  empty.id = "LEER";
  empty.name = "Leer";
  main->runPending();
  // No responder runs here, so the list is handed over directly, with a peer that has no
  // endpoints. The result is checked without running the queue again: the probe has to give up
  // within this call.
  probe->peersChanged({empty});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed(), (std::vector<std::string>{"Gefunden: Leer, Wege: [], Endpunkte: 0, disp=false",
                                                 "❌ Keine Verbindung: nil"}));
}

TEST_F(ProbeTest, AnUnknownProbeIDEndsAtTheTimeout) {
  startResponder(Responder::Answer::reject, "nein");
  startProbe("NIEMAND");
  settle();  // the lists arrive; none has the peer
  // Stops just short of the time-out to show that nothing ends the run early; the last 0.01 s then
  // does.
  main->advance(Probe::kTimeout - 0.01);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(printed().empty());
  main->advance(0.01);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed(), (std::vector<std::string>{"❌ Zeitüberschreitung"}));
  // The responder was advertised all along, but its id didn't match, so the probe must not have
  // greeted it.
  EXPECT_FALSE(responder->hello().has_value());
}

}  // namespace
}  // namespace orv::modes
