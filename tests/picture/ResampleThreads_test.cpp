// Large pictures are resampled on two threads, each making half of the destination rows with a
// ring of work rows of its own; the bytes must be those of the same picture resampled on one
// thread, which a source of rows made on demand always is. Checked under every kernel set this
// processor runs, with halves that start on and off a batch of work rows and lists that fold back
// at the bottom edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "picture/GraphicTools.h"
#include "picture/Kernels.h"

namespace vantorel {
namespace {

// The picture's rows handed out one by one: the resampler then runs on one thread.
class RowsOnDemand final : public SourceRows {
 public:
  explicit RowsOnDemand(const Picture24& picture) : picture_(picture) {}
  int32_t Width() const override { return picture_.Width(); }
  int32_t Height() const override { return picture_.Height(); }
  const uint8_t* Row(int32_t y) override { return picture_.Row(y); }

 private:
  const Picture24& picture_;
};

Picture24 Noise(int32_t width, int32_t height, uint32_t seed) {
  Picture24 picture(width, height);
  std::mt19937 random(seed);
  for (size_t i = 0; i < picture.ByteSize(); ++i) picture.Data()[i] = static_cast<uint8_t>(random());
  return picture;
}

TEST(ResampleThreads, LargePicturesGiveTheBytesOfOneThread) {
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  // Above the two-thread size (2^20 pixels): shrinking both ways, to a height that splits off a
  // batch boundary, a tall narrow picture to an odd height, and enlarging the rows; and a shrink
  // to half, which one thread makes on its integer path.
  const Case sizes[] = {{1280, 960, 320, 240},
                        {1100, 1000, 333, 37},
                        {600, 2000, 77, 45},
                        {1030, 1024, 517, 1100},
                        {1280, 1000, 640, 500}};
  const KernelSet previous = ActiveKernelSet();
  for (KernelSet set : kKernelSets) {
    if (!KernelSetAvailable(set)) continue;
    UseKernels(set);
    for (const Case& s : sizes) {
      const Picture24 source = Noise(s.sw, s.sh, static_cast<uint32_t>(s.sw * 7 + s.dh));
      for (int32_t method : {kStretchFiltered, kStretchHalftone}) {
        SCOPED_TRACE(std::string(KernelSetName(set)) + " " + std::to_string(s.sw) + "x" + std::to_string(s.sh) +
                     " to " + std::to_string(s.dw) + "x" + std::to_string(s.dh) + " method " + std::to_string(method));
        Picture24 whole;
        Picture24 byRows;
        ASSERT_TRUE(ResizeInto(source, whole, s.dw, s.dh, kMitchellFilterIndex, method));
        RowsOnDemand rows(source);
        ASSERT_TRUE(ResizeInto(rows, byRows, s.dw, s.dh, kMitchellFilterIndex, method));
        EXPECT_TRUE(whole == byRows);
      }
    }
  }
  UseKernels(previous);
}

// Several callers resampling large pictures at once, each on its own thread, over and over:
// whichever of them gets the second thread, every picture has the bytes of one thread.
TEST(ResampleThreads, CallersAtOnceGiveTheBytesOfOneThread) {
  const Picture24 source = Noise(1280, 1000, 5);
  Picture24 expected;
  RowsOnDemand rows(source);
  ASSERT_TRUE(ResizeInto(rows, expected, 301, 77, kMitchellFilterIndex, kStretchFiltered));
  constexpr int kCallers = 3;
  bool same[kCallers] = {};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      same[c] = true;
      for (int round = 0; round < 20; ++round) {
        Picture24 out;
        same[c] =
            same[c] && ResizeInto(source, out, 301, 77, kMitchellFilterIndex, kStretchFiltered) && out == expected;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (int c = 0; c < kCallers; ++c) EXPECT_TRUE(same[c]) << "caller " << c;
}

#ifndef _WIN32
// A child of fork has no helper thread, even when its parent had one running: its large pictures
// are made, with the same bytes, on the one thread it has.
TEST(ResampleThreads, AChildOfForkMakesLargePicturesAlone) {
  const Picture24 source = Noise(1280, 960, 5);
  Picture24 parent;
  ASSERT_TRUE(ResizeInto(source, parent, 320, 240, kMitchellFilterIndex, kStretchFiltered));
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(20);  // a child that hangs waiting for the helper ends, and the test fails
    Picture24 again;
    const bool made = ResizeInto(source, again, 320, 240, kMitchellFilterIndex, kStretchFiltered);
    _exit(made && again == parent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}
#endif

}  // namespace
}  // namespace vantorel
