// Utf8ReplacingReader: reads text as well-formed UTF-8, each ill-formed part as U+FFFD.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace api_http {

// Utf8ReplacingReader is an input iterator over the bytes of a text in which every maximal
// ill-formed subpart of a UTF-8 sequence (Unicode 15, section 3.9) reads as the three bytes of
// U+FFFD, and everything else as it is. It copies nothing, so a parser reads a body of any
// size through it at no cost in memory. A default-made reader at the text's end compares
// equal to a reader that has read all of it. Not thread-safe; copies are independent.
class Utf8ReplacingReader {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  Utf8ReplacingReader() = default;
  Utf8ReplacingReader(const char* pos, const char* end) : pos_(pos), end_(end) { Start(); }

  char operator*() const { return replacing_ ? kReplacement[out_] : pos_[out_]; }
  Utf8ReplacingReader& operator++() {
    if (++out_ < len_) return *this;
    pos_ += skip_;
    Start();
    return *this;
  }
  Utf8ReplacingReader operator++(int) {
    Utf8ReplacingReader before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Utf8ReplacingReader& other) const {
    return pos_ == other.pos_ && out_ == other.out_;
  }

  // Rest gives the text as written from the byte being read on; meaningful when that byte reads
  // as it is (not within a replacement).
  std::string_view Rest() const { return {pos_ + out_, static_cast<size_t>(end_ - pos_) - out_}; }

  // end gives the reader past the last byte of text.
  static Utf8ReplacingReader end(std::string_view text) {
    Utf8ReplacingReader r;
    r.pos_ = r.end_ = text.data() + text.size();
    return r;
  }
  static Utf8ReplacingReader begin(std::string_view text) {
    return {text.data(), text.data() + text.size()};
  }

 private:
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";

  // Start looks at the sequence at pos_: a well-formed one is read as it is, an ill-formed
  // part as U+FFFD.
  void Start() {
    out_ = 0;
    if (pos_ == end_) {
      len_ = skip_ = 0;
      replacing_ = false;
      return;
    }
    const size_t well_formed = WellFormedLength();
    replacing_ = well_formed == 0;
    skip_ = replacing_ ? IllFormedLength() : well_formed;
    len_ = replacing_ ? 3 : skip_;
  }

  // Lead gives the length of the sequence that b begins and the range of its second byte
  // (Table 3-7); false when b begins none.
  static bool Lead(unsigned char b, size_t& n, unsigned char& lo, unsigned char& hi) {
    lo = 0x80;
    hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    return true;
  }

  // Matched counts the bytes from pos_ that begin a well-formed sequence; need gives its full
  // length.
  size_t Matched(size_t& need) const {
    const auto b = static_cast<unsigned char>(*pos_);
    if (b < 0x80) {
      need = 1;
      return 1;
    }
    unsigned char lo, hi;
    if (!Lead(b, need, lo, hi)) {
      need = 1;
      return 0;
    }
    size_t i = 1;
    for (; i < need && pos_ + i < end_; ++i) {
      const auto c = static_cast<unsigned char>(pos_[i]);
      if (c < lo || c > hi) break;
      lo = 0x80;
      hi = 0xBF;
    }
    return i;
  }

  size_t WellFormedLength() const {
    size_t need = 0;
    const size_t n = Matched(need);
    return n == need ? n : 0;
  }
  // IllFormedLength gives the length of the maximal subpart at pos_ (at least one byte).
  size_t IllFormedLength() const {
    size_t need = 0;
    const size_t n = Matched(need);
    return n == 0 ? 1 : n;
  }

  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  size_t out_ = 0;   // the byte of the current sequence (or replacement) being read
  size_t len_ = 0;   // bytes read for the current sequence: its own, or 3 for U+FFFD
  size_t skip_ = 0;  // bytes of the text that the current sequence covers
  bool replacing_ = false;
};

}  // namespace api_http
