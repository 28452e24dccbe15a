// A place on earth in degrees, as objects store it and queries compare it.
#ifndef ORVIK_CLOUD_AV_GEO_POINT_H_
#define ORVIK_CLOUD_AV_GEO_POINT_H_

#include <memory>

#include "platform/foundation/value.h"

namespace orvik {

class AVGeoPoint : public platform::Archivable {
 public:
  AVGeoPoint() = default;
  AVGeoPoint(double latitude, double longitude) : latitude_(latitude), longitude_(longitude) {}
  static std::shared_ptr<AVGeoPoint> geoPoint();
  static std::shared_ptr<AVGeoPoint> geoPointWithLatitude_longitude(double latitude,
                                                                   double longitude);

  double latitude() const { return latitude_; }
  void setLatitude(double v) { latitude_ = v; }
  double longitude() const { return longitude_; }
  void setLongitude(double v) { longitude_ = v; }

  // Great-circle distance on the mean earth sphere (the platform's location
  // distance in metres, divided as the wire's units ask).
  double distanceInKilometersTo(const AVGeoPoint& point) const;
  double distanceInMilesTo(const AVGeoPoint& point) const;
  double distanceInRadiansTo(const AVGeoPoint& point) const;

  std::string archiveClassName() const override { return "AVGeoPoint"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 private:
  double latitude_ = 0;
  double longitude_ = 0;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_GEO_POINT_H_
