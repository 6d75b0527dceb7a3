/*
 * Draws the stream picture and the overlays above it with OpenGL 3.3. probe() tries the context
 * and shaders without a window; create() then builds the real context for one and setUp() the
 * objects that last as long as the renderer. Each draw() uploads a new picture if there is one,
 * clears the window, draws the planes through the conversion shader, blends pointer and status
 * line on top and swaps. Textures and the conversion matrix stay in Gl between draws, so a draw
 * without a picture repeats the last one. GL calls need the context current, which draw() and the
 * destructor each see to themselves.
 */
#include "stream/receiver/qt/internal/GlRenderer.h"

#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QWindow>

#include "media/YuvToRgb.h"

namespace orv::stream::internal {
namespace {

// A unit square drawn as a strip; the vertex shader places it at `rect` (normalised device
// coordinates: left, top, width, height with the height negative downwards).
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec4 rect;
out vec2 uv;
void main() {
  uv = corner;
  gl_Position = vec4(rect.x + corner.x * rect.z, rect.y + corner.y * rect.w, 0.0, 1.0);
}
)";

// Each plane is one channel; the matrix takes (Y, Cb, Cr, 1) in texel units to R'G'B'.
constexpr const char* kPicture = R"(#version 330 core
in vec2 uv;
out vec4 color;
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
uniform mat4 yuvToRgb;
void main() {
  vec4 ycc = vec4(texture(planeY, uv).r, texture(planeU, uv).r, texture(planeV, uv).r, 1.0);
  color = vec4(clamp((yuvToRgb * ycc).rgb, 0.0, 1.0), 1.0);
}
)";

// Premultiplied images (pointer, status line), blended with ONE, ONE_MINUS_SRC_ALPHA.
constexpr const char* kOverlay = R"(#version 330 core
in vec2 uv;
out vec4 color;
uniform sampler2D image;
void main() { color = texture(image, uv); }
)";

// Both programs share the vertex shader and differ in the fragment shader alone. Needs a current
// context; the program's log becomes the error text.
base::Status compile(QOpenGLShaderProgram& program, const char* fragment) {
  if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex) ||
      !program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program.link()) {
    return base::makeError(base::Errc::unavailable, "Shader: " + program.log().trimmed().toStdString());
  }
  return {};
}

std::string glString(QOpenGLFunctions_3_3_Core& f, GLenum name) {
  const auto* s = reinterpret_cast<const char*>(f.glGetString(name));
  // glGetString gives null on failure, and a std::string must not be built from null.
  return s ? s : "?";
}

}  // namespace

// The GL names together with a record of what they hold, so that draw() can skip uploads that
// would change nothing. The two programs are members, so destroying this struct frees them and
// needs the context current.
struct GlRenderer::Gl {
  QOpenGLFunctions_3_3_Core* f = nullptr;
  QOpenGLShaderProgram picture;
  QOpenGLShaderProgram overlay;
  GLuint vao = 0;
  GLuint vbo = 0;
  std::array<GLuint, 3> planes{};
  // Default sizes are invalid (-1 x -1), so the first upload of each plane always allocates its
  // texture.
  std::array<QSize, 3> planeSizes{};
  media::PixelFormat planeFormat = media::PixelFormat::i420;
  bool hasPicture = false;
  QMatrix4x4 yuvToRgb;
  GLuint pointer = 0;
  // Owning the image, not just noting its address, keeps that address from being reused by a new
  // image that would then pass for the old one.
  std::shared_ptr<const media::RgbaImage> pointerImage;  // what `pointer` holds
  GLuint status = 0;
  qint64 statusKey = 0;  // the QImage cache key of what `status` holds
  QSize statusSize;
};

QSurfaceFormat GlRenderer::surfaceFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  // Everything is drawn flat and in order, back to front, so neither depth nor stencil is needed.
  f.setDepthBufferSize(0);
  f.setStencilBufferSize(0);
  f.setAlphaBufferSize(0);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  // The pacing is ours (one draw per refresh); a swap never waits for the screen, so the
  // main thread never blocks in it.
  f.setSwapInterval(0);
  return f;
}

base::Result<std::string> GlRenderer::probe() {
  QOpenGLContext context;
  context.setFormat(surfaceFormat());
  if (!context.create()) return base::makeError(base::Errc::unavailable, "kein OpenGL-Kontext");
  // The format asked for is only a wish; what the driver granted has to be read back. The pair
  // compares major before minor, so 3.2 is refused and 4.0 accepted.
  const QSurfaceFormat got = context.format();
  if (context.isOpenGLES() || got.version() < qMakePair(3, 3)) {
    return base::makeError(base::Errc::unavailable, "OpenGL " + std::to_string(got.majorVersion()) + "." +
                                                        std::to_string(got.minorVersion()) + " statt 3.3");
  }
  // A context can only be made current on a surface, and there is no window yet.
  QOffscreenSurface surface;
  surface.setFormat(got);
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) {
    return base::makeError(base::Errc::unavailable, "OpenGL-Kontext lässt sich nicht aktivieren");
  }
  base::Status status;
  std::string renderer;
  {
    // The inner scope ends the programs' lives before doneCurrent(), while their context can still
    // delete them.
    QOpenGLShaderProgram picture;
    QOpenGLShaderProgram overlay;
    status = compile(picture, kPicture);
    // Runs only if the first program compiled, so the error returned is the first one.
    if (status) status = compile(overlay, kOverlay);
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    renderer = name ? name : "?";
  }
  context.doneCurrent();
  if (!status) return status.error();
  return renderer;
}

bool GlRenderer::rendersInSoftware(const std::string& renderer) {
  // Searched as a part of the name, with case respected, because drivers add details: "llvmpipe
  // (LLVM 15.0.6, 256 bits)" matches by its first word.
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (renderer.find(word) != std::string::npos) return true;
  }
  return false;
}

base::Result<std::unique_ptr<GlRenderer>> GlRenderer::create(QWindow* window) {
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(window->format());
  if (!context->create())
    return base::makeError(base::Errc::unavailable, "kein OpenGL-Kontext für das Fenster");
  std::unique_ptr<GlRenderer> r(new GlRenderer(window, std::move(context)));
  // On failure `r` is destroyed here, and its destructor copes with a half-built state: without
  // gl_ it does nothing, and GL ignores names that are still 0 when deleting.
  if (auto s = r->setUp(); !s) return s.error();
  return r;
}

GlRenderer::GlRenderer(QWindow* window, std::unique_ptr<QOpenGLContext> context)
    : window_(window), context_(std::move(context)) {}

// Builds everything that does not depend on a picture. The state set here, such as the blend
// function and the sampler units, is relied on by every later draw and not set again.
base::Status GlRenderer::setUp() {
  if (!context_->makeCurrent(window_)) {
    return base::makeError(base::Errc::unavailable, "OpenGL-Kontext lässt sich nicht aktivieren");
  }
  auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context_.get());
  if (f == nullptr || !f->initializeOpenGLFunctions()) {
    return base::makeError(base::Errc::unavailable, "keine Funktionen von OpenGL 3.3");
  }
  gl_ = std::make_unique<Gl>();
  gl_->f = f;
  if (auto s = compile(gl_->picture, kPicture); !s) return s;
  if (auto s = compile(gl_->overlay, kOverlay); !s) return s;
  renderer_ = glString(*f, GL_RENDERER);

  // Four corners in strip order make two triangles: (0,0), (1,0), (0,1) and then (1,0), (0,1),
  // (1,1). The same values serve as texture coordinates.
  const GLfloat corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
  f->glGenVertexArrays(1, &gl_->vao);
  f->glBindVertexArray(gl_->vao);
  f->glGenBuffers(1, &gl_->vbo);
  f->glBindBuffer(GL_ARRAY_BUFFER, gl_->vbo);
  f->glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  f->glEnableVertexAttribArray(0);
  f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

  std::array<GLuint, 5> textures{};
  f->glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
  for (GLuint t : textures) {
    f->glBindTexture(GL_TEXTURE_2D, t);
    // GL's default minifying filter expects mipmaps; only level 0 is ever uploaded, so without
    // this the textures would be incomplete and sample as black. Clamping keeps the linear filter
    // from mixing in the opposite edge.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  gl_->planes = {textures[0], textures[1], textures[2]};
  gl_->pointer = textures[3];
  gl_->status = textures[4];
  gl_->picture.bind();
  // Samplers name texture units, not textures. These numbers must agree with the units that
  // upload() and draw() bind: Y on 0, U on 1, V on 2.
  gl_->picture.setUniformValue("planeY", 0);
  gl_->picture.setUniformValue("planeU", 1);
  gl_->picture.setUniformValue("planeV", 2);
  gl_->overlay.bind();
  gl_->overlay.setUniformValue("image", 0);
  f->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // By default GL rounds each source row up to 4 bytes; an 8-bit plane with a stride of 961 would
  // be read as if it were 964, and the picture would slant.
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  return {};
}

GlRenderer::~GlRenderer() {
  // Without a current context the GL names cannot be deleted, so they are left to go with the
  // context. The window must still exist at this point.
  if (!gl_ || !context_->makeCurrent(window_)) return;
  auto* f = gl_->f;
  const std::array<GLuint, 5> textures{gl_->planes[0], gl_->planes[1], gl_->planes[2], gl_->pointer,
                                       gl_->status};
  f->glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
  f->glDeleteBuffers(1, &gl_->vbo);
  f->glDeleteVertexArrays(1, &gl_->vao);
  gl_.reset();  // the programs go while the context is current
  context_->doneCurrent();
}

// The textures stay allocated for the next picture; until then draw() shows black with the
// overlays.
void GlRenderer::forget() { gl_->hasPicture = false; }

std::string GlRenderer::description() const { return "OpenGL (" + renderer_ + ")"; }

void GlRenderer::upload(const media::VideoFrame& p) {
  auto* f = gl_->f;
  const bool tenBit = p.format == media::PixelFormat::i010;
  const int sample = tenBit ? 2 : 1;
  for (int i = 0; i < 3; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const QSize size(p.planeWidth(i), p.planeHeight(i));
    f->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    f->glBindTexture(GL_TEXTURE_2D, gl_->planes[k]);
    // GL counts the row length in texels while strides are in bytes: a 10-bit row of 3840 bytes
    // has 1920 texels. Setting it lets padded rows be uploaded without a copy.
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, p.strides[k] / sample);
    const GLenum type = tenBit ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
    // Storage is made anew only when size or format changes; otherwise the texels are replaced in
    // place. The format matters by itself: going from i420 to i010 at the same size needs 16-bit
    // storage.
    if (size != gl_->planeSizes[k] || p.format != gl_->planeFormat) {
      f->glTexImage2D(GL_TEXTURE_2D, 0, tenBit ? GL_R16 : GL_R8, size.width(), size.height(), 0, GL_RED, type,
                      p.planes[k]);
      gl_->planeSizes[k] = size;
    } else {
      f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RED, type, p.planes[k]);
    }
  }
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Must wait until all three planes are done: set inside the loop, it would make the second and
  // third plane believe their storage already had the new format.
  gl_->planeFormat = p.format;
  // Texels are normalised: code value = texel x 255 (8 bit) or x 65535 (10 bit in 16-bit words).
  const double texel = tenBit ? 65535.0 : 255.0;
  const auto rows = media::yuvToRgb(p.matrix, p.fullRange, tenBit ? 10 : 8);
  QMatrix4x4 m;
  for (int r = 0; r < 3; ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    // The rows expect code values, so the three factors absorb the texel scaling. An 8-bit code of
    // 128 is sampled as 128/255, and the 255 in the factor restores 128. The fourth column is
    // multiplied by the constant 1 and therefore stays unscaled.
    for (int c = 0; c < 3; ++c) m(r, c) = static_cast<float>(row[static_cast<std::size_t>(c)] * texel);
    m(r, 3) = static_cast<float>(row[3]);
  }
  gl_->yuvToRgb = m;
  gl_->hasPicture = true;
}

void GlRenderer::uploadImage(unsigned texture, const QImage& image) {
  auto* f = gl_->f;
  f->glActiveTexture(GL_TEXTURE0);
  f->glBindTexture(GL_TEXTURE_2D, texture);
  // In texels again, with 4 bytes to each. The length goes back to 0 at the end so that it does
  // not affect a later upload.
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image.bytesPerLine() / 4));
  // Premultiplied ARGB words are B, G, R, A bytes on a little-endian machine.
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                  image.constBits());
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GlRenderer::drawQuad(QOpenGLShaderProgram& program, const QRectF& rect, QSizeF target) {
  // Maps device pixels with y downwards to GL's -1 to 1 with y upwards; `program` must be bound.
  // In a 1920 x 1080 target the rectangle (480, 270, 960, 540) becomes left -0.5, top 0.5, width
  // 1, height -1. The negative height puts the first uploaded row at the top.
  program.setUniformValue("rect", static_cast<float>(rect.x() / target.width() * 2 - 1),
                          static_cast<float>(1 - rect.y() / target.height() * 2),
                          static_cast<float>(rect.width() / target.width() * 2),
                          static_cast<float>(-rect.height() / target.height() * 2));
  gl_->f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

bool GlRenderer::draw(const media::FramePtr& picture, const VideoView& view) {
  // False means nothing was uploaded or drawn, and the caller keeps the picture for a later try.
  if (!window_->isExposed() || !context_->makeCurrent(window_)) return false;
  auto* f = gl_->f;
  // A null picture, or one in another format, leaves the planes as they are, so the previous
  // picture is drawn again.
  if (picture &&
      (picture->format == media::PixelFormat::i420 || picture->format == media::PixelFormat::i010)) {
    upload(*picture);
  }
  const qreal dpr = window_->devicePixelRatio();
  // Window sizes are in scaled units, the viewport in pixels: 960 x 540 at a ratio of 2 gives 1920
  // x 1080.
  const QSizeF device = QSizeF(window_->size()) * dpr;
  f->glBindFramebuffer(GL_FRAMEBUFFER, context_->defaultFramebufferObject());
  f->glViewport(0, 0, static_cast<GLsizei>(device.width()), static_cast<GLsizei>(device.height()));
  f->glClearColor(0, 0, 0, 1);
  // After a swap the back buffer's content is undefined, so the whole frame is drawn each time;
  // what the picture does not cover stays black.
  f->glClear(GL_COLOR_BUFFER_BIT);
  f->glBindVertexArray(gl_->vao);

  if (gl_->hasPicture) {
    gl_->picture.bind();
    gl_->picture.setUniformValue("yuvToRgb", gl_->yuvToRgb);
    for (int i = 0; i < 3; ++i) {
      f->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      // Bound on every draw, since the overlays of the frame before used unit 0.
      f->glBindTexture(GL_TEXTURE_2D, gl_->planes[static_cast<std::size_t>(i)]);
    }
    drawQuad(gl_->picture, QRectF(devicePixels(view.videoRect(), dpr)), device);
  }

  f->glEnable(GL_BLEND);
  gl_->overlay.bind();
  const auto& layer = view.pointerLayer();
  if (auto r = pointerRect(layer, dpr)) {
    // Compares identity, not pixels: moving the pointer changes only the rectangle and uploads
    // nothing, while a new image object is uploaded once.
    if (layer.image != gl_->pointerImage) {
      uploadImage(gl_->pointer,
                  pointerQImage(*layer.image).convertToFormat(QImage::Format_ARGB32_Premultiplied));
      gl_->pointerImage = layer.image;
    }
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, gl_->pointer);
    drawQuad(gl_->overlay, *r, device);
  }
  if (view.status()) {
    const QImage& label = status_.image(*view.status(), dpr);
    // A QImage's cache key changes with its content, so an unchanged label keeps its texture.
    if (label.cacheKey() != gl_->statusKey) {
      uploadImage(gl_->status, label);
      gl_->statusKey = label.cacheKey();
    }
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, gl_->status);
    drawQuad(gl_->overlay, QRectF(StatusLabel::placement(label.size(), QSizeF(window_->size()), dpr)),
             device);
  }
  // Leaves blending off for the next frame, whose picture is meant to replace the background
  // rather than mix with it.
  f->glDisable(GL_BLEND);
  context_->swapBuffers(window_);
  return true;
}

}  // namespace orv::stream::internal
