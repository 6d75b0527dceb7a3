// One side of a streaming session with the real backends of its X server and sound
// server, for the end-to-end test and the glass-to-glass benchmark (a test tool, not part
// of the program). The two sides meet over TCP on 127.0.0.1, each with its own trust
// directory in which the other is trusted beforehand, and do what the application does:
// the sender dials, says hello (push), the receiver accepts, both start their sessions.
//
//   orv_session_peer --trust-each-other <dir A> <id A> <dir B> <id B>
//       makes both identities and trusts each side in the other's directory
//   orv_session_peer --show --trust <dir> --id <id> [--name <name>] [--decoders h264,hevc]
//       listens, accepts one sender and shows its stream (a DisplaySession)
//   orv_session_peer --send --trust <dir> --id <id> --peer-id <id> --connect <port>
//                    [--name <name>] [--arrangement extended|main|mirror]
//       dials and sends this X server's new virtual display (a SourceSession)
//
// What happens is written to standard output, one event a line:
//   listening <port>            the receiver waits for the sender
//   accepted <peer name>        the receiver started its session
//   window <native id>          the stream window (an X window id)
//   stats <frames shown>        the receiver's frames of the last second
//   forwarding <true|false>     the receiver's input forwarding switched
//   display <x> <y> <w> <h>     where the sender's virtual display lies in its framebuffer
//   rejected <reason>           the receiver refused the sender
//   ended <peer's userStop true|false> <text or ->   the session is over
//   left <virtual displays>     after the end: the virtual displays still online
// Commands on standard input: "stop" (the user ends the session here: userStop, then the
// stop), "quit" (or the end of the input, or SIGTERM): stop and leave.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/AsioTcp.h"

#include "base/IoContext.h"
#include "link/Incoming.h"
#include "link/PeerConnection.h"
#include "link/Trust.h"
#include "model/AppSettings.h"
#include "model/Control.h"
#include "platform/Facilities.h"
#include "services/Log.h"
#include "services/SystemControl.h"
#include "services/SystemInfo.h"
#include "stream/receiver/DisplaySession.h"
#include "stream/sender/SourceSession.h"
#include "stream/sender/VirtualDisplay.h"
#include "stream/sender/VirtualDisplayCache.h"

// Last: Qt's keyword macros (emit, signals) clash with our names.
#include "base/qt/QtMainQueue.h"
#include "stream/receiver/qt/QtLocalInputMonitor.h"
#include "stream/receiver/qt/QtStreamWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

namespace {

using namespace orv;
namespace control = model::control;

std::atomic<bool> terminated{false};

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test reads it as it comes
}

struct Arguments {
  std::vector<std::string> all;
  bool has(const std::string& flag) const {
    for (const auto& a : all) {
      if (a == flag) return true;
    }
    return false;
  }
  std::string value(const std::string& flag, std::string fallback = "") const {
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      if (all[i] == flag) return all[i + 1];
    }
    return fallback;
  }
};

model::DeviceInfo myCard(const Arguments& args) {
  model::DeviceInfo card = services::SystemInfo::deviceInfo(args.value("--id"));
  if (args.has("--name")) card.name = args.value("--name");
  if (args.has("--decoders")) {
    std::vector<std::string> decoders;
    std::stringstream list(args.value("--decoders"));
    for (std::string d; std::getline(list, d, ',');) decoders.push_back(d);
    card.decoders = decoders;
  }
  return card;
}

int trustEachOther(const Arguments& args) {
  const auto& a = args.all;
  if (a.size() < 5) return 2;
  link::Trust first(a[1]);
  link::Trust second(a[3]);
  model::DeviceInfo firstCard, secondCard;
  firstCard.id = a[2];
  firstCard.name = a[2];
  secondCard.id = a[4];
  secondCard.name = a[4];
  const auto firstKey = first.identity().publicKey();
  const auto secondKey = second.identity().publicKey();
  first.add(secondKey, secondCard);
  second.add(firstKey, firstCard);
  return 0;
}

// Reads commands from standard input and hands them to the main queue.
void readCommands(std::function<void(const std::string&)> onCommand) {
  std::thread([onCommand = std::move(onCommand)] {
    std::string line;
    while (std::getline(std::cin, line)) {
      base::Queue::main().async([onCommand, line] { onCommand(line); });
    }
    base::Queue::main().async([onCommand] { onCommand("quit"); });
  }).detach();
}

// Leaves once the pending sends had their time (the bye, the cancel 0.15 s later).
void leaveSoon(int status) {
  services::Log::flush();
  QTimer::singleShot(400, [status] { QCoreApplication::exit(status); });
}

// ---- the receiving side ------------------------------------------------------------------------

class Receiver {
 public:
  explicit Receiver(const Arguments& args)
      : args_(args), trust_(args.value("--trust")), acceptor_(base::IoContext::shared()) {
    asio::ip::tcp::endpoint any(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(any.protocol());
    acceptor_.bind(any);
    acceptor_.listen();
    link::Incoming::Options options;
    options.trust = &trust_;
    incoming_ = link::Incoming::create([] { return std::string("Dieser Mac ist beschäftigt."); }, options);
    // Pairing is not this tool's business: only trusted senders come through.
    incoming_->refuse = [](const model::DeviceInfo&, model::Intent) {
      return std::optional<std::string>("Dieser Testempfänger koppelt nicht.");
    };
    incoming_->onHello = [this](std::shared_ptr<link::PeerLink> peer, const model::DeviceInfo& info,
                                model::Intent intent) { hello(std::move(peer), info, intent); };
    say("listening " + std::to_string(acceptor_.local_endpoint().port()));
    acceptNext();
  }

  void command(const std::string& c) {
    if (c == "stop" || c == "quit") {
      if (session_ && !session_->ended()) {
        if (c == "stop") session_->send(control::UserStop{});
        session_->stop();
        say("ended false -");
      }
      if (c == "quit" || session_) leaveSoon(0);
    }
  }

 private:
  void acceptNext() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      std::error_code released;
      auto shared = std::make_shared<link::TcpSocket>(socket.release(released));
      base::Queue::main().async([this, shared] {
        link::PeerConnection::Options o;
        o.label = "in";
        o.initiator = false;
        o.trust = &trust_;
        incoming_->accept(link::PeerConnection::create(std::move(*shared), o));
      });
      acceptNext();
    });
  }

  void hello(std::shared_ptr<link::PeerLink> peer, const model::DeviceInfo& info, model::Intent intent) {
    auto conn = std::dynamic_pointer_cast<link::MediaLink>(peer);
    if (!conn || intent != model::Intent::push || session_) {
      peer->send(control::Reject{"Dieser Mac zeigt schon einen anderen Mac an."});
      peer->close();
      return;
    }
    stream::DisplaySession::Options o;
    o.windowFactory = stream::QtStreamWindow::factory();
    o.inputMonitor = std::make_shared<stream::QtLocalInputMonitor>();
    session_ = stream::DisplaySession::create(conn, info, std::move(o));
    session_->onEnded = [this](std::optional<std::string> text) {
      say("ended " + std::string(session_->peerUserStopped() ? "true" : "false") + " " + text.value_or("-"));
      leaveSoon(0);
    };
    session_->onForwardingChanged = [](bool on) {
      say(std::string("forwarding ") + (on ? "true" : "false"));
    };
    session_->onStats = [](double fps) { say("stats " + std::to_string(static_cast<int>(fps))); };
    // The session takes the connection's callbacks over before the sender hears the
    // accept, so that nothing the sender sends then can pass by it.
    session_->start();
    conn->send(control::Accept{myCard(args_), services::SystemControl::brightness(),
                               services::SystemControl::volume()});
    session_->sendLevels();
    say("accepted " + info.name);
    if (auto* w = dynamic_cast<stream::QtStreamWindow*>(session_->window()))
      say("window " + std::to_string(w->nativeId()));
  }

  const Arguments& args_;
  link::Trust trust_;
  asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<link::Incoming> incoming_;
  std::shared_ptr<stream::DisplaySession> session_;
};

// ---- the sending side ----------------------------------------------------------------------------

class Sender {
 public:
  explicit Sender(const Arguments& args) : args_(args), trust_(args.value("--trust")) {
    const std::string arrangement = args.value("--arrangement", "mirror");
    auto& settings = model::AppSettings::shared();
    if (auto a = model::Arrangement::fromRawValue(arrangement)) settings.arrangement.set(*a);

    link::PeerConnection::Options o;
    o.label = "out";
    o.initiator = true;
    o.trust = &trust_;
    const auto port = static_cast<std::uint16_t>(std::stoi(args.value("--connect", "0")));
    conn_ = link::PeerConnection::create(link::PeerConnection::Dial{"127.0.0.1", port, std::nullopt}, o);
    conn_->onReady = [this] { base::Queue::main().async([this] { greet(); }); };
    conn_->onControl = [this](const model::Control& message) { answer(message); };
    conn_->onClose = [this](std::optional<base::Error> error) {
      base::Queue::main().async([this, error] {
        if (session_) return;  // the session has it
        say("ended false " + (error ? error->text : std::string("-")));
        leaveSoon(1);
      });
    };
    conn_->start();
  }

  void command(const std::string& c) {
    if (c == "stop" || c == "quit") {
      if (session_ && !session_->stopped()) {
        if (c == "stop") session_->send(control::UserStop{});
        session_->stop();
      }
      finish(0);
    }
  }

 private:
  void greet() {
    const std::string peerId = args_.value("--peer-id");
    const bool known = trust_.isTrusted(conn_->remoteKey(), peerId);
    conn_->setAuthorized(known);
    conn_->send(control::Hello{myCard(args_), model::Intent::push, known});
  }

  // On the connection's queue, until the session takes the callbacks over.
  void answer(const model::Control& message) {
    if (const auto* reject = std::get_if<control::Reject>(&message)) {
      base::Queue::main().async([reason = reject->reason] {
        say("rejected " + reason);
        leaveSoon(1);
      });
      return;
    }
    const auto* accept = std::get_if<control::Accept>(&message);
    if (!accept || started_) return;
    started_ = true;
    // The connection reads its next frame once this returns: the session is installed by
    // then, and nothing the receiver sends after its accept goes past it.
    std::promise<void> installed;
    base::Queue::main().async([this, info = accept->info.cleaned(), &installed] {
      start(info);
      installed.set_value();
    });
    installed.get_future().wait();
  }

  void start(const model::DeviceInfo& peer) {
    session_ = stream::SourceSession::create(conn_, peer);
    session_->onEnded = [this](std::optional<std::string> text) {
      say("ended " + std::string(session_->peerUserStopped() ? "true" : "false") + " " + text.value_or("-"));
      finish(0);
    };
    session_->start(model::AppSettings::shared());
    watchDisplay();
  }

  // The display's place, whenever it changes (the arrangement settles after the start).
  void watchDisplay() {
    watch_ = base::Queue::main().after(0.1, [this] {
      if (session_ && session_->virtualDisplay()) {
        if (auto info = session_->virtualDisplay()->info()) {
          const auto& b = info->pixelBounds;
          std::string line = "display " + std::to_string(b.x) + " " + std::to_string(b.y) + " " +
                             std::to_string(b.width) + " " + std::to_string(b.height);
          if (line != lastDisplay_) say(lastDisplay_ = line);
        }
      }
      watchDisplay();
    });
  }

  // What the program does when it quits: parked displays go too. Then says what is left.
  void finish(int status) {
    if (finishing_) return;
    finishing_ = true;
    watch_.cancel();
    QTimer::singleShot(500, [status] {
      stream::VirtualDisplayCache::destroyParked();
      say("left " + std::to_string(stream::VirtualDisplay::live().size()));
      leaveSoon(status);
    });
  }

  const Arguments& args_;
  link::Trust trust_;
  std::shared_ptr<link::PeerConnection> conn_;
  std::atomic<bool> started_{false};
  std::shared_ptr<stream::SourceSession> session_;
  base::Timer watch_;
  std::string lastDisplay_;
  bool finishing_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args{{argv + 1, argv + argc}};
  const bool show = args.has("--show");
  const bool trusting = args.has("--trust-each-other");
  if (!show && !trusting && !args.has("--send")) {
    std::cerr << "usage: orv_session_peer --show|--send|--trust-each-other ...\n";
    return 2;
  }
  if (!trusting) {
    platform::Facilities set = platform::makeFacilities(platform::Environment::fromProcess());
    for (const auto& choice : set.choices) std::cerr << choice << "\n";
    platform::installFacilities(std::move(set));
  }
  std::unique_ptr<QCoreApplication> app;
  if (show) {
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  base::QtMainQueue mainQueue;
  base::Queue::setMain(&mainQueue);
  if (trusting) {
    Arguments rest{{std::find(args.all.begin(), args.all.end(), "--trust-each-other"), args.all.end()}};
    return trustEachOther(rest);
  }
  std::signal(SIGTERM, [](int) { terminated = true; });

  std::unique_ptr<Receiver> receiver;
  std::unique_ptr<Sender> sender;
  auto command = [&](const std::string& c) {
    if (receiver) receiver->command(c);
    if (sender) sender->command(c);
  };
  QTimer signalWatch;
  QObject::connect(&signalWatch, &QTimer::timeout, [&] {
    if (terminated.exchange(false)) command("quit");
  });
  signalWatch.start(100);
  if (show) {
    receiver = std::make_unique<Receiver>(args);
  } else {
    sender = std::make_unique<Sender>(args);
  }
  readCommands(command);
  const int status = QCoreApplication::exec();
  // The program's log, for whoever looks into this tool's standard error.
  services::Log::flush();
  std::cerr << "---- " << services::Log::file().string() << "\n"
            << std::ifstream(services::Log::file()).rdbuf();
  std::cerr.flush();
  std::_Exit(status);  // the stdin reader may still block; nothing else needs tearing down
}
