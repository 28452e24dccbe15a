// The app's registration record with QQ: who the app is, the scheme QQ
// answers it under, and up to two of its icons. QQ reads it from the
// registration slot to show and call back the app.
#ifndef ORVIK_BRIDGES_QQ_QQ_PLUGIN_METADATA_H_
#define ORVIK_BRIDGES_QQ_QQ_PLUGIN_METADATA_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class QQPluginMetadata : public platform::Archivable {
 public:
  static constexpr const char* kClassName = "QQPluginMetadata";

  int32_t ApiVersion = 1;
  std::optional<std::string> scheme;
  std::optional<std::string> displayName;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> version;
  // Icon file name -> the icon's bytes.
  platform::Dictionary iconFiles;

  std::string archiveClassName() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  // Only "ApiVersion" is read from a record below version 1.
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  std::string description() const;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_PLUGIN_METADATA_H_
