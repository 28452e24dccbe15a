// Builds a QQ URL from its parts and a dictionary of query items. The whole
// text is escaped once with the legal-URL rule, which leaves "&", "=", "/"
// and "+" alone, so Base64 values travel unchanged. QQ does not depend on the
// order of the items.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_URL_ENCODER_H_
#define ORVIK_BRIDGES_QQ_QQ_API_URL_ENCODER_H_

#include <optional>
#include <string>

#include "platform/foundation/url.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class QQApiURLEncoder {
 public:
  // Absent without a scheme, or when the text does not parse as a URL.
  // Query values are texts or numbers (written in decimal); other values are
  // left out.
  static std::optional<platform::URL> urlWithScheme_host_path_queryItem(
      const std::optional<std::string>& scheme, const std::optional<std::string>& host,
      const std::optional<std::string>& path, const platform::Dictionary& queryItem);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_URL_ENCODER_H_
