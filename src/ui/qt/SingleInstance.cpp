/*
 * Lets one process per session win and turns later starts into a request to it. claim() tries the
 * lock file without waiting: whoever gets it opens the local socket and answers requests from the
 * event loop, and whoever does not sends "show" through askFirstToShow() and reports false. The
 * lock is decided before the socket is touched, because removing a stale socket must not hit that
 * of a running holder. The lock descriptor stays open for the object's lifetime, so the object has
 * to live as long as the claim.
 */
#include "ui/qt/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/Log.h"

namespace orv::ui {
namespace {

// The one request there is, and the most a connection may send.
constexpr char kShow[] = "show\n";
constexpr qint64 kMaxRequestBytes = 64;

QString defaultDirectory() {
  // A variable that is set but empty counts as unset; otherwise the files would land in the root
  // directory.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return QString::fromLocal8Bit(runtime);
  // The user id keeps the folders of two users apart in the shared temporary directory.
  const QString own = QDir::tempPath() + "/orvelline-" + QString::number(::getuid());
  ::mkdir(own.toLocal8Bit().constData(), 0700);
  return own;
}

// A display name as part of a file name: ":0.0" -> "0.0".
QString sessionName(QString display) {
  QString out;
  for (QChar c : display) {
    if (c.isLetterOrNumber() || c == '.' || c == '-') out += c;
  }
  return out;
}

}  // namespace

SingleInstance::SingleInstance(QString directory, QString session)
    : base_(directory + "/orvelline" + (session.isEmpty() ? QString() : "-" + sessionName(session))) {}

SingleInstance::SingleInstance()
    : SingleInstance(defaultDirectory(),
                     QString::fromLocal8Bit(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")) {}

SingleInstance::~SingleInstance() {
  // The socket closes before the lock is released. In the other order a new start could take the
  // lock and listen, and this close would then remove its socket file.
  if (server_ != nullptr) server_->close();
  if (lock_ >= 0) ::close(lock_);
}

bool SingleInstance::claim(std::function<void()> onShow, double waitSeconds) {
  // An flock belongs to the open file description, so a child process that inherited the
  // descriptor would keep the session locked after this program ended; O_CLOEXEC prevents that for
  // programs started with exec.
  lock_ = ::open(lockPath().toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_);
    lock_ = -1;
    if (!askFirstToShow(waitSeconds))
      services::Log::info("Zweiter Start: das laufende Programm antwortet nicht");
    return false;
  }
  // With no lock file at all (an unwritable directory) the socket alone decides.
  if (lock_ < 0 && askFirstToShow(0)) return false;

  onShow_ = std::move(onShow);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(socketPath());  // one a crashed program left behind
  if (!server_->listen(socketPath())) {
    services::Log::info("Zweiter Start: kein Socket " + socketPath().toStdString() + " (" +
                        server_->errorString().toStdString() + ")");
    // Without a socket this is still the first program and runs on; later starts are then turned
    // away by the lock but cannot reach it.
    return true;
  }
  QObject::connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        // A peer that sends more than the limit is cut off, so the buffer cannot grow while no
        // newline comes. A shorter partial line stays buffered until the next readyRead.
        if (peer->bytesAvailable() > kMaxRequestBytes) {
          peer->abort();
          return;
        }
        if (!peer->canReadLine()) return;
        const QByteArray line = peer->readLine(kMaxRequestBytes);
        peer->disconnectFromServer();
        if (line == kShow && onShow_) onShow_();
      });
    }
  });
  return true;
}

bool SingleInstance::askFirstToShow(double waitSeconds) const {
  // The first program may still be starting: try until it listens or the time is up.
  QDeadlineTimer deadline(static_cast<qint64>(waitSeconds * 1000));
  // The body runs at least once, so a wait of 0 still makes one attempt.
  do {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(500)) {
      socket.write(kShow);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      // Success means that the bytes were written, not that the window was shown.
      if (sent) return true;
    }
    // Checked before the pause too, so that a wait of 0 does not cost another 100 ms.
    if (deadline.hasExpired()) break;
    QThread::msleep(100);
  } while (!deadline.hasExpired());
  return false;
}

}  // namespace orv::ui
