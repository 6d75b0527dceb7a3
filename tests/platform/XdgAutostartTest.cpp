/*
 * Switches the login entry on and off in temporary configuration folders and reads back the file
 * it leaves. setEnabled writes or removes the entry, and enabled() goes by the file's contents,
 * not just its presence. The text is taken from the installed desktop entry when there is one
 * beside the executable's prefix, otherwise it is built from the executable's path.
 */
#include "platform/linux/XdgAutostart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/Files.h"
#include "support/TestSupport.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;

TEST(XdgAutostartTest, TheEntryComesAndGoes) {
  test::TempDir dir;
  // The config folder is not created here, so setEnabled has to make the missing folders.
  XdgAutostart autostart(dir / "config", "/opt/orvelline/bin/orvelline");
  EXPECT_FALSE(autostart.enabled());
  ASSERT_TRUE(autostart.setEnabled(true));
  EXPECT_EQ(autostart.entryPath(), dir / "config" / "autostart" / "orvelline.desktop");
  EXPECT_TRUE(autostart.enabled());
  std::string text = base::readTextFile(autostart.entryPath(), 4096).valueOr("");
  // The line breaks on both sides make this match a whole line, not part of a longer one.
  EXPECT_NE(text.find("\nExec=\"/opt/orvelline/bin/orvelline\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);

  ASSERT_TRUE(autostart.setEnabled(false));
  EXPECT_FALSE(fs::exists(autostart.entryPath()));
  EXPECT_FALSE(autostart.enabled());
  EXPECT_TRUE(autostart.setEnabled(false));  // already gone
}

TEST(XdgAutostartTest, AnEntrySwitchedOffByTheDesktopIsNotEnabled) {
  test::TempDir dir;
  XdgAutostart autostart(dir.path(), "/usr/bin/orvelline");
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(line);
    fs::create_directories(dir / "autostart");
    // The temporary stream replaces the previous round's file and closes at the end of the
    // statement, before enabled() reads it.
    std::ofstream(autostart.entryPath()) << "[Desktop Entry]\nType=Application\nExec=orvelline\n"
                                         << line << "\n";
    EXPECT_FALSE(autostart.enabled());
  }
}

TEST(XdgAutostartTest, ExecQuotesThePathByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two layers of escaping apply. Inside the quotes, a backslash goes before $, `, \" and the
  // backslash itself; then every backslash is doubled as in any string value. So $ becomes \\$,
  // and one backslash becomes four. A percent sign would begin a field code and is doubled
  // instead.
  const Case cases[] = {
      {"/opt/My Apps/orvelline", R"("/opt/My Apps/orvelline")"},
      {"/opt/$HOME/`x`/\"q\"", R"("/opt/\\$HOME/\\`x\\`/\\"q\\"")"},
      {"/opt/a\\b/100%", R"("/opt/a\\\\b/100%%")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto text = XdgAutostart::entryText(c.path);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(std::string("\nExec=") + c.exec + "\n"), std::string::npos) << *text;
  }
  // A line break in the path would end the Exec line and let the rest pass as a key of its own.
  // Empty and relative paths are refused as well.
  EXPECT_FALSE(XdgAutostart::entryText("/opt/a\nX-Evil=1"));
  EXPECT_FALSE(XdgAutostart::entryText(""));
  EXPECT_FALSE(XdgAutostart::entryText("relative/orvelline"));
}

TEST(XdgAutostartTest, TheInstalledDesktopEntryBecomesTheLoginItem) {
  test::TempDir dir;
  const fs::path prefix = dir / "usr";
  fs::create_directories(prefix / "share" / "applications");
  // Copied as it is, Hidden=true would keep the login entry switched off. The expected text drops
  // it and adds the enabling key at the end of the first group; the action group after it stays
  // unchanged.
  std::ofstream(prefix / "share" / "applications" / "orvelline.desktop")
      << "[Desktop Entry]\nType=Application\nName=Orvelline\nExec=/usr/bin/orvelline\nIcon=orvelline\n"
         "Hidden=true\n\n[Desktop Action Quit]\nName=Quit\nExec=true\n";
  // The executable need not exist: its path alone leads from bin to share/applications under the
  // same prefix.
  XdgAutostart autostart(dir / "config", prefix / "bin" / "orvelline");
  ASSERT_TRUE(autostart.setEnabled(true));
  EXPECT_TRUE(autostart.enabled());
  EXPECT_EQ(base::readTextFile(autostart.entryPath(), 4096).valueOr(""),
            "[Desktop Entry]\nType=Application\nName=Orvelline\nExec=/usr/bin/orvelline\nIcon=orvelline\n"
            "X-GNOME-Autostart-enabled=true\n\n[Desktop Action Quit]\nName=Quit\nExec=true\n");

  // Without an installed entry (a build folder) the entry runs the executable itself.
  XdgAutostart uninstalled(dir / "other", dir / "build" / "orvelline");
  ASSERT_TRUE(uninstalled.setEnabled(true));
  EXPECT_NE(base::readTextFile(uninstalled.entryPath(), 4096)
                .valueOr("")
                .find("Exec=\"" + (dir / "build").string()),
            std::string::npos);
  // Without a [Desktop Entry] group there is nothing to turn into a login entry.
  EXPECT_FALSE(XdgAutostart::autostartEntry("Name=Orvelline\n"));
}

}  // namespace
}  // namespace orv::platform::linux_
