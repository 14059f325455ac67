// Lets raw deflate streams from libdeflate be concatenated into one stream,
// so strips of a PNG can be compressed in parallel: libdeflate has no flush,
// every output ends with a final block, and nothing records where that block
// starts. This walks the stream's blocks (decoding Huffman codes, writing no
// output) to find it, clears its final flag and appends an empty stored block
// so the next stream starts on a byte boundary.
#include <array>
#include <cstdint>
#include <cstring>

#include "core/image/deflate.h"

namespace ostrel::png_deflate {

namespace {

constexpr int kMaxBits = 15;

// A decoded code: bits 0-4 the bits to skip (code plus extra bits), then
// flags, bits 8-11 the code's length, bits 16+ its symbol. kSlow marks a
// table slot whose code is longer than the table resolves.
constexpr uint32_t kLength = 1 << 5, kEnd = 1 << 6, kBad = 1 << 7, kSlow = 1 << 12;
constexpr uint32_t kNotLiteral = kLength | kEnd | kBad | kSlow;

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::array<uint8_t, 256> kReversed = [] {
  std::array<uint8_t, 256> r{};
  for (int i = 0; i < 256; ++i)
    for (int b = 0; b < 8; ++b) r[i] |= uint8_t(((i >> b) & 1) << (7 - b));
  return r;
}();

struct Bits {
  const uint8_t* data;
  size_t limit;  // in bits; reads look up to 8 bytes past the current byte
  size_t pos = 0;

  uint64_t peek() const {
    uint64_t v;
    std::memcpy(&v, data + (pos >> 3), 8);  // little-endian hosts
    return v >> (pos & 7);
  }
  uint32_t take(int n) {
    const uint32_t v = uint32_t(peek() & ((uint64_t(1) << n) - 1));
    pos += size_t(n);
    return v;
  }
  bool over() const { return pos > limit; }
};

enum class Alphabet { kLitLen, kDist, kPlain };

// Canonical Huffman codes, resolved by a table of the next kBits bits and,
// for longer codes, bit by bit.
template <int kBits>
struct Huffman {
  std::array<uint32_t, 1 << kBits> fast;
  std::array<uint16_t, kMaxBits + 1> count;
  std::array<uint16_t, 320> sorted;  // symbols in canonical order
  Alphabet alphabet;

  // False for an over-subscribed set of lengths.
  bool build(const uint8_t* lengths, int n, Alphabet a) {
    alphabet = a;
    count.fill(0);
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::array<uint16_t, kMaxBits + 2> offset{};
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = left * 2 - count[len];
      if (left < 0) return false;
      offset[len + 1] = uint16_t(offset[len] + count[len]);
    }
    for (int s = 0; s < n; ++s)
      if (lengths[s]) sorted[offset[lengths[s]]++] = uint16_t(s);
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= kBits; ++len, code <<= 1)
      for (int k = 0; k < count[len]; ++k, ++code, ++index) {
        const uint32_t e = entry(sorted[index], len);
        for (uint32_t i = reversed(code, len); i < fast.size(); i += 1u << len) fast[i] = e;
      }
    // The slots left are prefixes of longer codes or of none.
    for (code >>= 1; code < fast.size(); ++code) fast[reversed(code, kBits)] = kSlow;
    if (a == Alphabet::kLitLen) merge_literals();
    return true;
  }

  // Codes are sent from their top bit.
  static uint32_t reversed(uint32_t code, int len) {
    return (uint32_t(kReversed[code & 0xFF]) << 8 | kReversed[code >> 8]) >> (16 - len);
  }

  uint32_t entry(int sym, int len) const {
    const uint32_t base = uint32_t(sym) << 16 | uint32_t(len) << 8;
    switch (alphabet) {
      case Alphabet::kPlain: return base | uint32_t(len);
      case Alphabet::kDist: return sym < 30 ? base | uint32_t(len + kDistExtra[sym]) : kBad;
      case Alphabet::kLitLen: break;
    }
    if (sym < 256) return base | uint32_t(len);
    if (sym == 256) return base | kEnd | uint32_t(len);
    if (sym > 285) return kBad;
    return base | kLength | uint32_t(len + kLengthExtra[sym - 257]);
  }

  // Most codes are literals, which need no decoding beyond their length: a
  // slot starting with two literals skips both at once. Read from the top
  // down, the lower slots still hold single codes.
  void merge_literals() {
    for (uint32_t i = fast.size(); i-- > 0;) {
      const uint32_t used = fast[i] & 31, next = fast[i >> used];
      if (!((fast[i] | next) & kNotLiteral) && ((next >> 8) & 15) <= uint32_t(kBits) - used)
        fast[i] = used + ((next >> 8) & 15);
    }
  }

  // The entry of the code at the bottom of `bits`; kBad for one not in use.
  uint32_t decode(uint64_t bits) const {
    if (const uint32_t e = fast[bits & (fast.size() - 1)]; !(e & kSlow)) return e;
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= int((bits >> (len - 1)) & 1);
      if (code - first < count[len]) return entry(sorted[index + code - first], len);
      index += count[len];
      first = (first + count[len]) << 1;
      code <<= 1;
    }
    return kBad;
  }
};

using LitLenCode = Huffman<11>;
using DistCode = Huffman<8>;

bool read_dynamic_tables(Bits& in, LitLenCode& litlen, DistCode& dist) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                         11, 4, 12, 3, 13, 2, 14, 1, 15};
  const int nlit = int(in.take(5)) + 257, ndist = int(in.take(5)) + 1, ncode = int(in.take(4)) + 4;
  uint8_t code_lengths[19] = {};
  for (int i = 0; i < ncode; ++i) code_lengths[kOrder[i]] = uint8_t(in.take(3));
  Huffman<7> pre;  // code length codes have at most 7 bits
  if (!pre.build(code_lengths, 19, Alphabet::kPlain)) return false;
  uint8_t lengths[286 + 30] = {};
  if (nlit > 286 || ndist > 30) return false;
  for (int i = 0; i < nlit + ndist;) {
    if (in.over()) return false;
    const uint32_t e = pre.decode(in.peek());
    if (e & kBad) return false;
    in.pos += e & 31;
    const int sym = int(e >> 16);
    if (sym < 16) {
      lengths[i++] = uint8_t(sym);
      continue;
    }
    int repeat;
    uint8_t value = 0;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + int(in.take(2));
    } else {
      repeat = sym == 17 ? 3 + int(in.take(3)) : 11 + int(in.take(7));
    }
    if (i + repeat > nlit + ndist) return false;
    while (repeat--) lengths[i++] = value;
  }
  return litlen.build(lengths, nlit, Alphabet::kLitLen) &&
         dist.build(lengths + nlit, ndist, Alphabet::kDist);
}

// Skips a Huffman-coded block body up to and past its end code, from a
// register of bits refilled without branches.
bool skip_codes(Bits& in, const LitLenCode& litlen, const DistCode& dist) {
  const uint8_t* p = in.data + (in.pos >> 3);
  const uint8_t* const end = in.data + (in.limit >> 3);
  uint64_t buf = 0;
  uint32_t avail = 0;
  auto consume = [&](uint32_t n) { buf >>= n, avail -= n; };
  // Tops up to at least 56 bits: a length and a distance take at most 48.
  auto refill = [&] {
    uint64_t more;
    std::memcpy(&more, p, 8);
    buf |= more << avail;
    p += (63 ^ avail) >> 3;
    avail |= 56;
  };
  refill();
  consume(in.pos & 7);
  for (;;) {
    if (p > end + 8) return false;
    refill();
    uint32_t e = litlen.fast[buf & (litlen.fast.size() - 1)];
    // Two slots of literals fit in one refill; anything else gets a fresh
    // one, as a length and a distance may need 48 bits.
    if (!(e & kNotLiteral)) {
      consume(e & 31);
      e = litlen.fast[buf & (litlen.fast.size() - 1)];
      if (!(e & kNotLiteral)) {
        consume(e & 31);
        continue;
      }
      refill();
    }
    if (e & (kSlow | kEnd | kBad)) [[unlikely]] {
      e = litlen.decode(buf);
      if (e & kBad) return false;
      if (e & kEnd) {
        consume(e & 31);
        in.pos = size_t(p - in.data) * 8 - avail;
        return true;
      }
    }
    consume(e & 31);
    if (e & kLength) {
      uint32_t d = dist.fast[buf & (dist.fast.size() - 1)];
      if (d & (kSlow | kBad)) [[unlikely]] {
        d = dist.decode(buf);
        if (d & kBad) return false;
      }
      consume(d & 31);
    }
  }
}

struct FixedCodes {
  LitLenCode litlen;
  DistCode dist;
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes = [] {
    FixedCodes f;
    uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    f.litlen.build(lengths, 288, Alphabet::kLitLen);
    std::memset(lengths, 5, 30);
    f.dist.build(lengths, 30, Alphabet::kDist);
    return f;
  }();
  return codes;
}

}  // namespace

// The walk reads up to kJoinSlack bytes ahead of the bits it uses.
size_t make_joinable(uint8_t* data, size_t size, size_t capacity) {
  if (size == 0 || capacity < size + kJoinSlack) return 0;
  std::memset(data + size, 0, kJoinSlack);
  Bits in{data, size * 8};
  LitLenCode litlen;
  DistCode dist;
  for (;;) {
    const size_t header = in.pos;
    const bool last = in.take(1);
    const uint32_t type = in.take(2);
    if (type == 0) {
      in.pos = (in.pos + 7) & ~size_t(7);
      const uint32_t len = in.take(16), nlen = in.take(16);
      if ((len ^ nlen) != 0xFFFF) return 0;
      in.pos += size_t(len) * 8;
    } else if (type == 1) {
      if (!skip_codes(in, fixed_codes().litlen, fixed_codes().dist)) return 0;
    } else if (type == 2) {
      if (!read_dynamic_tables(in, litlen, dist) || !skip_codes(in, litlen, dist)) return 0;
    } else {
      return 0;
    }
    if (in.over()) return 0;
    if (!last) continue;
    if ((in.pos + 7) / 8 != size) return 0;  // trailing bytes: not a lone stream
    data[header >> 3] &= uint8_t(~(1u << (header & 7)));
    // The stored block's three header bits are the zero bits from `in.pos`.
    const size_t end = in.pos;
    data[end >> 3] &= uint8_t((1u << (end & 7)) - 1);
    const size_t at = (end + 3 + 7) / 8;
    const uint8_t marker[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(data + at, marker, 4);
    return at + 4;
  }
}

}  // namespace ostrel::png_deflate
