// What this build may do with threads. The browser build for pages that are not cross-origin
// isolated cannot start any (the browser gives no shared memory there). No browser build may block
// its main thread on another thread (a condition wait, a join): the page's only thread would spin
// there, and emscripten warns about it. So in the browser, threads or not, the SDK stand-ins run
// their due work from the frame's pump on the main thread, and a routine's worker task runs on the
// main thread too, a poll being asked from the frame at its times (see routine.h).
#pragma once

namespace ar {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreads = false;
#else
inline constexpr bool kThreads = true;
#endif

#if defined(__EMSCRIPTEN__)
inline constexpr bool kMainThreadMayWait = false;
#else
inline constexpr bool kMainThreadMayWait = true;
#endif

}  // namespace ar
