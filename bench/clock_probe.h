// How fast this core runs right now, in effective GHz: a chain of dependent one-cycle additions
// timed over about 0.1 s. The shared machine's clock swings by up to 1.8x through the day as the
// host's turbo headroom comes and goes, so a frame time means little without the clock it ran at;
// the benchmark prints both. Counts cycles only for cores that retire one dependent add a cycle
// (every x86-64 and ARM core we run on).
#pragma once

#include <chrono>
#include <cstdint>

namespace ar::bench {

inline double ClockProbeGhz() {
  constexpr std::uint64_t kLoops = 25'000'000;
  constexpr std::uint64_t kAddsPerLoop = 8;
  std::uint64_t x = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < kLoops; ++i) {
    // Eight adds in a chain per turn, each kept in a register and un-folded by the empty asm: the
    // chain, not the loop's own counting and branch, sets the pace, wherever the loop is placed.
#define AR_PROBE_ADD \
  x += i;            \
  asm volatile("" : "+r"(x))
    AR_PROBE_ADD; AR_PROBE_ADD; AR_PROBE_ADD; AR_PROBE_ADD;
    AR_PROBE_ADD; AR_PROBE_ADD; AR_PROBE_ADD; AR_PROBE_ADD;
#undef AR_PROBE_ADD
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  return seconds > 0 ? static_cast<double>(kLoops * kAddsPerLoop) / seconds / 1e9 : 0;
}

}  // namespace ar::bench
