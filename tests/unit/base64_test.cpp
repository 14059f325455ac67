/*
 * Checks the Base64 encoder and decoder against fixed vectors, against a slow encoder written out
 * here, and against each other. Input bytes come from literals or a seeded generator, so a failing
 * length can be replayed exactly. The encoded text is compared with the reference before it is
 * decoded, which tells an encoder mistake from a decoder one. The last test pins the decoder's
 * error texts and offsets word for word, so rewording an error means changing its table too.
 */
#include "core/common/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace ostrel {
namespace {

// Bit by bit, as RFC 4648 describes it: the yardstick for the table encoder.
std::string reference_encode(const std::vector<uint8_t>& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    const size_t n = std::min<size_t>(3, in.size() - i);
    uint32_t v = 0;
    // Bytes past the end count as zero. The tail "b" of "foob" gives v = 0x620000, whose sextets
    // are 24, 32, 0 and 0.
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? in[i + k] : 0);
    // n input bytes fill n + 1 digits, hence k <= n; the rest is padding. For "b" that is "Yg" and
    // then "==".
    for (size_t k = 0; k < 4; ++k) out += k <= n ? abc[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// The same length and seed give the same bytes on any platform, as the standard fixes the output
// of mt19937.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A literal passed here ends at its first NUL, so zero bytes have to come from elsewhere. Chars
// above 0x7f become 0x80 to 0xff.
std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, KnownVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", "//79/Pv6+fg="},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), coded) << plain;
    const auto back = base64_decode(coded);
    ASSERT_TRUE(back) << coded << ": " << back.error();
    EXPECT_EQ(*back, bytes_of(plain)) << coded;
  }
}

TEST(Base64, RoundTripsEveryShortLengthAndLargeRandomData) {
  // Short lengths cover every tail of the 6-byte and 2-group fast paths.
  for (size_t n = 0; n <= 70; ++n) {
    const auto data = random_bytes(n, static_cast<uint32_t>(n));
    const std::string coded = base64_encode(data);
    ASSERT_EQ(coded, reference_encode(data)) << "length " << n;
    const auto back = base64_decode(coded);
    ASSERT_TRUE(back) << "length " << n << ": " << back.error();
    EXPECT_EQ(*back, data) << "length " << n;
  }
  // Both sizes leave one byte over (65536 = 3 × 21845 + 1), so both texts end in "==".
  for (size_t n : {size_t{65536}, size_t{100003}}) {  // past the decoder's check blocks
    const auto data = random_bytes(n, 7);
    const std::string coded = base64_encode(data);
    EXPECT_EQ(coded, reference_encode(data));
    EXPECT_EQ(base64_decode(coded).value(), data);
  }
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)).value(), all);
}

TEST(Base64, AppendKeepsWhatIsThere) {
  std::string out = "data:image/png;base64,";
  base64_encode_append(out, bytes_of("foobar!"));
  EXPECT_EQ(out, "data:image/png;base64,Zm9vYmFyIQ==");
}

// The table also fixes which error wins. "Zm9v\n" has five characters but is reported for its
// character, and "Zg===" for its length rather than its padding.
TEST(Base64, RejectsAnythingButCanonicalText) {
  // 400 characters are 100 whole groups, so a fault two characters after them is at offset 402.
  const std::string long_valid(400, 'A');
  // In the trailing-bits cases "h" is 33 (100001), and its low four bits belong to no byte, so
  // they must be zero; "Zg==" passes because "g" is 32. In "Zm9=" the digit "9" is 61 (111101),
  // with two spare bits of 01.
  const std::pair<std::string, std::string> cases[] = {
      {"Zg", "invalid Base64: length is not a multiple of 4"},
      {"Zg=", "invalid Base64: length is not a multiple of 4"},
      {"Zg===", "invalid Base64: length is not a multiple of 4"},
      {"Zm9vYg", "invalid Base64: length is not a multiple of 4"},
      {"Zm9v\n", "invalid Base64: unexpected character at offset 4"},
      {"Zm9v\r\nZm9v", "invalid Base64: unexpected character at offset 4"},
      {"Zm 9v", "invalid Base64: unexpected character at offset 2"},
      {" Zm9vYmFy  ", "invalid Base64: unexpected character at offset 0"},
      {"Zm9\t", "invalid Base64: unexpected character at offset 3"},
      {"data:image/png;base64,Zm9v", "invalid Base64: unexpected character at offset 4"},
      {"Zm9v!mFy", "invalid Base64: unexpected character at offset 4"},
      {"Zm9-", "invalid Base64: unexpected character at offset 3"},  // URL-safe alphabet
      {"Zm9v\xc3\xa9mFy", "invalid Base64: unexpected character at offset 4"},
      {long_valid + "AA*A" + long_valid, "invalid Base64: unexpected character at offset 402"},
      {"Zg=v", "invalid Base64: bad padding at offset 2"},
      {"Z===", "invalid Base64: bad padding at offset 1"},
      {"====", "invalid Base64: bad padding at offset 0"},
      {"Zg==Zm9v", "invalid Base64: bad padding at offset 2"},
      {"Zm=vZm9v", "invalid Base64: bad padding at offset 2"},
      {long_valid + "Zg==" + long_valid, "invalid Base64: bad padding at offset 402"},
      {"Zh==", "invalid Base64: bad padding (non-zero trailing bits) at offset 1"},
      {"Zm9=", "invalid Base64: bad padding (non-zero trailing bits) at offset 2"},
      {"Zm9vYm//", ""},  // control: valid
  };
  for (const auto& [text, error] : cases) {
    const auto got = base64_decode(text);
    // An empty error text marks input that must decode.
    if (error.empty()) {
      EXPECT_TRUE(got) << text;
    } else {
      ASSERT_FALSE(got) << text;
      EXPECT_EQ(got.error(), error) << text;
    }
  }
}

}  // namespace
}  // namespace ostrel
