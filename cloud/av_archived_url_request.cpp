/*
 * Registers the request class with the unarchiver under "NSMutableURLRequest" and converts a
 * URLRequest to and from keyed-archive fields. Headers are stored as a list of [name, value]
 * pairs, so a repeated name becomes several pairs and is added back one pair at a time. Decoding
 * fails as a whole if the URL, the method or the body is missing, or if any header pair is
 * malformed.
 */
#include "cloud/av_archived_url_request.h"

#include "platform/runtime/once.h"

namespace orvik {

void AVArchivedURLRequest::registerClass() {
  static platform::OnceFlag once;
  // DispatchOnce makes repeated or concurrent calls register the class only once.
  platform::DispatchOnce(once, [] { platform::RegisterArchivable<AVArchivedURLRequest>(kClassName); });
}

void AVArchivedURLRequest::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeObject("URL", request_.url);
  coder.encodeObject("method", request_.method);
  platform::Array headers;
  for (const auto& [name, value] : request_.headers.fields()) {
    // For example, the header "Content-Type: application/json" is stored as ["Content-Type",
    // "application/json"].
    headers.push_back(platform::Array{name, value});
  }
  coder.encodeObject("headers", headers);
  coder.encodeObject("body", request_.body);
  coder.encodeDouble("timeoutInterval", request_.timeoutInterval);
}

bool AVArchivedURLRequest::initWithCoder(const platform::KeyedDecoder& coder) {
  auto url = coder.decodeObject("URL").toString();
  auto method = coder.decodeObject("method").toString();
  if (!url || url->empty() || !method || method->empty()) return false;
  // Decoding starts from a default request, so nothing from an earlier state carries over.
  request_ = platform::URLRequest{};
  request_.url = *url;
  request_.method = *method;
  auto headers = coder.decodeObject("headers");
  // Absent headers mean a request with no headers, but any value other than an array fails.
  if (!headers.isNull() && !headers.isArray()) return false;
  if (const auto* list = headers.arrayIf()) {
    for (const auto& field : *list) {
      const auto* pair = field.arrayIf();
      // A single pair that is not exactly two strings rejects the whole record.
      if (!pair || pair->size() != 2 || !(*pair)[0].isString() || !(*pair)[1].isString()) {
        return false;
      }
      request_.headers.add((*pair)[0].asString(), (*pair)[1].asString());
    }
  }
  // Every stored request has its body, empty or not; one that lost it (or
  // announces a content type over an empty body) is broken, not sendable.
  auto body = coder.decodeObject("body");
  const auto* data = body.dataIf();
  if (!data) return false;
  if (data->empty() && request_.headers.contains("Content-Type")) return false;
  request_.body = *data;
  double timeout = coder.decodeDouble("timeoutInterval");
  // A non-positive time-out keeps the default request's value.
  if (timeout > 0) request_.timeoutInterval = timeout;
  return true;
}

}  // namespace orvik
