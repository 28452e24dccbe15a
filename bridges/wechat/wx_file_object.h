// A file shared by its bytes and extension (record code 6).
#ifndef ORVIK_BRIDGES_WECHAT_WX_FILE_OBJECT_H_
#define ORVIK_BRIDGES_WECHAT_WX_FILE_OBJECT_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/wx_media_object.h"

namespace orvik::wechat {

// Holds a file's bytes and its extension. Neither is checked here, and the two are not tied
// together, so the extension need not match the bytes.
class WXFileObject : public WXMediaObject {
 public:
  // Each call returns a new object with both fields empty.
  static std::shared_ptr<WXFileObject> object() { return std::make_shared<WXFileObject>(); }

  const Text& fileExtension() const { return fileExtension_; }
  void setFileExtension(Text fileExtension) { fileExtension_ = std::move(fileExtension); }
  const Bytes& fileData() const { return fileData_; }
  void setFileData(Bytes fileData) { fileData_ = std::move(fileData); }

 private:
  Text fileExtension_;
  Bytes fileData_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_FILE_OBJECT_H_
