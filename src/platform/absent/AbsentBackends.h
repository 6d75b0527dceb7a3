#pragma once
// Backends for a facility that the machine does not have (no X server, no sound server,
// nothing installed yet). Each answers with the fall-back that its interface names and
// invents nothing: no display, no panel, no level, no capture. Every call that can fail
// fails with Errc::unavailable and the reason given at construction ("no DISPLAY").
// Any thread.

#include <memory>
#include <mutex>
#include <string>

#include "platform/AudioCapture.h"
#include "platform/AudioPlayback.h"
#include "platform/Autostart.h"
#include "platform/Backlight.h"
#include "platform/DefaultsStore.h"
#include "platform/DisplayPower.h"
#include "platform/DisplaySystem.h"
#include "platform/DnsSd.h"
#include "platform/EventTap.h"
#include "platform/HardwareDecoders.h"
#include "platform/InputInjection.h"
#include "platform/MachineFacts.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Permissions.h"
#include "platform/Pointer.h"
#include "platform/Power.h"
#include "platform/ScreenCapture.h"
#include "platform/SoundVolume.h"
#include "platform/SystemLanguages.h"
#include "platform/SystemLog.h"
#include "platform/UpdateEngine.h"
#include "platform/VideoCompression.h"
#include "platform/VideoDecoding.h"

namespace orv::platform::absent {

// The reason every failure of an absent backend carries.
class Missing {
 public:
  explicit Missing(std::string why) : why_(std::move(why)) {}
  const std::string& why() const { return why_; }
  base::Error error() const { return base::makeError(base::Errc::unavailable, why_); }

 private:
  std::string why_;
};

// Keeps the registered fallbacks (they are the program's own values) and stores nothing.
class AbsentDefaults final : public DefaultsStore {
 public:
  void registerDefaults(const DefaultValues& fallbacks) override;
  std::optional<DefaultValue> value(std::string_view key) const override;
  void set(std::string_view, DefaultValue) override {}
  void remove(std::string_view) override {}
  // Nothing is kept: the key holds the value only as long as the caller does.
  DefaultValue setIfAbsent(std::string_view, DefaultValue value) override { return value; }

 private:
  mutable std::mutex mutex_;
  DefaultValues registered_;
};

// Lines go to standard error, the one log every process has.
class AbsentSystemLog final : public SystemLog {
 public:
  void write(std::string_view line) override;
};

// No display is online; virtual displays and configurations cannot be made.
class AbsentDisplaySystem final : public DisplaySystem, Missing {
 public:
  using Missing::Missing;
  std::vector<DisplayInfo> onlineDisplays() override { return {}; }
  std::vector<DisplayMode> modes(DisplayId) override { return {}; }
  base::Result<std::unique_ptr<VirtualDisplayHandle>> createVirtualDisplay(
      const VirtualDisplayDescriptor&) override {
    return error();
  }
  base::Result<std::unique_ptr<DisplayConfiguration>> beginConfiguration() override { return error(); }
  DisplaySubscription addReconfigurationHandler(ReconfigurationHandler) override { return {}; }
};

// Advertising and browsing report `failed` with the reason, on the caller's queue.
class AbsentDnsSd final : public DnsSd, Missing {
 public:
  using Missing::Missing;
  std::unique_ptr<DnsSdAdvertisement> advertise(const DnsSdService& service, base::Queue& queue,
                                                DnsSdStateHandler onState) override;
  std::unique_ptr<DnsSdBrowse> browse(const std::string& type, base::Queue& queue,
                                      DnsSdResultsHandler onResults, DnsSdStateHandler onState) override;
};

class AbsentNetworkInterfaces final : public NetworkInterfaces {
 public:
  std::vector<NetworkInterface> list() const override { return {}; }
};

class AbsentLanguages final : public SystemLanguages {
 public:
  std::vector<std::string> preferred() const override { return {}; }
};

class AbsentMachineFacts final : public MachineFacts {
 public:
  std::optional<std::string> hardwareModel() override { return std::nullopt; }
  std::optional<std::string> productName() override { return std::nullopt; }
  std::optional<std::string> prettyHostName() override { return std::nullopt; }
  std::optional<std::string> hostName() override { return std::nullopt; }
  std::optional<std::string> systemVersion() override { return std::nullopt; }
};

class AbsentHardwareDecoders final : public HardwareDecoders {
 public:
  base::Result<bool> decodes(media::VideoCodec) override { return false; }
};

class AbsentBacklight final : public Backlight, Missing {
 public:
  using Missing::Missing;
  base::Result<std::vector<BacklightDevice>> devices() override { return error(); }
  base::Result<float> level(const std::string&) override { return error(); }
  base::Status setLevel(const std::string&, float) override { return error(); }
};

class AbsentSoundVolume final : public SoundVolume, Missing {
 public:
  using Missing::Missing;
  base::Result<std::string> defaultOutput() override { return error(); }
  bool hasMainVolume(const std::string&) override { return false; }
  base::Result<float> mainVolume(const std::string&) override { return error(); }
  base::Status setMainVolume(const std::string&, float) override { return error(); }
  base::Result<float> elementVolume(const std::string&, int) override { return error(); }
  base::Status setElementVolume(const std::string&, int, float) override { return error(); }
  base::Result<bool> muted(const std::string&) override { return error(); }
  base::Status setMuted(const std::string&, bool) override { return error(); }
};

// No screen notices come.
class AbsentDisplayPower final : public DisplayPower, Missing {
 public:
  using Missing::Missing;
  base::Status sleepNow() override { return error(); }
  base::Status wake() override { return error(); }
  base::Result<std::unique_ptr<NoticeWatch>> watchScreens(base::Queue&, ScreenHandlers) override {
    return error();
  }
};

// No assertion can be taken, the source and the lid are unknown, no notices come (of the
// power sources or of sleep).
class AbsentPower final : public Power, Missing {
 public:
  using Missing::Missing;
  std::optional<AssertionId> createAssertion(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  std::optional<AssertionId> declareUserActivity(std::string_view) override { return std::nullopt; }
  void releaseAssertion(AssertionId) override {}
  std::optional<PowerSourceType> providingSource() override { return std::nullopt; }
  std::optional<bool> lidClosed() override { return std::nullopt; }
  base::Status watchSources(std::function<void()>) override { return error(); }
  base::Result<std::unique_ptr<NoticeWatch>> watchSleep(base::Queue&, SleepHandlers) override {
    return error();
  }
};

class AbsentAutostart final : public Autostart, Missing {
 public:
  using Missing::Missing;
  bool enabled() override { return false; }
  base::Status setEnabled(bool) override { return error(); }
};

// Nothing can be recorded or controlled without the facility, so nothing is granted.
class AbsentPermissions final : public Permissions, Missing {
 public:
  using Missing::Missing;
  bool hasScreenRecording() override { return false; }
  void requestScreenRecording() override {}
  bool hasAccessibility() override { return false; }
  void requestAccessibility() override {}
  base::Status openSettings(std::string_view) override { return error(); }
  std::string missing() const override { return why(); }
};

class AbsentVideoCompression final : public VideoCompression, Missing {
 public:
  using Missing::Missing;
  base::Result<std::unique_ptr<CompressionSession>> createSession(const CompressionSpec&,
                                                                  const CompressionProperties&) override {
    return error();
  }
};

class AbsentScreenCapture final : public ScreenCapture, Missing {
 public:
  using Missing::Missing;
  base::Result<std::unique_ptr<CaptureStream>> start(const CaptureConfig&, CaptureCallbacks) override {
    return error();
  }
};

class AbsentAudioCapture final : public AudioCapture, Missing {
 public:
  using Missing::Missing;
  base::Result<std::unique_ptr<AudioStream>> start(AudioCallbacks) override { return error(); }
};

// No pointer to report: no position, no image; it cannot be moved.
class AbsentPointer final : public Pointer, Missing {
 public:
  using Missing::Missing;
  std::optional<Point> location() override { return std::nullopt; }
  std::uint64_t imageSerial() override { return 0; }
  std::optional<PointerImage> image() override { return std::nullopt; }
  base::Status warp(Point) override { return error(); }
};

// Nowhere to post input: every event is dropped.
class AbsentInputInjection final : public InputInjection {
 public:
  void postKey(const KeyInput&) override {}
  void postMouse(const MouseInput&) override {}
  void postScroll(const ScrollInput&) override {}
};

// No format can be built and no sample made, so nothing reaches a layer; a layer shows
// nothing and never fails.
class AbsentVideoDecoding final : public VideoDecoding, Missing {
 public:
  using Missing::Missing;
  base::Result<VideoFormatPtr> makeFormat(media::VideoCodec, std::span<const base::ByteView>) override {
    return error();
  }
  base::Result<VideoSample> makeSample(VideoFormatPtr, base::ByteView, bool, double) override {
    return error();
  }
  std::unique_ptr<DecodingLayer> createLayer(std::shared_ptr<media::PictureMailbox> pictures) override;
};

// An output whose engine never starts; what is scheduled is dropped at once.
class AbsentAudioPlayback final : public AudioPlayback, Missing {
 public:
  using Missing::Missing;
  std::unique_ptr<AudioOutput> createOutput(std::function<void()>) override;
};

// Not configured: inert, as an engine without a feed address is.
class AbsentUpdateEngine final : public UpdateEngine {
 public:
  bool configured() const override { return false; }
  void start(std::weak_ptr<Delegate>) override {}
  void checkForUpdates() override {}
  bool automaticallyChecks() const override { return true; }
  void setAutomaticallyChecks(bool) override {}
  bool automaticallyDownloads() const override { return false; }
  void setAutomaticallyDownloads(bool) override {}
  std::optional<std::chrono::system_clock::time_point> lastCheckDate() const override { return std::nullopt; }
};

// Nothing to watch: a start fails, and no key of a window can be read.
class AbsentEventTap final : public EventTap, Missing {
 public:
  using Missing::Missing;
  base::Result<std::unique_ptr<EventTapSession>> start(std::function<void(const TapEvent&)>) override {
    return error();
  }
  std::optional<TapEvent> windowKey(bool, std::uint32_t, std::uint32_t, bool) override {
    return std::nullopt;
  }
};

}  // namespace orv::platform::absent
