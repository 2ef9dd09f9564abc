#include "engine/json_read.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The common case, a well-formed file of plain ASCII, read in one pass straight into the
// document without the full parser's per-character bookkeeping. It gives up on anything it is
// not sure to read exactly as the full parser would (a \\u escape, a byte outside ASCII, a whole
// number past 18 digits) and on every fault, leaving the full parser to read the text again
// and word the error; so what it accepts, and how, never differs from that parser. Like the
// full parser it never recurses.
template <typename J>
class FastReader {
 public:
  explicit FastReader(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), decimal_point_(*std::localeconv()->decimal_point) {}

  bool Read(J& root) {
    J* slot = nullptr;  // the container just opened, when the value read was one
    for (;;) {
      SkipSpace();
      if (p_ == end_) return false;
      J value;
      bool container = false;
      switch (*p_) {
        case '{':
          value = J::object();
          container = true;
          break;
        case '[':
          value = J::array();
          container = true;
          break;
        case '"': {
          std::string s;
          if (!String(s)) return false;
          value = J(std::move(s));
          break;
        }
        case 't':
          if (!Literal("true")) return false;
          value = J(true);
          break;
        case 'f':
          if (!Literal("false")) return false;
          value = J(false);
          break;
        case 'n':
          if (!Literal("null")) return false;
          value = J(nullptr);
          break;
        default:
          if (!Number(value)) return false;
      }
      if (container) {
        if (open_.size() >= static_cast<size_t>(kMaxJsonDepth)) return false;
        ++p_;
      }
      slot = Place(root, std::move(value));
      if (!slot) return false;
      if (container) {
        open_.push_back({slot, {}});
        SkipSpace();
        if (p_ == end_) return false;
        const bool object = slot->is_object();
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          open_.pop_back();
        } else {
          if (object && !Key()) return false;
          continue;  // the first member's value
        }
      }
      // After a value: the next member, the end of containers, or the end of the text.
      for (;;) {
        SkipSpace();
        if (open_.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const bool object = open_.back().value->is_object();
        if (*p_ == ',') {
          ++p_;
          if (object && !Key()) return false;
          break;
        }
        if (*p_ != (object ? '}' : ']')) return false;
        ++p_;
        open_.pop_back();
      }
    }
  }

 private:
  struct Level {
    J* value;
    typename J::string_t key;  // the member being read, when `value` is an object
  };

  J* Place(J& root, J&& v) {
    if (open_.empty()) {
      root = std::move(v);
      return &root;
    }
    Level& top = open_.back();
    if (top.value->is_array()) {
      auto& array = *top.value->template get_ptr<typename J::array_t*>();
      array.push_back(std::move(v));
      return &array.back();
    }
    auto& object = *top.value->template get_ptr<typename J::object_t*>();
    auto [it, added] = object.emplace(std::move(top.key), std::move(v));
    return added ? &it->second : nullptr;  // a repeated key: the full parser says where
  }

  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool Literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // A member's key and its colon, into the open object's level.
  bool Key() {
    SkipSpace();
    if (p_ == end_ || *p_ != '"') return false;
    std::string& key = open_.back().key;
    key.clear();
    if (!String(key)) return false;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  bool String(std::string& out) {
    ++p_;  // the opening quote
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
             static_cast<unsigned char>(*p_) < 0x80) {
        ++p_;
      }
      out.append(run, p_);
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\' || end_ - p_ < 2) return false;
      char c = 0;
      switch (p_[1]) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case '/': c = '/'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: return false;
      }
      out += c;
      p_ += 2;
    }
  }

  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  // The full parser's grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. A whole number is
  // signed when it has a minus, unsigned otherwise; anything else is a double, the one strtod
  // reads, as the full parser reads it. A short decimal (15 digits at most, a power of ten within
  // 22, both exact as doubles) is that double after one correctly rounded multiply or divide,
  // which is what strtod gives too; the rest go to strtod itself.
  bool Number(J& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !Digit(*p_)) return false;
    uint64_t mantissa = 0;
    int digits = 0;  // in the mantissa
    if (*p_ == '0') {
      ++p_;
    } else {
      for (; p_ != end_ && Digit(*p_); ++p_, ++digits) mantissa = mantissa * 10 + static_cast<uint64_t>(*p_ - '0');
    }
    const int whole_digits = digits;
    bool fraction = false;
    int scale = 0;  // the power of ten the mantissa is taken to
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !Digit(*p_)) return false;
      for (; p_ != end_ && Digit(*p_); ++p_, ++digits, --scale) mantissa = mantissa * 10 + static_cast<uint64_t>(*p_ - '0');
      fraction = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool minus = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) minus = *p_++ == '-';
      if (p_ == end_ || !Digit(*p_)) return false;
      int exponent = 0;
      for (; p_ != end_ && Digit(*p_); ++p_) exponent = std::min(exponent * 10 + (*p_ - '0'), 100000);
      scale += minus ? -exponent : exponent;
      fraction = true;
    }
    if (!fraction) {
      if (whole_digits > 18) return false;  // near the integer types' ends the full parser decides
      if (negative) {
        out = J(static_cast<typename J::number_integer_t>(-static_cast<int64_t>(mantissa)));
      } else {
        out = J(static_cast<typename J::number_unsigned_t>(mantissa));
      }
      return true;
    }
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits <= 15 && scale >= -22 && scale <= 22) {
      double v = static_cast<double>(mantissa);
      v = scale < 0 ? v / kPowers[-scale] : v * kPowers[scale];
      out = J(static_cast<typename J::number_float_t>(negative ? -v : v));
      return true;
    }
    char buffer[64];
    const size_t length = static_cast<size_t>(p_ - start);
    if (length >= sizeof buffer) return false;
    for (size_t i = 0; i < length; ++i) buffer[i] = start[i] == '.' ? decimal_point_ : start[i];
    buffer[length] = '\0';
    char* stop = nullptr;
    const double v = std::strtod(buffer, &stop);
    if (stop != buffer + length || !std::isfinite(v)) return false;
    out = J(static_cast<typename J::number_float_t>(v));
    return true;
  }

  const char* p_;
  const char* end_;
  const char decimal_point_;
  std::vector<Level> open_;
};

template <typename J>
bool Read(std::string_view text, J& out, JsonReadError& error) {
  error = {};
  if (FastReader<J>(text).Read(out)) return true;
  out = J();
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
