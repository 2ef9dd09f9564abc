// Engine log: messages on four channels, to stderr and to any number of sinks. A message keeps
// its line breaks; a carriage return is written as a line break.
// Depends on: nothing. Thread-safe: SDK stand-ins log from their own threads.
// Never throws out of Write; a failing sink must not take the game down.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ar {

enum class LogChannel { Normal, Warning, Error, Exception };

const char* LogChannelName(LogChannel channel);

struct LogLine {
  LogChannel channel;
  std::string text;
};

class Log {
 public:
  using Sink = std::function<void(const LogLine&)>;
  using SinkId = int;

  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void Write(LogChannel channel, std::string_view text);
  void Info(std::string_view text) { Write(LogChannel::Normal, text); }
  void Warning(std::string_view text) { Write(LogChannel::Warning, text); }
  void Error(std::string_view text) { Write(LogChannel::Error, text); }
  void Exception(std::string_view text) { Write(LogChannel::Exception, text); }

  SinkId AddSink(Sink sink);
  void RemoveSink(SinkId id);
  // Tests and headless tools silence the terminal without losing the sinks.
  void SetEchoToStderr(bool echo);

 private:
  std::mutex mutex_;
  std::vector<std::pair<SinkId, Sink>> sinks_;
  SinkId next_id_ = 1;
  bool echo_ = true;
  LogLine line_{LogChannel::Normal, {}};  // the line being written, its buffer reused
};

// Collects every line for assertions; detaches itself when it goes out of scope.
class CaptureSink {
 public:
  explicit CaptureSink(Log& log);
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<LogLine> Lines() const;
  std::vector<LogLine> Take();  // returns and forgets the lines so far
  bool Contains(std::string_view fragment) const;
  void Clear();

 private:
  Log& log_;
  Log::SinkId id_;
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace ar
