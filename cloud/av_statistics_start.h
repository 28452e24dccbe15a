// The cloud client starts analytics when it is set up, yet analytics is built
// on the client (cloud/services). Analytics plugs its start in here when it
// is linked into the program; a program without it starts none.
//
// This holds a function of the program's code, fixed while it loads, not
// state of an app process.
#ifndef ORVIK_CLOUD_AV_STATISTICS_START_H_
#define ORVIK_CLOUD_AV_STATISTICS_START_H_

#include <atomic>

namespace orvik {

class AVStatisticsStart {
 public:
  using Start = void (*)();
  static void set(Start start) { slot().store(start); }
  static Start get() { return slot().load(); }

 private:
  static std::atomic<Start>& slot() {
    static std::atomic<Start> start{nullptr};
    return start;
  }
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_STATISTICS_START_H_
