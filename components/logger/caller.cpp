#include "components/logger/caller.h"

#include <cctype>
#include <string_view>

namespace logger {

namespace {

constexpr std::string_view kOperator = "operator";
constexpr std::string_view kLambda = "<lambda(";
constexpr std::string_view kOperatorSymbols = "+-*/%^&|~!=<>,";

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// SkipGroup returns the index just past the parenthesis group that opens at sig[open].
size_t SkipGroup(std::string_view sig, size_t open) {
  int depth = 0;
  for (size_t i = open; i < sig.size(); ++i) {
    if (sig[i] == '(') ++depth;
    if (sig[i] == ')' && --depth == 0) return i + 1;
  }
  return sig.size();
}

// StartsOperator tells whether the keyword "operator" begins at sig[i].
bool StartsOperator(std::string_view sig, size_t i) {
  if (sig.substr(i, kOperator.size()) != kOperator) return false;
  if (i > 0 && IsIdentChar(sig[i - 1])) return false;
  size_t after = i + kOperator.size();
  return after < sig.size() && !IsIdentChar(sig[after]);
}

// OperatorEnd returns the index just past the operator's name that begins at sig[i]:
// "operator()", "operator[]", "operator<<=", or up to the parameter list for conversion,
// allocation and literal operators ("operator std::string", "operator new []").
size_t OperatorEnd(std::string_view sig, size_t i) {
  size_t j = i + kOperator.size();
  std::string_view rest = sig.substr(j);
  if (rest.starts_with("()") || rest.starts_with("[]")) return j + 2;
  if (kOperatorSymbols.find(sig[j]) != std::string_view::npos) {
    while (j < sig.size() && kOperatorSymbols.find(sig[j]) != std::string_view::npos) ++j;
    return j;
  }
  int angle = 0;
  for (; j < sig.size(); ++j) {
    if (sig[j] == '<') ++angle;
    if (sig[j] == '>') --angle;
    if (sig[j] == '(' && angle == 0) break;
  }
  return j;
}

// QualifiersThenScope tells whether sig from i holds only qualifiers (" const", " &&") and then
// "::", as after a function that encloses a lambda; scope receives the index of the "::".
bool QualifiersThenScope(std::string_view sig, size_t i, size_t& scope) {
  scope = sig.find("::", i);
  if (scope == std::string_view::npos) return false;
  for (size_t k = i; k < scope; ++k) {
    char c = sig[k];
    if (!IsIdentChar(c) && c != ' ' && c != '&') return false;
  }
  return true;
}

// SkipParameters moves i past the parameter list that opens at sig[i]; the name is written in out
// from start on. Returns whether the name goes on after the list, as with a lambda's enclosing
// function ("f() const::<lambda()>").
bool SkipParameters(std::string_view sig, size_t& i, std::string& out, size_t start) {
  if (i + 1 < sig.size() && (sig[i + 1] == '*' || sig[i + 1] == '&')) {
    // Not parameters but a function returning a function pointer: "void (* ns::f())(int)".
    out.resize(start);
    i += 2;
    return true;
  }
  i = SkipGroup(sig, i);
  size_t scope = 0;
  if (!QualifiersThenScope(sig, i, scope)) return false;
  out += "::";
  i = scope + 2;
  return true;
}

}  // namespace

std::string FunctionName(std::string_view sig) {
  std::string out;
  AppendFunctionName(out, sig);
  return out;
}

void AppendFunctionName(std::string& out, std::string_view sig) {
  if (size_t with = sig.find(" [with "); with != std::string_view::npos && sig.ends_with(']')) {
    sig = sig.substr(0, with);
  }
  const size_t start = out.size();
  int angle = 0;
  size_t i = 0;
  while (i < sig.size()) {
    char c = sig[i];
    if (angle == 0 && StartsOperator(sig, i)) {
      size_t end = OperatorEnd(sig, i);
      out.append(sig.substr(i, end - i));
      i = end;
    } else if (sig.substr(i).starts_with(kLambda)) {
      out += "<lambda>";
      i = SkipGroup(sig, i + kLambda.size() - 1);
      if (i < sig.size() && sig[i] == '>') ++i;
    } else if (c == '(' && angle == 0) {
      if (!SkipParameters(sig, i, out, start)) break;
    } else if (c == ' ' && angle == 0) {
      out.resize(start);  // what came before was the return type or a specifier
      ++i;
    } else {
      if (c == '<') ++angle;
      if (c == '>') --angle;
      out += c;
      ++i;
    }
  }
}

}  // namespace logger
