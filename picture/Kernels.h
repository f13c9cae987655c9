// The processor-specific kernels: one table of function pointers, chosen once for the process.
//
// Each instruction set has one source file, compiled for that set alone (CMakeLists.txt):
// Kernels_ssse3.cpp, Kernels_avx2.cpp, Kernels_avx512.cpp and Kernels_avx512vbmi.cpp. Each exports
// a table of the kernels it provides and the processor features they need. The sets are ordered,
// each needing the features of those before it; the active table holds, for every entry, the kernel
// of the highest set the processor runs and the choice allows. An entry left null means the plain
// C++ code at the call site, which every kernel matches byte for byte.
//
// The environment variable VANTOREL_KERNELS, read once at the first kernel call, caps the choice:
//   plain       no vector kernels at all
//   ssse3, avx2, avx512, avx512vbmi
//               that set at most (avx2: the AVX2 and FMA kernels without any AVX-512 ones)
// Unset or empty, every set the processor runs is used. Any other value is ignored with a one-line
// warning on the standard error. UseKernels (tests, benchmarks, fuzz targets) replaces the choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "picture/CpuFeatures.h"
#include "picture/PcxLines.h"
#include "picture/ResampleKernels.h"

namespace vantorel {

enum class KernelSet { kPlain, kSsse3, kAvx2, kAvx512, kAvx512Vbmi };
inline constexpr KernelSet kKernelSets[] = {KernelSet::kPlain, KernelSet::kSsse3, KernelSet::kAvx2, KernelSet::kAvx512,
                                            KernelSet::kAvx512Vbmi};

struct KernelTable {
  // picture/PcxLines.cpp: pcx::FillLine and pcx::InterleavePlanes.
  uint32_t (*fillLine)(pcx::TokenReader& in, uint8_t* line, uint32_t x, uint32_t bytesPerLine,
                       uint8_t& runValue) = nullptr;
  void (*interleavePlanes)(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                           size_t n) = nullptr;
  // picture/Bitmap.cpp: RowConverter::Convert8 for rows of at least 64 pixels; `planes` is the
  // colour table as three planes of 256 bytes, blue, green, red.
  void (*convert8)(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* planes) = nullptr;
  // picture/GraphicTools.cpp: the resampler (ResampleKernels.h).
  resample_kernels::HorizontalRows4 horizontalRows4 = nullptr;
  resample_kernels::VerticalRow verticalRow = nullptr;
  resample_kernels::HorizontalRows16 horizontalRows16 = nullptr;
  resample_kernels::InterleavedRing interleavedRing = nullptr;
  resample_kernels::VerticalRows16 verticalRows16 = nullptr;
  resample_kernels::SureLimit sureLimit = nullptr;
  resample_kernels::InterleaveIndices16 interleaveIndices16 = nullptr;
  // picture/HalfShrink.cpp: the exact shrink to half the size.
  resample_kernels::HalfPlanes halfPlanes = nullptr;
  resample_kernels::HalfIndexPlanes halfIndexPlanes = nullptr;
  resample_kernels::HalfHorizontal halfHorizontal = nullptr;
  resample_kernels::HalfVertical halfVertical = nullptr;
};

// The kernels of one instruction set, as its file exports them.
struct KernelSetTable {
  CpuFeatures needs;  // besides those of the sets before it
  KernelTable kernels;
};

// The active kernels. Cheap: a load of one pointer.
const KernelTable& ActiveKernels();
KernelSet ActiveKernelSet();

// True when this build has the set's kernels and the processor runs them (and those before it).
bool KernelSetAvailable(KernelSet set);
// Makes every later kernel call (on any thread) use the highest available set up to `limit`, and
// returns it.
KernelSet UseKernels(KernelSet limit);

// "plain", "ssse3", "avx2", "avx512", "avx512vbmi", as VANTOREL_KERNELS spells them.
const char* KernelSetName(KernelSet set);
std::optional<KernelSet> ParseKernelSet(std::string_view name);

}  // namespace vantorel

namespace vantorel::kernel_sets {

// The tables the instruction-set files export; a build has those CMakeLists.txt compiles
// (VANTOREL_X86_KERNELS).
extern const KernelSetTable kSsse3;
extern const KernelSetTable kAvx2;
extern const KernelSetTable kAvx512;
extern const KernelSetTable kAvx512Vbmi;

}  // namespace vantorel::kernel_sets
