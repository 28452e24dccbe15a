// Weibo's measure of a text's length: a Chinese character counts one, two
// ASCII characters (blanks included) count one. A text of blanks only counts
// nothing.
#ifndef ORVIK_BRIDGES_WEIBO_WB_WORD_COUNT_H_
#define ORVIK_BRIDGES_WEIBO_WB_WORD_COUNT_H_

#include <cstddef>
#include <string_view>

namespace orvik::weibo::WBSDKStringWordCount {

// Counts over the UTF-16 code units of the UTF-8 text.
size_t wb_wordCount(std::string_view text);

}  // namespace orvik::weibo::WBSDKStringWordCount

#endif  // ORVIK_BRIDGES_WEIBO_WB_WORD_COUNT_H_
