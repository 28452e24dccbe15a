/*
 * Archives a wrapped content object and rebuilds it: ArchivedType picks the class written under
 * "objectType", encodeWithCoder writes that with "ApiVersion" 1, the title, the description and
 * the fields of the first matching branch, and initWithCoder creates the named class through
 * objectWithClassName and reads the same keys back. A class outside the list, such as a pay or
 * chat object, is written as a plain QQApiObject and comes back as one, losing its own fields.
 */
#include "bridges/qq/qq_api_object_coder_impl.h"

#include "bridges/qq/qq_api_archive_support.h"
#include "bridges/qq/qq_api_url_object.h"

namespace orvik::qq {

namespace {

// The "objectType" written for an object: the first class of the list it is
// an instance of (derived classes included).
std::string ArchivedType(const QQApiObject& object) {
  const QQApiObject* o = &object;
  if (IsKindOf<QQApiTextObject>(o)) return QQApiTextObject::kClassName;
  // The image check must come before the extend check: an image object is also an extend object
  // and would otherwise be written as "QQApiExtendObject".
  if (IsKindOf<QQApiImageObject>(o)) return QQApiImageObject::kClassName;
  if (IsKindOf<QQApiExtendObject>(o)) return QQApiExtendObject::kClassName;
  if (IsKindOf<QQApiAudioObject>(o)) return QQApiAudioObject::kClassName;
  if (IsKindOf<QQApiVideoObject>(o)) return QQApiVideoObject::kClassName;
  if (IsKindOf<QQApiNewsObject>(o)) return QQApiNewsObject::kClassName;
  if (IsKindOf<QQApiURLObject>(o)) return QQApiURLObject::kClassName;
  if (IsKindOf<QQApiResultObject>(o)) return QQApiResultObject::kClassName;
  return QQApiObject::kClassName;
}

}  // namespace

void QQApiObjectCoderImpl::encodeWithCoder(platform::KeyedEncoder& coder) const {
  // An empty wrapper writes no keys, so reading it back finds no "objectType" and the wrapper
  // stays empty.
  if (!object_) return;
  const QQApiObject* o = object_.get();
  coder.encodeObject("objectType", ArchivedType(*o));
  coder.encodeInt64("ApiVersion", 1);
  archive::PutText(coder, "title", o->title());
  archive::PutText(coder, "description", o->description());
  // The dynamic_cast chain matches base classes too, so the extend branch also writes the bytes of
  // image objects.
  if (auto* text = dynamic_cast<const QQApiTextObject*>(o)) {
    archive::PutText(coder, "text", text->text());
  } else if (auto* extend = dynamic_cast<const QQApiExtendObject*>(o)) {
    archive::PutData(coder, "data", extend->data());
    archive::PutData(coder, "previewImageData", extend->previewImageData());
  } else if (auto* url = dynamic_cast<const QQApiURLObject*>(o)) {
    coder.encodeInt64("targetContentType", url->targetContentType());
    archive::PutURL(coder, "url", url->url());
    archive::PutData(coder, "previewImageData", url->previewImageData());
  } else if (auto* result = dynamic_cast<const QQApiResultObject*>(o)) {
    archive::PutText(coder, "error", result->error());
    archive::PutText(coder, "errorDescription", result->errorDescription());
  }
}

bool QQApiObjectCoderImpl::initWithCoder(const platform::KeyedDecoder& coder) {
  auto type = archive::Text(coder, "objectType");
  object_ = type ? QQApiObject::objectWithClassName(*type) : nullptr;
  // Below version 1 the object is kept but its fields stay unset; either way true is returned, so
  // the enclosing archive still decodes.
  if (!object_ || coder.decodeInt64("ApiVersion") < 1) return true;
  QQApiObject* o = object_.get();
  o->setTitle(archive::Text(coder, "title"));
  o->setDescription(archive::Text(coder, "description"));
  // Only the fields the archived type lists: a pay object written as a plain
  // object comes back as one.
  if (auto* text = dynamic_cast<QQApiTextObject*>(o)) {
    text->setText(archive::Text(coder, "text"));
  } else if (auto* extend = dynamic_cast<QQApiExtendObject*>(o)) {
    extend->setData(archive::Bytes(coder, "data"));
    extend->setPreviewImageData(archive::Bytes(coder, "previewImageData"));
  } else if (auto* url = dynamic_cast<QQApiURLObject*>(o)) {
    // The target type was written as a 64-bit integer and is cast back to the 32-bit
    // QQApiURLTargetType here.
    url->setTargetContentType(static_cast<QQApiURLTargetType>(coder.decodeInt64("targetContentType")));
    url->setUrl(archive::Address(coder, "url"));
    url->setPreviewImageData(archive::Bytes(coder, "previewImageData"));
  } else if (auto* result = dynamic_cast<QQApiResultObject*>(o)) {
    result->setError(archive::Text(coder, "error"));
    result->setErrorDescription(archive::Text(coder, "errorDescription"));
  }
  return true;
}

}  // namespace orvik::qq
