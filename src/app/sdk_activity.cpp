/*
 * Keeps a bounded, locked queue of SDK requests and notifications, each stored as a JSON record
 * with a serial. Request and Callback both go through Add; HandOver then returns the serial of the
 * calling thread's latest notification as a token, and HandledOnMain uses it to stamp the frame on
 * that record. Take empties the queue, but serials keep counting.
 */
#include "app/sdk_activity.h"

#include "sdk/sim_hub.h"

namespace ar::app {

namespace {
// The latest notification reported on this thread, for the hand-over that its handler makes.
thread_local uint64_t latest_callback = 0;
}  // namespace

// Must be constructed on the main thread, whose id is kept here. Registering comes last, when
// every member is ready for a report.
SdkActivity::SdkActivity(const Time& time) : main_(std::this_thread::get_id()), time_(time) {
  sdk::activity::SetObserver(this);
}

SdkActivity::~SdkActivity() {
  if (sdk::activity::Observer() == this) sdk::activity::SetObserver(nullptr);
}

std::string SdkActivity::ThreadName() const {
  if (std::this_thread::get_id() == main_) return "main";
  const std::string_view lane = sdk::Lane::CurrentName();
  return lane.empty() ? std::string("other") : std::string(lane);
}

void SdkActivity::Add(const char* kind, std::string_view sdk, std::string_view what, std::string_view detail) {
  Json r{{"source", "sdk"},
         {"sdk", sdk},
         {"kind", kind},
         {"name", what},
         {"frame", time_.frameCount()},
         {"time", time_.time()},
         {"thread", ThreadName()}};
  if (!detail.empty()) r["detail"] = detail;
  const bool callback = kind[0] == 'c';
  // Handled where it arrived, unless the toolkit hands it over.
  if (callback) r["handed_to"] = r["thread"];
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(r));
  // Taken before trimming, while the new record is still last: with first_ 1 and three records,
  // its serial is 3.
  if (callback) latest_callback = first_ + records_.size() - 1;
  while (records_.size() > kKept) {
    records_.pop_front();
    ++first_;
  }
}

void SdkActivity::Request(std::string_view sdk, std::string_view what, std::string_view detail) {
  Add("request", sdk, what, detail);
}

void SdkActivity::Callback(std::string_view sdk, std::string_view what, std::string_view detail) {
  Add("callback", sdk, what, detail);
}

// The caller must hold mutex_, and the pointer is good only while it does. Null for a record
// already dropped or taken.
Json* SdkActivity::Find(uint64_t serial) {
  if (serial < first_ || serial >= first_ + records_.size()) return nullptr;
  return &records_[static_cast<size_t>(serial - first_)];
}

// Call it on the thread that received the notification, as latest_callback is per thread. 0 means
// none arrived there; real serials start at 1.
uint64_t SdkActivity::HandOver() {
  const uint64_t serial = latest_callback;
  if (serial == 0) return 0;
  std::lock_guard lock(mutex_);
  if (Json* r = Find(serial)) r->operator[]("handed_to") = "main";
  return serial;
}

void SdkActivity::HandledOnMain(uint64_t token) {
  std::lock_guard lock(mutex_);
  if (Json* r = Find(token)) r->operator[]("handled_frame") = time_.frameCount();
}

Json SdkActivity::Take() {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (Json& r : records_) out.push_back(std::move(r));
  // Moves past the taken serials, so a late token finds nothing instead of marking a newer record.
  first_ += records_.size();
  records_.clear();
  return out;
}

}  // namespace ar::app
