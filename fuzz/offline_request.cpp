// A file of the offline request store: a keyed archive of one URL request,
// read back when the network returns. What reads must be a request that can
// be sent (a URL and a method) and must archive again.
#include "cloud/av_archived_url_request.h"
#include "fuzz/fuzz_support.h"

namespace orvik {

int FuzzOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (AVArchivedURLRequest::registerClass(), true);
  (void)registered;
  auto value = platform::UnarchiveObjectWithData(orvik::fuzz::Bytes(data, size));
  if (!value) return 0;
  auto archived = value->asObjectOf<AVArchivedURLRequest>();
  if (!archived) return 0;
  const platform::URLRequest& request = archived->request();
  if (request.url.empty() || request.method.empty())
    orvik::fuzz::Broken("an offline request read back without a URL or a method");
  auto again = platform::ArchivedDataWithRootObject(platform::Value(archived));
  if (!again) return 0;  // headers a property list cannot hold
  auto back = platform::UnarchiveObjectWithData(*again);
  if (!back || !back->asObjectOf<AVArchivedURLRequest>())
    orvik::fuzz::Broken("an offline request we archived does not read back");
  return 0;
}

}  // namespace orvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvik::FuzzOneInput(data, size);
}
