#pragma once
// The user of an X server, for the tests of input: the server's own keyboard and mouse
// ("Xvfb keyboard", "Xvfb mouse"), driven through XTEST's device requests, so that the
// events come from a real source as a person's would; plain XTEST requests come from the
// server's XTEST devices, as this program's own injected events do.

#include <cstring>
#include <string>

// Last: Xlib's macros (Status, None) clash with our names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orv::test {

// The user's hands: the server's own keyboard and mouse, driven through XTEST.
class User {
 public:
  explicit User(const std::string& name) : d_(XOpenDisplay(name.c_str())) {
    if (!d_) return;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
      if (std::strcmp(info[i].name, "Xvfb keyboard") == 0)
        keyboard_ = XOpenDevice(d_, static_cast<XID>(info[i].deviceid));
      if (std::strcmp(info[i].name, "Xvfb mouse") == 0)
        mouse_ = XOpenDevice(d_, static_cast<XID>(info[i].deviceid));
    }
    XIFreeDeviceInfo(info);
  }
  ~User() {
    if (keyboard_) XCloseDevice(d_, keyboard_);
    if (mouse_) XCloseDevice(d_, mouse_);
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ && keyboard_ && mouse_; }

  unsigned int code(KeySym sym) { return XKeysymToKeycode(d_, sym); }
  void key(KeySym sym, bool down) {
    XTestFakeDeviceKeyEvent(d_, keyboard_, code(sym), down ? True : False, nullptr, 0, CurrentTime);
    XSync(d_, False);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  void moveTo(int x, int y) {
    int axes[2] = {x, y};
    XTestFakeDeviceMotionEvent(d_, mouse_, False, 0, axes, 2, CurrentTime);
    XSync(d_, False);
  }
  void moveBy(int dx, int dy) {
    int axes[2] = {dx, dy};
    XTestFakeDeviceMotionEvent(d_, mouse_, True, 0, axes, 2, CurrentTime);
    XSync(d_, False);
  }
  void click(unsigned int button) {
    XTestFakeDeviceButtonEvent(d_, mouse_, button, True, nullptr, 0, CurrentTime);
    XTestFakeDeviceButtonEvent(d_, mouse_, button, False, nullptr, 0, CurrentTime);
    XSync(d_, False);
  }
  // What this program's injector does: plain XTEST, from the XTEST devices.
  void injectKey(KeySym sym) {
    XTestFakeKeyEvent(d_, code(sym), True, CurrentTime);
    XTestFakeKeyEvent(d_, code(sym), False, CurrentTime);
    XSync(d_, False);
  }
  void injectMoveBy(int dx) {
    XTestFakeRelativeMotionEvent(d_, dx, 0, CurrentTime);
    XSync(d_, False);
  }
  // Another program that wants the shortcut or the whole keyboard.
  void grabShortcut() {
    XGrabKey(d_, static_cast<int>(code(XK_Return)), ControlMask | Mod1Mask | Mod4Mask, DefaultRootWindow(d_),
             True, GrabModeAsync, GrabModeAsync);
    XSync(d_, False);
  }
  bool grabKeyboard() {
    const bool ok = XGrabKeyboard(d_, DefaultRootWindow(d_), True, GrabModeAsync, GrabModeAsync,
                                  CurrentTime) == GrabSuccess;
    XSync(d_, False);
    return ok;
  }

 private:
  Display* d_;
  XDevice* keyboard_ = nullptr;
  XDevice* mouse_ = nullptr;
};

}  // namespace orv::test
