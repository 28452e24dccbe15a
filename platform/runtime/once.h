// Once-only guards for the process-wide singletons.
#ifndef ORVIK_PLATFORM_RUNTIME_ONCE_H_
#define ORVIK_PLATFORM_RUNTIME_ONCE_H_

#include <mutex>

namespace platform {

using OnceFlag = std::once_flag;

template <typename F>
void DispatchOnce(OnceFlag& flag, F&& f) {
  std::call_once(flag, std::forward<F>(f));
}

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_ONCE_H_
