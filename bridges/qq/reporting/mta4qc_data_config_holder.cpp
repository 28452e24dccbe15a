/*
 * Restores the service's online configuration from the store's config row at construction. Each
 * upload answer then has its recognised entries merged in, and the whole configuration is written
 * back. The in-memory dictionary is guarded by mu_, and readers get copies. A saved row is used
 * only when its MD5 matches its content, so a half-written row leaves the holder empty.
 */
#include "bridges/qq/reporting/mta4qc_data_config_holder.h"

#include "bridges/qq/reporting/mta4qc_event.h"
#include "bridges/qq/reporting/mta4qc_store.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"

namespace orvik::qq {

namespace {

constexpr const char* kEntries[] = {"cfg", "rs", "__HIBERNATE__"};

}  // namespace

MTA4QCDataConfigHolder::MTA4QCDataConfigHolder(std::shared_ptr<MTA4QCStore> store) : store_(std::move(store)) {
  if (!store_) return;
  auto kept = store_->loadConfig(kConfigType);
  if (!kept) return;
  // A row whose digest does not match its content was not written whole.
  if (platform::MD5Hex(kept->content) != kept->md5sum) return;
  // Content that is not a JSON object is ignored as well, and configuration_ stays empty.
  auto parsed = platform::ParseJSON(kept->content);
  if (parsed.ok() && parsed->isDictionary()) configuration_ = parsed->asDictionary();
}

bool MTA4QCDataConfigHolder::updateWithAnswer(const platform::Dictionary& answer) {
  platform::Dictionary updated;
  bool any = false;
  {
    std::lock_guard lock(mu_);
    for (const char* key : kEntries) {
      if (const platform::Value* v = answer.find(key)) {
        // Each entry is made JSON-safe before it is kept. Entries the answer lacks keep their
        // earlier value.
        configuration_.set(key, MTA4QCJSONSafe(*v));
        any = true;
      }
    }
    updated = configuration_;
  }
  // The save works on the snapshot outside mu_, so the store's blocking queue never holds up
  // readers.
  if (!any || !store_) return any;
  auto text = platform::WriteJSON(platform::Value(updated), platform::JSONWriteOptions{.lenient = true});
  if (!text.ok()) return any;
  // The row's version is the integer "v" inside "cfg", or 0 when there is none: "cfg" {"v": 7}
  // gives version 7.
  const int64_t version = updated.get("cfg")["v"].toInteger().value_or(0);
  store_->saveConfig(kConfigType, MTA4QCStore::Config{*text, platform::MD5Hex(*text), version});
  return any;
}

platform::Value MTA4QCDataConfigHolder::valueForKey(const std::string& key) const {
  std::lock_guard lock(mu_);
  return configuration_.get(key);
}

platform::Dictionary MTA4QCDataConfigHolder::configuration() const {
  std::lock_guard lock(mu_);
  return configuration_;
}

}  // namespace orvik::qq
