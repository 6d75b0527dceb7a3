#pragma once
// The picture path through OpenGL: the three planes of each picture are uploaded as
// single-channel textures (8 bit, or 16 bit for 10-bit pictures) and one shader converts
// Y'CbCr to R'G'B' (the picture's own matrix and range) and scales, bilinearly, into the
// picture's rectangle; the pointer and the status line are blended above it as textures.
// Nothing is converted on the CPU.
//
// Works on desktop OpenGL 3.3 core and later (Mesa's llvmpipe included). Main thread.

#include <QImage>
#include <QOpenGLContext>

#include <array>
#include <memory>
#include <string>

#include "base/Result.h"
#include "stream/receiver/qt/internal/Overlay.h"
#include "stream/receiver/qt/internal/PictureRenderer.h"

class QOffscreenSurface;
class QOpenGLFunctions_3_3_Core;
class QOpenGLShaderProgram;

namespace orv::stream::internal {

class GlRenderer final : public PictureRenderer {
 public:
  // The surface format the window must have before it is created.
  static QSurfaceFormat surfaceFormat();
  // Checks, without a window, that OpenGL is there and compiles the shaders. The renderer's
  // name ("llvmpipe (LLVM 15.0.6, 256 bits)"), or an error that says what is missing.
  static base::Result<std::string> probe();
  // Whether a renderer of that name rasterises on the CPU (Mesa's llvmpipe, softpipe,
  // swrast): there the shader costs several times what the backing store path does.
  static bool rendersInSoftware(const std::string& renderer);
  // For `window`, an OpenGL surface that is created and outlives the renderer.
  static base::Result<std::unique_ptr<GlRenderer>> create(QWindow* window);
  ~GlRenderer() override;

  bool draw(const media::FramePtr& picture, const VideoView& view) override;
  void forget() override;
  std::string description() const override;

 private:
  struct Gl;  // the GL objects
  GlRenderer(QWindow* window, std::unique_ptr<QOpenGLContext> context);
  base::Status setUp();
  void upload(const media::VideoFrame& picture);
  void uploadImage(unsigned texture, const QImage& image);
  void drawQuad(QOpenGLShaderProgram& program, const QRectF& rect, QSizeF target);

  QWindow* window_;
  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<Gl> gl_;
  std::string renderer_;
  StatusLabel status_;
};

}  // namespace orv::stream::internal
