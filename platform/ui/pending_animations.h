// Which animations are still to end on the device clock, and when. Layer
// animations and block-animation completions register here while they run;
// each holds the main run loop's settle (RunLoop::settle) until it ends.
// Animations that run until removed (an endless repeat) are not counted,
// since waiting for them would never end. One registry per app process
// (see platform::AppContext). Main thread only.
#ifndef ORVIK_PLATFORM_UI_PENDING_ANIMATIONS_H_
#define ORVIK_PLATFORM_UI_PENDING_ANIMATIONS_H_

#include <cstdint>
#include <map>
#include <optional>

#include "platform/runtime/run_loop.h"

namespace platform {

class PendingAnimations {
 public:
  static PendingAnimations& shared();

  // Registers something that ends at device time `endTime`; returns its id.
  uint64_t add(double endTime);
  // Unknown ids (already removed) are ignored.
  void remove(uint64_t id);

  size_t count() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The device time at which the last registered animation ends.
  std::optional<double> lastEndTime() const;
  std::optional<double> nextEndTime() const;

 private:
  struct End {
    double time;
    PendingScope hold;
  };
  std::map<uint64_t, End> ends_;
  uint64_t next_ = 1;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_PENDING_ANIMATIONS_H_
