#include "platform/FolderLock.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestFiles.h"

namespace vantorel {
namespace {

using test::TempDir;

TEST(FolderLock, OneHolderAtATime) {
  TempDir dir;
  std::filesystem::create_directories(dir / "GP2");
  FolderLock first;
  ASSERT_TRUE(first.Acquire(dir / "GP2", std::chrono::milliseconds(0)));
  // Another holder (another thread, as another program would be) waits and gives up.
  bool second = true;
  std::thread([&] {
    FolderLock other;
    const auto start = std::chrono::steady_clock::now();
    second = other.Acquire(dir / "GP2", std::chrono::milliseconds(100));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  }).join();
  EXPECT_FALSE(second);
  // Another folder is not locked, nor is a folder that does not exist ever locked.
  std::thread([&] {
    FolderLock other;
    EXPECT_TRUE(other.Acquire(dir.path(), std::chrono::milliseconds(0)));
    EXPECT_FALSE(other.Acquire(dir / "missing", std::chrono::milliseconds(0)));
    EXPECT_FALSE(other.Held());
  }).join();
  // Let go, the folder is free again.
  first.Release();
  std::thread([&] {
    FolderLock other;
    EXPECT_TRUE(other.Acquire(dir / "GP2", std::chrono::milliseconds(0)));
  }).join();
}

}  // namespace
}  // namespace vantorel
