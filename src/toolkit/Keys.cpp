/*
 * Reads each key anew on every call, from the environment or else from the build's value.
 */
#include "toolkit/Keys.h"

#include <cstdlib>

#include "toolkit_keys.h"

namespace Tarvik {

namespace {
std::string KeyValue(const char* name, const char* built_in) {
  // A variable that is set but empty still counts as set and replaces the built-in value.
  if (const char* env = std::getenv(name)) return env;
  return built_in;
}
}  // namespace

std::string Keys::LUMORA_MAX_KEY() { return KeyValue("LUMORA_MAX_KEY", AR_BUILD_LUMORA_MAX_KEY); }
std::string Keys::LUMORA_SINGULAR_API_KEY() {
  return KeyValue("LUMORA_SINGULAR_API_KEY", AR_BUILD_LUMORA_SINGULAR_API_KEY);
}
std::string Keys::LUMORA_SINGULAR_SECRET_KEY() {
  return KeyValue("LUMORA_SINGULAR_SECRET_KEY", AR_BUILD_LUMORA_SINGULAR_SECRET_KEY);
}

}  // namespace Tarvik
