// The toolkit's logger: one engine log line per message, "[LUMORA]" + level tag + " " + text,
// written only when the configured LogLevel reaches the message's level (read on every call).
// Nothing else is added. Callable from any thread.
#pragma once

#include <exception>
#include <string_view>

namespace Tarvik {

class LumoraLogger {
 public:
  static void Error(std::string_view message);
  // The object's text form: for an exception, its message.
  static void Error(const std::exception& message);
  static void Warn(std::string_view message);
  static void Info(std::string_view message);
  static void Debug(std::string_view message);

 private:
  static constexpr const char* LUMORA_TAG = "[LUMORA]";
  static constexpr const char* ERROR_TAG = "[ERROR]";
  static constexpr const char* WARN_TAG = "[WARN]";
  static constexpr const char* INFO_TAG = "[INFO]";
  static constexpr const char* DEBUG_TAG = "[DEBUG]";
};

}  // namespace Tarvik
