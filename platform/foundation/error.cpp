/*
 * Builds errors whose user-info holds only a message, and reads that message back.
 */
#include "platform/foundation/error.h"

namespace platform {

Error Error::WithMessage(std::string domain, int64_t code, std::string message) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey, Value(std::move(message)));
  return Error(std::move(domain), code, std::move(info));
}

std::string Error::localizedDescription() const {
  // An entry that is missing or not a string falls back to the generic text.
  if (const auto* s = userInfo_.get(kLocalizedDescriptionKey).stringIf()) return *s;
  return "The operation couldn't be completed. (" + domain_ + " error " +
         std::to_string(code_) + ".)";
}

}  // namespace platform
