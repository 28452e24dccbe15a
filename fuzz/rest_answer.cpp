// The body of an answer from the cloud REST interface, as the client maps it:
// parsed as JSON (objects and arrays only, nulls removed), checked for an
// error, and turned into objects, files, points, dates and bytes.
#include "cloud/av_error_utils.h"
#include "cloud/av_logger.h"
#include "cloud/av_object.h"
#include "cloud/av_object_utils.h"
#include "cloud/http/av_json_request_operation.h"
#include "cloud/http/av_networking.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/json.h"

namespace orvik {

int FuzzOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (AVLogger::setLogLevel(0), true);
  (void)quiet;
  const std::string body(reinterpret_cast<const char*>(data), size);
  // A failed request carries the body in its error; the client reads the
  // cloud's code and text from there.
  const platform::Error failed(AVNetworkingErrorDomain, 400,
                               platform::Dictionary{{AVLocalizedRecoverySuggestionErrorKey, body}});
  AVErrorUtils::errorFromAVError(failed);
  AVErrorUtils::errorTextFromError(failed);

  auto parsed = platform::ParseJSON(body);
  if (!parsed || (!parsed->isDictionary() && !parsed->isArray())) return 0;
  const platform::Value json =
      parsed->isDictionary() ? AVJSONRemovingNulls(*parsed) : std::move(parsed).value();
  AVErrorUtils::errorFromJSON(json);
  if (const auto* answer = json.dictionaryIf()) {
    AVObjectUtils::objectFromDictionary(*answer);
    auto object = AVObject::objectWithClassName("Post");
    AVObjectUtils::copyDictionary_toObject(*answer, *object);
    if (const auto* results = answer->get("results").arrayIf()) AVObjectUtils::arrayFromArray(*results);
  } else {
    AVObjectUtils::arrayFromArray(json.asArray());
  }
  return 0;
}

}  // namespace orvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvik::FuzzOneInput(data, size);
}
