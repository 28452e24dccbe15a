/*
 * Stores the access list as a dictionary that maps each id to a dictionary of grants. Every public
 * setter and getter reduces to setAccess or getAccess, passing "read" or "write" and an id: "*", a
 * user id, or "role:" plus a name. Archiving writes the whole map under "permissionsById", and
 * decoding accepts only a dictionary there.
 */
#include "cloud/av_acl.h"

#include "platform/foundation/keyed_archive.h"

namespace orvik {

using platform::Dictionary;
using platform::Value;

namespace {
// "admin" becomes "role:admin". An empty name still gives the non-empty "role:", which setAccess
// accepts.
std::string RoleId(const std::string& name) { return "role:" + name; }
}  // namespace

std::shared_ptr<AVACL> AVACL::ACL() { return std::make_shared<AVACL>(); }

std::shared_ptr<AVACL> AVACL::ACLWithPermissions(Dictionary permissionsById) {
  auto acl = ACL();
  acl->permissionsById_ = std::move(permissionsById);
  return acl;
}

void AVACL::setAccess(const std::string& access, bool allowed, const std::string& id) {
  // An empty id is ignored, as for a user without an object id, so no "" entry is ever created.
  if (id.empty()) return;
  Value* entry = permissionsById_.find(id);
  if (allowed) {
    // A grant replaces a non-dictionary value under the id with a fresh map, which drops that
    // value.
    if (!entry || !entry->isDictionary()) {
      permissionsById_.set(id, Dictionary{});
      // The entry is looked up again so that it points at the map now stored under the id.
      entry = permissionsById_.find(id);
    }
    entry->asDictionary().set(access, true);
  } else if (entry && entry->isDictionary()) {
    // Revoking does nothing when the id is absent or its value is not a dictionary.
    entry->asDictionary().erase(access);
  }
}

bool AVACL::getAccess(const std::string& access, const std::string& id) const {
  const Value* entry = permissionsById_.find(id);
  // A missing id, a non-dictionary entry or a missing grant all read as false.
  return entry && entry->isDictionary() && entry->asDictionary().get(access).toBool(false);
}

void AVACL::setPublicReadAccess(bool allowed) { setAccess("read", allowed, kPublicId); }
bool AVACL::getPublicReadAccess() const { return getAccess("read", kPublicId); }
void AVACL::setPublicWriteAccess(bool allowed) { setAccess("write", allowed, kPublicId); }
bool AVACL::getPublicWriteAccess() const { return getAccess("write", kPublicId); }
void AVACL::setReadAccess_forUserId(bool allowed, const std::string& userId) {
  setAccess("read", allowed, userId);
}
bool AVACL::getReadAccessForUserId(const std::string& userId) const {
  return getAccess("read", userId);
}
void AVACL::setWriteAccess_forUserId(bool allowed, const std::string& userId) {
  setAccess("write", allowed, userId);
}
bool AVACL::getWriteAccessForUserId(const std::string& userId) const {
  return getAccess("write", userId);
}
void AVACL::setReadAccess_forRoleWithName(bool allowed, const std::string& name) {
  setAccess("read", allowed, RoleId(name));
}
bool AVACL::getReadAccessForRoleWithName(const std::string& name) const {
  return getAccess("read", RoleId(name));
}
void AVACL::setWriteAccess_forRoleWithName(bool allowed, const std::string& name) {
  setAccess("write", allowed, RoleId(name));
}
bool AVACL::getWriteAccessForRoleWithName(const std::string& name) const {
  return getAccess("write", RoleId(name));
}

void AVACL::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeObject("permissionsById", permissionsById_);
}

bool AVACL::initWithCoder(const platform::KeyedDecoder& coder) {
  Value v = coder.decodeObject("permissionsById");
  // On failure the current map is left unchanged.
  if (!v.isDictionary()) return false;
  permissionsById_ = v.asDictionary();
  return true;
}

}  // namespace orvik
