// The cockpit reads on arbitrary files: every outcome is a value or a CockpitError.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "cockpit/CockpitFile.h"
#include "cockpit/Cp1252.h"

using namespace vantorel;

namespace {
const std::filesystem::path& ScratchFile() {
  // Built once per process; the process id keeps fuzzers running side by side from overwriting
  // each other's file.
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vantorel-fuzz-cockpit-" + std::to_string(getpid()) + ".vtl");
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const CockpitPicture p = ParseCockpitPicture({data, size}, "fuzz input");
    // The sign is tested first because the cast would turn -1 into a huge size.
    if (p.size < 0 || p.bytes.size() != static_cast<size_t>(p.size)) __builtin_trap();
    (void)Cp1252ToUtf8(p.name);
  } catch (const CockpitError&) {
  }
  // Each group of reads has its own try, so an error in one does not skip the next. Any other
  // exception type escapes and ends the run.
  try {
    (void)ConvertSizeText({reinterpret_cast<const char*>(data), size}, "fuzz input");
  } catch (const CockpitError&) {
  }

  // The reads through a real file, as the program makes them.
  {
    // The inner scope closes the stream, which flushes it before the reads open the file; trunc
    // drops the tail of a longer earlier input.
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    (void)ReadCockpitHeader(ScratchFile());
    for (const auto& e : kElementTable) {
      const int32_t x = ReadElementCoordinate(ScratchFile(), e.element, Axis::kX);
      if (x < 0 || x > 65535) __builtin_trap();
    }
    (void)ReadLcdUnitY(ScratchFile());
  } catch (const CockpitError&) {
  }
  try {
    (void)ReadCockpitPicture(ScratchFile());
  } catch (const CockpitError&) {
  }
  return 0;
}
