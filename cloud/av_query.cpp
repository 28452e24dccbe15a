#include "cloud/av_query.h"

#include "cloud/av_object_utils.h"

std::shared_ptr<AVQuery> AVQuery::queryWithClassName(const std::string& className) {
  return std::make_shared<AVQuery>(className);
}

void AVQuery::whereKey_equalTo(const std::string& key, const platform::Value& object) {
  where_.set(key, AVObjectUtils::dictionaryFromObject(object).value_or(platform::Value()));
}
