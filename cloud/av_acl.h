// Who may read and write one object: a map from an id (a user's object id,
// "*" for everyone, "role:<name>") to its "read"/"write" grants. It travels
// on the wire as that map itself.
#ifndef ORVIK_CLOUD_AV_ACL_H_
#define ORVIK_CLOUD_AV_ACL_H_

#include <memory>
#include <string>

#include "platform/foundation/value.h"

namespace orvik {

class AVObject;

class AVACL : public platform::Archivable {
 public:
  static constexpr const char* kPublicId = "*";

  static std::shared_ptr<AVACL> ACL();
  // Read and write for that user (an object with an id).
  static std::shared_ptr<AVACL> ACLWithUser(const std::shared_ptr<AVObject>& user);
  static std::shared_ptr<AVACL> ACLWithPermissions(platform::Dictionary permissionsById);

  const platform::Dictionary& permissionsById() const { return permissionsById_; }
  void setPermissionsById(platform::Dictionary permissions) { permissionsById_ = std::move(permissions); }

  void setPublicReadAccess(bool allowed);
  bool getPublicReadAccess() const;
  void setPublicWriteAccess(bool allowed);
  bool getPublicWriteAccess() const;
  void setReadAccess_forUserId(bool allowed, const std::string& userId);
  bool getReadAccessForUserId(const std::string& userId) const;
  void setWriteAccess_forUserId(bool allowed, const std::string& userId);
  bool getWriteAccessForUserId(const std::string& userId) const;
  void setReadAccess_forUser(bool allowed, const std::shared_ptr<AVObject>& user);
  bool getReadAccessForUser(const std::shared_ptr<AVObject>& user) const;
  void setWriteAccess_forUser(bool allowed, const std::shared_ptr<AVObject>& user);
  bool getWriteAccessForUser(const std::shared_ptr<AVObject>& user) const;
  void setReadAccess_forRoleWithName(bool allowed, const std::string& name);
  bool getReadAccessForRoleWithName(const std::string& name) const;
  void setWriteAccess_forRoleWithName(bool allowed, const std::string& name);
  bool getWriteAccessForRoleWithName(const std::string& name) const;

  std::string archiveClassName() const override { return "AVACL"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 private:
  // Granting sets the entry; revoking removes it (the id's map may stay
  // behind, empty), as the server expects absent entries for "no".
  void setAccess(const std::string& access, bool allowed, const std::string& id);
  bool getAccess(const std::string& access, const std::string& id) const;

  platform::Dictionary permissionsById_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_ACL_H_
