/*
 * Builds one merged kernel table for each kernel set, on first use, and hands out a pointer to the
 * active one. The merge goes from the plain set upwards, overlaying what each set exports until
 * one is missing or unsupported by the processor. The starting choice comes from the environment
 * and can be replaced at run time. A switch only moves the pointer, since the merged tables never
 * change once built, so references already handed out stay valid.
 */
#include "picture/Kernels.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantorel {

namespace {

constexpr size_t kSetCount = std::size(kKernelSets);

// The table each set exports, or null for the plain set and for sets this build leaves out.
const KernelSetTable* ExportedTable(KernelSet set) {
#if defined(VANTOREL_X86_KERNELS)
  switch (set) {
    case KernelSet::kPlain: return nullptr;
    case KernelSet::kSsse3: return &kernel_sets::kSsse3;
    case KernelSet::kAvx2: return &kernel_sets::kAvx2;
    case KernelSet::kAvx512: return &kernel_sets::kAvx512;
    case KernelSet::kAvx512Vbmi: return &kernel_sets::kAvx512Vbmi;
  }
#else
  (void)set;
#endif
  return nullptr;
}

// Each entry takes the non-null ones of `over`.
void Overlay(KernelTable& table, const KernelTable& over) {
  const auto take = [](auto& entry, auto from) {
    if (from != nullptr) entry = from;
  };
  // A new KernelTable entry needs its own line here; without one it stays null in every merged
  // table and callers run the plain code.
  take(table.fillLine, over.fillLine);
  take(table.interleavePlanes, over.interleavePlanes);
  take(table.convert8, over.convert8);
  take(table.horizontalRows4, over.horizontalRows4);
  take(table.verticalRow, over.verticalRow);
  take(table.horizontalRows16, over.horizontalRows16);
  take(table.interleavedRing, over.interleavedRing);
  take(table.verticalRows16, over.verticalRows16);
  take(table.sureLimit, over.sureLimit);
  take(table.interleaveIndices16, over.interleaveIndices16);
  take(table.halfPlanes, over.halfPlanes);
  take(table.halfIndexPlanes, over.halfIndexPlanes);
  take(table.halfHorizontal, over.halfHorizontal);
  take(table.halfVertical, over.halfVertical);
}

// For each set, whether it is available and the kernels active with it: those of every set up to
// it. Built once.
struct Choices {
  std::array<bool, kSetCount> available{};
  std::array<KernelTable, kSetCount> tables{};
};

const Choices& AllChoices() {
  static const Choices choices = [] {
    Choices c;
    const CpuFeatures& processor = ProcessorFeatures();
    KernelTable merged;
    bool available = true;
    for (size_t i = 0; i < kSetCount; ++i) {
      // The plain set exports no table, so testing it like the others would mark every set
      // unavailable.
      if (i > 0) {
        const KernelSetTable* exported = ExportedTable(kKernelSets[i]);
        available = available && exported != nullptr && processor.Covers(exported->needs);
        if (available) Overlay(merged, exported->kernels);
      }
      c.available[i] = available;
      // With AVX2 but no AVX-512, entries 3 and 4 are false and repeat the table of entry 2.
      c.tables[i] = merged;
    }
    return c;
  }();
  return choices;
}

KernelSet BestUpTo(KernelSet limit) {
  const Choices& choices = AllChoices();
  // The enumerator doubles as an index, so kKernelSets must keep the enum's order. With entry 2
  // the highest available, a limit of 4 steps down to 2; entry 0 is always available, which ends
  // the loop.
  auto i = static_cast<size_t>(limit);
  while (i > 0 && !choices.available[i]) --i;
  return kKernelSets[i];
}

// The cap VANTOREL_KERNELS sets, the highest set without it.
KernelSet StartingLimit() {
  const char* value = std::getenv("VANTOREL_KERNELS");
  if (value == nullptr || *value == '\0') return KernelSet::kAvx512Vbmi;
  if (const std::optional<KernelSet> set = ParseKernelSet(value)) return *set;
  std::fprintf(stderr, "vantorel: VANTOREL_KERNELS=%s is none of plain, ssse3, avx2, avx512, avx512vbmi; ignored\n",
               value);
  return KernelSet::kAvx512Vbmi;
}

struct Active {
  std::atomic<const KernelTable*> table;
  std::atomic<KernelSet> set;
};

Active& ActiveChoice() {
  static Active active = [] {
    const KernelSet set = BestUpTo(StartingLimit());
    // Returned as a temporary built in place, because atomics can't be copied or moved.
    return Active{&AllChoices().tables[static_cast<size_t>(set)], set};
  }();
  return active;
}

}  // namespace

// Relaxed order is enough: every reader passes through the static initialisation, which finishes
// after all tables are built.
const KernelTable& ActiveKernels() { return *ActiveChoice().table.load(std::memory_order_relaxed); }

KernelSet ActiveKernelSet() { return ActiveChoice().set.load(std::memory_order_relaxed); }

bool KernelSetAvailable(KernelSet set) { return AllChoices().available[static_cast<size_t>(set)]; }

KernelSet UseKernels(KernelSet limit) {
  const KernelSet set = BestUpTo(limit);
  // If this is the first use, the environment's choice is made here and then overwritten.
  Active& active = ActiveChoice();
  active.table.store(&AllChoices().tables[static_cast<size_t>(set)], std::memory_order_relaxed);
  active.set.store(set, std::memory_order_relaxed);
  return set;
}

const char* KernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::kPlain: return "plain";
    case KernelSet::kSsse3: return "ssse3";
    case KernelSet::kAvx2: return "avx2";
    case KernelSet::kAvx512: return "avx512";
    case KernelSet::kAvx512Vbmi: return "avx512vbmi";
  }
  return "plain";
}

std::optional<KernelSet> ParseKernelSet(std::string_view name) {
  // The match is exact and case-sensitive: "AVX2" gives nullopt.
  for (KernelSet set : kKernelSets) {
    if (name == KernelSetName(set)) return set;
  }
  return std::nullopt;
}

}  // namespace vantorel
