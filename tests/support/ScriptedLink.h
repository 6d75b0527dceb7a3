#pragma once
// A MediaLink without a network for the sessions' tests: it records every control
// message, video and audio body it is handed and when it was closed; video completions
// wait until the test says the network took the frame (or run at once while `dropVideo`).
// The test plays the peer: receive(), receiveVideo() and receiveAudio() deliver what the
// peer sent and end() the close, as the connection's queue would, synchronously; its queue
// is the test's ManualQueue.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "base/ManualQueue.h"
#include "link/MediaLink.h"
#include "model/Control.h"
#include "model/VideoPacket.h"
#include "support/TestSupport.h"

namespace orv::test {

class ScriptedLink final : public link::MediaLink {
 public:
  explicit ScriptedLink(base::ManualQueue& queue, link::LinkKind kind = link::LinkKind::ethernet)
      : queue_(queue) {
    info_.kind = kind;
    info_.interfaceName = kind == link::LinkKind::wifi ? "wlan0" : "eth0";
  }

  // PeerLink
  void setOnControl(std::function<void(const model::Control&)> fn) override { onControl_ = std::move(fn); }
  void setOnClose(std::function<void(std::optional<base::Error>)> fn) override { onClose_ = std::move(fn); }
  void start() override {}
  void send(const model::Control& message) override { sent.push_back(message); }
  void close() override {
    if (closes++ == 0) sentBeforeClose = sent.size();
  }
  void cancel() override { close(); }
  std::optional<link::ChannelBinding> binding() const override { return std::nullopt; }
  std::optional<link::PublicKey> remoteKey() const override { return std::nullopt; }
  bool authorized() const override { return true; }
  void setAuthorized(bool) override {}

  // MediaLink
  void setOnVideo(std::function<void(base::ByteView)> fn) override { onVideo_ = std::move(fn); }
  void setOnAudio(std::function<void(base::ByteView)> fn) override { onAudio_ = std::move(fn); }
  void sendVideo(base::ByteView body, std::function<void()> completion) override {
    videos.emplace_back(body.begin(), body.end());
    if (dropVideo) {
      completion();
    } else {
      completions_.push_back(std::move(completion));
    }
  }
  void sendAudio(base::ByteView body) override { audios.emplace_back(body.begin(), body.end()); }
  link::LinkInfo linkInfo() const override { return info_; }
  base::Queue& callbackQueue() override { return queue_; }

  // The peer's side.
  void receive(const model::Control& message) {
    if (onControl_) onControl_(message);
  }
  void receiveVideo(base::ByteView body) {
    if (onVideo_) onVideo_(body);
  }
  void receiveAudio(base::ByteView body) {
    if (onAudio_) onAudio_(body);
  }
  void end(std::optional<base::Error> error = std::nullopt) {
    if (auto fn = std::exchange(onClose_, nullptr)) fn(std::move(error));
  }
  // The network took the oldest video frame still waiting.
  void completeVideo() {
    ASSERT_FALSE(completions_.empty()) << "no video frame waits for the network";
    auto fn = std::move(completions_.front());
    completions_.erase(completions_.begin());
    fn();
  }
  std::size_t waitingVideos() const { return completions_.size(); }

  std::vector<model::VideoPacket> packets() const {
    std::vector<model::VideoPacket> out;
    for (const auto& v : videos) {
      if (auto p = model::VideoPacket::parse(v)) out.push_back(std::move(*p));
    }
    return out;
  }
  template <class T>
  std::vector<T> sentOf() const {
    return controlsOf<T>(sent);
  }
  // What was sent from index `from` on.
  std::vector<model::Control> sentSince(std::size_t from) const {
    return {sent.begin() + static_cast<std::ptrdiff_t>(std::min(from, sent.size())), sent.end()};
  }

  std::vector<model::Control> sent;
  std::vector<base::Bytes> videos;
  std::vector<base::Bytes> audios;
  int closes = 0;
  std::size_t sentBeforeClose = 0;  // messages sent before the first close()
  bool dropVideo = false;

 private:
  base::ManualQueue& queue_;
  link::LinkInfo info_;
  std::function<void(const model::Control&)> onControl_;
  std::function<void(base::ByteView)> onVideo_;
  std::function<void(base::ByteView)> onAudio_;
  std::function<void(std::optional<base::Error>)> onClose_;
  std::vector<std::function<void()>> completions_;
};

}  // namespace orv::test
