/*
 * Implements errors as shared immutable nodes, with no node for the empty error. Wrapping and
 * joining store existing errors as causes, which forms a tree that both Is functions search depth
 * first.
 */
#include "components/base/error.h"

namespace base {

namespace {
// Text and Causes return references, so the empty error needs objects that outlive the call.
const std::string kEmptyText;
const std::vector<Error> kNoCauses;
}  // namespace

// Keeps the sentinel's address, so the sentinel has to outlive the error; the text is copied.
Error::Error(const Sentinel& sentinel)
    : node_(std::make_shared<const Node>(
          Node{.identity = &sentinel, .text = std::string(sentinel.Text()), .causes = {}})) {}

Error Error::New(std::string text) {
  return Error(std::make_shared<const Node>(
      Node{.identity = nullptr, .text = std::move(text), .causes = {}}));
}

Error Error::Wrap(std::string text, std::vector<Error> causes) {
  return Error(std::make_shared<const Node>(
      Node{.identity = nullptr, .text = std::move(text), .causes = std::move(causes)}));
}

const std::string& Error::Text() const { return node_ ? node_->text : kEmptyText; }

const std::vector<Error>& Error::Causes() const { return node_ ? node_->causes : kNoCauses; }

bool Is(const Error& err, const Sentinel& target) {
  if (!err) return false;
  if (err.Identity() == &target) return true;
  for (const Error& cause : err.Causes()) {
    if (Is(cause, target)) return true;
  }
  return false;
}

bool Is(const Error& err, const Error& target) {
  if (!err || !target) return false;
  if (err.Same(target)) return true;
  // Each conversion of a sentinel makes a new node, so Same is not enough. A null identity is
  // excluded, or unrelated plain errors would match.
  if (target.Identity() != nullptr && target.Causes().empty() &&
      err.Identity() == target.Identity()) {
    return true;  // both stand for the same sentinel
  }
  for (const Error& cause : err.Causes()) {
    if (Is(cause, target)) return true;
  }
  return false;
}

Error Join(const std::vector<Error>& errs) {
  std::vector<Error> kept;
  std::string text;
  for (const Error& err : errs) {
    if (!err) continue;
    // Separates kept errors only, so skipped empty ones leave no blank line.
    if (!kept.empty()) text += '\n';
    text += err.Text();
    kept.push_back(err);
  }
  if (kept.empty()) return {};
  return Error::Wrap(std::move(text), std::move(kept));
}

}  // namespace base
