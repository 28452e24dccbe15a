// A stopwatch in milliseconds of device time that leaves out paused time.
// Records of analytics (sessions, pages, events) are each timed by one.
#ifndef ORVIK_CLOUD_SERVICES_ANALYTICS_AV_DURATION_H_
#define ORVIK_CLOUD_SERVICES_ANALYTICS_AV_DURATION_H_

namespace orvik {

class AVDuration {
 public:
  static constexpr double durationThreshold = 1.08e7;  // three hours
  static constexpr double defaultDuration = 120000.0;  // two minutes

  AVDuration() { start(); }

  void start();
  void resume();
  void pause() { sync(); }
  void sync();
  void stop();
  void setDurationWithMilliSeconds(double ms) { userDuration_ = ms; }
  void addDurationWithMilliSeconds(double ms) { userDuration_ += ms; }

  // The time counted so far. A stopwatch left running unpaused for more than
  // three hours (a device that slept with the app in front) is not believed:
  // it reports two minutes from then on.
  double duration();

  bool stopped() const { return stopped_; }
  double userDuration() const { return userDuration_; }
  double createTimeStamp() const { return createTimeStamp_; }
  double resumeTimeStamp() const { return resumeTimeStamp_; }

 private:
  bool stopped_ = false;
  double userDuration_ = -1.0;
  double resumeTimeStamp_ = 0;
  double duration_ = 0;
  double createTimeStamp_ = 0;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_ANALYTICS_AV_DURATION_H_
