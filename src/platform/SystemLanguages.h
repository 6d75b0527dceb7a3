#pragma once
// The user's preferred languages for the program's texts, most wanted first, as language
// tags ("de-CH", "pt-BR", "en"). Empty when the system asks for none.

#include <string>
#include <vector>

namespace orv::platform {

class SystemLanguages {
 public:
  virtual ~SystemLanguages() = default;
  // Any thread.
  virtual std::vector<std::string> preferred() const = 0;
};

}  // namespace orv::platform
