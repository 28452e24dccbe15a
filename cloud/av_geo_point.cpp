/*
 * Computes great-circle distances between points on a sphere of the mean earth radius, using the
 * haversine formula, and archives a point as its two doubles. Kilometres are the base unit, and
 * miles and radians are derived by dividing the kilometre figure.
 */
#include "cloud/av_geo_point.h"

#include <cmath>
#include <numbers>

#include "platform/foundation/keyed_archive.h"

namespace orvik {

namespace {
constexpr double kEarthRadiusMetres = 6371008.8;  // IUGG mean radius

// Haversine: `a` is the squared half-chord between the points, and 2·atan2(√a, √(1−a)) is the
// central angle in radians; multiplying by the radius gives metres. Identical points give a = 0
// and a distance of 0.
double DistanceInMetres(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kRad = std::numbers::pi / 180.0;
  double dLat = (lat2 - lat1) * kRad;
  double dLon = (lon2 - lon1) * kRad;
  double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
             std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * kEarthRadiusMetres * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}
}  // namespace

std::shared_ptr<AVGeoPoint> AVGeoPoint::geoPoint() { return std::make_shared<AVGeoPoint>(); }

std::shared_ptr<AVGeoPoint> AVGeoPoint::geoPointWithLatitude_longitude(double latitude,
                                                                       double longitude) {
  return std::make_shared<AVGeoPoint>(latitude, longitude);
}

double AVGeoPoint::distanceInKilometersTo(const AVGeoPoint& p) const {
  return DistanceInMetres(latitude_, longitude_, p.latitude_, p.longitude_) / 1000.0;
}
double AVGeoPoint::distanceInMilesTo(const AVGeoPoint& p) const {
  // 1.609344 kilometres make one mile, so 16.09344 km gives 10 miles.
  return distanceInKilometersTo(p) / 1.609344;
}
double AVGeoPoint::distanceInRadiansTo(const AVGeoPoint& p) const {
  return distanceInKilometersTo(p) / 6378.14;
}

void AVGeoPoint::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeDouble("latitude", latitude_);
  coder.encodeDouble("longitude", longitude_);
}

bool AVGeoPoint::initWithCoder(const platform::KeyedDecoder& coder) {
  latitude_ = coder.decodeDouble("latitude");
  longitude_ = coder.decodeDouble("longitude");
  // Returns true whatever the coder holds; nothing here checks that either key was present.
  return true;
}

}  // namespace orvik
