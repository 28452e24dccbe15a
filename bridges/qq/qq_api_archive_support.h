// Reading and writing the optional fields of the bridge's archived records.
// Addresses are archived as their absolute text: an archive of this bridge
// reads back whether an address came as text or as a URL record.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_ARCHIVE_SUPPORT_H_
#define ORVIK_BRIDGES_QQ_QQ_API_ARCHIVE_SUPPORT_H_

#include <optional>
#include <string>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/url.h"

namespace orvik::qq::archive {

void PutText(platform::KeyedEncoder& coder, const std::string& key,
             const std::optional<std::string>& value);
void PutData(platform::KeyedEncoder& coder, const std::string& key,
             const std::optional<platform::Data>& value);
void PutURL(platform::KeyedEncoder& coder, const std::string& key,
            const std::optional<platform::URL>& value);
// Values of another type than asked for read as absent: archives may come
// from other apps.
std::optional<std::string> Text(const platform::KeyedDecoder& coder, const std::string& key);
std::optional<platform::Data> Bytes(const platform::KeyedDecoder& coder, const std::string& key);
std::optional<platform::URL> Address(const platform::KeyedDecoder& coder, const std::string& key);

// Registers the bridge's archivable classes with the platform's registry,
// once; every operation that unarchives calls it first.
void RegisterClasses();

}  // namespace orvik::qq::archive

#endif  // ORVIK_BRIDGES_QQ_QQ_API_ARCHIVE_SUPPORT_H_
