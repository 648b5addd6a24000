#include "components/logger/quote.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace logger {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// DecodeRune reads the UTF-8 sequence at s[i]; size receives its length. Returns kInvalid (with
// size 1) for a byte that starts no valid sequence: overlong forms, surrogates and values above
// U+10FFFF included.
char32_t DecodeRune(std::string_view s, size_t i, size_t& size) {
  auto b0 = static_cast<unsigned char>(s[i]);
  size = 1;
  if (b0 < 0x80) return b0;
  size_t n = 0;
  char32_t r = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, r = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, r = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (i + n > s.size()) return kInvalid;
  for (size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kInvalid;
  size = n;
  return r;
}

// IsInvisible tells whether a non-ASCII character is a control, format or separator character
// that a reader would not see.
bool IsInvisible(char32_t r) {
  return (r >= 0x80 && r <= 0xA0) || r == 0xAD || r == 0x1680 || (r >= 0x2000 && r <= 0x200F) ||
         (r >= 0x2028 && r <= 0x202F) || (r >= 0x205F && r <= 0x2064) || r == 0x3000 ||
         r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB);
}

// AppendHexEscape appends a backslash, the letter and the value in lower-case hexadecimal digits,
// at least width of them: \u003c, \xff. Written by hand, as fmt::format would allocate.
void AppendHexEscape(std::string& out, char letter, uint32_t value, int width) {
  static constexpr char kDigits[] = "0123456789abcdef";
  int digits = width;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  out += '\\';
  out += letter;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// JSONRune appends the character r, found at s[i] with size bytes, as a JSON string writes it.
void JSONRune(std::string& out, std::string_view s, size_t i, size_t size, char32_t r) {
  switch (r) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '<':
    case '>':
    case '&':
    case 0x2028:
    case 0x2029:
      AppendHexEscape(out, 'u', r, 4);
      break;
    case kInvalid:
      out += "\\ufffd";
      break;
    default:
      if (r < 0x20) {
        AppendHexEscape(out, 'u', r, 4);
      } else {
        out.append(s.substr(i, size));
      }
  }
}

// QuotedRune appends the character r, found at s[i] with size bytes, as a quoted text-form
// value writes it.
void QuotedRune(std::string& out, std::string_view s, size_t i, size_t size, char32_t r) {
  switch (r) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\v':
      out += "\\v";
      break;
    case kInvalid:
      AppendHexEscape(out, 'x', static_cast<unsigned char>(s[i]), 2);
      break;
    default:
      if (r < 0x20 || r == 0x7F) {
        AppendHexEscape(out, 'x', r, 2);
      } else if (IsInvisible(r)) {
        AppendHexEscape(out, 'u', r, 4);
      } else {
        out.append(s.substr(i, size));
      }
  }
}

// IsPlain tells whether both forms write the byte as it is, and count it as one byte.
bool IsPlain(char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// PlainRun gives how many bytes from s[i] on are plain (IsPlain).
size_t PlainRun(std::string_view s, size_t i) {
  size_t n = i;
  while (n < s.size() && IsPlain(s[n])) ++n;
  return n - i;
}

// Room gives how far used may grow while staying within limit (0 when already beyond).
size_t Room(size_t used, size_t limit) { return used < limit ? limit - used : 0; }

// AppendEscaped appends s quoted, each character written by rune, cut as AppendJSONString tells.
// It remembers the last place where the note and the closing quote still fit, so that a cut
// costs one pass over at most limit bytes of output.
template <typename Rune>
bool AppendEscaped(std::string& out, std::string_view s, size_t limit, Rune rune) {
  const size_t start = out.size();
  out += '"';
  size_t keep_out = out.size();  // the output up to the last place where a cut may end
  size_t keep_in = 0;            // the bytes of s written up to there
  for (size_t i = 0; i < s.size();) {
    // Plain characters go in as one run, as far as the note and the closing quote still fit
    // after each of them; the rest go one by one.
    if (const size_t take =
            std::min(PlainRun(s, i), Room(out.size() - start + kCutNoteRoom + 1, limit))) {
      out.append(s.substr(i, take));
      i += take;
      keep_out = out.size();
      keep_in = i;
      continue;
    }
    size_t size = 0;
    const char32_t r = DecodeRune(s, i, size);
    rune(out, s, i, size, r);
    i += size;
    const size_t written = out.size() - start;
    if (written + 1 > limit) {  // no room left for the closing quote
      out.resize(keep_out);
      AppendCutNote(out, s.size() - keep_in);
      out += '"';
      return true;
    }
    if (written + kCutNoteRoom + 1 <= limit) {
      keep_out = out.size();
      keep_in = i;
    }
  }
  out += '"';
  return false;
}

// RuneWidth is the most bytes that the character takes in either form.
size_t RuneWidth(std::string_view s, size_t i, size_t size, char32_t r) {
  if (r >= 0x20 && r < 0x7F && r != '"' && r != '\\' && r != '<' && r != '>' && r != '&') return 1;
  std::string scratch;  // an escape is short: no allocation
  JSONRune(scratch, s, i, size, r);
  const size_t json = scratch.size();
  scratch.clear();
  QuotedRune(scratch, s, i, size, r);
  return std::max(json, scratch.size());
}

}  // namespace

std::string CutNote(size_t cut) {
  std::string out;
  AppendCutNote(out, cut);
  return out;
}

void AppendCutNote(std::string& out, size_t cut) {
  fmt::format_to(std::back_inserter(out), " ... [{} more bytes cut]", cut);
}

bool AppendJSONString(std::string& out, std::string_view s, size_t limit) {
  return AppendEscaped(out, s, limit, JSONRune);
}

bool NeedsQuoting(std::string_view s) {
  for (char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
    if (!plain) return true;
  }
  return false;
}

bool AppendQuoted(std::string& out, std::string_view s, size_t limit) {
  return AppendEscaped(out, s, limit, QuotedRune);
}

size_t WrittenSize(std::string_view s) {
  size_t total = 0;
  for (size_t i = 0; i < s.size();) {
    if (const size_t run = PlainRun(s, i)) {
      total += run;
      i += run;
      continue;
    }
    size_t size = 0;
    const char32_t r = DecodeRune(s, i, size);
    total += RuneWidth(s, i, size, r);
    i += size;
  }
  return total;
}

size_t WrittenPrefix(std::string_view s, size_t limit) {
  size_t total = 0;
  for (size_t i = 0; i < s.size();) {
    if (const size_t take = std::min(PlainRun(s, i), Room(total, limit))) {
      total += take;
      i += take;
      continue;
    }
    size_t size = 0;
    const char32_t r = DecodeRune(s, i, size);
    total += RuneWidth(s, i, size, r);
    if (total > limit) return i;
    i += size;
  }
  return s.size();
}

size_t QuotedPrefix(std::string_view s, size_t limit) {
  size_t total = WrittenSize("\"\"");
  std::string piece;
  for (size_t i = 0; i < s.size();) {
    size_t size = 0;
    const char32_t r = DecodeRune(s, i, size);
    piece.clear();
    QuotedRune(piece, s, i, size, r);
    total += WrittenSize(piece);
    if (total > limit) return i;
    i += size;
  }
  return s.size();
}

std::string CutWritten(std::string_view s, size_t limit) {
  std::string out;
  AppendCutWritten(out, s, limit);
  return out;
}

bool AppendCutWritten(std::string& out, std::string_view s, size_t limit) {
  size_t total = 0;
  size_t keep = 0;  // the bytes of s that leave room for the note
  for (size_t i = 0; i < s.size();) {
    if (const size_t take = std::min(PlainRun(s, i), Room(total + kCutNoteRoom, limit))) {
      total += take;
      i += take;
      keep = i;
      continue;
    }
    size_t size = 0;
    const char32_t r = DecodeRune(s, i, size);
    total += RuneWidth(s, i, size, r);
    i += size;
    if (total > limit) {
      out.append(s.substr(0, keep));
      AppendCutNote(out, s.size() - keep);
      return true;
    }
    if (total + kCutNoteRoom <= limit) keep = i;
  }
  out.append(s);
  return false;
}

}  // namespace logger
