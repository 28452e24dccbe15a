// What the platform's class object of a transfer class answers: its name on
// the wire, its base, the word used in pasteboard names and URLs, the response
// class of a request, and a factory. One constant per class. The registry of
// names is the fixed list of this bridge's classes, so a "__class" read from
// a pasteboard can only ever create one of them.
#ifndef ORVIK_BRIDGES_WEIBO_WB_TRANSFER_CLASS_H_
#define ORVIK_BRIDGES_WEIBO_WB_TRANSFER_CLASS_H_

#include <memory>
#include <string_view>

namespace orvik::weibo {

class WBDataTransferObject;

struct WBTransferClass {
  const char* name;
  const WBTransferClass* superclass;
  const char* transferType;              // null for the root class
  const WBTransferClass* responseClass;  // requests only
  std::shared_ptr<WBDataTransferObject> (*make)();

  bool isSubclassOf(const WBTransferClass& other) const;
  std::shared_ptr<WBDataTransferObject> create() const { return make(); }
  // Null for names that are not transfer classes of this bridge.
  static const WBTransferClass* named(std::string_view name);
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_TRANSFER_CLASS_H_
