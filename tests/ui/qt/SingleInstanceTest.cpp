/*
 * Checks that one program per display session runs, and that a later start asks the running one to
 * show its window. Several SingleInstance objects in one process stand for several programs and
 * meet through a socket in a temporary directory. They share one thread, so a callback in the
 * first can only be awaited by letting Qt's events run with spinUntil().
 */
#include "ui/qt/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <fstream>

#include "WindowFixture.h"
#include "support/TestSupport.h"

namespace orv::ui {
namespace {

class SingleInstanceTest : public testing::Test {
 protected:
  SingleInstanceTest() { test::qtApplication(); }
  // Runs Qt's events until `done` or `ms` milliseconds have passed.
  static bool spinUntil(const std::function<bool()>& done, int ms = 2000) {
    // The condition is asked once more after the loop, so success in the last round still counts.
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  QString dir() const { return QString::fromStdString(dir_.path().string()); }

  orv::test::TempDir dir_;
};

TEST_F(SingleInstanceTest, TheFirstStartOfASessionAnswersTheSecond) {
  int shown = 0;
  SingleInstance first(dir(), ":1");
  ASSERT_TRUE(first.claim([&] { ++shown; }));
  EXPECT_TRUE(spinUntil([] { return true; }));

  SingleInstance second(dir(), ":1");
  EXPECT_FALSE(second.claim([] { ADD_FAILURE() << "the second start answers nobody"; }, 2));
  EXPECT_TRUE(spinUntil([&] { return shown == 1; }));

  // Another display is another session.
  SingleInstance elsewhere(dir(), ":2");
  EXPECT_TRUE(elsewhere.claim([] {}));
}

TEST_F(SingleInstanceTest, ASessionWhoseProgramEndedIsFreeAgainDespiteItsSocketFile) {
  {
    // The inner block ends the first owner before the next one claims the same session.
    SingleInstance gone(dir(), ":1");
    ASSERT_TRUE(gone.claim([] {}));
  }
  // A crashed program leaves its socket file behind.
  std::ofstream((dir_.path() / "orvelline-1.socket").string()) << "";
  int shown = 0;
  SingleInstance next(dir(), ":1");
  EXPECT_TRUE(next.claim([&] { ++shown; }));
  SingleInstance later(dir(), ":1");
  EXPECT_FALSE(later.claim([] {}, 2));
  EXPECT_TRUE(spinUntil([&] { return shown == 1; }));
}

TEST_F(SingleInstanceTest, OnlyTheOneRequestShowsTheWindow) {
  int shown = 0;
  SingleInstance first(dir(), ":1");
  ASSERT_TRUE(first.claim([&] { ++shown; }));
  // A different word, "show" without its line end, and a line of 200 characters: none may count as
  // a request.
  for (const QByteArray& request : {QByteArray("quit\n"), QByteArray("show"), QByteArray(200, 'x') + "\n"}) {
    SCOPED_TRACE(request.left(10).toStdString());
    QLocalSocket socket;
    socket.connectToServer(first.socketPath());
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write(request);
    ASSERT_TRUE(socket.waitForBytesWritten(1000));
    spinUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 150);
    socket.abort();
  }
  // The condition is never true, so this waits the full 150 milliseconds for a late callback.
  spinUntil([] { return false; }, 150);
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace orv::ui
