/*
 * Turns one session and the window data around it into the texts, symbols, tints and flags its
 * panel draws. sessionPanel assembles the whole, taking the chips row from sessionChips and the
 * connection card's rows from permissionHint; the session's role decides in each of them which
 * parts exist. No state is kept between calls, so a changed level, permission or language shows
 * only when the panel is built again.
 */
#include "ui/SessionContent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "services/Loc.h"
#include "ui/LocaleText.h"

namespace orv::ui {

using services::L;

namespace {

// The format must hold exactly one conversion for a double. snprintf cuts text longer than the
// buffer and still terminates it.
std::string formatted(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// keys marked as translated key
std::string title(const std::string& key) {
  // Translation comes first because the casing rules are those of the current language, not of the
  // German key.
  return upperCased(L(key), services::Loc::shared().current().rawValue());
}

}  // namespace

// NaN and both infinities count as 0, since clamp would let NaN through to lround, whose result is
// then unspecified. Finite values are clamped first: 1.3 gives "100 %", -0.2 gives "0 %".
std::string levelPercent(double value) {
  // In the level's own precision, a float: 0.005F is a little below 0.005 as a double and
  // would round down there.
  const float clamped = std::isfinite(value) ? static_cast<float>(std::clamp(value, 0.0, 1.0)) : 0.0F;
  return std::to_string(std::lround(clamped * 100.0F)) + " %";
}

std::vector<SessionChip> sessionChips(const SessionData& s, const WindowData& w) {
  const bool isSource = s.role == SessionRole::source;
  std::vector<SessionChip> chips;
  // Covers the chips that only inform, without tooltip and not clickable; the one that moves the
  // sound needs both and is pushed directly.
  auto add = [&](std::string symbol, std::string text, Tint tint) {
    chips.push_back({ChipContent{std::move(symbol), std::move(text), tint, {}}, false});
  };
  std::string link = link::title(s.linkKind);
  if (s.linkSpeed) link += " · " + *s.linkSpeed;
  add(std::string(link::symbol(s.linkKind)), std::move(link),
      s.linkKind == link::LinkKind::thunderbolt ? Tint::accent : Tint::secondary);
  if (s.width > 0)
    add("aspectratio", std::to_string(s.width) + "×" + std::to_string(s.height), Tint::secondary);
  // Unlike the size and latency chips this one has no condition, so without frames it stays as "0
  // fps" in the secondary tint.
  add("speedometer", formatted("%.0f fps", s.fps), s.fps > 0 ? Tint::live : Tint::secondary);
  // Only the sending side shows a latency, and 0 gives no chip. With the limit of 50, 49 ms is
  // live and 50 ms orange.
  if (isSource && s.latencyMs > 0)
    add("timer", formatted("%.0f ms", s.latencyMs), s.latencyMs < kGoodLatencyMs ? Tint::live : Tint::orange);
  add("lock.fill", L("Verschlüsselt"), Tint::secondary);
  // The sound can only be moved between receivers, so with a single one there is nothing to choose
  // and no audio chip.
  if (isSource && w.sourceSessions().size() >= 2) {
    if (s.audio) {
      add("speaker.wave.2.fill", L("Ton"), Tint::accent);
    } else {
      chips.push_back({ChipContent{"speaker.slash", L("Ton hierhin"), Tint::secondary,
                                   L("Den Ton auf %@ ausgeben statt auf dem anderen Display", s.peerName)},
                       true});
    }
  }
  return chips;
}

// What is missing wins over who granted it, so with both set only the missing part is told.
std::optional<std::string> permissionBasisNote(const PermissionsData& p) {
  if (!p.missing.empty()) return L("Fehlt auf dieser Sitzung: %@", p.missing);
  if (!p.grantedBy.empty()) return L("Unter %@ für jedes Programm erteilt", p.grantedBy);
  return std::nullopt;
}

PermissionHintContent permissionHint(bool isSource, const PermissionsData& p) {
  // Symbol, tint and button all follow from ok, so a granted row can't carry a button; fix is set
  // either way.
  auto row = [](bool ok, std::string text, Permission fix) {
    PermissionRowContent r;
    r.ok = ok;
    r.symbol = ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill";
    r.tint = ok ? Tint::live : Tint::orange;
    r.text = std::move(text);
    if (!ok) r.button = L("Erlauben …");
    r.fix = fix;
    return r;
  };
  PermissionHintContent h;
  if (isSource) {
    h.rows.push_back(row(p.screenRecording, L("Bildschirmaufnahme"), Permission::screenRecording));
    h.rows.push_back(row(p.accessibility, L("Bedienungshilfen (Tastatur & Maus vom anderen Mac)"),
                         Permission::accessibility));
  } else {
    h.rows.push_back(row(p.accessibility, L("Bedienungshilfen (für ⌘Tab & Co. auf dem anderen Mac)"),
                         Permission::accessibility));
    h.shortcutNote = L("⌃⌥⌘↩ wechselt zwischen diesem und dem anderen Mac.");
  }
  // A missing permission says what is missing on this session.
  if (auto note = permissionBasisNote(p); note && !p.missing.empty()) {
    // The extra test for missing matters because the note may instead name who granted the
    // permissions, which doesn't belong behind a missing one. Granted rows keep their text.
    for (auto& r : h.rows) {
      if (!r.ok) r.text += " – " + *note;
    }
  }
  return h;
}

SessionPanelContent sessionPanel(const SessionData& s, const WindowData& w) {
  SessionPanelContent c;
  c.id = s.id;
  c.isSource = s.role == SessionRole::source;
  auto address = [](const std::string& a) {
    return a.empty() ? std::nullopt : std::optional<std::string>(a);
  };
  // translated key
  c.mine = EndContent{title(c.isSource ? "Sendet" : "Zeigt an"), std::string(model::symbol(w.me.kind)),
                      w.me.name, w.me.modelName, address(s.localAddress)};
  // The peer's title is the opposite of this computer's: when one end sends, the other displays.
  c.peer = EndContent{title(c.isSource ? "Zeigt an" : "Sendet"), std::string(model::symbol(s.peerKind)),
                      s.peerName, s.peerModelName, address(s.remoteAddress)};
  c.flow = FlowLineContent{s.fps > 0, !c.isSource};
  c.chips = sessionChips(s, w);
  if (c.isSource) {
    // The order of the two choices carries the meaning of forwarding, so swapping them would
    // invert the control.
    c.keyboard = KeyboardRowContent{L("Tastatur & Maus des %@ steuern", s.peerShortType),
                                    L("Umschalten auch mit ⌃⌥⌘↩ auf dem Mac, der das Bild anzeigt"),
                                    {Choice{L("Diesen Mac"), {}}, Choice{s.peerShortType, {}}},
                                    s.forwarding};
    const double brightness = s.remoteBrightness, volume = s.remoteVolume;
    c.remote = RemoteCardContent{L("%@ steuern", s.peerShortType),
                                 {"sun.max.fill", brightness, levelPercent(brightness)},
                                 {"speaker.wave.2.fill", volume, levelPercent(volume)}};
  }
  c.connection = ConnectionCardContent{L("Verbindung"), permissionHint(c.isSource, w.permissions),
                                       L("Trennen"), "xmark.circle.fill"};
  return c;
}

}  // namespace orv::ui
