#pragma once
// What the tests of the connection roads share: the application state on its harness,
// started, with pairing windows that the test stands in front of, nearby computers made
// to measure, their keys in the trust store, and the dials answered with fake connections.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/Pairing.h"
#include "link/PairingWindow.h"
#include "support/app/AppHarness.h"

namespace orv::test {

// A pairing window: which pairing it shows and whether it was closed.
struct RecordingWindow final : link::PairingWindow {
  std::shared_ptr<link::Pairing> pairing;
  bool incoming = false;
  int closes = 0;
  void close() override { ++closes; }
};

class RoadsFixture : public testing::Test {
 protected:
  RoadsFixture()
      : h(AppHarness::Config{
            .makeWindow = [this](const std::shared_ptr<link::Pairing>& pairing, bool incoming) {
              auto w = std::make_shared<RecordingWindow>();
              w->pairing = pairing;
              w->incoming = incoming;
              windows.push_back(w);
              return w;
            }}) {
    h.start();
  }

  // A computer on the network: offered as a display, allowing remote start, encrypted,
  // seen on en0.
  static link::DiscoveredPeer peer(const std::string& id, const std::string& name) {
    link::DiscoveredPeer p;
    p.id = id;
    p.name = name;
    p.model = "iMac21,1";
    p.displayAvailable = true;
    p.remoteStart = true;
    p.encrypted = true;
    p.version = "0.1.0 (7)";
    platform::NetworkInterface en0;
    en0.name = "en0";
    p.interfaces = {en0};
    return p;
  }
  // The key the fake connections of that peer present.
  static link::PublicKey keyOf(const std::string& id) {
    return filledKey(static_cast<std::uint8_t>(id.empty() ? 1 : id[0]));
  }
  void trustPeer(const link::DiscoveredPeer& p) { h.trust.add(keyOf(p.id), card(p.id, p.name)); }
  // The peers discovery reports, delivered as discovery delivers them.
  void see(const std::vector<link::DiscoveredPeer>& list) {
    h.discovery->deliverPeers(list);
    h.run();
  }
  // Answers dial `index` with a connection presenting `key`, or with none and `error`.
  std::shared_ptr<FakeLink> answer(std::size_t index, const link::PublicKey& key) {
    auto conn = std::make_shared<FakeLink>(filledBinding(9), key);
    h.discovery->completeDial(index, conn);
    h.run();
    return conn;
  }
  std::shared_ptr<FakeLink> answer(std::size_t index) { return answer(index, keyOf(dialled(index).id)); }
  void fail(std::size_t index, std::optional<base::Error> error = std::nullopt) {
    h.discovery->completeDial(index, nullptr, std::move(error));
    h.run();
  }
  // The peer's side of a connection: a message arrives, the connection closes.
  void receive(FakeLink& conn, const model::Control& message) {
    conn.receive(message);
    h.run();
  }
  void end(FakeLink& conn) {
    conn.end();
    h.run();
  }
  const link::DiscoveredPeer& dialled(std::size_t index) const { return h.discovery->dials.at(index).peer; }
  std::size_t dials() const { return h.discovery->dials.size(); }
  bool logged(const std::string& line) const {
    const auto lines = h.logged();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  AppHarness h;
  std::vector<std::shared_ptr<RecordingWindow>> windows;
};

}  // namespace orv::test
