// The access list's forms that take a user object. They are apart from the
// rest of the list so that the list itself needs nothing of the object model
// (objects hold lists; only these read a user's id).
#include "cloud/av_acl.h"
#include "cloud/av_object.h"

namespace orvik {

namespace {
std::string UserId(const std::shared_ptr<AVObject>& user) {
  return user ? user->objectId().value_or("") : "";
}
}  // namespace

std::shared_ptr<AVACL> AVACL::ACLWithUser(const std::shared_ptr<AVObject>& user) {
  auto acl = ACL();
  acl->setReadAccess_forUser(true, user);
  acl->setWriteAccess_forUser(true, user);
  return acl;
}

void AVACL::setReadAccess_forUser(bool allowed, const std::shared_ptr<AVObject>& user) {
  setAccess("read", allowed, UserId(user));
}
bool AVACL::getReadAccessForUser(const std::shared_ptr<AVObject>& user) const {
  return getAccess("read", UserId(user));
}
void AVACL::setWriteAccess_forUser(bool allowed, const std::shared_ptr<AVObject>& user) {
  setAccess("write", allowed, UserId(user));
}
bool AVACL::getWriteAccessForUser(const std::shared_ptr<AVObject>& user) const {
  return getAccess("write", UserId(user));
}

}  // namespace orvik
