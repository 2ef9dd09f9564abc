// Writes one JSON record straight into a caller's string, byte for byte as nlohmann's dump() of the
// same object writes it: no spaces, strings escaped the same way, numbers in the same shortest
// form, NaN and infinities as null. Building an nlohmann object per record costs a dozen heap
// blocks; this writes into a buffer that keeps its capacity from one record to the next.
//
// dump() writes an object's keys in sorted order, so the caller gives them in that order (the
// records' tests compare every kind with dump()). Text is escaped by nlohmann's own serializer, so
// text that is not valid UTF-8 gets dump()'s own error (JsonLines then appends nothing).
// Depends on: nlohmann-json (its serializer and number formatting). Once warm, allocates nothing
// beyond growing `out`, when the writer is given a JsonEscaper that outlives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sdk {

// nlohmann's serializer bound to one string, with the text to escape held in a string value that
// keeps its capacity: escaping a text through it makes no heap block once both are warm.
class JsonEscaper {
 public:
  explicit JsonEscaper(std::string& out);
  void Write(std::string_view text);

 private:
  nlohmann::json text_;
  nlohmann::detail::serializer<nlohmann::json> serializer_;
};

class JsonLineWriter {
 public:
  // Escapes through `escaper`, which must write to `out`; without one the writer makes its own.
  explicit JsonLineWriter(std::string& out, JsonEscaper* escaper = nullptr) : out_(out), escaper_(escaper) {}

  JsonLineWriter& BeginObject() { return Open('{'); }
  JsonLineWriter& EndObject() { return Close('}'); }
  JsonLineWriter& BeginArray() { return Open('['); }
  JsonLineWriter& EndArray() { return Close(']'); }
  JsonLineWriter& Key(std::string_view key);
  JsonLineWriter& String(std::string_view value);
  JsonLineWriter& Number(double value);

  // A key and its value.
  JsonLineWriter& Field(std::string_view key, std::string_view value) { return Key(key).String(value); }
  JsonLineWriter& Field(std::string_view key, const char* value) { return Key(key).String(value); }
  JsonLineWriter& Field(std::string_view key, const std::string& value) { return Key(key).String(value); }
  JsonLineWriter& Field(std::string_view key, double value) { return Key(key).Number(value); }

 private:
  static constexpr int kMaxDepth = 63;

  JsonLineWriter& Open(char bracket);
  JsonLineWriter& Close(char bracket);
  // The comma before a value in an array or a key in an object, when it is not the first.
  void Separate();
  void Escaped(std::string_view text);

  std::string& out_;
  JsonEscaper* escaper_;
  std::optional<JsonEscaper> own_escaper_;
  int depth_ = 0;
  uint64_t has_items_ = 0;  // bit d: the container at depth d has an item already
  bool after_key_ = false;
};

}  // namespace sdk
