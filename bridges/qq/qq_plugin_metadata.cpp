/*
 * Archives plugin metadata under fixed keys, reads it back from a keyed archive, and renders the
 * fields as multi-line text.
 */
#include "bridges/qq/qq_plugin_metadata.h"

#include "bridges/qq/qq_api_archive_support.h"

namespace orvik::qq {

void QQPluginMetadata::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeInt64("ApiVersion", ApiVersion);
  archive::PutText(coder, "scheme", scheme);
  archive::PutText(coder, "displayName", displayName);
  archive::PutText(coder, "bundleIdentifier", bundleIdentifier);
  archive::PutText(coder, "version", version);
  coder.encodeObject("iconFiles", platform::Value(iconFiles));
}

bool QQPluginMetadata::initWithCoder(const platform::KeyedDecoder& coder) {
  // The 64-bit archived value is narrowed to int32.
  ApiVersion = static_cast<int32_t>(coder.decodeInt64("ApiVersion"));
  // An ApiVersion below 1 stops decoding: the other fields, icons included, keep their earlier
  // values, and the call still reports success.
  if (ApiVersion < 1) return true;
  scheme = archive::Text(coder, "scheme");
  displayName = archive::Text(coder, "displayName");
  bundleIdentifier = archive::Text(coder, "bundleIdentifier");
  version = archive::Text(coder, "version");
  iconFiles.clear();
  const platform::Value icons = coder.decodeObject("iconFiles");
  if (const platform::Dictionary* d = icons.dictionaryIf()) {
    // Only icons given as bytes are icons; anything else in a foreign record
    // is left out.
    for (const auto& [name, bytes] : *d) {
      if (bytes.isData()) iconFiles.set(name, bytes);
    }
  }
  return true;
}

std::string QQPluginMetadata::description() const {
  // Absent texts print as "(null)".
  std::string out = "ApiVersion: " + std::to_string(ApiVersion) + "\n";
  out += "scheme: " + scheme.value_or("(null)") + "\n";
  out += "displayName: " + displayName.value_or("(null)") + "\n";
  out += "bundleIdentifier: " + bundleIdentifier.value_or("(null)") + "\n";
  out += "version: " + version.value_or("(null)") + "\n";
  out += "iconFiles:\n{\n";
  for (const auto& [name, bytes] : iconFiles) {
    const platform::Data* d = bytes.dataIf();
    // Each icon is listed by name and byte count; an entry that is not bytes shows size 0.
    out += "iconname: " + name + "\niconsize: " + std::to_string(d ? d->size() : 0) + "\n";
  }
  out += "}";
  return out;
}

}  // namespace orvik::qq
