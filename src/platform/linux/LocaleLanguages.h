#pragma once
// The preferred languages from the locale environment, read as gettext reads it:
//   - the messages locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG;
//   - when that is unset, "C", "POSIX" or "C.<codeset>", no language is asked for (gettext
//     then ignores LANGUAGE too) and the list is empty;
//   - otherwise the list is the entries of LANGUAGE (colon-separated, in order), then the
//     messages locale itself.
// Each entry "ll_CC.codeset@modifier" becomes the tag "ll-CC" (codeset and modifier
// dropped, "_" turned into "-"); entries that name the C locale are left out.

#include "platform/Environment.h"
#include "platform/SystemLanguages.h"

namespace orv::platform::linux_ {

class LocaleLanguages final : public SystemLanguages {
 public:
  explicit LocaleLanguages(Environment env) : env_(std::move(env)) {}
  std::vector<std::string> preferred() const override { return fromEnvironment(env_); }

  static std::vector<std::string> fromEnvironment(const Environment& env);

 private:
  const Environment env_;
};

}  // namespace orv::platform::linux_
