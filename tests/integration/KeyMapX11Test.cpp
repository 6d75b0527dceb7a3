// The key map read from the running X server (the Xvfb of scripts/test): every row finds
// its key there and reads back as its own code, and the modifier map gives Alt and Super.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/KeyCodes.h"
#include "platform/linux/internal/KeyMap.h"

// Last: Xlib's macros clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace orv::platform::linux_ {
namespace {

TEST(KeyMapX11Test, EveryRowRoundTripsOnTheServersKeyboard) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == 0) GTEST_SKIP() << "no X server (DISPLAY is not set)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const KeyboardDescription kb = readKeyboard(display);
  const KeyMap map(kb);
  EXPECT_FALSE(kb.names.empty()) << "the server reported no XKB key names";
  std::set<std::uint8_t> seen;
  for (const auto& row : keyRows()) {
    if (!row.toX) continue;
    SCOPED_TRACE(testing::Message() << "wire 0x" << std::hex << row.wire << " " << row.name);
    auto kc = map.keycode(row.wire);
    ASSERT_TRUE(kc);
    EXPECT_EQ(map.wireCode(*kc), row.wire);
    EXPECT_TRUE(seen.insert(*kc).second);
  }
  // The server's own answer for two keys: the keysym on the first level.
  EXPECT_EQ(XkbKeycodeToKeysym(display, *map.keycode(keycode::kA), 0, 0), static_cast<KeySym>(XK_a));
  EXPECT_EQ(XkbKeycodeToKeysym(display, *map.keycode(keycode::kCommand), 0, 0),
            static_cast<KeySym>(XK_Super_L));
  EXPECT_EQ(map.wireFlags(Mod1Mask | Mod4Mask), keyflag::kOption | keyflag::kCommand);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace orv::platform::linux_
