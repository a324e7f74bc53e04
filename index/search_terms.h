#pragma once
// Text work that a search is built on: folding letters, cutting the query into terms, quoting
// text for FTS5 MATCH, near words and their trigrams. Pure functions; no database here.
//
// Every MATCH expression is made only of quoted strings joined by " OR " (and one trailing " *"
// prefix mark), so nothing a user types can become FTS5 syntax.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::index {

struct QueryTerm {
  std::string text;  // trimmed, holds at least one letter or digit
  bool phrase = false;

  bool operator==(const QueryTerm&) const = default;
};

// A word of a text: a maximal run of letters or digits, as byte offsets into the text.
struct WordSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Character classes (a character is a Unicode scalar value).
bool is_white_space(char32_t c);
bool is_letter_or_digit(char32_t c);

// Decodes the UTF-8 scalar at `pos` and advances `pos`; an invalid byte decodes to U+FFFD and
// advances by one, so every text can be walked.
char32_t next_char(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Removes Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);

// Lower-cases every character (full mapping), drops combining marks U+0300..U+036F and folds the
// accented letters of the folding table to their base letter.
std::string fold_text(std::string_view text);

std::vector<QueryTerm> tokenize_query(std::string_view q);

// One FTS5 string: the text between double quotes, inner double quotes doubled.
std::string quote_term(std::string_view text);

// `dropped` has one flag per term (missing flags count as clear). Empty text when no term is kept.
std::string word_match_expression(const std::vector<QueryTerm>& terms,
                                  const std::vector<bool>& dropped);

// Raw pieces (letters/digits only) of the kept plain terms whose folded form has 4+ characters,
// first-seen order, no repeats (compared raw).
std::vector<std::string> near_words(const std::vector<QueryTerm>& terms,
                                    const std::vector<bool>& dropped);

// Distinct trigrams of the folded text in first-seen order.
std::vector<std::string> distinct_trigrams(std::string_view text);

std::string trigram_match_expression(const std::vector<std::string>& trigrams);

// The words of a text (maximal runs of letters or digits) with their byte offsets.
std::vector<WordSpan> split_words(std::string_view text);

// Number of characters (scalar values) in a UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace zonte::index
