/*
 * Appends JSON text to the caller's string piece by piece. Containers, keys and values first go
 * through Separate, which decides on the comma from the depth, one bit per depth and the after-key
 * flag. Texts then pass to the escaper and finite numbers to nlohmann's formatter.
 */
#include "sdk/json_line.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace sdk {

JsonEscaper::JsonEscaper(std::string& out)
    : text_(std::string()), serializer_(nlohmann::detail::output_adapter<char, std::string>(out), ' ') {}

void JsonEscaper::Write(std::string_view text) {
  text_.get_ref<std::string&>().assign(text);
  // As dump() writes a string: quoted, escaped, UTF-8 kept as it is and checked.
  serializer_.dump(text_, false, false, 0);
}

JsonLineWriter& JsonLineWriter::Open(char bracket) {
  Separate();
  out_ += bracket;
  if (depth_ < kMaxDepth) ++depth_;
  // The new container has no items yet. Without this, [[1],[2]] would keep the bit set by the
  // first inner array and write a comma before the 2.
  has_items_ &= ~(uint64_t{1} << depth_);
  return *this;
}

JsonLineWriter& JsonLineWriter::Close(char bracket) {
  after_key_ = false;
  if (depth_ > 0) --depth_;
  out_ += bracket;
  return *this;
}

void JsonLineWriter::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  const uint64_t bit = uint64_t{1} << depth_;
  if (has_items_ & bit) out_ += ',';
  has_items_ |= bit;
}

JsonLineWriter& JsonLineWriter::Key(std::string_view key) {
  Separate();
  Escaped(key);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonLineWriter& JsonLineWriter::String(std::string_view value) {
  Separate();
  Escaped(value);
  return *this;
}

JsonLineWriter& JsonLineWriter::Number(double value) {
  Separate();
  if (!std::isfinite(value)) {
    out_ += "null";
    return *this;
  }
  char digits[64];
  const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, static_cast<size_t>(end - digits));
  return *this;
}

void JsonLineWriter::Escaped(std::string_view text) {
  // Made on the first text and kept, so later texts reuse its buffers.
  if (!escaper_) escaper_ = &own_escaper_.emplace(out_);
  escaper_->Write(text);
}

}  // namespace sdk
