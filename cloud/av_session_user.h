// What the REST client needs of the logged-in user: its session token. The
// user class implements it; the REST client holds the current user through it.
#ifndef ORVIK_CLOUD_AV_SESSION_USER_H_
#define ORVIK_CLOUD_AV_SESSION_USER_H_

#include <string>

namespace orvik {

class AVSessionUser {
 public:
  virtual ~AVSessionUser() = default;
  virtual std::string sessionToken() const = 0;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_SESSION_USER_H_
