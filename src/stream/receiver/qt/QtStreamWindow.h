#pragma once
// The stream window on Qt: a borderless QWindow on the main event loop that covers the
// chosen screen (the primary display's, else Qt's primary screen, else the first) and draws
// the view. Only the newest picture is drawn, at most once per screen refresh (DrawPacer);
// a picture that arrives during a draw waits in the mailbox.
//
// The picture path is picked once, when the window is made, by what was measured on these
// machines (bench/StreamWindowBench): OpenGL where a 3.3 core context renders on a GPU,
// with the planes as textures and the conversion and scaling in a shader; otherwise the
// planes scaled (libyuv) and converted (media/YuvToRgb.h) on the CPU into the window's
// backing store, shared memory with the X server. A software rasteriser (Mesa's llvmpipe
// under Xvfb) runs the shader at several times the cost of the CPU path (1080p: about
// 6 ms against 1.5 ms per picture; 2160p: over 20 ms against 3), so there the backing
// store is taken although OpenGL works. Each path is logged once per process, when the
// first window takes it: "Empfänger: Anzeige über ...".
//
// The window keeps the last picture it drew (to draw it again when it is exposed or the
// pointer moves), so a decoder's pool needs one picture more than it would otherwise.
//
// Thread: the main thread, after the QGuiApplication exists. The draw timer runs on the
// main queue (Qt's event loop in the program).

#include <cstdint>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/Queue.h"
#include "stream/receiver/DrawPacer.h"
#include "stream/receiver/StreamWindow.h"

class QScreen;

namespace orv::stream {
namespace internal {
class PictureRenderer;
}

enum class PicturePath { automatic, openGL, backingStore };

struct QtStreamWindowOptions {
  // automatic: OpenGL on a GPU, else the backing store. openGL: OpenGL wherever it works
  // (also in software), else the backing store.
  PicturePath path = PicturePath::automatic;
  // Seconds between two draws at least; negative: the screen's refresh period.
  double drawInterval = -1;
  // Where the draws run and what times them; null: Queue::main() and Clock::steady().
  base::Queue* queue = nullptr;
  base::Clock* clock = nullptr;
};

class QtStreamWindow final : public StreamWindow {
 public:
  QtStreamWindow(std::shared_ptr<VideoView> view, QtStreamWindowOptions options = {});
  ~QtStreamWindow() override;
  QtStreamWindow(const QtStreamWindow&) = delete;
  QtStreamWindow& operator=(const QtStreamWindow&) = delete;

  // The displaying session's factory, with the default options.
  static StreamWindowFactory factory();

  void present() override;
  void dismiss() override;
  bool presented() const override;

  // The path the pictures take, and the words of the log line.
  PicturePath path() const { return path_; }
  const std::string& pathDescription() const { return description_; }
  // The screen the window covers (null when Qt has none).
  QScreen* screen() const;
  // The native window (an X window id on xcb), for tests and benchmarks that look from outside.
  std::uintptr_t nativeId() const;
  // New pictures drawn so far (redraws of the same picture do not count), and how long the
  // last draw took on the main thread, until it was handed to the window system (seconds).
  std::uint64_t picturesDrawn() const { return picturesDrawn_; }
  double lastDrawSeconds() const { return lastDrawSeconds_; }

 private:
  class Surface;
  void draw();
  void layout();

  const std::shared_ptr<VideoView> view_;
  base::Queue& queue_;
  std::unique_ptr<Surface> surface_;
  std::unique_ptr<internal::PictureRenderer> renderer_;
  PicturePath path_ = PicturePath::backingStore;
  std::string description_;
  std::unique_ptr<DrawPacer> pacer_;
  double fixedInterval_;
  media::FramePtr unshown_;  // a picture taken while the window could not draw
  std::uint64_t picturesDrawn_ = 0;
  double lastDrawSeconds_ = 0;
  base::Clock& clock_;
};

}  // namespace orv::stream
