#include "components/logger/format.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "components/logger/literal.h"
#include "components/logger/quote.h"
#include "components/logger/timestamp.h"

namespace logger {

namespace {

constexpr std::string_view kFieldsPrefix = "fields.";

struct Item {
  std::string key;  // as written
  std::string_view text;
  std::optional<std::string> literal;
};

using ValueWriter = bool (*)(std::string& out, std::string_view s, size_t limit);

// kMinValueBytes is the least room a cut text keeps: its quotes and the cut note.
constexpr size_t kMinValueBytes = kCutNoteRoom + 2;

// Allot shares the budget among values of the given written sizes: the smaller ones keep their
// size, the larger ones share what is left equally.
std::vector<size_t> Allot(const std::vector<size_t>& sizes, size_t budget) {
  std::vector<size_t> order(sizes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] < sizes[b]; });
  std::vector<size_t> allotted(sizes.size());
  size_t left = order.size();
  for (size_t i : order) {
    allotted[i] = std::max(std::min(sizes[i], budget / left), kMinValueBytes);
    budget -= std::min(allotted[i], budget);
    --left;
  }
  return allotted;
}

// Line writes the items, each value after its key and the joiner, the items separated by sep,
// between open and close. When the line would reach kMaxLineBytes, the longest texts are cut
// (see Allot) so that it stays below.
std::string Line(const std::vector<Item>& items, std::string_view open, char joiner, char sep,
                 std::string_view close, ValueWriter write) {
  size_t fixed = open.size() + close.size();
  std::vector<std::string> values(items.size());
  std::vector<size_t> texts;  // the items that hold a text
  size_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    fixed += items[i].key.size() + 1 + (i > 0 ? 1 : 0);
    if (items[i].literal) {
      fixed += items[i].literal->size();
      continue;
    }
    write(values[i], items[i].text, kMaxLineBytes);
    total += values[i].size();
    texts.push_back(i);
  }
  if (fixed + total >= kMaxLineBytes) {
    std::vector<size_t> sizes;
    for (size_t i : texts) sizes.push_back(values[i].size());
    const size_t budget = fixed < kMaxLineBytes - 1 ? kMaxLineBytes - 1 - fixed : 0;
    const std::vector<size_t> allotted = Allot(sizes, budget);
    for (size_t k = 0; k < texts.size(); ++k) {
      std::string& value = values[texts[k]];
      if (value.size() <= allotted[k]) continue;
      value.clear();
      write(value, items[texts[k]].text, allotted[k]);
    }
  }
  std::string out(open);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i].key;
    out += joiner;
    out += items[i].literal ? *items[i].literal : values[i];
  }
  out += close;
  return out;
}

bool WriteJSONValue(std::string& out, std::string_view s, size_t limit) {
  return AppendJSONString(out, s, limit);
}

bool WriteTextValue(std::string& out, std::string_view s, size_t limit) {
  if (s.size() <= limit && !NeedsQuoting(s)) {
    out.append(s);
    return false;
  }
  return AppendQuoted(out, s, limit);
}

// Name is the name of an item as the line orders it: a field named like one of the form's own
// keys takes the "fields." prefix.
struct Name {
  std::string_view prefix = {};
  std::string_view key;
};

// Less orders names by their bytes, as std::string does.
bool Less(const Name& a, const Name& b) {
  auto at = [](const Name& n, size_t i) {
    return static_cast<unsigned char>(i < n.prefix.size() ? n.prefix[i]
                                                          : n.key[i - n.prefix.size()]);
  };
  const size_t a_size = a.prefix.size() + a.key.size();
  const size_t b_size = b.prefix.size() + b.key.size();
  for (size_t i = 0; i < std::min(a_size, b_size); ++i) {
    if (at(a, i) != at(b, i)) return at(a, i) < at(b, i);
  }
  return a_size < b_size;
}

template <size_t N>
Name NameOf(const Field& field, const std::string_view (&own)[N]) {
  for (std::string_view key : own) {
    if (field.key == key) return Name{.prefix = kFieldsPrefix, .key = field.key};
  }
  return Name{.prefix = {}, .key = field.key};
}

// ForEachField calls visit(name, value) for the fields by name in byte order, of fields with
// equal names the last one only. A log call has few fields: each next one is looked for among all
// of them, so that nothing is allocated.
template <size_t N, typename Visit>
void ForEachField(const Fields& fields, const std::string_view (&own)[N], Visit&& visit) {
  std::optional<Name> last;
  for (;;) {
    const Field* next = nullptr;
    Name next_name;
    for (const Field& field : fields) {
      const Name name = NameOf(field, own);
      if (last && !Less(*last, name)) continue;
      if (next == nullptr || !Less(next_name, name)) {
        next = &field;
        next_name = name;
      }
    }
    if (next == nullptr) return;
    visit(next_name, next->value);
    last = next_name;
  }
}

// Value is what an item writes after its key: a text, which the form escapes and a long line
// cuts, or a literal (a number, a boolean) written as it stands.
struct Value {
  std::string_view text;
  bool literal = false;
};

// ValueOf gives a field's value; a literal is written into storage.
Value ValueOf(const FieldValue& value, bool json, std::optional<Literal>& storage) {
  if (const auto* text = std::get_if<std::string>(&value)) return Value{.text = *text};
  return Value{.text = storage.emplace(value, json).View(), .literal = true};
}

// JSONItems calls visit(name, value) for the items of the JSON form in the order the line writes
// them: the fields, "@timestamp", "file" and "func" (when the caller is known), "level" and
// "message", by name in byte order.
template <typename Visit>
void JSONItems(const Entry& entry, std::string_view timestamp, Visit&& visit) {
  static constexpr std::string_view kOwn[] = {"@timestamp", "file", "func", "level", "message"};
  const std::string_view values[] = {timestamp, entry.file, entry.func, LevelName(entry.level),
                                     entry.message};
  const bool present[] = {true, !entry.file.empty(), !entry.func.empty(), true, true};
  size_t next = 0;  // the next own item
  auto own_before = [&](const Name* name) {
    for (; next < std::size(kOwn) && (!name || Less(Name{.key = kOwn[next]}, *name)); ++next) {
      if (present[next]) visit(Name{.key = kOwn[next]}, Value{.text = values[next]});
    }
  };
  std::optional<Literal> literal;
  ForEachField(entry.fields, kOwn, [&](const Name& name, const FieldValue& value) {
    own_before(&name);
    visit(name, ValueOf(value, true, literal));
  });
  own_before(nullptr);
}

// TextItems calls visit(name, value) for the items of the text form in the order the line writes
// them: "time", "level", "msg" (unless empty), "func" and "file" (when the caller is known), then
// the fields by name in byte order.
template <typename Visit>
void TextItems(const Entry& entry, std::string_view timestamp, Visit&& visit) {
  static constexpr std::string_view kOwn[] = {"time", "level", "msg", "func", "file"};
  visit(Name{.key = "time"}, Value{.text = timestamp});
  visit(Name{.key = "level"}, Value{.text = LevelName(entry.level)});
  if (!entry.message.empty()) visit(Name{.key = "msg"}, Value{.text = entry.message});
  if (!entry.func.empty()) visit(Name{.key = "func"}, Value{.text = entry.func});
  if (!entry.file.empty()) visit(Name{.key = "file"}, Value{.text = entry.file});
  std::optional<Literal> literal;
  ForEachField(entry.fields, kOwn, [&](const Name& name, const FieldValue& value) {
    visit(name, ValueOf(value, false, literal));
  });
}

void AppendJSONKey(std::string& out, const Name& name) {
  const size_t at = out.size();
  AppendJSONString(out, name.key);
  out.insert(at + 1, name.prefix);  // after the opening quote; "fields." needs no escapes
}

void AppendTextKey(std::string& out, const Name& name) {
  out += name.prefix;
  out += name.key;
}

// Form is how a line of one form is put together.
struct Form {
  std::string_view open;
  char joiner;
  char sep;
  std::string_view close;
  void (*key)(std::string& out, const Name& name);
  ValueWriter write;
};

constexpr Form kJSONForm{"{", ':', ',', "}\n", AppendJSONKey, WriteJSONValue};
constexpr Form kTextForm{"", '=', ' ', "\n", AppendTextKey, WriteTextValue};

// AppendWhole appends the line of the items (see Line) straight to out, every text whole, and
// gives true; or false, having appended part of it, when the line would need texts cut.
template <typename Items>
bool AppendWhole(std::string& out, const Form& form, Items&& items) {
  const size_t start = out.size();
  bool whole = true;
  bool first = true;
  out += form.open;
  items([&](const Name& name, const Value& value) {
    if (!whole) return;
    if (!first) out += form.sep;
    first = false;
    form.key(out, name);
    out += form.joiner;
    if (value.literal) {
      out += value.text;
    } else if (form.write(out, value.text, kMaxLineBytes)) {
      whole = false;
    }
    whole = whole && out.size() - start < kMaxLineBytes;
  });
  out += form.close;
  return whole && out.size() - start < kMaxLineBytes;
}

// AppendCut appends the line of the items as Line writes it, the longest texts cut.
template <typename Items>
void AppendCut(std::string& out, const Form& form, Items&& items) {
  std::vector<Item> list;
  items([&](const Name& name, const Value& value) {
    Item item;
    form.key(item.key, name);
    if (value.literal) {
      item.literal = std::string(value.text);
    } else {
      item.text = value.text;
    }
    list.push_back(std::move(item));
  });
  out += Line(list, form.open, form.joiner, form.sep, form.close, form.write);
}

// AppendLine appends the line of the items: in one pass when it stays below kMaxLineBytes with
// every text whole, as lines nearly always do; else again with the longest texts cut.
template <typename Items>
void AppendLine(std::string& out, const Form& form, Items&& items) {
  const size_t start = out.size();
  if (AppendWhole(out, form, items)) return;
  out.resize(start);
  AppendCut(out, form, items);
}

}  // namespace

void AppendJSON(std::string& out, const Entry& entry) {
  const TimestampText timestamp(entry.time, true);
  AppendLine(out, kJSONForm, [&](auto&& visit) { JSONItems(entry, timestamp.View(), visit); });
}

void AppendText(std::string& out, const Entry& entry, TimestampStyle style) {
  const TimestampText timestamp(entry.time, style == TimestampStyle::kMilliseconds);
  AppendLine(out, kTextForm, [&](auto&& visit) { TextItems(entry, timestamp.View(), visit); });
}

std::string FormatJSON(const Entry& entry) {
  std::string out;
  AppendJSON(out, entry);
  return out;
}

std::string FormatText(const Entry& entry, TimestampStyle style) {
  std::string out;
  AppendText(out, entry, style);
  return out;
}

}  // namespace logger
