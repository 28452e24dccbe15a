// A 256 MiB upload in 4 MiB blocks through the upload engine against the
// local block store, beside one plain libcurl upload of the same bytes
// (streamed from the same file to the same server's block endpoint in one
// request) in the same run, and the peak resident memory the block upload
// added to an idle process.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cloud/av_paas_client.h"
#include "cloud/services/file_upload/uploader_manager.h"
#include "platform/device/test_device.h"
#include "platform/runtime/awaiter.h"
#include "tools/cloud/cloud_server.h"

namespace orvik {

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kSize = 256ull * 1024 * 1024;

// Peak resident set (VmHWM) in kB.
long PeakKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Rig {
  Rig() {
    device.installApp(platform::TestDevice::AppInfo("com.orvik.bench"));
    auto opened = orvik::cloud::CloudServer::Open({.appId = "benchapp",
                                                   .clientKey = "bench-key",
                                                   .keepAliveSeconds = 1,
                                                   .maxBodyBytes = kSize + 1024});
    if (!opened.ok() || !(*opened)->start().ok()) std::abort();
    server = std::move(*opened);
    auto client = AVPaasClient::sharedInstance();
    client->setApplicationId("benchapp");
    client->setClientKey("bench-key");
    client->useServer(server->origin());
    UploaderManager::sharedInstance()->setSettings({.qiniuUploadURL = server->origin()});
    path = fs::temp_directory_path() / ("orvik-upload-bench-" + std::to_string(::getpid()));
    // Written in pieces, never held whole.
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (uint64_t i = 0; i < kSize / chunk.size(); ++i) {
      for (size_t j = 0; j < chunk.size(); j += 64) chunk[j] = static_cast<char>(i + j);
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  ~Rig() {
    platform::RunLoop::main().settle();
    server->stop();
    fs::remove(path);
  }
  platform::TestDevice device;
  std::unique_ptr<orvik::cloud::CloudServer> server;
  fs::path path;
};

Rig* rig = nullptr;
long idleKB = 0;

void BM_BlockUpload(benchmark::State& state) {
  for (auto _ : state) {
    auto file = AVFile::fileWithName_contentsAtPath("big.bin", rig->path);
    platform::Awaiter<bool, std::optional<platform::Error>> done;
    file->saveInBackgroundWithBlock_progressBlock(done.callback(), nullptr);
    auto result = done.wait();
    if (!result || !std::get<0>(*result)) state.SkipWithError("the block upload failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.counters["peak_MiB_above_idle"] = static_cast<double>(PeakKB() - idleKB) / 1024.0;
}

size_t ReadFile(char* buffer, size_t size, size_t n, void* stream) {
  return std::fread(buffer, size, n, static_cast<FILE*>(stream));
}
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// The same bytes as one streamed POST to the backend's file endpoint.
void BM_PlainCurlUpload(benchmark::State& state) {
  for (auto _ : state) {
    FILE* in = std::fopen(rig->path.c_str(), "rb");
    CURL* curl = curl_easy_init();
    std::string sign = AVPaasClient::sharedInstance()->requestSign();
    curl_slist* headers = curl_slist_append(nullptr, "X-avoscloud-Application-Id: benchapp");
    headers = curl_slist_append(headers, ("x-avoscloud-request-sign: " + sign).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    curl_easy_setopt(curl, CURLOPT_URL, (rig->server->origin() + "/1.1/files/big.bin").c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFile);
    curl_easy_setopt(curl, CURLOPT_READDATA, in);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kSize));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("the plain upload failed");
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 201) state.SkipWithError("the plain upload was refused");
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    std::fclose(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The block upload runs first, so the peak it reports is its own.
BENCHMARK(BM_BlockUpload)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlUpload)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace orvik

int main(int argc, char** argv) {
  // glibc raises its mmap threshold after each large free, so freed 4 MiB
  // blocks stay in the arenas of the many client and server threads and
  // the peak would measure the allocator rather than the upload. A fixed
  // threshold returns them. (With glibc's defaults the peak is far higher.)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  orvik::Rig made;
  orvik::rig = &made;
  orvik::idleKB = orvik::PeakKB();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orvik::rig = nullptr;
  return 0;
}

