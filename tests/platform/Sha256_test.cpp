/*
 * Compares SHA-256 results with known digests, both through the one-shot Sha256Hex and through a
 * Sha256 object fed piece by piece. Fixed texts come first, then a table of sizes whose bytes are
 * computed from their index. The two ways share one expected digest, so a mismatch in the second
 * alone points at the state carried between Update calls.
 */
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

// Digests from sha256sum. The patterned inputs sit at the padding's edges (55, 56, 63, 64 and 65
// bytes, two blocks less one), and each is also fed in uneven pieces.
TEST(Sha256, AgreesWithSha256sum) {
  EXPECT_EQ(Sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256Hex(twoBlocks.data(), twoBlocks.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string million(1000000, 'a');
  EXPECT_EQ(Sha256Hex(million.data(), million.size()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  struct Case {
    size_t size;
    const char* digest;
  };
  const Case cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {1, "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
      {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
      {100000, "d96bab6a55ee326ba206dd4a85a6e95e14360d7fabbf448f03e689c24382b7d0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> bytes(c.size);
    // The cast keeps the low eight bits: index 36 gives 255, and index 37 gives 262, stored as 6.
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), c.digest);
    Sha256 pieces;
    size_t at = 0;
    // Steps run 1, 4, 13, 40, 24, 73 and so on, within 1 to 97, so 65 bytes arrive as 1, 4, 13, 40
    // and a clamped 7. Size 0 skips the loop and finishes without an Update.
    for (size_t step = 1; at < bytes.size(); step = step * 3 % 97 + 1) {
      const size_t take = std::min(step, bytes.size() - at);
      pieces.Update(bytes.data() + at, take);
      at += take;
    }
    EXPECT_EQ(pieces.FinishHex(), c.digest);
  }
}

}  // namespace
}  // namespace vantorel
