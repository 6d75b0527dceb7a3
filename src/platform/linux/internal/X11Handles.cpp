/*
 * Opens and closes connections and manages the life of a shared-memory segment. openDisplay()
 * installs the error handlers before it connects. A ShmSegment is created already mapped, lent to
 * one server by attach() and taken back by detach(), which the destructor, move assignment and a
 * further attach() go through as well.
 */
#include "platform/linux/internal/X11Handles.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

namespace orv::platform::linux_::x11 {

void CloseDisplay::operator()(Display* display) const {
  if (display == nullptr) return;
  // Asked before the connection is forgotten, since the close below depends on the answer.
  const bool lost = connectionWasLost(display);
  forgetConnection(display);
  // Xlib allows no call on a lost connection; its memory is left behind.
  if (!lost) XCloseDisplay(display);
}

DisplayPtr openDisplay(const std::string& name) {
  installX11ErrorHandlers();
  return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

base::Result<ShmSegment> ShmSegment::create(std::size_t bytes) {
  ShmSegment s;
  s.info_ = std::make_unique<XShmSegmentInfo>();
  *s.info_ = XShmSegmentInfo{};
  s.info_->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (s.info_->shmid < 0) {
    return base::makeError(base::Errc::failed, std::string("shmget: ") + std::strerror(errno));
  }
  void* addr = shmat(s.info_->shmid, nullptr, 0);
  // Saved because shmctl() may overwrite errno before the shmat() failure is reported.
  const int why = errno;
  // Marked for removal at once: the segment lives only as long as someone has it mapped.
  shmctl(s.info_->shmid, IPC_RMID, nullptr);
  if (addr == reinterpret_cast<void*>(-1)) {
    return base::makeError(base::Errc::failed, std::string("shmat: ") + std::strerror(why));
  }
  s.info_->shmaddr = static_cast<char*>(addr);
  s.info_->readOnly = False;
  return s;
}

ShmSegment::~ShmSegment() {
  detach();
  if (info_ && info_->shmaddr != nullptr) shmdt(info_->shmaddr);
}

ShmSegment::ShmSegment(ShmSegment&& other) noexcept
    : info_(std::move(other.info_)), attachedTo_(std::exchange(other.attachedTo_, nullptr)) {}

ShmSegment& ShmSegment::operator=(ShmSegment&& other) noexcept {
  if (this != &other) {
    detach();
    if (info_ && info_->shmaddr != nullptr) shmdt(info_->shmaddr);
    info_ = std::move(other.info_);
    attachedTo_ = std::exchange(other.attachedTo_, nullptr);
  }
  return *this;
}

base::Result<void> ShmSegment::attach(Display* display) {
  if (!info_) return base::makeError(base::Errc::failed, "no shared-memory segment");
  detach();
  XErrorTrap trap(display);
  XShmAttach(display, info_.get());
  if (auto st = trap.check("XShmAttach (the X server may be remote)"); !st.ok()) return st;
  // Set after the server has accepted, so detach() does not try to undo an attachment that failed.
  attachedTo_ = display;
  return {};
}

void ShmSegment::detach() {
  Display* display = std::exchange(attachedTo_, nullptr);
  if (display == nullptr || connectionWasLost(display)) return;
  XShmDetach(display, info_.get());
  // Waits until the server has handled the detach, before the caller unmaps or replaces the
  // segment.
  XSync(display, False);
}

}  // namespace orv::platform::linux_::x11
