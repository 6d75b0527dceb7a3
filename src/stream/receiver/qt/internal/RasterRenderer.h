#pragma once
// The picture path without OpenGL: each picture is scaled and converted on the CPU
// (PictureConverter, in parallel bands) straight into the window's backing store, which
// Qt's X11 backend shares with the server (MIT-SHM), then flushed. A change of the overlay
// alone converts and flushes only the rows it touches.

#include <QBackingStore>
#include <QRect>

#include <memory>
#include <optional>

#include "base/ParallelRows.h"
#include "stream/receiver/qt/internal/Overlay.h"
#include "stream/receiver/qt/internal/PictureConverter.h"
#include "stream/receiver/qt/internal/PictureRenderer.h"

namespace orv::stream::internal {

class RasterRenderer final : public PictureRenderer {
 public:
  // `window` is a raster surface and outlives the renderer.
  explicit RasterRenderer(QWindow* window, std::string reason);
  bool draw(const media::FramePtr& picture, const VideoView& view) override;
  void forget() override;
  std::string description() const override;

 private:
  void paintPicture(QImage& target, const QRect& video, const QRegion& dirty);

  QWindow* window_;
  std::string reason_;
  QBackingStore store_;
  PictureConverter converter_;
  std::unique_ptr<base::ParallelRows> rows_;
  StatusLabel status_;
  // What the last draw put where (device pixels), so that the next one knows what changed.
  bool drawn_ = false;
  QSize lastSize_;
  QRect lastVideo_;
  std::optional<QRect> lastPointer_;
  std::optional<QRect> lastStatus_;
};

}  // namespace orv::stream::internal
