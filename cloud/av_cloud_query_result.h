// What a cloud query statement answers: the class it searched, the objects
// found and their number (or the count a "count(*)" statement asked for).
#ifndef ORVIK_CLOUD_AV_CLOUD_QUERY_RESULT_H_
#define ORVIK_CLOUD_AV_CLOUD_QUERY_RESULT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvik {

class AVObject;

class AVCloudQueryResult {
 public:
  const std::string& className() const { return className_; }
  void setClassName(std::string name) { className_ = std::move(name); }
  const std::vector<std::shared_ptr<AVObject>>& results() const { return results_; }
  void setResults(std::vector<std::shared_ptr<AVObject>> results) { results_ = std::move(results); }
  int64_t count() const { return count_; }
  void setCount(int64_t count) { count_ = count; }

 private:
  std::string className_;
  std::vector<std::shared_ptr<AVObject>> results_;
  int64_t count_ = 0;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_CLOUD_QUERY_RESULT_H_
