/*
 * Feeds short YAML texts to Parse and checks either the tree it gives, by way of ValueOf, or the
 * text of its error. The texts cover merge keys, input without a document, positions and tags, and
 * both limits, which aliases can exceed although the text itself is small. Expected sizes, lines
 * and columns follow from how the builder charges and closes nodes, so a change to that counting
 * shows up here.
 */
#include "components/strict_yaml/parse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace strict_yaml {
namespace {

// Compares key texts in order and gives null for an absent key. Callers dereference the result
// directly for keys that must exist and compare it with null to show that a key is absent.
const Node* ValueOf(const Node& mapping, std::string_view key) {
  for (size_t i = 0; i < mapping.Entries(); ++i) {
    if (mapping.KeyText(i) == key) return &mapping.Value(i);
  }
  return nullptr;
}

TEST(ParseTest, MergeKeysAddWhatTheMappingDoesNotGive) {
  base::Result<Document> doc = Parse(R"(
base: &base {port: 8080, host: a}
more: &more {host: b, user: u, extra: x}
one:
  <<: *base
  host: own
list:
  <<: [*more, *base]
  user: me
)");
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  const Node& root = *doc->Root();
  const Node& one = *ValueOf(root, "one");
  // The mapping's own host comes first, then port from base; base's host is skipped as already
  // seen, and the merge key itself leaves no entry.
  ASSERT_EQ(one.Entries(), 2u);
  EXPECT_EQ(ValueOf(one, "host")->text, "own");
  EXPECT_EQ(ValueOf(one, "port")->text, "8080");
  EXPECT_EQ(ValueOf(one, "<<"), nullptr);
  const Node& list = *ValueOf(root, "list");
  EXPECT_EQ(ValueOf(list, "user")->text, "me");
  EXPECT_EQ(ValueOf(list, "host")->text, "b");  // the earlier merged mapping wins
  EXPECT_EQ(ValueOf(list, "extra")->text, "x");
  EXPECT_EQ(ValueOf(list, "port")->text, "8080");
  // The own user, then host and extra from more, whose user is skipped, then port from base, whose
  // host is skipped: four entries.
  EXPECT_EQ(list.Entries(), 4u);
}

TEST(ParseTest, QuotedMergeKeyIsAnOrdinaryKey) {
  base::Result<Document> doc = Parse("a: &a {x: 1}\nb: {\"<<\": *a}\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  const Node& b = *ValueOf(*doc->Root(), "b");
  // Quoting gives the key the tag kNonPlain, so it is not taken for a merge key: the alias stays
  // its value and x is not lifted into b.
  EXPECT_NE(ValueOf(b, "<<"), nullptr);
  EXPECT_EQ(ValueOf(b, "x"), nullptr);
}

TEST(ParseTest, NoDocumentGivesNoRoot) {
  for (const char* text : {"", "  \n", "# comment\n"}) {
    base::Result<Document> doc = Parse(text);
    ASSERT_TRUE(doc.has_value()) << text;
    EXPECT_EQ(doc->Root(), nullptr) << text;
  }
  base::Result<Document> only_start = Parse("---\n");
  ASSERT_TRUE(only_start.has_value());
  // An explicit start marker opens a document with empty content, which becomes a null node; the
  // texts above open none, so their root stays a null pointer.
  ASSERT_NE(only_start->Root(), nullptr);
  EXPECT_TRUE(only_start->Root()->IsNull());
}

TEST(ParseTest, OnlyTheFirstDocumentIsRead) {
  // The second document is malformed on purpose: reading on past the first would make the parse
  // fail.
  base::Result<Document> doc = Parse("a: 1\n---\n[unclosed\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  EXPECT_EQ(ValueOf(*doc->Root(), "a")->text, "1");
}

TEST(ParseTest, MalformedOrUnboundedDocumentsAreErrors) {
  // The list under a has size 11, and each further level is ten times the last plus one: 111,
  // 1111, 11111, 111111. The budget of 1000000 runs out at the eighth alias inside f, well before
  // k.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'k'; ++c) {
    laughs += fmt::format("{}: &{} [*{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}]\n",
                          c, c, fmt::arg("p", static_cast<char>(c - 1)));
  }
  std::string chain = "a0: &a0 [x]\n";  // each level one alias deeper
  for (int i = 1; i <= 150; ++i) chain += fmt::format("a{}: &a{} [*a{}]\n", i, i, i - 1);
  struct Case {
    std::string text;
    std::string want;
  };
  // Positions are 1-based and point at the offending node: in "a: {<<: 5}" the 5 is the ninth
  // character.
  const Case cases[] = {
      {"a: 1\na: 2\n", "line 2: mapping key \"a\" already defined at line 1"},
      {"a: &m {x: 1}\nb:\n  <<: *m\n  y: 2\n  y: 3\n",
       "line 5: mapping key \"y\" already defined at line 4"},
      {"? [complex, key]\n: value\n", "line 1, column 3: a sequence cannot be a mapping key"},
      {"a: {<<: 5}\n", "line 1, column 9: a merge key needs a mapping or a list of mappings"},
      {"a: {<<: [{x: 1}, 2]}\n",
       "line 1, column 18: a merge key needs a mapping or a list of mappings"},
      {"a: &a [*a]\n", "line 1, column 8: an alias cannot name a node that contains it"},
      {"m: &m {k: {j: *m}}\n", "line 1, column 15: an alias cannot name a node that contains it"},
      {"a: *undefined\n", "line 1, column 4: the referenced anchor is not defined"},
      {"a: [unclosed\n", ""},
      {laughs, "the document holds more than 1000000 nodes (excessive aliasing?)"},
      {chain, "line 100, column 6: the document nests too deeply (more than 100 levels)"},
      {std::string(5000, '['), ""},
  };
  for (const Case& c : cases) {
    base::Result<Document> doc = Parse(c.text);
    ASSERT_FALSE(doc.has_value()) << c.text.substr(0, 60);
    // An empty want asks only that there is some error text, whatever its wording.
    if (c.want.empty()) {
      EXPECT_FALSE(doc.error().Text().empty());
    } else {
      EXPECT_EQ(doc.error().Text(), c.want) << c.text.substr(0, 60);
    }
  }
}

TEST(ParseTest, AliasesCountEveryNodeTheyReach) {
  // One mapping of 5,000 entries named by aliases until the text is 1 MB: expanded, that is
  // hundreds of millions of nodes; the budget ends the read after a pass over the text.
  std::string text = "big: &big\n";
  // The mapping has size 10001: itself, 5000 keys and 5000 values. Each alias is charged that much
  // in one step, so the 99th passes the budget without a walk over the entries.
  for (int i = 0; i < 5000; ++i) text += fmt::format("  key{}: value\n", i);
  text += "items:\n";
  while (text.size() < 1'000'000) text += "  - *big\n";
  const auto start = std::chrono::steady_clock::now();
  base::Result<Document> doc = Parse(text);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().Text(), "the document holds more than 1000000 nodes (excessive aliasing?)");
  EXPECT_LT(took, std::chrono::seconds(1));

  // Within the budget the sizes count the nodes as often as they are reached.
  base::Result<Document> small = Parse("a: &a [1, 2, 3]\nb: [*a, *a]\n");
  ASSERT_TRUE(small.has_value()) << small.error().Text();
  // The root, key a, its list with three items, key b, then b's list, which counts the shared list
  // twice: 16 in all.
  EXPECT_EQ(small->Root()->size, 1u + 1 + 4 + 1 + (1 + 4 + 4));
}

TEST(ParseTest, PositionsAndTags) {
  base::Result<Document> doc = Parse("a:\n  - plain\n  - 'quoted'\n  - !!int 7\n  - ~\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  const Node& list = *ValueOf(*doc->Root(), "a");
  ASSERT_EQ(list.children.size(), 4u);
  EXPECT_EQ(Where(*list.children[0]), "line 2, column 5: ");
  EXPECT_EQ(list.children[0]->tag, Tag::kPlain);
  EXPECT_EQ(list.children[1]->tag, Tag::kNonPlain);
  EXPECT_EQ(list.children[2]->tag, Tag::kInt);
  // A plain ~ arrives as a null event, so the node has kind kNull and is not a scalar with that
  // text.
  EXPECT_TRUE(list.children[3]->IsNull());
}

}  // namespace
}  // namespace strict_yaml
