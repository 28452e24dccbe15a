// A query on one class: its class name and "where" document. Relations build
// their member and reverse queries with it; running queries arrives with the
// query service.
#ifndef ORVIK_CLOUD_AV_QUERY_H_
#define ORVIK_CLOUD_AV_QUERY_H_

#include <memory>
#include <string>

#include "platform/foundation/value.h"

class AVQuery {
 public:
  explicit AVQuery(std::string className) : className_(std::move(className)) {}
  static std::shared_ptr<AVQuery> queryWithClassName(const std::string& className);

  const std::string& className() const { return className_; }
  const platform::Dictionary& where() const { return where_; }
  platform::Dictionary& where() { return where_; }
  // where[key] = the value's wire form.
  void whereKey_equalTo(const std::string& key, const platform::Value& object);

 private:
  std::string className_;
  platform::Dictionary where_;
};

#endif  // ORVIK_CLOUD_AV_QUERY_H_
