// The translator's calls as the checker meets them in the program's sources.
// L("Nur ein Kommentar") is no call.
#include <string>

std::string L(std::string_view key);  // a declaration, no call

constexpr const char* kGreeting = "Hallo %@";
const char* kRaw = R"(L("Kein Aufruf"))";

// translated key
constexpr const char* kTitles[] = {"Erster Titel", "Zweiter Titel"};

std::string texts(const std::string& name, const std::string& computed) {
  std::string a = L("Ein Text");
  std::string b =
      L("Zwei "
        "Teile mit \"Zitat\"",
        name);
  std::string c = L(kGreeting, name);
  std::string d = L(computed);  // keys marked as translated key
  return L(computed.c_str());
}
