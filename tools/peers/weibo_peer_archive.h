// The simulated Weibo app's own reading and writing of keyed archives, over
// libplist. It is kept apart from the platform's archiver on purpose: what
// the bridge leaves on a pasteboard must read here as Weibo would read it, so
// a fault shared by both sides cannot hide.
//
// An archive is a binary property list {"$archiver": "NSKeyedArchiver",
// "$version": 100000, "$top": {"root": UID}, "$objects": [...]}. Texts,
// numbers and bytes sit in $objects as they are; dictionaries, arrays, dates
// and mutable texts are records whose "$class" points at a class record
// {"$classname", "$classes"}.
#ifndef ORVIK_TOOLS_PEERS_WEIBO_PEER_ARCHIVE_H_
#define ORVIK_TOOLS_PEERS_WEIBO_PEER_ARCHIVE_H_

#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace orvik::peers::weibo_archive {

// The root object, or absent with the reason in `error` for bytes that are
// not a keyed archive of the classes Weibo exchanges (dictionaries, arrays,
// texts, numbers, bytes, dates): a bad property list, a missing "$top", a
// reference out of range, an object that contains itself, an unknown class.
std::optional<platform::Value> Read(const platform::Data& bytes, std::string* error = nullptr);

// Archives dictionaries, arrays, texts, integers, reals, booleans, bytes and
// dates. Absent for any other value.
std::optional<platform::Data> Write(const platform::Value& root);

}  // namespace orvik::peers::weibo_archive

#endif  // ORVIK_TOOLS_PEERS_WEIBO_PEER_ARCHIVE_H_
