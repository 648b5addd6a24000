// Builds the document from yaml-cpp's parser events (not from yaml-cpp's own node tree), so
// that aliases cost one step however large the node they name, and every bound is checked
// while the text is read. yaml-cpp reports problems by throwing; every exception ends here.
#include "components/strict_yaml/parse.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <istream>
#include <stdexcept>
#include <streambuf>
#include <unordered_map>

namespace strict_yaml {

namespace {

// BuildFailure carries a problem from the event handler to the one catch in Parse.
class BuildFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Tag TagOf(const std::string& tag) {
  if (tag == "?" || tag.empty()) return Tag::kPlain;
  if (tag == "!") return Tag::kNonPlain;
  if (tag == "tag:yaml.org,2002:str") return Tag::kStr;
  if (tag == "tag:yaml.org,2002:int") return Tag::kInt;
  if (tag == "tag:yaml.org,2002:float") return Tag::kFloat;
  if (tag == "tag:yaml.org,2002:bool") return Tag::kBool;
  if (tag == "tag:yaml.org,2002:null") return Tag::kNull;
  return Tag::kOther;
}

// ViewBuffer lets the parser read the text in place instead of from a copy.
class ViewBuffer : public std::streambuf {
 public:
  explicit ViewBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());  // only ever read
    setg(begin, begin, begin + text.size());
  }
};

bool IsMergeKey(const Node& key) {
  return key.kind == Kind::kScalar && key.tag == Tag::kPlain && key.text == "<<";
}

}  // namespace

// Builder turns parser events into the nodes of one document.
class Builder : public YAML::EventHandler {
 public:
  Builder(Document& document, const Limits& limits) : document_(document), limits_(limits) {}

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Node& node = NewNode(Kind::kNull, mark);
    node.tag = Tag::kNull;
    Place(node, anchor);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end() || it->second == nullptr) {
      Fail(mark, "an alias cannot name a node that contains it");
    }
    Charge(it->second->size);
    Attach(*it->second);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Node& node = NewNode(Kind::kScalar, mark);
    node.tag = TagOf(tag);
    node.text = value;
    Place(node, anchor);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(NewNode(Kind::kSequence, mark), anchor);
  }
  void OnSequenceEnd() override { Close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(NewNode(Kind::kMapping, mark), anchor);
  }
  void OnMapEnd() override { Close(); }

 private:
  struct Frame {
    Node* node;
    YAML::anchor_t anchor;
  };

  [[noreturn]] static void Fail(const YAML::Mark& mark, std::string_view text) {
    throw BuildFailure(fmt::format("line {}, column {}: {}", mark.line + 1, mark.column + 1, text));
  }
  [[noreturn]] static void Fail(const Node& at, std::string_view text) {
    throw BuildFailure(Where(at) + std::string(text));
  }

  void Charge(size_t nodes) {
    counted_ += nodes;
    if (counted_ > limits_.max_nodes) {
      throw BuildFailure(fmt::format("the document holds more than {} nodes (excessive aliasing?)",
                                     limits_.max_nodes));
    }
  }

  Node& NewNode(Kind kind, const YAML::Mark& mark) {
    Charge(1);
    Node& node = document_.nodes_->emplace_back();
    node.kind = kind;
    node.line = mark.line + 1;
    node.column = mark.column + 1;
    return node;
  }

  void Attach(const Node& node) {
    if (stack_.empty()) {
      if (document_.root_ == nullptr) document_.root_ = &node;
      return;
    }
    stack_.back().node->children.push_back(&node);
  }

  void Place(const Node& node, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) anchors_[anchor] = &node;
    Attach(node);
  }

  void Open(Node& node, YAML::anchor_t anchor) {
    if (static_cast<int>(stack_.size()) >= limits_.max_depth) Fail(node, NestingText());
    // Until it is complete, an alias of the node would make it contain itself.
    if (anchor != YAML::NullAnchor) anchors_[anchor] = nullptr;
    stack_.push_back({&node, anchor});
  }

  void Close() {
    Frame top = stack_.back();
    stack_.pop_back();
    Node& node = *top.node;
    if (node.kind == Kind::kMapping) ResolveKeys(node);
    size_t size = 1;
    int depth = 0;
    for (const Node* child : node.children) {
      size += child->size;
      depth = std::max(depth, child->depth);
    }
    node.size = size;
    node.depth = depth + 1;
    if (node.depth > limits_.max_depth) Fail(node, NestingText());
    Place(node, top.anchor);
  }

  std::string NestingText() const {
    return fmt::format("the document nests too deeply (more than {} levels)", limits_.max_depth);
  }

  // ResolveKeys refuses keys that are collections or given twice and puts the entries of merge
  // keys in place: a key of the mapping itself wins over a merged one, and of several merged
  // mappings the earlier one wins.
  void ResolveKeys(Node& node) {
    std::vector<const Node*> entries;
    std::vector<const Node*> merged;
    std::unordered_map<std::string_view, int> seen;  // key -> line
    for (size_t i = 0; i + 1 < node.children.size(); i += 2) {
      const Node& key = *node.children[i];
      if (IsMergeKey(key)) {
        merged.push_back(node.children[i + 1]);
        continue;
      }
      if (key.kind == Kind::kSequence || key.kind == Kind::kMapping) {
        Fail(key, fmt::format("a {} cannot be a mapping key", KindName(key)));
      }
      if (auto [it, added] = seen.emplace(key.text, key.line); !added) {
        throw BuildFailure(fmt::format("line {}: mapping key \"{}\" already defined at line {}",
                                       key.line, key.text, it->second));
      }
      entries.push_back(&key);
      entries.push_back(node.children[i + 1]);
    }
    for (const Node* value : merged) {
      if (value->kind == Kind::kMapping) {
        Merge(*value, seen, entries);
        continue;
      }
      if (value->kind != Kind::kSequence) {
        Fail(*value, "a merge key needs a mapping or a list of mappings");
      }
      for (const Node* item : value->children) {
        if (item->kind != Kind::kMapping) {
          Fail(*item, "a merge key needs a mapping or a list of mappings");
        }
        Merge(*item, seen, entries);
      }
    }
    node.children = std::move(entries);
  }

  void Merge(const Node& source, std::unordered_map<std::string_view, int>& seen,
             std::vector<const Node*>& entries) {
    for (size_t i = 0; i < source.Entries(); ++i) {
      if (!seen.emplace(source.KeyText(i), source.Key(i).line).second) continue;
      Charge(source.Key(i).size + source.Value(i).size);
      entries.push_back(&source.Key(i));
      entries.push_back(&source.Value(i));
    }
  }

  Document& document_;
  const Limits& limits_;
  std::vector<Frame> stack_;
  std::unordered_map<YAML::anchor_t, const Node*> anchors_;  // null while the node is open
  size_t counted_ = 0;
};

base::Result<Document> Parse(std::string_view text, const Limits& limits) {
  Document document;
  try {
    ViewBuffer buffer(text);
    std::istream input(&buffer);
    YAML::Parser parser(input);
    Builder events(document, limits);
    parser.HandleNextDocument(events);
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return base::Fail(base::Error::New(e.msg));
    return base::Fail(
        base::Errorf("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
  } catch (const BuildFailure& e) {
    return base::Fail(base::Error::New(e.what()));
  }
  return document;
}

}  // namespace strict_yaml
