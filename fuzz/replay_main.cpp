// Runs saved inputs through a fuzz harness without libFuzzer, so that the
// seeds and every input that once broke a decoder keep being checked by
// `make test` with any compiler. Arguments are files or folders of files;
// folders that do not exist count as empty. An input that takes longer than
// ORVIK_REPLAY_SECONDS (default 30) is reported by name and fails the run, so
// a hang shows which file caused it.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

char g_current[4096];

void OnAlarm(int) {
  const char prefix[] = "replay: timed out on ";
  (void)!write(2, prefix, sizeof prefix - 1);
  (void)!write(2, g_current, strnlen(g_current, sizeof g_current));
  (void)!write(2, "\n", 1);
  _exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::directory_iterator(arg))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
          inputs.push_back(entry.path());
    } else if (fs::exists(arg, ec)) {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs found\n");
    return 1;
  }
  const char* limit = std::getenv("ORVIK_REPLAY_SECONDS");
  const unsigned seconds = limit ? static_cast<unsigned>(std::strtoul(limit, nullptr, 10)) : 30;
  std::signal(SIGALRM, OnAlarm);
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::snprintf(g_current, sizeof g_current, "%s", path.c_str());
    if (seconds > 0) alarm(seconds);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    alarm(0);
  }
  std::printf("replay: %zu inputs ran without a fault\n", inputs.size());
  return 0;
}
