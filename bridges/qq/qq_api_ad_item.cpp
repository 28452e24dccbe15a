/*
 * Archives an advertisement item as a version-1 keyed record and reads it back; absent fields
 * write no key and read back as absent.
 */
#include "bridges/qq/qq_api_ad_item.h"

#include "bridges/qq/qq_api_archive_support.h"

namespace orvik::qq {

void QQApiAdItem::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeInt64("version", 1);
  archive::PutText(coder, "title", title_);
  archive::PutText(coder, "desc", description_);
  archive::PutData(coder, "imgdata", imageData_);
  archive::PutURL(coder, "target", target_);
}

bool QQApiAdItem::initWithCoder(const platform::KeyedDecoder& coder) {
  // A record of any other version is accepted, but the item keeps all its fields unset.
  if (coder.decodeInt64("version") != 1) return true;
  title_ = archive::Text(coder, "title");
  description_ = archive::Text(coder, "desc");
  imageData_ = archive::Bytes(coder, "imgdata");
  target_ = archive::Address(coder, "target");
  return true;
}

}  // namespace orvik::qq
