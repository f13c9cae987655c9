// The processor features the vector kernels need (picture/Kernels.h), detected once.
#pragma once

namespace vantorel {

struct CpuFeatures {
  bool ssse3 = false;
  bool avx2 = false;
  bool fma = false;  // fused multiply-add on 256-bit vectors (FMA3)
  bool bmi = false;
  bool bmi2 = false;
  // The AVX-512 ones are reported only when the operating system also saves the 512-bit registers.
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512dq = false;
  bool avx512vl = false;
  bool avx512vbmi = false;

  // True when every feature `needed` asks for is here.
  bool Covers(const CpuFeatures& needed) const;
};

// What this processor has, asked once. A build whose compiler cannot ask (or not for x86) reports
// no features, and every kernel site then takes its plain path.
const CpuFeatures& ProcessorFeatures();

}  // namespace vantorel
