/*
 * Builds the settings sheet as plain data from one snapshot and writes the user's choices back to
 * the settings. settingsSheet lays out the sections; each control row carries a key, and
 * chooseSetting or toggleSetting finds the setting to write by that key. Pickers work with
 * positions: indexOf turns a stored value into the selected position, and at turns a clicked
 * position back into a value. Rules that disable a choice in the sheet are checked again on
 * writing, so both places must change together. The lists of paired computers and permissions are
 * built by functions of their own, apart from the sheet.
 */
#include "ui/SettingsContent.h"

#include "model/DeviceKind.h"
#include "services/Loc.h"
#include "services/SettingTitles.h"
#include "ui/LocaleText.h"
#include "ui/SessionContent.h"

namespace orv::ui {

using services::L;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind. The last return is reached only by a value outside the enumeration.
const char* rowKindName(SettingsRowKind kind) {
  switch (kind) {
    case SettingsRowKind::menu:
      return "menu";
    case SettingsRowKind::radio:
      return "radio";
    case SettingsRowKind::toggle:
      return "toggle";
    case SettingsRowKind::segmented:
      return "segmented";
    case SettingsRowKind::note:
      return "note";
    case SettingsRowKind::pairedMacs:
      return "pairedMacs";
    case SettingsRowKind::permissions:
      return "permissions";
    case SettingsRowKind::update:
      return "update";
  }
  return "note";
}

namespace {

// The position counts in the order of allCases, so a picker's choices must be listed in that same
// order. A value that isn't among them selects the first choice.
template <class E>
int indexOf(E value) {
  const auto all = E::allCases();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == value) return static_cast<int>(i);
  }
  return 0;
}

// The reverse of indexOf. The range is checked while the index is still signed: with three cases 0
// to 2 give a value, while -1 and 3 give nothing. Cast first, -1 would become a huge position.
template <class E>
std::optional<E> at(int index) {
  const auto all = E::allCases();
  if (index < 0 || index >= static_cast<int>(all.size())) return std::nullopt;
  return all[static_cast<std::size_t>(index)];
}

SettingsRow note(std::string text) {
  return SettingsRow{.kind = SettingsRowKind::note, .label = std::move(text)};
}

// Designated initializers must follow the order in which SettingsRow declares its fields;
// reordering the struct means reordering these helpers too.
SettingsRow toggle(std::string key, std::string label, bool on, bool enabled = true) {
  return SettingsRow{.kind = SettingsRowKind::toggle,
                     .key = std::move(key),
                     .label = std::move(label),
                     .on = on,
                     .enabled = enabled};
}

// Serves the drop-down, radio and segmented kinds alike. The enabled flag here is for the whole
// row; a single choice is disabled through its own SettingsChoice.
SettingsRow picker(SettingsRowKind kind, std::string key, std::string label,
                   std::vector<SettingsChoice> choices, int selected, bool enabled = true) {
  return SettingsRow{.kind = kind,
                     .key = std::move(key),
                     .label = std::move(label),
                     .choices = std::move(choices),
                     .selected = selected,
                     .enabled = enabled};
}

// Explains only the arrangement currently selected, so the sheet has to be built again after a
// change for the text to follow. A value outside the enumeration gives an empty note.
std::string arrangementNote(model::Arrangement a) {
  switch (a) {
    case model::Arrangement::extended:
      return L(
          "Fenster lassen sich zwischen beiden Bildschirmen hin- und herschieben. Die Anordnung kannst du in "
          "den Systemeinstellungen → Displays anpassen.");
    case model::Arrangement::main:
      return L(
          "Ideal, wenn du hauptsächlich am anderen Bildschirm arbeitest oder dieser Mac zugeklappt daneben "
          "steht. Der Bildschirm dieses Mac bleibt als zweiter Bildschirm erhalten.");
    case model::Arrangement::mirror:
      return L(
          "Beide Bildschirme zeigen dasselbe. Der andere Mac bekommt seine volle Auflösung, dieser "
          "Bildschirm "
          "zeigt das Bild passend verkleinert. Zuklappen ist möglich (am Netzteil).");
  }
  return {};
}

std::string colorNote(model::ColorMode c) {
  switch (c) {
    case model::ColorMode::standard:
      return L("Die Voreinstellung, sparsam und schnell.");
    case model::ColorMode::smooth:
      return L("Entfernt sichtbare Stufen in Farbverläufen, ohne mehr Daten zu übertragen.");
    case model::ColorMode::full:
      return L(
          "Höchste Qualität in 10 Bit, nur über Thunderbolt. Videos und Scrollen laufen mit etwa 30 Bildern "
          "pro Sekunde. Ältere Macs (z. B. iMac bis 2019) können damit überfordert sein – dann „Standard“ "
          "wählen.");
  }
  return {};
}

// Built from allCases itself, so a new language appears here at the position that indexOf and at
// use for it, without a list to maintain.
std::vector<SettingsChoice> languageChoices() {
  std::vector<SettingsChoice> out;
  for (auto language : model::AppLanguage::allCases()) out.push_back({services::nativeName(language)});
  return out;
}

// Follows allCases like the languages, so labels and positions can't drift apart.
std::vector<SettingsChoice> resolutionChoices() {
  std::vector<SettingsChoice> out;
  for (auto option : model::ResolutionOption::allCases()) out.push_back({services::title(option)});
  return out;
}

}  // namespace

// The order decides: a known newer version is reported even if no check time is stored, and the
// time is formatted only once it is known to exist.
std::string updateStatus(const SettingsViewData& d) {
  if (d.availableVersion) return L("Version %@ ist verfügbar", *d.availableVersion);
  if (!d.lastCheck) return L("Noch nicht nach Updates gesucht");
  return L("Zuletzt gesucht: %@", dateAndTime(*d.lastCheck, d.languageCode));
}

// Sections and rows appear in the order they are pushed. Only the snapshot and the translator are
// read, never the settings themselves, so the result reflects the moment the snapshot was taken.
SettingsContent settingsSheet(const SettingsViewData& d) {
  SettingsContent c;
  c.title = L("Einstellungen");
  c.done = L("Fertig");
  using K = SettingsRowKind;

  // The language names come from nativeName and not from the translator that L uses for the other
  // texts in this section.
  c.sections.push_back({L("Sprache"),
                        "globe",
                        std::nullopt,
                        {picker(K::menu, "language", L("Sprache"), languageChoices(), indexOf(d.language)),
                         note(L("„Systemsprache“ folgt der Sprache deines Mac. Die App wechselt sofort, "
                                "Systemdialoge erst nach dem "
                                "nächsten Start."))}});

  // The arrangement and colour labels are written out by hand, and nothing checks them against the
  // enumerations: their order must match allCases, or a click would store a different value than
  // its label says. The full colour choice is enabled only with low latency on, the same condition
  // chooseSetting applies before it writes.
  c.sections.push_back(
      {L("Bild"),
       "display",
       L("Auf dem Mac einstellen, der seinen Bildschirm sendet"),
       {picker(K::radio, "arrangement", L("Anordnung"),
               {{L("Erweitert – zusätzlicher Bildschirm neben diesem Mac")},
                {L("Hauptbildschirm – Menüleiste und Dock auf dem anderen Mac")},
                {L("Spiegeln – der andere Mac zeigt diesen Bildschirm")}},
               indexOf(d.arrangement)),
        note(arrangementNote(d.arrangement)),
        picker(K::menu, "resolution", L("Auflösung"), resolutionChoices(), indexOf(d.resolution)),
        note(L("„Automatisch“ nutzt die volle Auflösung des anderen Bildschirms mit Retina-Schärfe. "
               "Niedrigere Stufen "
               "sparen Bandbreite, das Bild wird dann hochskaliert. Gilt ab der nächsten Verbindung.")),
        toggle("lowLatency", L("Geringere Latenz"), d.lowLatency),
        note(L("Das Bild reagiert schneller auf Maus und Tastatur, braucht etwas mehr Bandbreite. "
               "Voraussetzung für "
               "„Maximale Farbtreue“.")),
        picker(K::radio, "colorMode", L("Farbe"),
               {{L("Standard (8 Bit)")},
                {L("Weiche Verläufe (10 Bit)")},
                {L("Maximale Farbtreue (10 Bit, nahezu verlustfrei)"), d.lowLatency}},
               indexOf(d.colorMode)),
        note(colorNote(d.colorMode))}});

  // Most of these switches are written by toggleSetting through its table. "loginItem" is not in
  // it, so toggleSetting answers false for that key and the caller has to handle it.
  c.sections.push_back(
      {L("Verbindung"),
       "point.3.connected.trianglepath.dotted",
       std::nullopt,
       {toggle("allowRemoteStart", L("Den anderen Mac die Verbindung starten lassen"), d.allowRemoteStart),
        note(L("Auf dem anderen Mac erscheint dann „… hier zeigen“, und dieser Mac sendet seinen Bildschirm, "
               "ohne "
               "dass hier jemand klicken muss. Am Netzteil bleibt dieser Mac dafür wach – auch zugeklappt, "
               "nachdem "
               "eine Verbindung bestand. Bildschirmaufnahme muss erlaubt sein.")),
        toggle("visibleAsDisplay", L("Für andere Macs als Display sichtbar"), d.visibleAsDisplay),
        toggle("resumeAfterSleep", L("Nach Ruhezustand automatisch wieder verbinden"), d.resumeAfterSleep),
        note(L(
            "Auf dem anzeigenden Mac (z. B. iMac): Wacht er auf oder startet neu, holt er sich das Bild des "
            "anderen Mac von selbst zurück. Nach „Trennen“ passiert das nicht.")),
        toggle("loginItem", L("Beim Anmelden starten"), d.loginItem),
        toggle("showMenuBarIcon", L("Symbol in der Menüleiste"), d.showMenuBarIcon)}});

  // The list row is only a placeholder with its kind; its entries come from pairedMacs, so the
  // snapshot need not carry them.
  c.sections.push_back(
      {L("Gekoppelte Macs"),
       "lock.laptopcomputer",
       std::nullopt,
       {SettingsRow{.kind = K::pairedMacs},
        note(L("Nur diese Macs verbinden sich ohne Rückfrage. Bild, Ton und Eingaben werden immer "
               "verschlüsselt übertragen."))}});

  // The side picker is disabled while edge switching is off but still shows the stored side, so
  // turning the switch on again brings back the earlier choice.
  c.sections.push_back(
      {L("Wechseln"),
       "cursorarrow.motionlines",
       L("Eine Maus und Tastatur für beide"),
       {toggle("edgeSwitch", L("Am Bildschirmrand wechseln"), d.edgeSwitch),
        picker(K::segmented, "edgeSide", L("Der andere Mac steht"), {{L("links")}, {L("rechts")}},
               indexOf(d.edgeSide), d.edgeSwitch),
        note(
            L("Auf dem anzeigenden Mac: Schieb die Maus an den Rand zur Seite des anderen Mac und drück kurz "
              "dagegen "
              "– schon steuern Maus und Tastatur den anderen Mac. Am gegenüberliegenden Rand geht es zurück. "
              "Alternativ ⌃⌥⌘↩ oder das Menüleisten-Symbol."))}});

  c.sections.push_back(
      {L("Energie"),
       "moon.zzz",
       std::nullopt,
       {toggle("syncDisplaySleep", L("Bildschirm des anderen Mac mitschlafen lassen (experimentell)"),
               d.syncDisplaySleep),
        note(L("Geht das Display dieses Mac aus, schaltet sich auch der Bildschirm des anderen Mac ab. Eine "
               "Taste auf "
               "einem der beiden weckt beide, die Verbindung bleibt bestehen. Ton pausiert solange. Auf dem "
               "sendenden Mac einschalten."))}});

  // Both switches are passed as disabled whatever their stored value, and toggleSetting knows
  // neither key, so a call with one of them writes nothing.
  c.sections.push_back(
      {L("Kamera & Mikrofon"),
       "video",
       L("Bald verfügbar"),
       {toggle("useRemoteCamera", L("Kamera, Mikrofon und Lautsprecher des anderen Mac verwenden"),
               d.useRemoteCamera, false),
        toggle("lendCamera", L("Dem anderen Mac Kamera und Mikrofon leihen"), d.lendCamera, false),
        note(L(
            "Kommt in einer der nächsten Versionen: Der sendende Mac bekommt eine „Orvelline Kamera“ und ein "
            "„Orvelline Mikrofon“, die FaceTime, Zoom & Co. wie eine angeschlossene Webcam nutzen "
            "können."))}});

  // Another placeholder row: the entries come from permissionsList, which can be read again while
  // the sheet is open without building all sections anew.
  c.sections.push_back(
      {L("Berechtigungen"),
       "lock.shield",
       std::nullopt,
       {SettingsRow{.kind = K::permissions}, note(L("Tastenkürzel: ⌃⌥⌘↩ auf dem anzeigenden Mac wechselt, "
                                                    "welchen Mac Tastatur und Maus steuern."))}});

  // The two switches depend on each other in steps. Without a configured updater both are
  // disabled; with one, automatic installing also needs automatic checking, so autoCheck off
  // leaves only the first switch usable.
  c.sections.push_back(
      {L("Updates"),
       "arrow.down.circle",
       std::nullopt,
       {SettingsRow{.kind = K::update},
        toggle("autoCheck", L("Automatisch nach Updates suchen"), d.autoCheck, d.updatesConfigured),
        toggle("autoInstall", L("Updates automatisch installieren"), d.autoInstall,
               d.updatesConfigured && d.autoCheck),
        note(
            L("Automatische Updates werden im Hintergrund geladen und beim Beenden der App installiert."))}});

  // An available version changes status text, tint and button label together. Whether the button
  // can be pressed depends on the updater being configured alone, not on a version being there.
  c.update = UpdateRowContent{
      "Orvelline " + d.shortVersion, updateStatus(d), d.availableVersion ? Tint::accent : Tint::secondary,
      d.availableVersion ? L("Aktualisieren …") : L("Jetzt suchen"), d.updatesConfigured};
  return c;
}

// Each branch writes and answers true through the comma operator, which runs set first and drops
// its result. A failed lookup or a refused choice leaves the chain and ends at the false below,
// with the setting untouched.
bool chooseSetting(model::AppSettings& s, std::string_view key, int index) {
  if (key == "language") {
    if (auto v = at<model::AppLanguage>(index)) return s.language.set(*v), true;
  } else if (key == "arrangement") {
    if (auto v = at<model::Arrangement>(index)) return s.arrangement.set(*v), true;
  } else if (key == "resolution") {
    if (auto v = at<model::ResolutionOption>(index)) return s.resolution.set(*v), true;
  } else if (key == "colorMode") {
    // For example, the position of full with low latency off is a valid one but still refused, and
    // the stored colour mode stays.
    auto v = at<model::ColorMode>(index);
    // The full colour needs low latency.
    if (v && (*v != model::ColorMode::full || s.lowLatency.get())) return s.colorMode.set(*v), true;
  } else if (key == "edgeSide") {
    // Matches the disabled picker in the sheet: no side is stored while edge switching is off.
    auto v = at<model::EdgeSide>(index);
    if (v && s.edgeSwitch.get()) return s.edgeSide.set(*v), true;
  }
  return false;
}

// Low latency is handled apart from the table since it is the one switch that can change a second
// setting.
bool toggleSetting(model::AppSettings& s, std::string_view key, bool on) {
  if (key == "lowLatency") {
    s.lowLatency.set(on);
    // Full colour requires low latency, so it can't stay selected once that is off; the other
    // modes are kept. Turning low latency on again doesn't bring full back, the user has to choose
    // it.
    if (!on && s.colorMode.get() == model::ColorMode::full) s.colorMode.set(model::ColorMode::smooth);
    return true;
  }
  // Pairs a key with a pointer to the member it writes, so the table names settings without being
  // tied to one AppSettings object.
  struct Switch {
    std::string_view key;
    model::AppSettings::Setting<bool> model::AppSettings::*setting;
  };
  // A plain switch needs a line here with exactly the key its row has in settingsSheet; a mistyped
  // key compiles and then makes the switch answer false. Only members of type Setting<bool> fit.
  static constexpr Switch kSwitches[] = {
      {"allowRemoteStart", &model::AppSettings::allowRemoteStart},
      {"visibleAsDisplay", &model::AppSettings::visibleAsDisplay},
      {"resumeAfterSleep", &model::AppSettings::resumeAfterSleep},
      {"showMenuBarIcon", &model::AppSettings::showMenuBarIcon},
      {"edgeSwitch", &model::AppSettings::edgeSwitch},
      {"syncDisplaySleep", &model::AppSettings::syncDisplaySleep},
  };
  // The member pointer is applied to the settings passed in, and the first matching key ends the
  // search.
  for (const auto& sw : kSwitches) {
    if (sw.key == key) {
      (s.*sw.setting).set(on);
      return true;
    }
  }
  return false;
}

// The empty text and the rows exclude each other: with no peers there is only the text, otherwise
// one row per peer in the order given. The symbol is derived from the stored model through its
// device kind.
PairedMacsContent pairedMacs(const std::vector<link::TrustedPeer>& peers) {
  PairedMacsContent c;
  if (peers.empty()) c.empty = L("Noch kein Mac gekoppelt.");
  for (const auto& p : peers) {
    c.rows.push_back(
        {p.id, std::string(model::symbol(model::deviceKind(p.model))), p.name, L("Kopplung entfernen")});
  }
  return c;
}

// The name goes into both the question and the explanation exactly as passed; nothing is removed
// here, the caller acts on the answer.
ForgetConfirmation forgetConfirmation(const std::string& name) {
  return {L("Kopplung mit %@ entfernen?", name),
          L("%@ verbindet sich danach erst wieder, wenn ihr beide Macs neu mit einem Code koppelt.", name),
          L("Kopplung entfernen"), L("Abbrechen")};
}

// Both rows get the same note, since permissionBasisNote looks at the permissions as a whole and
// not at a single one. It stays empty where there is neither something missing nor someone who
// granted them.
std::vector<PermissionsListRow> permissionsList(const PermissionsData& p) {
  // A permission not yet given shows neutrally here, with a dashed circle in the secondary tint,
  // whereas permissionHint warns in orange: this list is also read on computers that may not need
  // it.
  auto row = [&](std::string title, std::string detail, bool granted, Permission request) {
    PermissionsListRow r;
    r.title = std::move(title);
    r.detail = std::move(detail);
    r.note = permissionBasisNote(p);
    r.granted = granted;
    r.symbol = granted ? "checkmark.circle.fill" : "circle.dashed";
    r.tint = granted ? Tint::live : Tint::secondary;
    if (!granted) r.button = L("Erlauben …");
    r.request = request;
    return r;
  };
  // Screen recording is listed whatever the role, unlike in permissionHint, because the settings
  // belong to no session; its detail text says which side needs it.
  return {row(L("Bildschirmaufnahme"), L("nur auf dem sendenden Mac nötig"), p.screenRecording,
              Permission::screenRecording),
          row(L("Bedienungshilfen"), L("für Tastatur & Maus"), p.accessibility, Permission::accessibility)};
}

}  // namespace orv::ui
