// Which animations are still to end on the device clock, so that a script or
// a test can wait until the screen has settled ("wait until no animation is
// pending") and know when that will be. Layer animations and block-animation
// completions register here while they run; animations that run until
// removed (an endless repeat) are not counted, since waiting for them would
// never end. Main thread only.
#ifndef ORVIK_PLATFORM_UI_PENDING_ANIMATIONS_H_
#define ORVIK_PLATFORM_UI_PENDING_ANIMATIONS_H_

#include <cstdint>
#include <map>
#include <optional>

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

  // Forgets everything: for hosts and fixtures that replace the main run
  // loop, whose timers (and with them these ends) are gone.
  void clear() { ends_.clear(); }

 private:
  std::map<uint64_t, double> ends_;
  uint64_t next_ = 1;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_PENDING_ANIMATIONS_H_
