#include "bridges/weibo/wb_word_count.h"

#include <cmath>

#include "platform/foundation/text.h"

namespace orvik::weibo::WBSDKStringWordCount {

size_t wb_wordCount(std::string_view text) {
  size_t blanks = 0, narrow = 0, wide = 0;
  for (char16_t unit : platform::ToUTF16(text)) {
    // The blank class of the character locale: space and tab.
    if (unit == u' ' || unit == u'\t') {
      ++blanks;
    } else if (unit <= 127) {
      ++narrow;
    } else {
      ++wide;
    }
  }
  if (narrow == 0 && wide == 0) return 0;
  // Single precision, as Weibo computes it, so counts agree at the limit.
  const float half = static_cast<float>(blanks + narrow) * 0.5f;
  return static_cast<size_t>(std::ceil(half)) + wide;
}

}  // namespace orvik::weibo::WBSDKStringWordCount
