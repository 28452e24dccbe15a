/*
 * Writes an APIResponse into a keyed archive and reads it back under the same keys; the caller's
 * userData is left out both ways.
 */
#include "bridges/qq/api_response.h"

#include "bridges/qq/qq_api_archive_support.h"

namespace orvik::qq {

void APIResponse::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeInt64("detailRetCode", detailRetCode_);
  coder.encodeInt64("retCode", retCode_);
  coder.encodeInt64("seq", seq_);
  archive::PutText(coder, "errorMsg", errorMsg_);
  // The JSON answer is written only when present; on reading, an absent or non-dictionary entry
  // becomes nullopt.
  if (jsonResponse_) coder.encodeObject("jsonResponse", platform::Value(*jsonResponse_));
  archive::PutText(coder, "message", message_);
}

bool APIResponse::initWithCoder(const platform::KeyedDecoder& coder) {
  // The codes are stored as 64-bit integers and narrowed back to 32 bits on reading.
  detailRetCode_ = static_cast<int32_t>(coder.decodeInt64("detailRetCode"));
  retCode_ = static_cast<int32_t>(coder.decodeInt64("retCode"));
  seq_ = static_cast<int32_t>(coder.decodeInt64("seq"));
  errorMsg_ = archive::Text(coder, "errorMsg");
  platform::Value json = coder.decodeObject("jsonResponse");
  jsonResponse_ = json.isDictionary() ? std::optional(json.asDictionary()) : std::nullopt;
  message_ = archive::Text(coder, "message");
  return true;
}

}  // namespace orvik::qq
