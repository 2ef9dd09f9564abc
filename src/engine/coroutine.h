// The standard coroutine types under one name. The browser toolchain's libc++ still keeps them
// under <experimental/coroutine>, in std::experimental; everything else has <coroutine>.
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
namespace ar::co {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace ar::co
#else
#include <experimental/coroutine>
namespace ar::co {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace ar::co
#endif
