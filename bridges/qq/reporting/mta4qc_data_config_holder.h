// The online configuration of the Tencent usage reporting
// (`MTA4QCDataConfigHolder`): what the statistics service answers an upload
// with. It keeps the answer's "cfg", "rs" and "__HIBERNATE__" entries, in
// memory and in the store's config table (type 1, the entries as JSON with
// their MD5 and the version "cfg" names as "v"), so that the next launch
// starts with them. The reporting sends "cfg" back with every session start;
// the other two entries are kept and not acted on.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DATA_CONFIG_HOLDER_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DATA_CONFIG_HOLDER_H_

#include <memory>
#include <mutex>

#include "platform/foundation/value.h"

namespace orvik::qq {

class MTA4QCStore;

class MTA4QCDataConfigHolder {
 public:
  static constexpr int kConfigType = 1;

  // Starts from what `store` keeps (may be null: memory only).
  explicit MTA4QCDataConfigHolder(std::shared_ptr<MTA4QCStore> store);

  // Takes the entries of an answer; returns whether any was there.
  bool updateWithAnswer(const platform::Dictionary& answer);
  platform::Value valueForKey(const std::string& key) const;
  platform::Dictionary configuration() const;

 private:
  const std::shared_ptr<MTA4QCStore> store_;
  mutable std::mutex mu_;
  platform::Dictionary configuration_;  // guarded by mu_
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_DATA_CONFIG_HOLDER_H_
