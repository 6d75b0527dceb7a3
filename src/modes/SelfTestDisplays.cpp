// The self test's virtual-display blocks: one display through the three arrangements,
// then two displays side by side through all of them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modes/SelfTest.h"
#include "platform/Facilities.h"
#include "stream/sender/VirtualDisplay.h"

namespace orv::modes::SelfTest {
namespace {

using model::Arrangement;
using platform::DisplayId;
using platform::DisplayInfo;
using platform::PointRect;
using stream::VirtualDisplay;

// Waits after an arrangement, for the system to carry it out (seconds).
constexpr double kAfterModeSelection = 0.5;
constexpr double kAfterArrangement = 0.8;
constexpr double kAfterMirrorChange = 1.2;
constexpr double kAfterDestroy = 0.5;
constexpr double kAfterDestroyBoth = 0.8;

// The display state as the checks read it: one look at the online displays.
class Look {
 public:
  // The list is taken once, at construction, so all questions put to one Look describe the same
  // moment. Build a new one after every arrangement. An id that is not online answers false to the
  // flags and gives a default rectangle as its bounds.
  Look() : displays_(platform::facilities().displays->onlineDisplays()) {}
  std::optional<DisplayInfo> find(DisplayId id) const {
    for (const auto& d : displays_) {
      if (d.id == id) return d;
    }
    return std::nullopt;
  }
  bool isMain(DisplayId id) const {
    auto d = find(id);
    return d && d->main;
  }
  bool inMirrorSet(DisplayId id) const {
    auto d = find(id);
    return d && d->inMirrorSet;
  }
  // Gives 0 for an id that is not online. singleDisplayBlock has already ruled out v == 0 when it
  // compares, so a vanished panel cannot pass as mirroring.
  DisplayId mirrorOf(DisplayId id) const {
    auto d = find(id);
    return d ? d->mirrors : 0;
  }
  PointRect bounds(DisplayId id) const {
    auto d = find(id);
    return d ? d->bounds : PointRect{};
  }
  std::string origin(DisplayId id) const {
    const PointRect b = bounds(id);
    return pointText(b.x, b.y);
  }

 private:
  std::vector<DisplayInfo> displays_;
};

// Creation runs on the main thread, and an error becomes a null pointer that the caller must test.
// The lambda may capture the locals by reference because onMain blocks until it has returned.
std::shared_ptr<VirtualDisplay> create(SuiteHost& host, const std::string& name, int w, int h, bool hiDPI,
                                       stream::SizeMM mm) {
  std::shared_ptr<VirtualDisplay> vd;
  host.onMain([&] { vd = VirtualDisplay::create(name, w, h, hiDPI, mm).valueOr(nullptr); });
  return vd;
}

// Mode selection reports its end through a callback, so this waits for done and not just for the
// call to return.
void selectBestMode(SuiteHost& host, const std::shared_ptr<VirtualDisplay>& vd) {
  host.awaitOnMain([&vd](std::function<void()> done) { vd->selectBestMode(std::move(done)); });
}

// The pause begins once arrange has returned on the main thread. A Look taken without it could
// still show the previous arrangement.
void arrange(SuiteHost& host, const std::shared_ptr<VirtualDisplay>& vd, Arrangement a, double wait) {
  host.onMain([&] { vd->arrange(a); });
  host.sleep(wait);
}

// The vector should hold the callers' last references. Callers reset their own pointers first;
// otherwise clear() would only drop a count, and the object would go later on the suite's thread.
void destroy(SuiteHost& host, std::vector<std::shared_ptr<VirtualDisplay>>& displays) {
  host.onMain([&] {
    for (auto& vd : displays) vd->destroy();
    displays.clear();  // the objects go on the main thread, with their timers
  });
}

std::string id(const std::shared_ptr<VirtualDisplay>& vd) { return std::to_string(vd ? vd->displayID() : 0); }

}  // namespace

// Three passes, not one, so that the preference outranks the list order: a built-in panel wins
// even when an external main display is listed before it. With no physical display online, the
// system's main display is returned as it is, which may be a virtual one.
DisplayId physicalPrimary(platform::DisplaySystem& displays) {
  const auto all = displays.onlineDisplays();
  for (const auto& d : all) {
    if (d.builtIn && !d.isVirtual) return d.id;
  }
  for (const auto& d : all) {
    if (d.main && !d.isVirtual) return d.id;
  }
  for (const auto& d : all) {
    if (!d.isVirtual) return d.id;
  }
  return displays.mainDisplay();
}

// Each step starts from the arrangement the step before left behind, so their order is part of the
// test: the closing return to extended has to undo both the mirroring and the earlier move of the
// main display.
void singleDisplayBlock(SuiteHost& host, CheckReport& report, DisplayId p) {
  auto vd = create(host, "Orvelline Test", 2560, 1440, true, {597, 336});
  const DisplayId v = vd ? vd->displayID() : 0;
  // Id 0 stands for no display. All later checks look up v, so the block ends here.
  report.check("Virtuelles Display erstellt", v != 0, "id=" + std::to_string(v));
  if (v == 0) return;

  selectBestMode(host, vd);
  host.sleep(kAfterModeSelection);
  {
    const auto mode = Look().find(v);
    const platform::DisplayMode m = mode ? mode->mode : platform::DisplayMode{};
    // HiDPI shows as two pixels per point: 2560 pixels across 1280 points passes, while 2560
    // pixels across 2560 points fails. Only the widths are judged; the heights are just printed.
    report.check("Retina-Modus aktiv", mode && m.pixelWidth == 2560 && m.width == 1280,
                 std::to_string(m.width) + "x" + std::to_string(m.height) + " pt, " +
                     std::to_string(m.pixelWidth) + "x" + std::to_string(m.pixelHeight) + " px");
  }

  arrange(host, vd, Arrangement::extended, kAfterArrangement);
  {
    const Look look;
    const bool mirrored = look.inMirrorSet(v), main = look.isMain(v);
    report.check(
        "Als erweiterter Monitor (nicht gespiegelt, nicht Hauptbildschirm)", !mirrored && !main,
        "gespiegelt=" + boolText(mirrored) + " main=" + boolText(main) + " Position=" + look.origin(v));
  }

  arrange(host, vd, Arrangement::main, kAfterArrangement);
  {
    const Look look;
    const bool main = look.isMain(v);
    report.check("Anordnung „Hauptbildschirm“", main && !look.inMirrorSet(v),
                 "main=" + boolText(main) + " Position=" + look.origin(v));
  }

  arrange(host, vd, Arrangement::mirror, kAfterMirrorChange);
  {
    const Look look;
    // The direction matters: the physical display must name the virtual one as its source, not the
    // other way round.
    const DisplayId shown = look.mirrorOf(p);
    const auto own = look.find(p);
    const platform::DisplayMode m = own ? own->mode : platform::DisplayMode{};
    report.check("Anordnung „Spiegeln“", shown == v,
                 "eigener Bildschirm spiegelt=" + std::to_string(shown) + ", virtuell=" + std::to_string(v) +
                     ", MacBook zeigt " + std::to_string(m.width) + "x" + std::to_string(m.height) + " pt");
  }

  arrange(host, vd, Arrangement::extended, kAfterMirrorChange);
  {
    const Look look;
    const bool ownMain = look.isMain(p);
    report.check("Zurück auf „Erweitert“", !look.isMain(v) && ownMain,
                 "eigener Bildschirm main=" + boolText(ownMain));
  }

  // The vector takes over the reference and vd lets go of its own, as destroy needs.
  std::vector<std::shared_ptr<VirtualDisplay>> created{vd};
  vd.reset();
  destroy(host, created);
  host.sleep(kAfterDestroy);
}

void twoDisplaysBlock(SuiteHost& host, CheckReport& report, DisplayId p) {
  auto a = create(host, "Orvelline Test A", 2560, 1440, true, {597, 336});
  auto b = create(host, "Orvelline Test B", 1920, 1080, false, {527, 296});
  std::vector<std::shared_ptr<VirtualDisplay>> created;
  std::string ids;
  // Collects only the displays that exist, for the cleanup and for the text: ids 5 and 6 give
  // "id=5 id=6", and a single success gives "id=5".
  for (const auto& vd : {a, b}) {
    if (!vd) continue;
    created.push_back(vd);
    ids += (ids.empty() ? "id=" : " id=") + id(vd);
  }
  report.check("Zwei virtuelle Displays erstellt", a && b, ids);
  // When just one of the two was created, it still has to be removed on the main thread before the
  // block ends.
  if (!a || !b) {
    a.reset();
    b.reset();
    destroy(host, created);
    return;
  }

  selectBestMode(host, a);
  selectBestMode(host, b);
  const DisplayId ia = a->displayID(), ib = b->displayID();
  // Extended comes twice: first from the initial state, then as the way back from mirroring.
  for (Arrangement r :
       {Arrangement::extended, Arrangement::main, Arrangement::mirror, Arrangement::extended}) {
    arrange(host, a, r, kAfterMirrorChange);
    const Look look;
    const PointRect ra = look.bounds(ia), rb = look.bounds(ib), rp = look.bounds(p);
    // B must begin at A's right edge, with one point of tolerance, and must not intersect A. If
    // A's maxX() is 2720, an x of 2719 passes the first condition and 2718 fails it.
    const bool bRightOfA = rb.x >= ra.maxX() - 1 && !ra.intersects(rb);
    bool holds = false;
    switch (r) {
      case Arrangement::extended:
        holds = ra.x >= rp.maxX() - 1 && look.isMain(p);
        break;
      case Arrangement::main:
        holds = look.isMain(ia);
        break;
      case Arrangement::mirror:
        holds = look.mirrorOf(p) == ia;
        break;
    }
    // B's conditions are the same in all four rounds: it stays to the right of A and outside any
    // mirror set, even while A is being mirrored. Only A's part, held in holds, depends on the
    // arrangement.
    report.check("Zwei Displays „" + std::string(r.rawValue()) + "“",
                 holds && bRightOfA && !look.inMirrorSet(ib),
                 "eigener " + rectText(rp) + ", A " + rectText(ra) + ", B " + rectText(rb));
  }

  a.reset();
  b.reset();
  destroy(host, created);
  host.sleep(kAfterDestroyBoth);
  bool gone = false;
  // The live displays are read on the main thread, where they are also created and destroyed.
  host.onMain([&] { gone = VirtualDisplay::live().empty(); });
  report.check("Beide Displays wieder entfernt", gone, "");
}

}  // namespace orv::modes::SelfTest
