/*
 * Accumulates running time in duration_ by adding now minus resumeTimeStamp_ at each sync or stop.
 * resume moves resumeTimeStamp_ forward without adding anything, which drops the paused time.
 */
#include "cloud/services/analytics/av_duration.h"

#include "cloud/services/analytics/av_analytics_utils.h"

namespace orvik {

void AVDuration::start() {
  stopped_ = false;
  createTimeStamp_ = AVAnalyticsUtils::currentTimeMillis();
  resumeTimeStamp_ = createTimeStamp_;
}

void AVDuration::resume() {
  if (!stopped_) resumeTimeStamp_ = AVAnalyticsUtils::currentTimeMillis();
}

void AVDuration::sync() {
  if (stopped_) return;
  double now = AVAnalyticsUtils::currentTimeMillis();
  duration_ += now - resumeTimeStamp_;
  resumeTimeStamp_ = now;
}

void AVDuration::stop() {
  double now = AVAnalyticsUtils::currentTimeMillis();
  duration_ += now - resumeTimeStamp_;
  resumeTimeStamp_ = now;
  stopped_ = true;
}

double AVDuration::duration() {
  if (userDuration_ >= 0) return userDuration_;
  sync();
  if (duration_ <= 0) return AVAnalyticsUtils::currentTimeMillis() - resumeTimeStamp_;
  // The replacement is stored, so it persists, e.g. 4 hours = 1.44e7 exceeds 1.08e7 and reports
  // 120000 from then on.
  if (duration_ > durationThreshold) duration_ = defaultDuration;
  return duration_;
}

}  // namespace orvik
