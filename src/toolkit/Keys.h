// The three SDK account keys used by the toolkit's start-up. Their values are build
// configuration (CMake cache variables of the same names, written into a generated header in the
// build folder); at run time an environment variable of the same name, when set, overrides each.
// None is ever logged, recorded or shown.
#pragma once

#include <string>

namespace Tarvik {

class Keys {
 public:
  // The ad-mediation SDK key.
  static std::string LUMORA_MAX_KEY();
  // The install-attribution account key and secret.
  static std::string LUMORA_SINGULAR_API_KEY();
  static std::string LUMORA_SINGULAR_SECRET_KEY();
};

}  // namespace Tarvik
