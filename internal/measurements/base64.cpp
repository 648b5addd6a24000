/*
 * Decodes Base64 text in a single pass, gathering 6-bit values into groups of four and writing
 * three bytes for each whole group. A table built at compile time sorts characters into values,
 * padding and invalid ones. The first "=" ends the main loop; a second loop then checks the
 * padding, and the partial group gives the last one or two bytes.
 */
#include "internal/measurements/base64.h"

#include <array>
#include <cstddef>
#include <string>

namespace measurements {
namespace {

// Both markers are negative, so they cannot be mistaken for a value from 0 to 63.
constexpr int kPad = -2;
constexpr int kInvalid = -1;

constexpr std::array<int, 256> MakeAlphabet() {
  std::array<int, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kChars.size(); ++i) table[static_cast<unsigned char>(kChars[i])] = int(i);
  table[static_cast<unsigned char>('=')] = kPad;
  return table;
}
constexpr std::array<int, 256> kAlphabet = MakeAlphabet();

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

base::Error IllegalAt(size_t offset) {
  return base::Error::New("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

base::Result<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::array<int, 4> group{};
  size_t filled = 0;
  size_t pos = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (IsLineBreak(c)) continue;
    // The cast maps bytes from 0x80 up to 128 to 255; where char is signed they would otherwise
    // index before the table.
    const int sextet = kAlphabet[static_cast<unsigned char>(c)];
    if (sextet == kInvalid) return base::Fail(IllegalAt(pos));
    if (sextet == kPad) break;
    group[filled++] = sextet;
    if (filled == 4) {
      // For "gAGA" the values are 32, 0, 6 and 0, which make 0x800180 and so the bytes 80 01 80.
      const uint32_t bits = uint32_t(group[0]) << 18 | uint32_t(group[1]) << 12 |
                            uint32_t(group[2]) << 6 | uint32_t(group[3]);
      out.push_back(uint8_t(bits >> 16));
      out.push_back(uint8_t(bits >> 8));
      out.push_back(uint8_t(bits));
      filled = 0;
    }
  }
  if (pos == text.size()) {
    // The text ended without padding: only whole groups are standard Base64.
    if (filled != 0) return base::Fail(IllegalAt(text.size()));
    return out;
  }

  // text[pos] is the first "=": it may only stand in the third or fourth place of a group,
  // and in the third place it needs a second "=".
  if (filled < 2) return base::Fail(IllegalAt(pos));
  // Two values need two pads and give one byte; three values need one pad and give two bytes.
  const size_t pads_needed = 4 - filled;
  size_t pads = 0;
  // pos still stands on the first "=", so this loop counts that one too.
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (IsLineBreak(c)) continue;
    if (c != '=' || pads == pads_needed) return base::Fail(IllegalAt(pos));
    ++pads;
  }
  if (pads != pads_needed) return base::Fail(IllegalAt(text.size()));
  const uint32_t bits = uint32_t(group[0]) << 18 | uint32_t(group[1]) << 12 |
                        (filled == 3 ? uint32_t(group[2]) << 6 : 0u);
  out.push_back(uint8_t(bits >> 16));
  if (filled == 3) out.push_back(uint8_t(bits >> 8));
  return out;
}

}  // namespace measurements
