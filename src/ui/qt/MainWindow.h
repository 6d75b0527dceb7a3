#pragma once
// The program's one main window, "Orvelline" (object name "main"), 780 x 600 and at least
// 720 x 540, showing MainView over the window's adapter. Closing the window only hides it
// (the application must not quit when its last window closes); show() brings it back.
//
// Thread: the Qt main thread, with a QGuiApplication (or QApplication) made.

#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace orv::ui {

class MainWindowModel;

// Makes the QML module's C++ types known and the icon font loaded; once per process, before
// any view is loaded.
void registerQmlTypes();

class MainWindow {
 public:
  explicit MainWindow(MainWindowModel& model);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window (again), raises it and asks for the focus.
  void show();
  QQuickWindow* window() const { return window_; }
  QQmlApplicationEngine& engine() const { return *engine_; }

 private:
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace orv::ui
