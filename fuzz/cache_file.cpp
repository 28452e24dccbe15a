// A file of the response cache, read for a cache policy or a conditional GET:
// only an archived dictionary or array may come back as a result. The same
// file form holds the saved installation and the host lists, read by
// getJSONFromPath.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cloud/av_cache_manager.h"
#include "cloud/av_persistence_utils.h"
#include "fuzz/fuzz_support.h"

namespace {

// A cache folder of this process, removed when it ends.
struct Folder {
  Folder()
      : path(std::filesystem::temp_directory_path() /
             ("orvik-fuzz-cache-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

}  // namespace

namespace orvik {

int FuzzOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  static AVCacheManager cache(folder.path);
  constexpr const char* kKey = "https://api.example.com/1.1/classes/Post";
  const auto path = cache.pathForKey(kKey);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::Value cached = cache.getWithKeySync(kKey, 1e12);
  if (!cached.isNull() && !cached.isDictionary() && !cached.isArray())
    orvik::fuzz::Broken("the cache answered something that is not a dictionary or an array");
  platform::Value stored = AVPersistenceUtils::getJSONFromPath(path);
  if (!stored.isNull() && !stored.isDictionary() && !stored.isArray())
    orvik::fuzz::Broken("a stored file read as something that is not a dictionary or an array");
  return 0;
}

}  // namespace orvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvik::FuzzOneInput(data, size);
}
