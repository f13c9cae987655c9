/*
 * Asks the processor for its vector features on first use, keeps the answer for the whole process,
 * and compares feature sets member by member.
 */
#include "picture/CpuFeatures.h"

namespace vantorel {

bool CpuFeatures::Covers(const CpuFeatures& needed) const {
  // False only when a feature is needed but absent; extra features never count against a
  // processor, so an empty `needed` is always covered.
  const auto has = [](bool have, bool need) { return have || !need; };
  return has(ssse3, needed.ssse3) && has(avx2, needed.avx2) && has(fma, needed.fma) && has(bmi, needed.bmi) &&
         has(bmi2, needed.bmi2) && has(avx512f, needed.avx512f) && has(avx512bw, needed.avx512bw) &&
         has(avx512dq, needed.avx512dq) && has(avx512vl, needed.avx512vl) && has(avx512vbmi, needed.avx512vbmi);
}

namespace {

CpuFeatures Detect() {
  // Every member starts false, which is the whole answer where the block below is compiled out.
  CpuFeatures features;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // GCC and clang ask the processor (cpuid) and, for AVX and AVX-512, the operating system.
  __builtin_cpu_init();
  features.ssse3 = __builtin_cpu_supports("ssse3") != 0;
  features.avx2 = __builtin_cpu_supports("avx2") != 0;
  features.fma = __builtin_cpu_supports("fma") != 0;
  features.bmi = __builtin_cpu_supports("bmi") != 0;
  features.bmi2 = __builtin_cpu_supports("bmi2") != 0;
  features.avx512f = __builtin_cpu_supports("avx512f") != 0;
  features.avx512bw = __builtin_cpu_supports("avx512bw") != 0;
  features.avx512dq = __builtin_cpu_supports("avx512dq") != 0;
  features.avx512vl = __builtin_cpu_supports("avx512vl") != 0;
  features.avx512vbmi = __builtin_cpu_supports("avx512vbmi") != 0;
#endif
  return features;
}

}  // namespace

const CpuFeatures& ProcessorFeatures() {
  // The language runs this initialiser once, even if several threads make the first call together.
  static const CpuFeatures features = Detect();
  return features;
}

}  // namespace vantorel
