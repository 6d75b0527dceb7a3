/*
 * Opens the native window that shows the stream, picks how pictures reach it and draws them on
 * request. The constructor chooses a screen, tries OpenGL, falls back to the CPU renderer and then
 * connects the view to a pacer. After that a view change, an expose, a resize or present() merely
 * asks the pacer, whose callback draw() takes the newest picture from the view's mailbox and hands
 * it to the renderer. Surface, renderer and pacer are built in that order and torn down in
 * reverse, because each uses the one before it.
 */
#include "stream/receiver/qt/QtStreamWindow.h"

#include <QCursor>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include <set>
#include <vector>

#include "platform/Facilities.h"
#include "services/Log.h"
#include "services/SystemInfo.h"
#include "stream/receiver/qt/internal/GlRenderer.h"
#include "stream/receiver/qt/internal/RasterRenderer.h"

namespace orv::stream {
namespace {

constexpr double kFallbackRefresh = 60;

// The display of the display system that a Qt screen shows: by name (X11 names both by the
// RandR output or monitor), else by where it lies in the framebuffer.
platform::DisplayId displayOf(const QScreen& screen, const std::vector<platform::DisplayInfo>& displays) {
  const std::string name = screen.name().toStdString();
  for (const auto& d : displays) {
    // An empty screen name must not match a display whose name is empty too.
    if (!name.empty() && d.name == name) return d.id;
  }
  const QRect g = screen.geometry();
  const qreal dpr = screen.devicePixelRatio();
  // Qt's geometry is in scaled units, so it is multiplied up before the exact comparison: 1920 x
  // 1080 at a ratio of 2 is compared as 3840 x 2160.
  const platform::PixelRect px{static_cast<int>(g.x() * dpr), static_cast<int>(g.y() * dpr),
                               static_cast<int>(g.width() * dpr), static_cast<int>(g.height() * dpr)};
  for (const auto& d : displays) {
    if (d.pixelBounds == px) return d.id;
  }
  // 0 stands for "no display matched"; the screen still remains a candidate.
  return 0;
}

QScreen* chosenScreen() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  const auto displays = platform::facilities().displays->onlineDisplays();
  std::vector<ScreenCandidate> candidates;
  for (QScreen* s : screens)
    candidates.push_back({displayOf(*s, displays), s == QGuiApplication::primaryScreen()});
  // The candidates are in the order of `screens`, so the index returned for one is valid for the
  // other.
  const auto index = chooseScreen(candidates, services::SystemInfo::primaryDisplayID());
  return index ? screens[static_cast<qsizetype>(*index)] : nullptr;
}

double refreshPeriod(const QScreen* screen) {
  const double hz = screen ? screen->refreshRate() : 0;
  // A missing screen or a rate outside 1 to 1000 Hz counts as 60 Hz, about 16.7 ms; this also
  // rules out a division by zero.
  return 1 / (hz >= 1 && hz <= 1000 ? hz : kFallbackRefresh);
}

// Once per process for each path that a window takes (main thread).
void logPath(const std::string& description) {
  static std::set<std::string> logged;
  if (logged.insert(description).second) services::Log::info("Empfänger: Anzeige über " + description);
}

}  // namespace

// The native window. Keys that reach it are swallowed; the system pointer is blank over it.
class QtStreamWindow::Surface final : public QWindow {
 public:
  Surface(QtStreamWindow& owner, QScreen* screen, bool openGL) : owner_(owner) {
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Surface type and format have to be set before create(), which fixes them in the native
    // window. That is why each path makes its own Surface.
    setSurfaceType(openGL ? QSurface::OpenGLSurface : QSurface::RasterSurface);
    if (openGL) setFormat(internal::GlRenderer::surfaceFormat());
    setTitle(QStringLiteral("Orvelline"));
    if (screen) {
      setScreen(screen);
      setGeometry(screen->geometry());
    }
    setCursor(QCursor(Qt::BlankCursor));
  }

 protected:
  void exposeEvent(QExposeEvent*) override {
    // Window events can arrive while the constructor is still running, before there is a pacer;
    // the same holds for resizeEvent, as layout() uses pacer_ unchecked.
    if (isExposed() && owner_.pacer_) owner_.pacer_->request();
  }
  void resizeEvent(QResizeEvent*) override {
    if (owner_.pacer_) owner_.layout();
  }
  void keyPressEvent(QKeyEvent* e) override { e->accept(); }
  void keyReleaseEvent(QKeyEvent* e) override { e->accept(); }

 private:
  QtStreamWindow& owner_;
};

QtStreamWindow::QtStreamWindow(std::shared_ptr<VideoView> view, QtStreamWindowOptions options)
    : view_(std::move(view)),
      queue_(options.queue ? *options.queue : base::Queue::main()),
      fixedInterval_(options.drawInterval),
      clock_(options.clock ? *options.clock : base::Clock::steady()) {
  QScreen* screen = chosenScreen();
  std::string reason = "so eingestellt";
  if (options.path != PicturePath::backingStore) {
    // The probe needs no window, so a machine without usable OpenGL never gets an OpenGL surface
    // created. Each failure leaves its text in `reason`, which the CPU renderer receives.
    if (auto probe = internal::GlRenderer::probe(); !probe) {
      reason = probe.error().text;
    } else if (options.path == PicturePath::automatic && internal::GlRenderer::rendersInSoftware(*probe)) {
      reason = "OpenGL nur in Software: " + *probe;
    } else {
      // Held locally until the renderer exists: if that fails, this window is destroyed at the end
      // of the block and a raster one is made below.
      auto surface = std::make_unique<Surface>(*this, screen, true);
      surface->create();
      if (auto gl = internal::GlRenderer::create(surface.get()); gl) {
        surface_ = std::move(surface);
        renderer_ = std::move(*gl);
        path_ = PicturePath::openGL;
      } else {
        reason = gl.error().text;
      }
    }
  }
  if (!renderer_) {
    surface_ = std::make_unique<Surface>(*this, screen, false);
    surface_->create();
    renderer_ = std::make_unique<internal::RasterRenderer>(surface_.get(), reason);
    path_ = PicturePath::backingStore;
  }
  description_ = renderer_->description();
  logPath(description_);
  pacer_ = std::make_unique<DrawPacer>(
      queue_, clock_, fixedInterval_ >= 0 ? fixedInterval_ : refreshPeriod(screen), [this] { draw(); });
  // Connected only once the pacer exists, since the callback uses it unchecked.
  view_->onChange = [this](VideoView::Change) { pacer_->request(); };
  layout();
}

QtStreamWindow::~QtStreamWindow() {
  // The view is shared and may outlive this window, so the callback goes first. The pacer follows
  // because its callback draws, then the renderer, which still needs the window for its own
  // clean-up.
  view_->onChange = nullptr;
  pacer_.reset();
  renderer_.reset();
  surface_.reset();
}

StreamWindowFactory QtStreamWindow::factory() {
  return [](std::shared_ptr<VideoView> view) -> std::unique_ptr<StreamWindow> {
    return std::make_unique<QtStreamWindow>(std::move(view));
  };
}

void QtStreamWindow::present() {
  if (QScreen* s = surface_->screen()) {
    surface_->setGeometry(s->geometry());
    // The window may be on another screen than at construction, so the period is read anew; a
    // fixed interval stays.
    if (fixedInterval_ < 0) pacer_->setInterval(refreshPeriod(s));
  }
  surface_->showFullScreen();
  surface_->raise();
  surface_->requestActivate();
  pacer_->request();
}

// Only hides: renderer and pacer stay, so present() can show the window again.
void QtStreamWindow::dismiss() { surface_->hide(); }

bool QtStreamWindow::presented() const { return surface_->isVisible(); }

QScreen* QtStreamWindow::screen() const { return surface_->screen(); }

std::uintptr_t QtStreamWindow::nativeId() const { return static_cast<std::uintptr_t>(surface_->winId()); }

void QtStreamWindow::layout() {
  view_->setBounds(surface_->width(), surface_->height());
  pacer_->request();
}

void QtStreamWindow::draw() {
  const auto& box = view_->pictures();
  media::FramePtr picture = box ? box->take() : nullptr;
  // The removal is asked for only when no new picture came, so a fresh picture is drawn first. The
  // waiting picture must go too, or the next line would bring it back.
  if (!picture && box && box->takeRemoval()) {  // the decoder took its picture off the screen
    renderer_->forget();
    unshown_.reset();
  }
  // A new picture takes precedence over one that waited. If both are null, the renderer repeats
  // what it holds.
  if (!picture) picture = std::move(unshown_);
  const double started = clock_.now();
  const bool drawn = renderer_->draw(picture, *view_);
  lastDrawSeconds_ = clock_.now() - started;
  if (drawn) {
    // Counts pictures, not draws. One that arrives while the window is hidden fails to draw and
    // waits in unshown_; the draw after the expose finds an empty mailbox, shows it and counts 1.
    // A pointer move after that adds nothing.
    if (picture) ++picturesDrawn_;
    unshown_.reset();
  } else if (picture) {
    unshown_ = std::move(picture);  // drawn once the window is exposed
  }
}

}  // namespace orv::stream
