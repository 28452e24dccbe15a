/*
 * Keyed archiving for TencentApiReq and TencentApiResp, plus building an answer from a request.
 * Each encodeWithCoder writes the same keys its initWithCoder reads, so renaming a key on one side
 * breaks the round trip. A response embeds its request as an object under "objReq", so archiving a
 * response archives the request too.
 */
#include "bridges/qq/tencent_api_req.h"

#include <stdexcept>

#include "bridges/qq/qq_api_archive_support.h"
#include "bridges/qq/tencent_api_resp.h"

namespace orvik::qq {

using platform::Array;
using platform::Value;

void TencentApiReq::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeInt64("nMessageType", nMessageType_);
  coder.encodeInt64("nPlatform", nPlatform_);
  coder.encodeInt64("nSdkVersion", nSdkVersion_);
  coder.encodeInt64("nSeq", nSeq_);
  Array messages;
  for (const auto& m : arrMessage_)
    if (m) messages.emplace_back(m);
  coder.encodeObject("arrMessage", Value(std::move(messages)));
  archive::PutText(coder, "sAppID", sAppID_);
  archive::PutText(coder, "description", sDescription_);
}

bool TencentApiReq::initWithCoder(const platform::KeyedDecoder& coder) {
  nMessageType_ = coder.decodeInt64("nMessageType");
  nPlatform_ = coder.decodeInt64("nPlatform");
  nSdkVersion_ = coder.decodeInt64("nSdkVersion");
  nSeq_ = coder.decodeInt64("nSeq");
  // The list is cleared first so that a reused object does not keep messages from an earlier
  // decode.
  arrMessage_.clear();
  // Entries that are not message objects are not content: left out.
  const Value messages = coder.decodeObject("arrMessage");
  if (const Array* list = messages.arrayIf())
    for (const Value& v : *list)
      if (auto m = v.asObjectOf<TencentBaseMessageObj>()) arrMessage_.push_back(std::move(m));
  sAppID_ = archive::Text(coder, "sAppID");
  sDescription_ = archive::Text(coder, "description");
  // Reports true whatever the coder held.
  return true;
}

std::shared_ptr<TencentApiResp> TencentApiResp::respFromReq(const platform::ObjectRef& req) {
  // The cast also accepts subclasses. A null req casts to null and throws as well.
  auto request = std::dynamic_pointer_cast<TencentApiReq>(req);
  if (!request)
    throw std::invalid_argument(
        "TencentApiResp init error: req is not TencentApiReq class or subClass");
  auto resp = std::make_shared<TencentApiResp>();
  // The code is 0 here; handleOpenURL_delegate then overwrites it with -1 for a refusal.
  resp->setNRetCode(0);
  resp->setObjReq(std::move(request));
  return resp;
}

void TencentApiResp::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeInt64("nRetCode", nRetCode_);
  archive::PutText(coder, "sRetMsg", sRetMsg_);
  // Without a request the "objReq" key is simply not written.
  if (objReq_) coder.encodeObject("objReq", Value(objReq_));
}

bool TencentApiResp::initWithCoder(const platform::KeyedDecoder& coder) {
  nRetCode_ = coder.decodeInt64("nRetCode");
  sRetMsg_ = archive::Text(coder, "sRetMsg");
  objReq_ = coder.decodeObject("objReq").asObjectOf<TencentApiReq>();
  return true;
}

}  // namespace orvik::qq
