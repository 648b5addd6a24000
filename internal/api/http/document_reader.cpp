#include "internal/api/http/document_reader.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/api/http/deferred_errors.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/document_input.h"
#include "internal/api/http/key_spelling.h"

namespace api_http {

namespace {

// WideJson only parses: with long double numbers, a number such as 1e400 under a skipped key
// is read and dropped instead of ending the parse as out of range.
using WideJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                      std::uint64_t, long double>;

// DocumentReader fills a document from the parser's events (see ReadDocument). Errors that end
// the parse stop it at once; a value of a wrong type is kept aside with the rank of its place,
// for a later spelling of its key may still replace it.
class DocumentReader {
 public:
  DocumentReader(const Place& root, void* out, DocumentInput::State& input)
      : root_(root), out_(out), input_(input) {}

  bool null() { return Value({}); }
  bool boolean(bool) { return Value({.type = Scalar::Type::kBoolean}); }
  bool number_integer(WideJson::number_integer_t v) {
    if (DocumentInput::TakeOverflow(input_)) return Overflow(input_.overflow);
    return Value({.type = Scalar::Type::kInteger, .integer = v});
  }
  bool number_unsigned(WideJson::number_unsigned_t v) {
    if (DocumentInput::TakeOverflow(input_)) return Overflow(input_.overflow);
    return Value({.type = Scalar::Type::kUnsigned, .unsigned_integer = v});
  }
  bool number_float(WideJson::number_float_t v, const std::string& text) {
    if (DocumentInput::TakeOverflow(input_)) return Overflow(input_.overflow);
    if (std::fabs(v) > std::numeric_limits<double>::max()) return Overflow(text);
    return Value({.type = Scalar::Type::kFloat, .floating = static_cast<double>(v)});
  }
  bool string(std::string& v) { return Value({.type = Scalar::Type::kText, .text = &v}); }
  bool binary(WideJson::binary_t&) { return Value({}); }

  // key names the member that follows: the field of that spelling, or none to skip it. Of the
  // spellings of one field (EqualFold), the exact one counts, else the one that sorts first by
  // its bytes; of one spelling given twice, the last. One that counts after another empties
  // the field and drops its errors before its own value comes.
  bool key(std::string& k) {
    if (skip_ > 0) return true;
    Frame& f = frames_[top_ - 1];  // keys come only in objects
    f.at = kNoField;
    for (uint32_t m = 0; m < f.place->fields.size(); ++m) {
      const Field& field = f.place->fields[m];
      if (!EqualFold(k, field.key)) continue;
      KeySpelling& spelling = f.spellings[m];
      const bool replaces = spelling.Taken();
      if (!spelling.Take(k, field.key)) return true;
      f.at = m;
      if (replaces) {
        field.place->reset(field.member(f.value));
        errors_.DropWithin(RankHere());
      }
      return true;
    }
    return true;
  }

  bool start_object(std::size_t) { return Open(Place::Kind::kObject, "object"); }
  bool start_array(std::size_t) { return Open(Place::Kind::kList, "array"); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& ex) {
    if (!error_.empty()) return false;  // the reader's own error came first
    error_ = ex.what();
    // The library prefixes its messages with "[json.exception.parse_error.101] ".
    if (const size_t end = error_.find("] ");
        !error_.empty() && error_[0] == '[' && end != std::string::npos) {
      error_.erase(0, end + 2);
    }
    return false;
  }

  // Error is the error that ended the parse.
  const std::string& Error() const { return error_; }
  // FirstError is the error of the lowest rank among the values, once the parse is through.
  base::Error FirstError() const { return errors_.First(); }

 private:
  static constexpr uint32_t kNoField = UINT32_MAX;

  // Frame is an object or list being filled.
  struct Frame {
    const Place* place = nullptr;
    void* value = nullptr;  // the struct or the list
    // at: of an object the field of the member being read (kNoField: skip it), of a list the
    // elements begun so far.
    uint32_t at = 0;
    std::array<KeySpelling, kMaxFields> spellings;  // of an object
  };

  // Slot is where a value goes; no place: it is skipped.
  struct Slot {
    const Place* place = nullptr;
    void* value = nullptr;
  };

  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  // Overflow takes a number beyond the range of a double: an error where it counts, else
  // skipped like any value there.
  bool Overflow(std::string_view text) {
    if (Counts()) return Fail("number overflow parsing '" + CutValue(text) + "'");
    return Value({});
  }

  // Counts tells whether the next value goes into the document.
  bool Counts() const {
    if (skip_ > 0) return false;
    if (top_ == 0) return true;
    const Frame& f = frames_[top_ - 1];
    return f.place->kind == Place::Kind::kList || f.at != kNoField;
  }

  // Take gives where the next value goes, beginning an element when it is a list's; false
  // when that is one list entry too many.
  bool Take(Slot& slot) {
    if (!Counts()) return true;
    if (top_ == 0) {
      slot = {&root_, out_};
      return true;
    }
    Frame& f = frames_[top_ - 1];
    if (f.place->kind == Place::Kind::kList) {
      if (++entries_ > kMaxListEntries) {
        return Fail("more than " + std::to_string(kMaxListEntries) + " list entries");
      }
      ++f.at;
      slot = {f.place->element, f.place->append(f.value)};
      return true;
    }
    const Field& field = f.place->fields[f.at];
    slot = {field.place, field.member(f.value)};
    return true;
  }

  // Value puts a scalar where it goes; a null leaves the place empty.
  bool Value(const Scalar& v) {
    Slot slot;
    if (!Take(slot)) return false;
    if (slot.place == nullptr || v.type == Scalar::Type::kNull) return true;
    if (slot.place->kind != Place::Kind::kScalar) {
      Defer(Expected(slot.place->want, v.TypeName()));
    } else if (std::string what = slot.place->set(slot.value, v); !what.empty()) {
      Defer(std::move(what));
    }
    return true;
  }

  // Open begins an object or array: filled when its place takes one, else skipped.
  bool Open(Place::Kind kind, std::string_view type_name) {
    if (++depth_ > kMaxJSONDepth) {
      return Fail("JSON nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels");
    }
    Slot slot;
    if (!Take(slot)) return false;
    if (slot.place == nullptr || slot.place->kind != kind) {
      if (slot.place != nullptr) Defer(Expected(slot.place->want, type_name));
      ++skip_;
      return true;
    }
    assert(top_ < frames_.size());  // the tables' depth is checked where they are defined
    Frame& f = frames_[top_++];
    f.place = slot.place;
    f.value = slot.place->enter(slot.value);
    f.at = kind == Place::Kind::kObject ? kNoField : 0;
    for (KeySpelling& s : f.spellings) s.Clear();
    return true;
  }

  bool Close() {
    --depth_;
    if (skip_ > 0) {
      --skip_;
    } else {
      --top_;
    }
    return true;
  }

  // RankHere is the rank of the place of the value being read.
  Rank RankHere() const {
    Rank rank;
    rank.size = top_;
    for (size_t i = 0; i < top_; ++i) {
      const Frame& f = frames_[i];
      const bool list = f.place->kind == Place::Kind::kList;
      rank.at[i] = list ? f.at - 1 : f.at;
      rank.lists |= static_cast<uint32_t>(list) << i;
    }
    return rank;
  }

  // Defer keeps the error of the value being read, naming its place as
  // "trainSystemsMonitoringDataMeasurements[1].data", or "document" for the whole.
  void Defer(std::string what) {
    const Rank rank = RankHere();
    if (errors_.Hides(rank)) return;
    std::string where = top_ == 0 ? "document" : "";
    for (size_t i = 0; i < top_; ++i) {
      const Frame& f = frames_[i];
      if (f.place->kind == Place::Kind::kList) {
        where += "[" + std::to_string(f.at - 1) + "]";
      } else {
        if (!where.empty()) where += '.';
        where += f.place->fields[f.at].key;
      }
    }
    errors_.Add(rank, base::Errorf("{}: \"{}\": {}", ErrDecode, where, what));
  }

  const Place& root_;
  void* out_;
  DocumentInput::State& input_;
  std::array<Frame, kMaxPlaceDepth> frames_;
  size_t top_ = 0;    // the frames in use
  size_t skip_ = 0;   // depth within a container that is skipped
  size_t depth_ = 0;  // of all containers
  size_t entries_ = 0;
  DeferredErrors errors_;
  std::string error_;
};

}  // namespace

base::Error ReadDocument(std::string_view text, const Place& place, void* out) {
  try {
    DocumentInput::State input{.token_limit = kMaxTokenBytes};
    DocumentReader reader(place, out, input);
    const bool parsed =
        WideJson::sax_parse(DocumentInput(text, &input), DocumentInput::End(text), &reader,
                            WideJson::input_format_t::json, /*strict=*/false);
    if (input.too_long) {
      return base::Errorf("{}: a text or number of more than {} bytes", ErrDecode, kMaxTokenBytes);
    }
    if (!parsed) return base::Errorf("{}: {}", ErrDecode, reader.Error());
    return reader.FirstError();
  } catch (const std::exception& ex) {  // out of memory: the body is refused like bad input
    return base::Errorf("{}: {}", ErrDecode, ex.what());
  }
}

}  // namespace api_http
