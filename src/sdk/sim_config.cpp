/*
 * Turns a JSON simulation file into a SimulationConfig whose fields start at their defaults and
 * are overwritten by values that pass a check. Load reads and parses the file, then hands the JSON
 * to FromJson, which goes through it section by section with a Reader. The Reader writes straight
 * into the config's fields; on a bad value it logs an error and leaves the field as it was. A bad
 * field does not stop the reading, so the ones after it are still checked.
 */
#include "sdk/sim_config.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "engine/json_read.h"
#include "engine/log.h"

namespace sdk {

namespace {

// A name lookup called directly rather than through its address: the browser toolchain's linker
// mistypes the address of these functions when taken in another file, and the call traps.
template <auto from_name>
auto Named(std::string_view name) {
  return from_name(name);
}

using nlohmann::json;

// 1, 0.5, 86400: the shortest text that reads back as the number.
std::string Decimal(double d) {
  std::ostringstream out;
  // The stream's default precision is six significant digits, enough for the bounds printed here,
  // such as 86400.
  out << d;
  return out.str();
}

// Checks and copies single fields. The typed readers share one contract: a null section or an
// absent key returns silently, a bad value is reported, and in both cases `out` keeps what it
// held. Callers therefore pass a field that already holds its default.
class Reader {
 public:
  // Keeps references to both arguments, so the source name and the log must outlive the Reader.
  Reader(const std::string& source, ar::Log& log) : source_(source), log_(log) {}

  void Problem(const std::string& where, const std::string& what) {
    log_.Error("SDK simulation '" + source_ + "': " + where + ": " + what + "; the default is used");
  }

  // Reads the object `j[key]`; reports unknown fields so typos do not pass silently.
  const json* Section(const json& root, const char* key, std::initializer_list<const char*> fields) {
    // An absent section is normal and not reported; the null result makes the caller skip it. The
    // test must also come first because operator[] on a const object requires the key to exist.
    if (!root.contains(key)) return nullptr;
    const json& s = root[key];
    if (!s.is_object()) {
      Problem(key, "expected an object");
      return nullptr;
    }
    // Copied into strings so that the lookup compares text rather than literal addresses.
    std::set<std::string> known(fields.begin(), fields.end());
    for (const auto& [name, value] : s.items()) {
      // An unknown field is just a warning: the known fields of the section are still read.
      if (!known.count(name)) log_.Warning("SDK simulation '" + source_ + "': " + key + "." + name + ": unknown field, ignored");
    }
    return &s;
  }

  // Has a lower bound but no upper one, unlike Seconds and Rate. With the default `lo` of 0 it
  // refuses negative numbers.
  void Number(const json* s, const char* section, const char* key, double& out, double lo = 0) {
    if (!s || !s->contains(key)) return;
    const json& v = (*s)[key];
    if (!v.is_number() || v.get<double>() < lo) {
      Problem(std::string(section) + "." + key, "expected a number of at least " + std::to_string(static_cast<int>(lo)));
      return;
    }
    out = v.get<double>();
  }

  // A time in seconds within [lo, kMaxSimSeconds]; `zero_too` also takes 0 below `lo` ("never").
  void Seconds(const json* s, const char* section, const char* key, double& out, double lo = 0,
               bool zero_too = false) {
    if (!s || !s->contains(key)) return;
    const json& v = (*s)[key];
    const double d = v.is_number() ? v.get<double>() : -1;  // anything else is out of range
    // With `lo` 1 and `zero_too` set, 0 and 30 pass while 0.5 and 86401 are refused. The range is
    // written as a negated "inside" test so that a NaN, which fails every comparison, is refused
    // too.
    if (!(d >= lo && d <= kMaxSimSeconds) && !(zero_too && d == 0)) {
      Problem(std::string(section) + "." + key, "expected a number of seconds from " + Decimal(lo) + " to " +
                                                    Decimal(kMaxSimSeconds) + (zero_too ? ", or 0 for never" : ""));
      return;
    }
    out = d;
  }

  void Rate(const json* s, const char* section, const char* key, double& out) {
    if (!s || !s->contains(key)) return;
    const json& v = (*s)[key];
    // Both ends are allowed: 0 and 1 are valid rates.
    if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1) {
      Problem(std::string(section) + "." + key, "expected a rate from 0 to 1");
      return;
    }
    out = v.get<double>();
  }

  void Int(const json* s, const char* section, const char* key, int32_t& out) {
    if (!s || !s->contains(key)) return;
    const json& v = (*s)[key];
    // A number written with a fraction, even 5.0, is stored as floating point and refused here.
    if (!v.is_number_integer()) {
      Problem(std::string(section) + "." + key, "expected an integer");
      return;
    }
    out = v.get<int32_t>();
  }

  void Bool(const json* s, const char* section, const char* key, bool& out) {
    if (!s || !s->contains(key)) return;
    const json& v = (*s)[key];
    // Takes no substitutes: 1 and "true" are both refused.
    if (!v.is_boolean()) {
      Problem(std::string(section) + "." + key, "expected true or false");
      return;
    }
    out = v.get<bool>();
  }

  void String(const json* s, const char* section, const char* key, std::string& out) {
    if (!s || !s->contains(key)) return;
    const json& v = (*s)[key];
    if (!v.is_string()) {
      Problem(std::string(section) + "." + key, "expected a string");
      return;
    }
    // An empty string passes here; a field that needs more than that is checked by its caller.
    out = v.get<std::string>();
  }

  // `from_name` returns an optional, empty for an unknown name. `choices` is text for the error
  // message alone, so it has to be kept in step with the name table by hand.
  template <typename E, typename FromName>
  void Enum(const json* s, const char* section, const char* key, E& out, FromName from_name, const char* choices) {
    if (!s || !s->contains(key)) return;
    const json& v = (*s)[key];
    if (v.is_string()) {
      // A value that is not a string and a string that names nothing both fall through to the same
      // report below.
      if (auto e = from_name(v.get<std::string>())) {
        out = *e;
        return;
      }
    }
    Problem(std::string(section) + "." + key, std::string("expected one of ") + choices);
  }

 private:
  const std::string& source_;
  ar::Log& log_;
};

}  // namespace

// Starts from a default config and lets each section overwrite its part, so an empty object gives
// the plain defaults.
SimulationConfig SimulationConfig::FromJson(const json& root, const std::string& source, ar::Log& log) {
  SimulationConfig c;
  Reader r(source, log);
  // Tested before anything else, since the key lookups below need an object.
  if (!root.is_object()) {
    r.Problem("(file)", "expected a JSON object");
    return c;
  }
  for (const auto& [name, value] : root.items()) {
    // A new top-level section must be added here as well as read below, or files that use it get
    // an unknown-field warning.
    static const std::set<std::string> kTop{"seed", "mediation", "header_bidding", "analytics", "social",
                                            "review", "audio_logo", "bridge", "consent", "type"};
    if (!kTop.count(name)) log.Warning("SDK simulation '" + source + "': " + name + ": unknown field, ignored");
  }
  if (root.contains("seed")) {
    // The library keeps signed and unsigned integers apart. Parsed text yields unsigned for a
    // non-negative number, but JSON built in code from an int is signed, so that form is accepted
    // when it is not negative.
    if (root["seed"].is_number_unsigned() || (root["seed"].is_number_integer() && root["seed"].get<int64_t>() >= 0)) {
      c.seed = root["seed"].get<uint64_t>();
    } else {
      r.Problem("seed", "expected a non-negative integer");
    }
  }

  // The list holds the field names that pass without a warning. A field read below but missing
  // from it would still take effect, yet be reported as ignored.
  if (const json* m = r.Section(root, "mediation",
                                {"init_delay", "load_latency", "callback_latency", "interstitial_fill_rate",
                                 "rewarded_fill_rate", "banner_fill_rate", "load_error", "load_error_message",
                                 "display_fail_rate", "interstitial_duration", "rewarded_duration", "reward_order",
                                 "interstitial_revenue", "rewarded_revenue", "banner_revenue", "banner_refresh",
                                 "network_name"})) {
    auto& s = c.mediation;
    r.Seconds(m, "mediation", "init_delay", s.init_delay);
    r.Seconds(m, "mediation", "load_latency", s.load_latency);
    r.Seconds(m, "mediation", "callback_latency", s.callback_latency);
    r.Rate(m, "mediation", "interstitial_fill_rate", s.interstitial_fill_rate);
    r.Rate(m, "mediation", "rewarded_fill_rate", s.rewarded_fill_rate);
    r.Rate(m, "mediation", "banner_fill_rate", s.banner_fill_rate);
    if (m->contains("load_error")) {
      const json& v = (*m)["load_error"];
      // Any integer is taken, listed in MediationErrorCode or not, so a file can simulate a code
      // that has no name. A string must be a listed name: "NoFill" stores 204.
      if (v.is_number_integer()) {
        s.load_error_code = v.get<int32_t>();
      } else if (v.is_string() && MediationErrorCodeFromName(v.get<std::string>())) {
        s.load_error_code = *MediationErrorCodeFromName(v.get<std::string>());
      } else {
        r.Problem("mediation.load_error", "expected an error code name (NoFill, NetworkError...) or a number");
      }
    }
    r.String(m, "mediation", "load_error_message", s.load_error_message);
    r.Rate(m, "mediation", "display_fail_rate", s.display_fail_rate);
    r.Seconds(m, "mediation", "interstitial_duration", s.interstitial_duration);
    r.Seconds(m, "mediation", "rewarded_duration", s.rewarded_duration);
    r.Enum(m, "mediation", "reward_order", s.reward_order, Named<RewardOrderFromName>,
           "before_hidden, after_hidden, never, duplicate");
    r.Number(m, "mediation", "interstitial_revenue", s.interstitial_revenue);
    r.Number(m, "mediation", "rewarded_revenue", s.rewarded_revenue);
    r.Number(m, "mediation", "banner_revenue", s.banner_revenue);
    // Takes 0 for no refresh, or 1 to 86400 seconds. Values between 0 and 1 are refused and keep
    // the default of 30.
    r.Seconds(m, "mediation", "banner_refresh", s.banner_refresh, kMinBannerRefresh, true);
    r.String(m, "mediation", "network_name", s.network_name);
  }

  if (const json* h = r.Section(root, "header_bidding", {"latency", "success_rate", "error_code", "error_message"})) {
    auto& s = c.header_bidding;
    r.Seconds(h, "header_bidding", "latency", s.latency);
    r.Rate(h, "header_bidding", "success_rate", s.success_rate);
    r.Int(h, "header_bidding", "error_code", s.error_code);
    r.String(h, "header_bidding", "error_message", s.error_message);
  }

  if (const json* a = r.Section(root, "analytics", {"dependency_delay", "dependency_status"})) {
    r.Seconds(a, "analytics", "dependency_delay", c.analytics.dependency_delay);
    r.Enum(a, "analytics", "dependency_status", c.analytics.dependency_status, Named<DependencyStatusFromName>,
           "Available, UnavailableDisabled, UnavailableInvalid, UnavailableMissing, UnavailablePermission, "
           "UnavailableUpdateRequired, UnavailableUpdating, UnavailableOther");
  }

  if (const json* s = r.Section(root, "social", {"init_delay", "mode"})) {
    r.Seconds(s, "social", "init_delay", c.social.init_delay);
    r.Enum(s, "social", "mode", c.social.mode, Named<SocialModeFromName>, "ok, fail, throw");
  }

  if (const json* v = r.Section(root, "review", {"latency", "request_error", "launch_error"})) {
    // One text serves both fields, because both take a ReviewErrorCode.
    const char* codes = "NoError, ErrorRequestingFlow, ErrorLaunchingFlow, PlayStoreNotFound";
    r.Seconds(v, "review", "latency", c.review.latency);
    r.Enum(v, "review", "request_error", c.review.request_error, Named<ReviewErrorCodeFromName>, codes);
    r.Enum(v, "review", "launch_error", c.review.launch_error, ReviewErrorCodeFromName, codes);
  }

  if (const json* p = r.Section(root, "audio_logo",
                                {"init_delay", "init_error_code", "init_error_message", "fill_rate", "load_latency",
                                 "ad_duration", "revenue", "placement_id"})) {
    auto& s = c.audio_logo;
    r.Seconds(p, "audio_logo", "init_delay", s.init_delay);
    r.Int(p, "audio_logo", "init_error_code", s.init_error_code);
    r.String(p, "audio_logo", "init_error_message", s.init_error_message);
    r.Rate(p, "audio_logo", "fill_rate", s.fill_rate);
    r.Seconds(p, "audio_logo", "load_latency", s.load_latency);
    r.Seconds(p, "audio_logo", "ad_duration", s.ad_duration);
    r.Number(p, "audio_logo", "revenue", s.revenue);
    r.String(p, "audio_logo", "placement_id", s.placement_id);
  }

  if (const json* b = r.Section(root, "bridge", {"java_classes", "open_links", "shared_prefs_file"})) {
    auto& s = c.bridge;
    if (b->contains("java_classes")) {
      const json& v = (*b)["java_classes"];
      bool ok = v.is_array();
      if (ok) {
        // One element that is not a string rejects the whole list, so a partly valid list is never
        // stored. An empty array passes and gives an empty list.
        for (const auto& e : v) ok = ok && e.is_string();
      }
      if (ok) {
        s.java_classes = v.get<std::vector<std::string>>();
      } else {
        r.Problem("bridge.java_classes", "expected a list of class names");
      }
    }
    r.Bool(b, "bridge", "open_links", s.open_links);
    r.String(b, "bridge", "shared_prefs_file", s.shared_prefs_file);
    // Refers to the stored field, not the JSON, so the check covers whatever the field holds now.
    // After a value of the wrong type that is still the default, which passes and causes no second
    // report.
    const std::string& f = s.shared_prefs_file;
    // Both kinds of slash are refused on every platform, so a simulation file is judged the same
    // everywhere.
    if (f.empty() || f.find('/') != std::string::npos || f.find('\\') != std::string::npos || f == "." || f == "..") {
      r.Problem("bridge.shared_prefs_file", "expected a plain file name inside the data directory");
      // String has already overwritten the field, so the default is fetched from a fresh
      // BridgeSim.
      s.shared_prefs_file = BridgeSim{}.shared_prefs_file;
    }
  }

  if (const json* k = r.Section(root, "consent", {"show_form", "gdpr_applies", "cmp_id", "cmp_version",
                                                  "vendor_list_version", "publisher_country", "language", "vendors"})) {
    auto& s = c.consent;
    r.Bool(k, "consent", "show_form", s.show_form);
    r.Bool(k, "consent", "gdpr_applies", s.gdpr_applies);
    // The consent string gives each of these 12 bits.
    const std::pair<const char*, int32_t*> numbers[] = {
        {"cmp_id", &s.cmp_id}, {"cmp_version", &s.cmp_version}, {"vendor_list_version", &s.vendor_list_version}};
    // Int stores any integer it accepts, so the range is tested afterwards and the earlier value
    // put back on failure.
    for (const auto& [key, out] : numbers) {
      const int32_t before = *out;
      r.Int(k, "consent", key, *out);
      // Twelve bits hold 0 to 4095. A cmp_id of 4096 is reported and the field returns to 300.
      if (*out < 0 || *out > 4095) {
        r.Problem(std::string("consent.") + key, "expected an integer from 0 to 4095");
        *out = before;
      }
    }
    const std::pair<const char*, std::string*> letters[] = {{"publisher_country", &s.publisher_country},
                                                            {"language", &s.language}};
    for (const auto& [key, out] : letters) {
      // Has to be a copy: a reference would change along with the field and leave nothing to
      // restore.
      const std::string before = *out;
      r.String(k, "consent", key, *out);
      const std::string& v = *out;
      // The length is tested first, so the two characters exist when they are read. "DE" passes;
      // "de" and "DEU" are refused.
      if (v.size() != 2 || v[0] < 'A' || v[0] > 'Z' || v[1] < 'A' || v[1] > 'Z') {
        r.Problem(std::string("consent.") + key, "expected two capital letters");
        *out = before;
      }
    }
    if (k->contains("vendors")) {
      const json& v = (*k)["vendors"];
      bool ok = v.is_array();
      std::vector<int32_t> ids;
      for (size_t i = 0; ok && i < v.size(); ++i) {
        // Compared as 64-bit before narrowing: 4294967297 cut to 32 bits would become 1 and look
        // valid. The first bad id ends the loop.
        ok = v[i].is_number_integer() && v[i].get<int64_t>() >= 1 && v[i].get<int64_t>() <= 65535;
        if (ok) ids.push_back(static_cast<int32_t>(v[i].get<int64_t>()));
      }
      if (ok) {
        // Replaces the default vendors instead of adding to them. An empty list is accepted and
        // leaves no vendors; order and duplicates are kept.
        s.vendors = ids;
      } else {
        r.Problem("consent.vendors", "expected a list of vendor ids from 1 to 65535");
      }
    }
  }
  return c;
}

// Always returns a usable config: if the file cannot be opened or parsed, one error is logged and
// the defaults come back.
SimulationConfig SimulationConfig::Load(const std::filesystem::path& file, ar::Log& log) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    log.Error("SDK simulation '" + file.string() + "': cannot read the file; the stand-ins use their defaults");
    return {};
  }
  // Reads the raw bytes, whitespace included. The extra parentheses around the first argument keep
  // the line from being parsed as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json j;
  ar::JsonReadError bad;
  if (!ar::ReadJson(text, j, bad)) {
    // Only a syntax error gets the prefix; for other kinds the error's own text has to explain
    // itself.
    const char* what = bad.kind == ar::JsonReadError::Kind::Syntax ? "not valid JSON: " : "";
    log.Error("SDK simulation '" + file.string() + "': " + what + bad.ToString() +
              "; the stand-ins use their defaults");
    return {};
  }
  return FromJson(j, file.string(), log);
}

}  // namespace sdk
