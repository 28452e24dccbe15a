// Which server origin each backend module ("data", "push", "analytics",
// "cloudcode", "feedback") talks to in the running app's process, and the
// default origin for modules without one. The facade (AVOSCloud) changes it
// through host discovery and region switches; the REST client reads it to
// build its base URL. It sits below both so that neither reaches up to the
// other.
#ifndef ORVIK_CLOUD_AV_SERVER_TABLE_H_
#define ORVIK_CLOUD_AV_SERVER_TABLE_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvik {

class AVServerTable {
 public:
  static constexpr const char* kDefaultServer = "https://api.avoscloud.com";
  static constexpr const char* kAPIVersion = "1.1";

  // The running app's table (see platform::AppContext).
  static std::shared_ptr<AVServerTable> current();

  void setModuleServers(std::map<std::string, std::string> servers);
  std::map<std::string, std::string> moduleServers() const;
  // The module's origin (the default one when it has none) followed by one
  // "/" and the API version.
  std::string moduleServer(const std::string& name) const;
  // The module's own origin, or the default one.
  std::string originFor(const std::string& name) const;
  std::string defaultServer() const;
  void setDefaultServer(std::string origin);

 private:
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, std::string> moduleServers_;
  std::string defaultServer_ = kDefaultServer;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_SERVER_TABLE_H_
