// Runs a fuzz target once on each file named on the command line, as libFuzzer would run it on
// an input, without libFuzzer: the corpora become ordinary tests in every build (gcc, mingw under
// Wine, the sanitizer build). A target stops the program on a fault; the file is named first.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s INPUT...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::printf("replay: %s (%zu bytes)\n", argv[i], bytes.size());
    std::fflush(stdout);
    // An empty vector's data() may be null; libFuzzer hands a valid pointer even for no bytes.
    static const uint8_t kNothing = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
  }
  std::printf("replay: %d inputs\n", argc - 1);
  return 0;
}
