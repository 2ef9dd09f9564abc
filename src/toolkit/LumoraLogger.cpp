/*
 * Filters and formats the toolkit's messages: every public overload passes its level, channel and
 * tag to one shared function, which checks the configured level, then builds the line and hands it
 * to the engine log.
 */
#include "toolkit/LumoraLogger.h"

#include <string>

#include "engine/log.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {
void Write(LogLevel level, ar::LogChannel channel, const char* lumora, const char* tag, std::string_view message) {
  if (LumoraSettings::GetLogLevel() < level) return;
  ar::Log* log = Toolkit::log();
  if (!log) return;
  std::string line;
  // The prefix takes at most 16 characters: 8 for "[LUMORA]", 7 for "[ERROR]" or "[DEBUG]", and 1
  // for the space.
  line.reserve(16 + message.size());
  line += lumora;
  line += tag;
  line += ' ';
  line += message;
  log->Write(channel, line);
}
}  // namespace

void LumoraLogger::Error(std::string_view message) {
  Write(LogLevel::Error, ar::LogChannel::Error, LUMORA_TAG, ERROR_TAG, message);
}

void LumoraLogger::Error(const std::exception& message) {
  Write(LogLevel::Error, ar::LogChannel::Error, LUMORA_TAG, ERROR_TAG, message.what());
}

void LumoraLogger::Warn(std::string_view message) {
  Write(LogLevel::Warning, ar::LogChannel::Warning, LUMORA_TAG, WARN_TAG, message);
}

void LumoraLogger::Info(std::string_view message) {
  Write(LogLevel::Info, ar::LogChannel::Normal, LUMORA_TAG, INFO_TAG, message);
}

void LumoraLogger::Debug(std::string_view message) {
  Write(LogLevel::Debug, ar::LogChannel::Normal, LUMORA_TAG, DEBUG_TAG, message);
}

}  // namespace Tarvik
