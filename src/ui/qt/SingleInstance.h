#pragma once
// One running program per user session. The first start holds a lock file and listens on
// a local socket beside it, both in the user's runtime directory (0700; the socket is
// open to the user alone); a later start finds the lock held, asks the first one over the
// socket to show its window, and then ends. A lock left by a crashed program is free again
// (the lock dies with its process), and its stale socket is replaced.
//
// The session is the user's runtime directory and the X display: two displays of one user
// run one program each.
//
// Thread: the Qt main thread, with its event loop for the requests.

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace orv::ui {

class SingleInstance final : public QObject {
 public:
  // `directory`: where the lock and the socket live; `session`: what tells sessions apart
  // there (the display name).
  SingleInstance(QString directory, QString session);
  // $XDG_RUNTIME_DIR (else a 0700 folder of this user in the temporary directory) and $DISPLAY.
  SingleInstance();
  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this is the first program of the session: it now answers later starts by
  // calling `onShow`. False when another one runs: it has been asked to show its window
  // (when it answered within `waitSeconds`).
  bool claim(std::function<void()> onShow, double waitSeconds = 5);

  QString socketPath() const { return base_ + ".socket"; }
  QString lockPath() const { return base_ + ".lock"; }

 private:
  bool askFirstToShow(double waitSeconds) const;

  QString base_;
  int lock_ = -1;
  QLocalServer* server_ = nullptr;
  std::function<void()> onShow_;
};

}  // namespace orv::ui
