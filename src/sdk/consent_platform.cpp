#include "sdk/consent_platform.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "engine/json_read.h"
#include "engine/log.h"

namespace sdk {

namespace {

constexpr int kPurposes = 10;

// Purposes 1-7: storage on the device, basic, profiled and personalised ads and content, ad
// measurement. Purposes 8-10: content measurement, audience research, product improvement.
constexpr uint32_t kAdPurposes = 0b0001111111;
constexpr uint32_t kAnalyticsPurposes = 0b1110000001;

class BitWriter {
 public:
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
  }
  void Letters(const std::string& two) {
    for (char c : two.substr(0, 2)) Put(static_cast<uint64_t>(c - 'A'), 6);
  }
  std::string Base64Url() const {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Whole bytes, as the standard pads the last one with zeros, then six bits a character.
    const size_t bytes = (bits_.size() + 7) / 8;
    for (size_t at = 0; at < bytes * 8; at += 6) {
      int v = 0;
      for (size_t i = at; i < at + 6; ++i) v = (v << 1) | (i < bits_.size() && bits_[i] ? 1 : 0);
      out += kAlphabet[v];
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

std::string BitString(uint32_t bits, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (bits >> i) & 1 ? '1' : '0';
  return out;
}

}  // namespace

uint32_t ConsentChoice::Purposes() const {
  switch (kind) {
    case Kind::AcceptAll:
      return (1u << kPurposes) - 1;
    case Kind::RejectAll:
      return 0;
    case Kind::Custom:
      return (personalised_ads ? kAdPurposes : 0) | (analytics ? kAnalyticsPurposes : 0);
  }
  return 0;
}

const char* ConsentChoice::Name() const {
  switch (kind) {
    case Kind::AcceptAll:
      return "accept_all";
    case Kind::RejectAll:
      return "reject_all";
    case Kind::Custom:
      return "custom";
  }
  return "custom";
}

std::string EncodeTcString(const TcString& tc) {
  BitWriter w;
  w.Put(2, 6);  // version
  w.Put(static_cast<uint64_t>(tc.created_deciseconds), 36);
  w.Put(static_cast<uint64_t>(tc.created_deciseconds), 36);
  w.Put(static_cast<uint64_t>(tc.cmp_id), 12);
  w.Put(static_cast<uint64_t>(tc.cmp_version), 12);
  w.Put(static_cast<uint64_t>(tc.consent_screen), 6);
  w.Letters(tc.language);
  w.Put(static_cast<uint64_t>(tc.vendor_list_version), 12);
  w.Put(static_cast<uint64_t>(tc.policy_version), 6);
  w.Put(1, 1);  // service specific: the game's own form
  w.Put(0, 1);  // standard texts
  w.Put(0, 12);  // special features
  for (int p = 1; p <= 24; ++p) w.Put((tc.purposes >> (p - 1)) & 1, 1);
  w.Put(0, 24);  // legitimate interests: none claimed
  w.Put(0, 1);   // purpose one treatment
  w.Letters(tc.publisher_country);
  // Vendor consents as a bit field up to the highest consented id.
  const int32_t max_vendor = tc.vendors.empty() ? 0 : *std::max_element(tc.vendors.begin(), tc.vendors.end());
  w.Put(static_cast<uint64_t>(max_vendor), 16);
  w.Put(0, 1);
  for (int32_t v = 1; v <= max_vendor; ++v) {
    w.Put(std::find(tc.vendors.begin(), tc.vendors.end(), v) != tc.vendors.end() ? 1 : 0, 1);
  }
  w.Put(0, 16);  // vendor legitimate interests: none
  w.Put(0, 1);
  w.Put(0, 12);  // publisher restrictions: none
  return w.Base64Url();
}

SimConsentPlatform::SimConsentPlatform(ar::Log& log, const ConsentSim& config, std::filesystem::path shared_prefs_file)
    : log_(log), config_(config), file_(std::move(shared_prefs_file)) {}

void SimConsentPlatform::SetPresenter(ConsentPresenter* presenter) {
  std::lock_guard lock(mutex_);
  presenter_ = presenter;
}

int SimConsentPlatform::formsShown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

namespace {
// The shared store as an object; an empty object when it is missing or not one (nesting and
// repeated keys are refused like any outside JSON).
nlohmann::json ReadStore(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nlohmann::json::object();
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json store;
  ar::JsonReadError bad;
  if (!ar::ReadJson(text, store, bad) || !store.is_object()) return nlohmann::json::object();
  return store;
}
}  // namespace

bool SimConsentPlatform::HasAnswer() {
  if (file_.empty()) return false;
  const nlohmann::json prefs = ReadStore(file_);
  return prefs.contains(kAnswerKey) && prefs.contains("IABTCF_TCString");
}

void SimConsentPlatform::RequestConsent(std::function<void()> ready) {
  ConsentPresenter* presenter = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (config_.show_form && config_.gdpr_applies && !showing_) presenter = presenter_;
  }
  if (!presenter || file_.empty() || HasAnswer()) {
    ready();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    showing_ = true;
    ++shown_;
  }
  ConsentFormText text;
  text.partners = static_cast<int>(config_.vendors.size());
  text.title = "We value your privacy";
  text.body = "We and our " + std::to_string(text.partners) +
              " partners store and access information on your device, such as identifiers, to show you "
              "personalised ads, measure them and learn how the game is played. Accept or reject all of "
              "it, or choose what you allow under Manage options.";
  presenter->ShowConsentForm(text, [this, ready = std::move(ready)](const ConsentChoice& choice) {
    Store(choice);
    {
      std::lock_guard lock(mutex_);
      showing_ = false;
    }
    ready();
  });
}

bool SimConsentPlatform::Store(const ConsentChoice& choice) {
  if (file_.empty()) return false;
  // Other keys in the store belong to others: keep them. A store that is not an object is
  // replaced, as the platform would rewrite a damaged preferences file.
  nlohmann::json prefs = ReadStore(file_);
  TcString tc;
  tc.created_deciseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count() / 100;
  tc.cmp_id = config_.cmp_id;
  tc.cmp_version = config_.cmp_version;
  tc.language = config_.language;
  tc.vendor_list_version = config_.vendor_list_version;
  tc.purposes = choice.Purposes();
  tc.publisher_country = config_.publisher_country;
  if (tc.purposes != 0) tc.vendors = config_.vendors;
  int32_t max_vendor = 0;
  for (int32_t v : config_.vendors) max_vendor = std::max(max_vendor, v);
  std::string vendor_bits(static_cast<size_t>(max_vendor), '0');
  for (int32_t v : tc.vendors) vendor_bits[static_cast<size_t>(v - 1)] = '1';

  prefs["IABTCF_CmpSdkID"] = config_.cmp_id;
  prefs["IABTCF_CmpSdkVersion"] = config_.cmp_version;
  prefs["IABTCF_PolicyVersion"] = tc.policy_version;
  prefs["IABTCF_gdprApplies"] = config_.gdpr_applies ? 1 : 0;
  prefs["IABTCF_PublisherCC"] = config_.publisher_country;
  prefs["IABTCF_PurposeOneTreatment"] = 0;
  prefs["IABTCF_UseNonStandardTexts"] = 0;
  prefs["IABTCF_TCString"] = EncodeTcString(tc);
  prefs["IABTCF_PurposeConsents"] = BitString(tc.purposes, kPurposes);
  prefs["IABTCF_VendorConsents"] = vendor_bits;
  prefs[kAnswerKey] = {{"choice", choice.Name()}, {"personalised_ads", choice.personalised_ads},
                       {"analytics", choice.analytics}};

  // Written beside and renamed over, so a reader never sees half a file.
  std::filesystem::path tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << prefs.dump(2) << "\n";
    if (!out) {
      log_.Warning("Consent: cannot write '" + tmp.string() + "'; the answer is not stored");
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file_, ec);
  if (ec) {
    log_.Warning("Consent: cannot replace '" + file_.string() + "': " + ec.message() + "; the answer is not stored");
    return false;
  }
  log_.Info(std::string("Consent: stored the answer '") + choice.Name() + "'");
  return true;
}

}  // namespace sdk
