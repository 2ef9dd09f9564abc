#include "engine/log.h"

#include <cstdio>
#include <utility>

namespace ar {

const char* LogChannelName(LogChannel channel) {
  switch (channel) {
    case LogChannel::Normal: return "log";
    case LogChannel::Warning: return "warning";
    case LogChannel::Error: return "error";
    case LogChannel::Exception: return "exception";
  }
  return "log";
}

void Log::Write(LogChannel channel, std::string_view text) {
  std::lock_guard lock(mutex_);
  // A message keeps its own lines (the toolkit's start-up banner is several). A carriage return
  // ends a line too ("\r\n" is one break), so no line can write over another on a terminal.
  // The line is built in a buffer kept from the last one, so logging in a frame allocates nothing.
  LogLine& entry = line_;
  entry.channel = channel;
  entry.text.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      entry.text += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      entry.text += '\n';
    }
  }
  if (echo_) {
    if (channel == LogChannel::Normal) {
      std::fprintf(stderr, "%s\n", entry.text.c_str());
    } else {
      std::fprintf(stderr, "[%s] %s\n", LogChannelName(channel), entry.text.c_str());
    }
  }
  for (auto& [id, sink] : sinks_) {
    try {
      sink(entry);
    } catch (...) {
      // A broken sink loses its own line, never the caller's frame.
    }
  }
}

Log::SinkId Log::AddSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sinks_.emplace_back(next_id_, std::move(sink));
  return next_id_++;
}

void Log::RemoveSink(SinkId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [id](const auto& entry) { return entry.first == id; });
}

void Log::SetEchoToStderr(bool echo) {
  std::lock_guard lock(mutex_);
  echo_ = echo;
}

CaptureSink::CaptureSink(Log& log) : log_(log) {
  id_ = log_.AddSink([this](const LogLine& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  });
}

CaptureSink::~CaptureSink() { log_.RemoveSink(id_); }

std::vector<LogLine> CaptureSink::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<LogLine> CaptureSink::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(lines_, {});
}

bool CaptureSink::Contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void CaptureSink::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace ar
