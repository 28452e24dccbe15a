// The archived form of a content object: a wrapper that writes the object's
// class under "objectType" and the fields QQ reads for that class, and
// rebuilds the object from them.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_OBJECT_CODER_IMPL_H_
#define ORVIK_BRIDGES_QQ_QQ_API_OBJECT_CODER_IMPL_H_

#include <memory>
#include <string>

#include "bridges/qq/qq_api_object.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik::qq {

class QQApiObjectCoderImpl : public platform::Archivable {
 public:
  static constexpr const char* kClassName = "QQApiObjectCoderImpl";

  QQApiObjectCoderImpl() = default;
  explicit QQApiObjectCoderImpl(std::shared_ptr<QQApiObject> object) : object_(std::move(object)) {}

  std::string archiveClassName() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  // An "objectType" naming no content class leaves the wrapper empty; that
  // is not a failure of the archive around it.
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  const std::shared_ptr<QQApiObject>& object() const { return object_; }

 private:
  std::shared_ptr<QQApiObject> object_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_OBJECT_CODER_IMPL_H_
