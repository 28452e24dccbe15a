// An object's pending changes, not yet sent: six maps from key to pending
// value (set, unset, increment, add-unique, add-relation, remove-relation).
// Each recording keeps the maps consistent so that one key never carries two
// conflicting operations, and the maps render into as few REST bodies as
// possible without giving one key two operations in one body.
#ifndef ORVIK_CLOUD_AV_REQUEST_MANAGER_H_
#define ORVIK_CLOUD_AV_REQUEST_MANAGER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace orvik {

class AVRequestManager {
 public:
  // The maps in their fixed order; bodies are built in this order.
  enum Index { kSet = 0, kUnset, kIncrement, kAddUnique, kAddRelation, kRemoveRelation, kCount };

  // A null value removes the key from every map instead.
  void addSetRequest_object(const std::string& key, const platform::Value& value);
  void addUnsetRequest(const std::string& key);
  void addIncrementRequest_byAmount(const std::string& key, int64_t amount);
  void addUniqueObjectRequest_object(const std::string& key, const platform::Value& object);
  void addRelationRequest_object(const std::string& key, const platform::Value& object);
  void removeRelationRequest_object(const std::string& key, const platform::Value& object);

  bool containsRequest() const;
  void clear();

  // Update bodies (see the class comment); does not change the record.
  std::vector<platform::Dictionary> jsonForCloud() const;
  // The set map rendered as a creation body; rendered keys leave the map.
  platform::Dictionary initialSetDict();
  platform::Dictionary initialSetAndAddRelationDict();

  const platform::Dictionary& map(Index index) const { return maps_[index]; }
  platform::Dictionary& map(Index index) { return maps_[index]; }
  const platform::Dictionary& setMap() const { return maps_[kSet]; }
  platform::Dictionary& setMap() { return maps_[kSet]; }

  // Replays `newer` on top of this record through the recording rules, so
  // that this record's operations come first and the newer ones win where
  // they overlap (used to put back the operations of a save that failed).
  void replay(const AVRequestManager& newer);

 private:
  void removeFromAll(const std::string& key, int except = -1);
  platform::Dictionary render(Index index) const;
  platform::Dictionary takeRendered(Index index);

  std::array<platform::Dictionary, kCount> maps_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_REQUEST_MANAGER_H_
