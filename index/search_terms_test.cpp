/*
 * Pins the text helpers with tables of inputs and exact results, printing the input when a case
 * fails. The expression and near-word tests build their terms through tokenize_query, so a change
 * in how queries are cut can fail them as well.
 */
#include "index/search_terms.h"

#include <gtest/gtest.h>

namespace zonte::index {
namespace {

// Ł shows the order of work: it is lower-cased to ł, which has no table entry and stays, while the
// ó beside it folds to o.
TEST(FoldText, LowerCasesAndFoldsOnlyTheTableLetters) {
  const std::pair<std::string, std::string> cases[] = {
      {"Crème Brûlée", "creme brulee"},
      {"ŞTEFAN", "stefan"},
      {"Øl", "øl"},
      {"Straße", "straße"},
      {"İstanbul", "istanbul"},          // the combining dot of the lower-case mapping is dropped
      {"e\xcc\x81t\xc3\xa9", "ete"},     // decomposed and composed é
      {"ǺNGSTRÖM", "angstrom"},
      {"Ærø Łódź", "ærø łodz"},
      {"MIXED 123 ß", "mixed 123 ß"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fold_text(in), out) << in;
}

// Repeated terms are kept, and white space inside a phrase survives except at its ends.
TEST(TokenizeQuery, CutsAtWhiteSpaceAndQuotes) {
  using T = std::vector<QueryTerm>;
  const std::pair<std::string, T> cases[] = {
      {"", T{}},
      {"  roadmap   q3 ", T{{"roadmap", false}, {"q3", false}}},
      {"alpha \"beta gamma", T{{"alpha", false}, {"beta gamma", true}}},
      {"ab\"cd ef\"", T{{"ab", false}, {"cd ef", true}}},
      {", - /", T{}},
      {"R&D", T{{"R&D", false}}},
      {"\" spaced  phrase \" Café", T{{"spaced  phrase", true}, {"Café", false}}},
      {"x\u00a0y\u3000z", T{{"x", false}, {"y", false}, {"z", false}}},
      {"plan plan", T{{"plan", false}, {"plan", false}}},
      {"\"\" \"!!\" ok", T{{"ok", false}}},
  };
  for (const auto& [q, terms] : cases) EXPECT_EQ(tokenize_query(q), terms) << q;
}

TEST(QuoteTerm, DoublesInnerQuotesSoNothingBecomesSyntax) {
  EXPECT_EQ(quote_term("plain"), "\"plain\"");
  EXPECT_EQ(quote_term("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_term("NEAR(x y) OR *"), "\"NEAR(x y) OR *\"");
}

// The two-character minimum counts letters and digits across the whole term, so R&D qualifies
// although its pieces are single letters.
TEST(WordMatchExpression, OnlyTheLastPlainTermOfTwoLettersIsAPrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"roadmap \"budget plan\" q3", "\"roadmap\" OR \"budget plan\" OR \"q3\" *"},
      {"offsite meeting", "\"offsite\" OR \"meeting\" *"},
      {"offsite \"team meeting\"", "\"offsite\" OR \"team meeting\""},
      {"report x", "\"report\" OR \"x\""},
      {"R&D", "\"R&D\" *"},
      {"say \"hi", "\"say\" OR \"hi\""},
      {"", ""},
  };
  for (const auto& [q, expr] : cases) EXPECT_EQ(word_match_expression(tokenize_query(q), {}), expr) << q;
}

TEST(WordMatchExpression, DroppedTermsLeaveNoPartAndNoPrefix) {
  const auto terms = tokenize_query("meeting budget");
  EXPECT_EQ(word_match_expression(terms, {true, false}), "\"budget\" *");
  // The kept term is not the last of the query, so it gets no prefix mark.
  EXPECT_EQ(word_match_expression(terms, {false, true}), "\"meeting\"");
  EXPECT_EQ(word_match_expression(terms, {true, true}), "");
}

TEST(NearWords, RawPiecesOfPlainTermsWithFourFoldedCharacters) {
  const auto terms = tokenize_query("plan road-map roadmap Road-Map");
  // Both map and Map fall short of four characters. Road stays beside road because repeats are
  // compared before folding.
  EXPECT_EQ(near_words(terms, {}), (std::vector<std::string>{"plan", "road", "roadmap", "Road"}));
  EXPECT_EQ(near_words(tokenize_query("e-mail"), {}), (std::vector<std::string>{"mail"}));
  EXPECT_TRUE(near_words(tokenize_query("\"long phrase words\""), {}).empty());
  EXPECT_EQ(near_words(tokenize_query("meeting budget"), {true, false}),
            (std::vector<std::string>{"budget"}));
}

// Nine characters give seven windows, as in managment; aaaa has two equal windows and keeps one.
// Öl has three bytes but only two characters, so it gives none.
TEST(DistinctTrigrams, FoldedAndWithoutRepeats) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> cases[] = {
      {"aaaa", V{"aaa"}},
      {"Öl", V{}},
      {"Ærø", V{"ærø"}},
      {"recieve", V{"rec", "eci", "cie", "iev", "eve"}},
      {"managment", V{"man", "ana", "nag", "agm", "gme", "men", "ent"}},
      {"Café", V{"caf", "afe"}},
  };
  for (const auto& [text, tris] : cases) EXPECT_EQ(distinct_trigrams(text), tris) << text;
  EXPECT_EQ(trigram_match_expression({"caf", "afe"}), "\"caf\" OR \"afe\"");
}

TEST(SplitWords, RunsOfLettersOrDigitsWithByteOffsets) {
  const std::string text = "Über-café, 42x!";
  const auto words = split_words(text);
  // Stops the test on a wrong count, since the lines below index three words.
  ASSERT_EQ(words.size(), 3u);
  // Ü takes two bytes, so this word spans offsets 0 to 5; character offsets would cut it short.
  EXPECT_EQ(text.substr(words[0].start, words[0].end - words[0].start), "Über");
  EXPECT_EQ(text.substr(words[1].start, words[1].end - words[1].start), "café");
  EXPECT_EQ(text.substr(words[2].start, words[2].end - words[2].start), "42x");
}

}  // namespace
}  // namespace zonte::index
