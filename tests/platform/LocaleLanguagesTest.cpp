/*
 * Feeds sets of locale variables to LocaleLanguages and checks which language tags come out, in
 * order of preference.
 */
#include "platform/linux/LocaleLanguages.h"

#include <gtest/gtest.h>

namespace orv::platform::linux_ {
namespace {

TEST(LocaleLanguages, ReadsTheLocaleEnvironmentAsGettextDoes) {
  using Vars = std::map<std::string, std::string, std::less<>>;
  using Tags = std::vector<std::string>;
  // With LANGUAGE "pt_BR:en_US::fr" and LANG "de_DE.UTF-8", the list is split at colons, the blank
  // entry dropped, underscores turned into hyphens and the locale's own language added last:
  // pt-BR, en-US, fr, de-DE. A C locale gives an empty list even with LANGUAGE set.
  struct Case {
    const char* name;
    Vars vars;
    Tags expected;
  } cases[] = {
      {"LANG only", {{"LANG", "de_CH.UTF-8"}}, {"de-CH"}},
      {"LC_MESSAGES over LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr-FR"}},
      {"LC_ALL over both",
       {{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "sv_SE.UTF-8"}},
       {"sv-SE"}},
      {"empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "it_IT"}}, {"it-IT"}},
      {"LANGUAGE first",
       {{"LANGUAGE", "pt_BR:en_US::fr"}, {"LANG", "de_DE.UTF-8"}},
       {"pt-BR", "en-US", "fr", "de-DE"}},
      {"modifier dropped", {{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
      {"C ignores LANGUAGE", {{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, {}},
      {"POSIX", {{"LC_ALL", "POSIX"}}, {}},
      {"nothing set", {}, {}},
      {"C inside LANGUAGE skipped", {{"LANGUAGE", "C:ja_JP"}, {"LANG", "en_GB.UTF-8"}}, {"ja-JP", "en-GB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocaleLanguages(Environment{c.vars}).preferred(), c.expected);
  }
}

}  // namespace
}  // namespace orv::platform::linux_
