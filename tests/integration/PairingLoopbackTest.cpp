// Pairing end to end over 127.0.0.1: a dialling machine and a machine whose incoming gate
// accepts it, each with its own trust directory, real PeerConnections between them, and a
// test that stands for both users at their pairing windows.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/Files.h"
#include "link/Incoming.h"
#include "link/Pairing.h"
#include "link/PeerConnection.h"
#include "link/Trust.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "support/PeerTestSupport.h"
#include "support/TestSupport.h"

namespace orv::link {
namespace {

using test::card;

namespace control = model::control;

// Plays both ends of a pairing in one process, with the connections' callbacks posted to one
// manual queue that the test drives. A Dialler connects to the listener, and the fixture hands the
// accepted end to the Incoming gate. An unknown dialler leads to a Pairing on each side and a
// recorded window, through which the test confirms or cancels; an admitted one reaches onHello,
// which answers with Accept. State changes as until() runs the queue, so the tests wait for a
// condition before they look at results. The trust files on disk serve as the final evidence.
const model::DeviceInfo kGateCard = card("G-1", "Wohnzimmer");
const model::DeviceInfo kDiallerCard = card("D-1", "Büro");

// Separates the four messages that belong to a Pairing from the rest, which the Dialler keeps for
// the test to inspect.
bool isPairingMessage(const model::Control& m) {
  return std::holds_alternative<control::PairStart>(m) || std::holds_alternative<control::PairNonce>(m) ||
         std::holds_alternative<control::PairReveal>(m) || std::holds_alternative<control::PairConfirm>(m);
}

// The dialling machine, as its outgoing side behaves: says hello once the handshake is
// done (`known` when it trusts the gate's key), starts its own pairing on the first
// pairStart, closes the link when that pairing fails. Its state lives on the test queue.
class Dialler {
 public:
  Dialler(Trust& trust, base::ManualQueue& queue) : trust_(trust), queue_(queue) {}
  ~Dialler() {
    // The connection's callbacks capture this, so it has to fall quiet before the members go away.
    if (pc) test::quiesce(*pc);
  }

  void dial(std::uint16_t gatePort) {
    PeerConnection::Options options;
    options.label = "test-out";
    options.initiator = true;
    options.trust = &trust_;
    pc =
        PeerConnection::create(PeerConnection::Dial{"127.0.0.1", gatePort, std::nullopt}, std::move(options));
    // The handlers are set before start(), so that no early event is missed. They just post to the
    // queue, and the control message is copied because the job runs after the callback has
    // returned.
    pc->onReady = [this] { queue_.async([this] { ready(); }); };
    pc->onControl = [this](const model::Control& m) { queue_.async([this, m] { control(m); }); };
    pc->onClose = [this](const std::optional<base::Error>&) {
      queue_.async([this] {
        closed = true;
        // A link that closes in the middle of a pairing ends the pairing too, so its completion
        // callback can still report false.
        if (pairing) pairing->cancel();
      });
    };
    pc->start();
  }

  std::shared_ptr<PeerConnection> pc;
  std::shared_ptr<Pairing> pairing;
  // Gets one entry per completion callback, so comparing it with a one-element vector also shows
  // that the callback ran just once.
  std::vector<bool> done;
  std::vector<model::Control> received;  // everything but the pairing messages
  bool closed = false;

 private:
  void ready() {
    // The last field says whether this side trusts the gate's key under the gate's id. It is false
    // on the first connection and true after a successful pairing.
    pc->send(
        control::Hello{kDiallerCard, model::Intent::push, trust_.isTrusted(pc->remoteKey(), kGateCard.id)});
  }
  void control(const model::Control& m) {
    // The first PairStart creates the pairing and then falls through to handle() below, so that
    // the new object sees it as well. Later ones go to the existing object. The method shares its
    // name with the namespace alias, but a name before :: is looked up only among namespaces and
    // types, so control::PairStart still resolves.
    if (!pairing && std::holds_alternative<control::PairStart>(m)) {
      pairing = Pairing::create(pc, kGateCard, /*initiator=*/true,
                                [this](bool ok) {
                                  done.push_back(ok);
                                  if (!ok) pc->close();
                                },
                                {.trust = &trust_, .queue = &queue_, .nonce = {}});
    }
    if (pairing && isPairingMessage(m)) {
      pairing->handle(m);
    } else {
      received.push_back(m);
    }
  }

  Trust& trust_;
  base::ManualQueue& queue_;
};

// Stands for the gate machine's pairing window; the test confirms or refuses through it.
struct RecordingWindow final : PairingWindow {
  std::shared_ptr<Pairing> pairing;
  int closes = 0;
  void close() override { ++closes; }
};

class PairingLoopbackTest : public testing::Test {
 protected:
  void SetUp() override {
    services::Log::setFile(dir_ / "log" / "Orvelline.log");
    // The gate uses the manual queue both for its jobs and as its clock, so a test can step over
    // the quiet period with advance() instead of waiting.
    gate_ = Incoming::create([] { return std::string("\u2060busy"); },
                             {.trust = &gateTrust_,
                              .queue = &*main_,
                              .clock = &*main_,
                              .makeWindow =
                                  [this](const std::shared_ptr<Pairing>& pairing, bool) {
                                    // The fixture keeps a reference of its own, so a window and
                                    // its pairing can be inspected after the gate has let go of
                                    // them.
                                    auto w = std::make_shared<RecordingWindow>();
                                    w->pairing = pairing;
                                    windows_.push_back(w);
                                    return w;
                                  },
                              .computerName = [] { return kGateCard.name; }});
    gate_->onHello = [this](std::shared_ptr<PeerLink> link, const model::DeviceInfo& info, model::Intent) {
      // Reached only for a dialler the gate lets through, so admitted_ stays empty when a pairing
      // is refused. The Accept sent here is what the dialler finds as received[0].
      admitted_.push_back(info);
      link->send(control::Accept{kGateCard, 0.5f, 0.5f});
    };
  }
  void TearDown() override {
    // The accepted ends fall quiet first, then the diallers with theirs, and then the gate goes.
    // Jobs still queued run while the trust stores exist.
    for (auto& pc : accepted_) test::quiesce(*pc);
    diallers_.clear();
    gate_.reset();
    (*main_).runPending();
  }

  // Dials the gate; returns once the gate has the accepted connection.
  Dialler& dial() {
    // The dialler sits behind a unique_ptr, so the returned reference stays valid when a later
    // dial makes the vector grow. Dialling comes before accept(), which takes the connection it
    // makes.
    diallers_.push_back(std::make_unique<Dialler>(diallerTrust_, *main_));
    Dialler& d = *diallers_.back();
    d.dial(listener_.port());
    PeerConnection::Options options;
    options.label = "in";
    options.initiator = false;
    options.trust = &gateTrust_;
    accepted_.push_back(PeerConnection::create(listener_.accept(), std::move(options)));
    gate_->accept(accepted_.back());
    return d;
  }
  bool until(const std::function<bool()>& done) { return (*main_).runUntil(done, 20); }

  // The entries of one trusted.json, as (id, Base64 key).
  static std::vector<std::pair<std::string, std::string>> trustedFile(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    auto text = base::readFile(dir / "trusted.json", 1 << 20);
    // A missing file means that nothing was ever trusted and gives an empty list. Malformed JSON
    // throws and so fails the test.
    if (!text) return out;
    for (const auto& entry : nlohmann::json::parse(*text)) {
      out.emplace_back(entry.at("id").get<std::string>(), entry.at("key").get<std::string>());
    }
    return out;
  }
  static std::string base64(const PublicKey& key) { return base::encodeBase64(key); }

  test::ScopedMainQueue main_;
  test::LogLines log_;
  test::TempDir dir_;
  // The gate, the connections and the diallers hold plain pointers or references to these stores
  // and to main_, so they are declared later and destroyed earlier.
  Trust gateTrust_{dir_ / "gate"};
  Trust diallerTrust_{dir_ / "dialler"};
  test::Listener listener_;
  std::shared_ptr<Incoming> gate_;
  std::vector<std::shared_ptr<PeerConnection>> accepted_;
  std::vector<std::unique_ptr<Dialler>> diallers_;
  std::vector<std::shared_ptr<RecordingWindow>> windows_;
  std::vector<model::DeviceInfo> admitted_;
};

TEST_F(PairingLoopbackTest, BothConfirmingPairsOnceAndTheNextConnectionIsAdmittedWithoutPairing) {
  Dialler& first = dial();
  // Each side computes its code only after messages have gone back and forth, so both codes are
  // awaited before they are compared.
  ASSERT_TRUE(until([&] {
    return first.pairing && first.pairing->code() && !windows_.empty() && windows_[0]->pairing->code();
  }));
  EXPECT_EQ(*first.pairing->code(), *windows_[0]->pairing->code());
  EXPECT_FALSE(first.pairing->keyChanged());

  // Both users confirm the same code.
  windows_[0]->pairing->confirm();
  first.pairing->confirm();
  // The admission, the dialler's completion and the arrival of Accept are separate jobs, so all
  // three are awaited.
  ASSERT_TRUE(until([&] { return admitted_.size() == 1 && !first.done.empty() && !first.received.empty(); }));
  EXPECT_EQ(first.done, std::vector<bool>{true});
  EXPECT_EQ(admitted_[0].id, kDiallerCard.id);
  EXPECT_TRUE(std::holds_alternative<control::Accept>(first.received[0]));
  EXPECT_EQ(windows_[0]->closes, 1);

  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(trustedFile(gateTrust_.directory()),
            (Entries{{kDiallerCard.id, base64(diallerTrust_.identity().publicKey())}}));
  EXPECT_EQ(trustedFile(diallerTrust_.directory()),
            (Entries{{kGateCard.id, base64(gateTrust_.identity().publicKey())}}));

  // Both trust each other now: the gate lets the next connection through at once.
  Dialler& second = dial();
  ASSERT_TRUE(until([&] { return admitted_.size() == 2 && !second.received.empty(); }));
  EXPECT_TRUE(std::holds_alternative<control::Accept>(second.received[0]));
  // With the key known on both sides, neither a pairing nor a second window may appear, and the
  // trust file keeps its single entry.
  EXPECT_FALSE(second.pairing);
  EXPECT_EQ(windows_.size(), 1u);
  EXPECT_EQ(trustedFile(gateTrust_.directory()).size(), 1u);
}

TEST_F(PairingLoopbackTest, OneSideDecliningLeavesBothTrustStoresUnchanged) {
  struct Case {
    const char* name;
    bool gateDeclines;
  };
  for (const Case c : {Case{"the gate's user declines", true}, Case{"the dialler's user declines", false}}) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the earlier window is still in the list. Without this
    // count, the wait below could be met by the old window and its code.
    const std::size_t windowsBefore = windows_.size();
    (*main_).advance(Incoming::kQuietPeriod + 1);  // past the quiet period of the case before
    Dialler& d = dial();
    ASSERT_TRUE(until([&] {
      return d.pairing && d.pairing->code() && windows_.size() > windowsBefore &&
             windows_.back()->pairing->code();
    }));
    auto gatePairing = windows_.back()->pairing;
    if (c.gateDeclines) {
      // The confirmation comes first, so the later refusal has to win over one that was already
      // given.
      d.pairing->confirm();  // the other user's confirmation does not outweigh a refusal
      gatePairing->cancel();
    } else {
      gatePairing->confirm();
      d.pairing->cancel();
    }
    // Both ends must be finished: the dialler's link is closed and the gate holds no pairing any
    // more.
    ASSERT_TRUE(until([&] { return d.closed && !gate_->pairing(); }));
    EXPECT_EQ(d.done, std::vector<bool>{false});
    EXPECT_TRUE(gatePairing->finished());
    EXPECT_TRUE(admitted_.empty());
    // Only a refusal at the gate sends a Reject; its text names the gate's machine, which is the
    // one that declined.
    if (c.gateDeclines) {
      ASSERT_EQ(d.received.size(), 1u);
      EXPECT_EQ(std::get<control::Reject>(d.received[0]).reason,
                services::wireText("%@ hat die Kopplung abgelehnt.", kGateCard.name));
    }
    EXPECT_TRUE(gateTrust_.peers().empty());
    EXPECT_TRUE(diallerTrust_.peers().empty());
    // Not even an empty file may appear, so a refused pairing must leave the disk untouched as
    // well as the list in memory.
    EXPECT_FALSE(std::filesystem::exists(gateTrust_.directory() / "trusted.json"));
    EXPECT_FALSE(std::filesystem::exists(diallerTrust_.directory() / "trusted.json"));
  }
}

}  // namespace
}  // namespace orv::link
