#include "engine/json_read.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace ar {

namespace {

// A too-deep value's full pointer would be hundreds of segments; its first ones say where it is.
constexpr size_t kPointerSegments = 16;

// nlohmann's own exception texts start with a tag ("[json.exception.parse_error.101] ") that
// means nothing to an author.
std::string Untagged(const char* what) {
  std::string text = what;
  if (!text.empty() && text.front() == '[') {
    if (const size_t end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// Builds the document from the parser's events, as nlohmann's own builder does, and keeps what
// that one does not: how deep it is and which keys each open object already has.
template <typename J>
class Builder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  Builder(J& root, JsonReadError& error) : root_(root), error_(error) {}

  bool null() { return Put(J(nullptr)); }
  bool boolean(bool v) { return Put(J(v)); }
  bool number_integer(number_integer_t v) { return Put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return Put(J(v)); }
  bool number_float(number_float_t v, const string_t&) { return Put(J(v)); }
  bool string(string_t& v) { return Put(J(std::move(v))); }
  bool binary(binary_t& v) { return Put(J::binary(std::move(v))); }

  bool start_object(std::size_t) { return Open(J::object()); }
  bool start_array(std::size_t) { return Open(J::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(string_t& k) {
    Level& top = open_.back();
    if (top.value->contains(k)) {
      return Fail(JsonReadError::Kind::DuplicateKey, JsonPointerAt(PointerOfOpen(open_.size()), k),
                  "the key \"" + k + "\" appears twice in one object (one value would silently replace the other)");
    }
    top.key = std::move(k);
    return true;
  }

  // Syntax errors, and numbers too large for a double: the parser's text gives line and column.
  bool parse_error(std::size_t, const std::string&, const typename J::exception& e) {
    return Fail(JsonReadError::Kind::Syntax, "", Untagged(e.what()));
  }

 private:
  struct Level {
    J* value;
    string_t key;  // the member being read, when `value` is an object
  };

  // Adds `v` where the parser is: the root, the end of the open array, the open object's member.
  bool Put(J&& v) {
    Place(std::move(v));
    return true;
  }

  J* Place(J&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Level& top = open_.back();
    if (top.value->is_array()) {
      top.value->push_back(std::move(v));
      return &top.value->back();
    }
    J& slot = (*top.value)[top.key];
    slot = std::move(v);
    return &slot;
  }

  bool Open(J&& container) {
    if (open_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
      std::string pointer;
      if (open_.size() > kPointerSegments) {
        pointer = PointerOfOpen(kPointerSegments + 1);
      } else {
        pointer = PointerOfOpen(open_.size());
        AppendChild(pointer, open_.back(), false);
      }
      return Fail(JsonReadError::Kind::TooDeep, std::move(pointer),
                  "values nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
    }
    open_.push_back({Place(std::move(container)), {}});
    return true;
  }

  bool Close() {
    open_.pop_back();
    return true;
  }

  // Pointer of the `n`th open container (1 is the root). Each one's place in its parent is the
  // parent's current member; in an array that is the last element, as a child is added before it
  // is filled.
  std::string PointerOfOpen(size_t n) const {
    std::string pointer;
    for (size_t i = 0; i + 1 < n; ++i) AppendChild(pointer, open_[i], true);
    return pointer;
  }

  // The segment of `l`'s current member: the one already added, or the one about to be.
  static void AppendChild(std::string& pointer, const Level& l, bool added) {
    if (l.value->is_object()) {
      pointer = JsonPointerAt(pointer, l.key);
    } else {
      pointer = JsonPointerAt(pointer, std::to_string(l.value->size() - (added ? 1 : 0)));
    }
  }

  bool Fail(JsonReadError::Kind kind, std::string pointer, std::string reason) {
    error_.kind = kind;
    error_.pointer = std::move(pointer);
    error_.reason = std::move(reason);
    return false;
  }

  J& root_;
  JsonReadError& error_;
  std::vector<Level> open_;
};

template <typename J>
bool Read(std::string_view text, J& out, JsonReadError& error) {
  out = J();
  error = {};
  Builder<J> builder(out, error);
  bool ok = false;
  try {
    ok = J::sax_parse(text, &builder, J::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    // The event interface reports through parse_error; this is only a last guard.
    error = {JsonReadError::Kind::Syntax, "", "cannot be parsed: " + Untagged(e.what())};
    return false;
  }
  if (!ok && error.reason.empty()) error.reason = "cannot be parsed";
  return ok;
}

}  // namespace

std::string JsonPointerAt(std::string_view base, std::string_view key) {
  // The template compiler names every value it keeps this way: one allocation, runs copied whole.
  std::string out;
  out.reserve(base.size() + 1 + key.size() + 2);
  out.append(base);
  out += '/';
  size_t run = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '~' && key[i] != '/') continue;
    out.append(key.substr(run, i - run));
    out += key[i] == '~' ? "~0" : "~1";
    run = i + 1;
  }
  out.append(key.substr(run));
  return out;
}

std::string JsonReadError::ToString() const { return pointer.empty() ? reason : pointer + ": " + reason; }

bool ReadJson(std::string_view text, nlohmann::json& out, JsonReadError& error) { return Read(text, out, error); }

bool ReadJson(std::string_view text, nlohmann::ordered_json& out, JsonReadError& error) {
  return Read(text, out, error);
}

bool ReadVec3(const nlohmann::json& j, Vec3& out) {
  if (!j.is_array() || j.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (!j[i].is_number()) return false;
    out[static_cast<int>(i)] = j[i].get<float>();
  }
  return true;
}

}  // namespace ar
