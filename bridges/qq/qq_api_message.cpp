/*
 * Stores a QQApiMessage as a keyed record and turns it into archive bytes and back. The content
 * object is archived separately, wrapped in QQApiObjectCoderImpl, and its bytes go into the record
 * under "object".
 */
#include "bridges/qq/qq_api_message.h"

#include "bridges/qq/qq_api_archive_support.h"
#include "bridges/qq/qq_api_object_coder_impl.h"

namespace orvik::qq {

void QQApiMessage::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeInt64("ApiVersion", 1);
  coder.encodeInt64("type", static_cast<int64_t>(type_));
  if (object_) {
    auto inner = platform::ArchivedDataWithRootObject(
        platform::Value(std::make_shared<QQApiObjectCoderImpl>(object_)));
    // When the inner archive fails, "object" is left out, and decoding then gives a message
    // without an object.
    if (inner.ok()) coder.encodeObject("object", platform::Value(*inner));
  }
}

bool QQApiMessage::initWithCoder(const platform::KeyedDecoder& coder) {
  if (coder.decodeInt64("ApiVersion") < 1) return true;
  type_ = static_cast<QQApiMessageType>(coder.decodeInt64("type"));
  // Cleared first, so an "object" that is missing or does not unarchive leaves no earlier object
  // behind.
  object_.reset();
  if (auto bytes = archive::Bytes(coder, "object")) {
    auto inner = platform::UnarchiveObjectWithData(*bytes);
    if (inner.ok()) {
      if (auto wrapper = inner->asObjectOf<QQApiObjectCoderImpl>()) object_ = wrapper->object();
    }
  }
  return true;
}

platform::Result<platform::Data> QQApiMessage::archivedData() const {
  // The archiver takes shared objects; this copy carries the same fields.
  auto copy = std::make_shared<QQApiMessage>(object_, type_);
  return platform::ArchivedDataWithRootObject(platform::Value(copy));
}

platform::Result<std::shared_ptr<QQApiMessage>> QQApiMessage::messageWithArchivedData(
    const platform::Data& bytes) {
  // Called before every unarchive in these files. An archive whose root is not a QQApiMessage
  // fails with a read-corrupt error.
  archive::RegisterClasses();
  auto value = platform::UnarchiveObjectWithData(bytes);
  if (!value.ok()) return value.error();
  auto message = value->asObjectOf<QQApiMessage>();
  if (!message)
    return platform::Error::WithMessage(platform::kCocoaErrorDomain,
                                        platform::kCoderReadCorruptError,
                                        "the archive does not hold a QQ message");
  return message;
}

}  // namespace orvik::qq
