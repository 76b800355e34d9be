// SPDX-License-Identifier: BSD-2-Clause
// A reader for the few shapes a snapback source takes, not a C++ parser:
// it finds the translation unit's functions, the declarations of the five
// variables at namespace scope and in main, and how main and the other
// functions use them. Whatever it does not recognise it names, and the
// variable then gets no guarantee at all, never a wrong one.
#include "builds/source_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

namespace builds {
namespace {

template <std::size_t size>
bool among(const std::array<std::string_view, size>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// ---- The learner's lines ----

struct LineMarker {
  std::string file;     // as the marker writes it, escapes and all
  bool enters = false;  // flag 1: the start of an included file
  bool system = false;  // flag 3: a system header's text
};

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The end of the string whose opening quote is at open: its closing quote,
// or the end of the text.
std::size_t closing_quote(std::string_view text, std::size_t open) {
  std::size_t close = open + 1;
  while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
  return close;
}

// Sets what the marker's flags (after its file) say.
void read_flags(std::string_view flags, LineMarker& marker) {
  constexpr std::string_view blank = " \t";
  for (std::size_t at = flags.find_first_not_of(blank); at != std::string_view::npos;
       at = flags.find_first_not_of(blank, at)) {
    const std::string_view flag = flags.substr(at, flags.find_first_of(blank, at) - at);
    marker.enters = marker.enters || flag == "1";
    marker.system = marker.system || flag == "3";
    at += flag.size();
  }
}

// The line marker a line is (# N "file" flags), if it is one: other lines
// that start with '#', such as a #pragma, carry no file even when they
// carry a string.
std::optional<LineMarker> line_marker(std::string_view line) {
  const std::size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string_view::npos || line[hash] != '#') return std::nullopt;
  const std::size_t number = line.find_first_not_of(" \t", hash + 1);
  if (number == std::string_view::npos || !digit(line[number])) return std::nullopt;
  const std::size_t open = line.find_first_not_of("0123456789 \t", number);
  if (open == std::string_view::npos || line[open] != '"') return std::nullopt;
  const std::size_t close = closing_quote(line, open);
  LineMarker marker{std::string(line.substr(open + 1, close - open - 1))};
  read_flags(line.substr(std::min(close + 1, line.size())), marker);
  return marker;
}

// The source line of offset, as the line markers before it number the
// lines: the line after a marker "# N" is line N.
int line_at(std::string_view preprocessed, std::size_t offset) {
  int line = 1;
  for (std::size_t start = 0; start < preprocessed.size() && start <= offset;) {
    const std::size_t end = std::min(preprocessed.find('\n', start), preprocessed.size());
    if (end >= offset) break;
    const std::string_view text = preprocessed.substr(start, end - start);
    if (line_marker(text)) {
      int number = 0;
      const std::size_t digits = text.find_first_of("0123456789");
      std::from_chars(text.data() + digits, text.data() + text.size(), number);
      line = number;
    } else {
      ++line;
    }
    start = end + 1;
  }
  return line;
}

// Which file the lines after each line marker come from, and whether the
// learner wrote it: the first marker names the source, and a header is the
// learner's when the marker that enters it does not mark it a system header
// (the source's own lines may be marked so where a system macro expands in
// them).
class LineOrigin {
 public:
  void follow(const LineMarker& marker) {
    if (!have_source_) source_file_ = marker.file, have_source_ = true;
    if (marker.enters && marker.system) own_headers_.erase(marker.file);
    if (marker.enters && !marker.system) own_headers_.insert(marker.file);
    in_own_ = marker.file == source_file_ || own_headers_.contains(marker.file);
  }
  bool in_own() const { return in_own_; }

 private:
  std::string source_file_;
  bool have_source_ = false;
  std::set<std::string> own_headers_;
  bool in_own_ = true;
};

// Where a kept line starts, in the kept text and in the preprocessed one,
// so that a token found in the first can be edited in the second.
struct LineStart {
  std::size_t kept = 0;
  std::size_t preprocessed = 0;
};

// The lines the learner wrote: those of the source and of its own headers,
// not the system's.
std::string own_lines(std::string_view preprocessed, std::vector<LineStart>& starts) {
  LineOrigin origin;
  std::string kept;
  std::size_t start = 0;
  while (start < preprocessed.size()) {
    const std::size_t end = std::min(preprocessed.find('\n', start), preprocessed.size());
    const std::string_view line = preprocessed.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#') {
      // A #pragma and the like is no marker, and no line to read.
      if (const std::optional<LineMarker> marker = line_marker(line)) origin.follow(*marker);
    } else if (origin.in_own()) {
      starts.push_back({kept.size(), static_cast<std::size_t>(line.data() - preprocessed.data())});
      kept.append(line).push_back('\n');
    }
  }
  return kept;
}

// ---- Tokens ----

enum class Kind { identifier, number, literal, punctuator };

struct Token {
  Kind kind;
  std::string text;        // a digraph as the punctuator it stands for
  std::size_t offset = 0;  // where it starts in the kept text
  std::size_t length = 0;  // of its spelling there
};

using Tokens = std::vector<Token>;

bool identifier_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) != 0 || c == '_' || byte >= 0x80;
}

// Where the white space or comment at `at` ends; `at` itself where there
// is none.
std::size_t past_blank(std::string_view text, std::size_t at) {
  if (std::isspace(static_cast<unsigned char>(text[at])) != 0) return at + 1;
  if (text.substr(at, 2) == "//") return std::min(text.find('\n', at), text.size());
  if (text.substr(at, 2) == "/*") {
    const std::size_t close = text.find("*/", at + 2);
    return close == std::string_view::npos ? text.size() : close + 2;
  }
  return at;
}

// The end of the character or string literal whose quote is at `from`,
// its closing quote included; an unclosed one ends with its line.
std::size_t end_of_quoted(std::string_view text, std::size_t from) {
  const char quote = text[from];
  std::size_t at = from + 1;
  while (at < text.size() && text[at] != quote && text[at] != '\n') at += text[at] == '\\' ? 2 : 1;
  return std::min(at + 1, text.size());
}

// The end of the raw string R"delimiter( ... )delimiter" whose quote is at
// `quote`.
std::size_t end_of_raw_string(std::string_view text, std::size_t quote) {
  const std::size_t open = text.find('(', quote);
  if (open == std::string_view::npos) return text.size();
  const std::string close = ")" + std::string(text.substr(quote + 1, open - quote - 1)) + "\"";
  const std::size_t found = text.find(close, open);
  return found == std::string_view::npos ? text.size() : found + close.size();
}

// The end of the number at `from`, as the preprocessor takes it: digits,
// letters, dots, digit separators, and a sign after an exponent's letter.
std::size_t end_of_number(std::string_view text, std::size_t from) {
  constexpr std::string_view exponent_letters = "eEpP";
  std::size_t at = from + 1;
  while (at < text.size()) {
    const char c = text[at];
    const bool exponent_sign =
        (c == '+' || c == '-') && exponent_letters.find(text[at - 1]) != std::string_view::npos;
    if (!exponent_sign && !identifier_byte(c) && c != '.' && c != '\'') break;
    ++at;
  }
  return at;
}

// A digraph and the punctuator it is.
struct Digraph {
  std::string_view spelling;
  std::string_view punctuator;
};

// The longest first, so that %:%: is not read as two %:.
constexpr std::array<Digraph, 6> digraphs{
    {{"%:%:", "##"}, {"<%", "{"}, {"%>", "}"}, {"<:", "["}, {":>", "]"}, {"%:", "#"}}};

// The digraph at `at`, if one is there. <:: is < and :: unless the next
// byte is : or >, as the language has it (std::vector<::std::string>).
const Digraph* digraph_at(std::string_view text, std::size_t at) {
  for (const Digraph& digraph : digraphs) {
    if (text.substr(at, digraph.spelling.size()) != digraph.spelling) continue;
    const std::size_t next = at + 3;
    if (digraph.spelling == "<:" && text.substr(at, 3) == "<::" &&
        (next >= text.size() || (text[next] != ':' && text[next] != '>')))
      return nullptr;
    return &digraph;
  }
  return nullptr;
}

// The length of the punctuator at `at`: the longest that matches.
std::size_t punctuator_length(std::string_view text, std::size_t at) {
  constexpr std::array<std::string_view, 27> long_punctuators{
      "<<=", ">>=", "...", "->*", "<=>", "::", "->", "++", "--", "+=", "-=", "*=", "/=", "%=",
      "&=",  "|=",  "^=",  "<<",  ">>",  "==", "!=", "<=", ">=", "&&", "||", ".*", "##"};
  for (const std::size_t length : {std::size_t{3}, std::size_t{2}}) {
    const std::string_view candidate = text.substr(at, length);
    if (candidate.size() == length && among(long_punctuators, candidate)) return length;
  }
  return 1;
}

Token token_from(Kind kind, std::string_view text, std::size_t begin, std::size_t end) {
  return {kind, std::string(text.substr(begin, end - begin)), begin, end - begin};
}

// The identifier at `at`, or the literal it prefixes (u8"...", L'x',
// R"(...)").
Token word_at(std::string_view text, std::size_t at) {
  constexpr std::array<std::string_view, 4> encoding_prefixes{"L", "u", "U", "u8"};
  std::size_t end = at;
  while (end < text.size() && identifier_byte(text[end])) ++end;
  const std::string_view word = text.substr(at, end - at);
  const char next = end < text.size() ? text[end] : ' ';
  if ((next == '"' || next == '\'') && among(encoding_prefixes, word))
    return token_from(Kind::literal, text, at, end_of_quoted(text, end));
  if (next == '"' && word.back() == 'R')
    return token_from(Kind::literal, text, at, end_of_raw_string(text, end));
  return token_from(Kind::identifier, text, at, end);
}

// The token that starts at `at`, which is not blank.
Token token_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (identifier_byte(c) && !digit(c)) return word_at(text, at);
  if (digit(c) || (c == '.' && at + 1 < text.size() && digit(text[at + 1])))
    return token_from(Kind::number, text, at, end_of_number(text, at));
  if (c == '"' || c == '\'') return token_from(Kind::literal, text, at, end_of_quoted(text, at));
  if (const Digraph* digraph = digraph_at(text, at))
    return {Kind::punctuator, std::string(digraph->punctuator), at, digraph->spelling.size()};
  return token_from(Kind::punctuator, text, at, at + punctuator_length(text, at));
}

Tokens tokenize(std::string_view text) {
  Tokens tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    if (const std::size_t past = past_blank(text, at); past != at) {
      at = past;
      continue;
    }
    tokens.push_back(token_at(text, at));
    at += tokens.back().length;
  }
  return tokens;
}

bool is(const Tokens& tokens, std::size_t at, std::string_view text) {
  return at < tokens.size() && tokens[at].text == text && tokens[at].kind != Kind::literal;
}

// The index of the bracket that closes the one at open, or the end.
std::size_t matching(const Tokens& tokens, std::size_t open) {
  const std::string& opener = tokens[open].text;
  const std::string closer = opener == "(" ? ")" : opener == "[" ? "]" : "}";
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::punctuator) continue;
    if (tokens[i].text == opener) ++depth;
    if (tokens[i].text == closer && --depth == 0) return i;
  }
  return tokens.size();
}

bool opens(const Token& token) {
  return token.kind == Kind::punctuator &&
         (token.text == "(" || token.text == "[" || token.text == "{");
}

// Past the bracketed group at `at`, or the single token there.
std::size_t past_group(const Tokens& tokens, std::size_t at) {
  return opens(tokens[at]) ? matching(tokens, at) + 1 : at + 1;
}

// ---- Declarations ----

// Words that can stand before an identifier in a statement that is not a
// declaration.
constexpr std::array<std::string_view, 25> not_declaring{
    "return",   "case",     "goto",    "throw",        "delete",    "new",      "sizeof",
    "else",     "do",       "typedef", "using",        "co_return", "co_yield", "co_await",
    "template", "operator", "friend",  "namespace",    "if",        "while",    "for",
    "switch",   "typeid",   "alignof", "static_assert"};

constexpr std::array<std::string_view, 11> assignments{
    "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};

// Functions that take every argument by value.
constexpr std::array<std::string_view, 11> by_value_callees{
    "printf", "fprintf", "puts",     "putchar", "exit", "_Exit",
    "abort",  "longjmp", "snprintf", "sprintf", "fputs"};

enum class DeclaratorShape { plain, pointer, array, function };

struct Declarator {
  std::string name;
  std::size_t at = 0;  // the name's token
  DeclaratorShape shape = DeclaratorShape::plain;
  std::size_t init_begin = 0, init_end = 0;  // its initialiser, if any
};

struct Declaration {
  std::vector<std::string> specifiers;
  std::vector<Declarator> declarators;
};

bool has(const Declaration& declaration, std::string_view word) {
  return std::find(declaration.specifiers.begin(), declaration.specifiers.end(), word) !=
         declaration.specifiers.end();
}

// Skips an attribute at i ([[...]], __attribute__((...)), alignas(...)).
std::size_t past_attributes(const Tokens& tokens, std::size_t i, std::size_t end) {
  while (i < end) {
    if (is(tokens, i, "[") && is(tokens, i + 1, "[")) {
      i = matching(tokens, i) + 1;
    } else if ((is(tokens, i, "__attribute__") || is(tokens, i, "alignas") ||
                is(tokens, i, "__declspec")) &&
               is(tokens, i + 1, "(")) {
      i = matching(tokens, i + 1) + 1;
    } else {
      break;
    }
  }
  return i;
}

// Whether the brace at `at` opens the body of a class or enum that a
// declaration defines as its type (static struct { int v; } box).
bool is_class_key(std::string_view word) {
  return word == "struct" || word == "class" || word == "union" || word == "enum";
}

bool opens_class_body(const Tokens& tokens, std::size_t at) {
  auto class_key = [&](std::size_t i) {
    return tokens[i].kind == Kind::identifier && is_class_key(tokens[i].text);
  };
  if (!is(tokens, at, "{") || at == 0) return false;
  return class_key(at - 1) ||
         (at >= 2 && tokens[at - 1].kind == Kind::identifier && class_key(at - 2));
}

// Where the words that open a declaration end: its identifiers and ::s,
// with the attributes and a class body among them.
std::size_t end_of_words(const Tokens& tokens, std::size_t at, std::size_t end) {
  while (at < end && (tokens[at].kind == Kind::identifier || is(tokens, at, "::") ||
                      opens_class_body(tokens, at))) {
    if (opens_class_body(tokens, at)) {
      at = matching(tokens, at) + 1;
      continue;
    }
    // An __attribute__ without its parentheses is a word like any other.
    const std::size_t past =
        is(tokens, at, "__attribute__") ? past_attributes(tokens, at, end) : at;
    at = past > at ? past : at + 1;
  }
  return at;
}

bool pointer_mark(const Tokens& tokens, std::size_t at) {
  return is(tokens, at, "*") || is(tokens, at, "&") || is(tokens, at, "&&");
}

// Where a declaration's specifiers end and its first declarator's name
// stands, past the * and & of a pointer or a reference (int *p, int &r).
struct DeclarationHead {
  std::size_t specifiers_end = 0;
  std::size_t name_at = 0;
  bool pointer = false;
};

std::optional<DeclarationHead> declaration_head(const Tokens& tokens, std::size_t begin,
                                                std::size_t end) {
  const std::size_t words = end_of_words(tokens, begin, end);
  if (words <= begin) return std::nullopt;
  DeclarationHead head{words - 1, words - 1, false};
  if (words < end && pointer_mark(tokens, words)) {
    std::size_t name_at = words;
    while (name_at < end && (pointer_mark(tokens, name_at) || is(tokens, name_at, "const") ||
                             is(tokens, name_at, "volatile")))
      ++name_at;
    if (name_at >= end) return std::nullopt;
    head = {words, name_at, true};
  }
  if (tokens[head.name_at].kind != Kind::identifier) return std::nullopt;
  return head;
}

// The next comma at the top level of tokens [at, end), or end (or past it).
std::size_t next_comma(const Tokens& tokens, std::size_t at, std::size_t end) {
  while (at < end && !is(tokens, at, ",")) at = past_group(tokens, at);
  return at;
}

// The declarator whose name is at `at`; nullopt where what follows its name
// is neither an initialiser nor a comma.
std::optional<Declarator> declarator_at(const Tokens& tokens, std::size_t at, std::size_t end,
                                        bool pointer) {
  Declarator declarator{tokens[at].text, at};
  if (pointer) declarator.shape = DeclaratorShape::pointer;
  std::size_t next = at + 1;
  if (is(tokens, next, "[") || is(tokens, next, "(")) {
    declarator.shape = is(tokens, next, "[") ? DeclaratorShape::array : DeclaratorShape::function;
    next = matching(tokens, next) + 1;
  }
  const bool initialised = is(tokens, next, "=") || is(tokens, next, "{");
  if (next < end && !initialised && !is(tokens, next, ",") &&
      declarator.shape != DeclaratorShape::function)
    return std::nullopt;
  if (initialised) {
    declarator.init_begin = is(tokens, next, "=") ? next + 1 : next;
    declarator.init_end = std::min(next_comma(tokens, declarator.init_begin, end), end);
  }
  return declarator;
}

// The declarators from the first one's name on, split by commas at the top
// level; nullopt where one of them is not a declarator.
std::optional<std::vector<Declarator>> declarators_from(const Tokens& tokens,
                                                        const DeclarationHead& head,
                                                        std::size_t end) {
  std::vector<Declarator> declarators;
  std::size_t at = head.name_at;
  bool pointer = head.pointer;
  while (at < end) {
    const std::optional<Declarator> declarator = declarator_at(tokens, at, end, pointer);
    if (!declarator) return std::nullopt;
    declarators.push_back(*declarator);
    const std::size_t comma = next_comma(tokens, at + 1, end);
    if (comma >= end) break;
    at = comma + 1;
    pointer = false;
    while (at < end && (is(tokens, at, "*") || is(tokens, at, "&"))) pointer = true, ++at;
    if (at >= end || tokens[at].kind != Kind::identifier) break;
  }
  return declarators;
}

// The declaration in tokens [begin, end), a statement without its ';', if
// it is one.
std::optional<Declaration> declaration_in(const Tokens& tokens, std::size_t begin,
                                          std::size_t end) {
  Declaration declaration;
  std::size_t first = past_attributes(tokens, begin, end);
  if (is(tokens, first, "extern") && first + 1 < end && tokens[first + 1].kind == Kind::literal) {
    declaration.specifiers.emplace_back("extern");
    first += 2;
  }
  const std::optional<DeclarationHead> head = declaration_head(tokens, first, end);
  if (!head) return std::nullopt;
  for (std::size_t at = first; at < head->specifiers_end; ++at)
    if (tokens[at].kind == Kind::identifier) declaration.specifiers.push_back(tokens[at].text);
  if (declaration.specifiers.empty() || is(tokens, head->name_at - 1, "::")) return std::nullopt;
  if (std::any_of(declaration.specifiers.begin(), declaration.specifiers.end(),
                  [](const std::string& word) { return among(not_declaring, word); }))
    return std::nullopt;
  std::optional<std::vector<Declarator>> declarators = declarators_from(tokens, *head, end);
  if (!declarators) return std::nullopt;
  declaration.declarators = std::move(*declarators);
  return declaration;
}

// ---- The translation unit: its functions and namespace-scope statements ----

struct Function {
  std::string name;
  std::size_t params_open = 0, params_close = 0;  // its ( and )
  std::size_t body_open = 0, body_close = 0;      // its { and }
};

struct Scope {
  bool internal = false;  // inside an unnamed namespace
  std::string path;       // the enclosing namespaces
};

struct NamespaceStatement {
  std::size_t begin = 0, end = 0;
  Scope scope;
};

struct Unit {
  Tokens tokens;
  std::vector<Function> functions;
  std::vector<NamespaceStatement> statements;
  std::vector<LineStart> lines;
  // Why the text cannot be read at all; empty when it can.
  std::string problem;
};

// ---- The types the source names ----

struct SourceTypes {
  std::set<std::string> classes;
};

// Every class the learner's lines declare, wherever it stands.
SourceTypes source_types(const Tokens& tokens) {
  SourceTypes types;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].kind == Kind::identifier && is_class_key(tokens[i].text) &&
        tokens[i + 1].kind == Kind::identifier)
      types.classes.insert(tokens[i + 1].text);
  return types;
}

// Where the kept text's byte at `kept` stands in the preprocessed text.
std::size_t preprocessed_offset(const Unit& unit, std::size_t kept) {
  const auto after =
      std::upper_bound(unit.lines.begin(), unit.lines.end(), kept,
                       [](std::size_t at, const LineStart& start) { return at < start.kept; });
  if (after == unit.lines.begin()) return kept;
  const LineStart& line = *std::prev(after);
  return line.preprocessed + (kept - line.kept);
}

bool ends_function_head(const Tokens& tokens, std::size_t at) {
  return is(tokens, at, "=") || is(tokens, at, "class") || is(tokens, at, "struct") ||
         is(tokens, at, "union") || is(tokens, at, "enum");
}

bool takes_parenthesis(const Tokens& tokens, std::size_t at) {
  return is(tokens, at, "__attribute__") || is(tokens, at, "alignas") ||
         is(tokens, at, "decltype") || is(tokens, at, "noexcept");
}

// The function whose head is tokens [begin, open), if it is a function
// definition: its name stands before the first top-level parenthesis.
std::optional<Function> function_head(const Tokens& tokens, std::size_t begin, std::size_t open) {
  for (std::size_t i = past_attributes(tokens, begin, open); i < open; ++i) {
    if (ends_function_head(tokens, i)) return std::nullopt;
    if (takes_parenthesis(tokens, i)) {
      if (is(tokens, i + 1, "(")) i = matching(tokens, i + 1);
    } else if (is(tokens, i, "[")) {
      i = matching(tokens, i);
    } else if (is(tokens, i, "(")) {
      if (i == begin || tokens[i - 1].kind != Kind::identifier) return std::nullopt;
      return Function{tokens[i - 1].text, i, matching(tokens, i), open, matching(tokens, open)};
    }
  }
  return std::nullopt;
}

// The scope the statement from `first` opens with the brace at `brace`, if
// it opens one: a namespace, or an extern "C" block in the same scope.
std::optional<Scope> scope_opened(const Tokens& tokens, std::size_t first, std::size_t brace,
                                  const Scope& enclosing) {
  if (is(tokens, first, "namespace") ||
      (is(tokens, first, "inline") && is(tokens, first + 1, "namespace"))) {
    const std::size_t name_at = first + (is(tokens, first, "inline") ? 2 : 1);
    const bool named = name_at < brace && tokens[name_at].kind == Kind::identifier;
    return Scope{enclosing.internal || !named,
                 enclosing.path + "::" + (named ? tokens[name_at].text : "")};
  }
  if (is(tokens, first, "extern") && first + 1 == brace - 1 &&
      tokens[first + 1].kind == Kind::literal)
    return enclosing;
  return std::nullopt;
}

// The first bracket that closes none or another kind, or that stays open:
// every reader below walks from an opener to its closer, so it reads only
// text whose brackets all pair up.
std::optional<Token> unpaired_bracket(const Tokens& tokens) {
  std::vector<const Token*> open;
  for (const Token& token : tokens) {
    if (token.kind != Kind::punctuator) continue;
    if (opens(token)) {
      open.push_back(&token);
      continue;
    }
    const std::string_view closer = token.text;
    if (closer != ")" && closer != "]" && closer != "}") continue;
    const char expected = open.empty()               ? '\0'
                          : open.back()->text == "(" ? ')'
                          : open.back()->text == "[" ? ']'
                                                     : '}';
    if (closer.front() != expected) return token;
    open.pop_back();
  }
  if (open.empty()) return std::nullopt;
  return *open.back();
}

Unit read_unit(std::string_view preprocessed) {
  std::vector<LineStart> lines;
  const std::string kept = own_lines(preprocessed, lines);
  Unit unit{tokenize(kept), {}, {}, std::move(lines), {}};
  if (const std::optional<Token> unpaired = unpaired_bracket(unit.tokens)) {
    const std::string_view spelled =
        std::string_view(kept).substr(unpaired->offset, unpaired->length);
    unit.problem =
        fmt::format("the source's brackets do not pair up, from its first unpaired {}", spelled);
    unit.tokens.clear();
    return unit;
  }
  const Tokens& tokens = unit.tokens;
  std::vector<Scope> scopes{Scope{}};
  std::size_t statement = 0;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (is(tokens, i, "}") || is(tokens, i, ";")) {
      if (is(tokens, i, ";")) unit.statements.push_back({statement, i, scopes.back()});
      // A closing brace ends a namespace, or is a stray one at the top.
      if (is(tokens, i, "}") && scopes.size() > 1) scopes.pop_back();
      statement = ++i;
    } else if (!is(tokens, i, "{")) {
      ++i;
    } else if (std::optional<Scope> inner =
                   scope_opened(tokens, past_attributes(tokens, statement, i), i, scopes.back())) {
      scopes.push_back(std::move(*inner));
      statement = ++i;
    } else if (std::optional<Function> function = function_head(tokens, statement, i)) {
      unit.functions.push_back(*function);
      statement = i = function->body_close + 1;
    } else {
      i = matching(tokens, i) + 1;  // a class body or a braced initialiser
    }
  }
  return unit;
}

// ---- Uses ----

// How a function uses one name.
struct Use {
  std::size_t at = 0;
  bool changes = false;
  bool address = false;
  std::string passed_to;  // a callee that may take it by reference
};

bool reference_parameter(const Unit& unit, const Function& callee, std::size_t index) {
  const Tokens& tokens = unit.tokens;
  std::size_t parameter = 0;
  for (std::size_t i = callee.params_open + 1; i < callee.params_close; ++i) {
    if (opens(tokens[i])) {
      i = matching(tokens, i);
      continue;
    }
    if (is(tokens, i, ",")) ++parameter;
    if (parameter == index && (is(tokens, i, "&") || is(tokens, i, "&&"))) return true;
  }
  return false;
}

const Function* function_named(const Unit& unit, std::string_view name) {
  const auto found = std::find_if(unit.functions.begin(), unit.functions.end(),
                                  [&](const Function& function) { return function.name == name; });
  return found == unit.functions.end() ? nullptr : &*found;
}

// Whether the name at i is qualified by the global scope alone (`::name`).
bool globally_qualified(const Tokens& tokens, std::size_t i) {
  return i > 0 && is(tokens, i - 1, "::") && (i < 2 || tokens[i - 2].kind != Kind::identifier);
}

// Whether the & before a name whose first token is at `first` takes its
// address, rather than being a binary and.
bool address_of(const Tokens& tokens, std::size_t first) {
  if (first < 2) return true;
  const Token& before = tokens[first - 2];
  if (before.kind == Kind::punctuator && before.text != ")" && before.text != "]") return true;
  return first >= 3 && is(tokens, first - 2, ")") && is(tokens, first - 3, "*");  // (void*)&name
}

// The bracket that holds the token at `first` directly, looking back no
// further than `begin`, and how many commas stand between them.
struct Enclosing {
  std::size_t open = 0;
  std::size_t argument = 0;
};

Enclosing enclosing_bracket(const Tokens& tokens, std::size_t begin, std::size_t first) {
  Enclosing enclosing{first, 0};
  int depth = 0;
  while (enclosing.open > begin) {
    const std::size_t j = --enclosing.open;
    if (is(tokens, j, ")") || is(tokens, j, "]") || is(tokens, j, "}")) ++depth;
    if (is(tokens, j, "(") || is(tokens, j, "[") || is(tokens, j, "{")) {
      if (depth == 0) break;
      --depth;
    }
    if (depth == 0 && is(tokens, j, ",")) ++enclosing.argument;
  }
  return enclosing;
}

// A name passed directly as a call's argument: to a function of this
// source, its address is taken where the parameter is a reference; any
// other callee may change it unless it takes every argument by value.
void read_call_argument(const Unit& unit, std::size_t begin, std::size_t first, Use& use) {
  const Tokens& tokens = unit.tokens;
  const Enclosing call = enclosing_bracket(tokens, begin, first);
  if (!is(tokens, call.open, "(") || call.open == 0 ||
      tokens[call.open - 1].kind != Kind::identifier ||
      among(not_declaring, tokens[call.open - 1].text))
    return;
  const std::string& callee = tokens[call.open - 1].text;
  if (const Function* function = function_named(unit, callee)) {
    if (reference_parameter(unit, *function, call.argument)) use.address = true;
  } else if (!among(by_value_callees, callee)) {
    use.passed_to = callee;
  }
}

// Past the elements and members that follow the name at i (arr[1], box.v).
std::size_t past_designator(const Tokens& tokens, std::size_t i) {
  std::size_t past = i + 1;
  while (past < tokens.size() && (is(tokens, past, "[") || is(tokens, past, "."))) {
    if (is(tokens, past, "[")) {
      past = matching(tokens, past) + 1;
    } else {
      past += 2;
    }
  }
  return past;
}

// The use of the name at i, unless it is a member's name or a declaration
// without an initialiser; begin is where its function starts.
std::optional<Use> use_at(const Unit& unit, std::size_t i, std::size_t begin,
                          const std::set<std::size_t>& declarations) {
  const Tokens& tokens = unit.tokens;
  // What comes before `::name` is what comes before the name.
  const std::size_t first = globally_qualified(tokens, i) ? i - 1 : i;
  const std::string before = first > 0 ? tokens[first - 1].text : "";
  // An element or member changed changes the object (arr[1] = 3, box.v++).
  const std::size_t past = past_designator(tokens, i);
  const std::string after = past < tokens.size() ? tokens[past].text : "";
  if (before == "." || before == "->") return std::nullopt;
  Use use;
  use.at = i;
  use.changes = among(assignments, after) || after == "++" || after == "--" || before == "++" ||
                before == "--";
  if (declarations.contains(i)) {
    if (!use.changes) return std::nullopt;
  } else if (before == "&") {
    use.address = address_of(tokens, first);
  }
  if ((before == "(" || before == ",") && (after == ")" || after == ","))
    read_call_argument(unit, begin, first, use);
  return use;
}

// Every use of name in tokens [begin, end), other than the declarations at
// the given indices; only the `::name` ones where qualified_only, as in a
// function whose own parameter or local hides the file's name.
std::vector<Use> uses_of(const Unit& unit, std::string_view name, std::size_t begin,
                         std::size_t end, const std::set<std::size_t>& declarations,
                         bool qualified_only = false) {
  const Tokens& tokens = unit.tokens;
  std::vector<Use> uses;
  for (std::size_t i = begin; i < end; ++i) {
    if (tokens[i].kind != Kind::identifier || tokens[i].text != name) continue;
    if (qualified_only && !globally_qualified(tokens, i)) continue;
    if (std::optional<Use> use = use_at(unit, i, begin, declarations)) uses.push_back(*use);
  }
  return uses;
}

// ---- Values ----

// The magnitude an integer literal writes (decimal, octal or hex, with
// digit separators and suffixes), if it is one.
std::optional<unsigned long long> literal_magnitude(std::string_view literal) {
  constexpr std::string_view suffix_letters = "uUlL";
  std::string digits;
  std::copy_if(literal.begin(), literal.end(), std::back_inserter(digits),
               [](char c) { return c != '\''; });
  while (!digits.empty() && suffix_letters.find(digits.back()) != std::string_view::npos)
    digits.pop_back();
  int base = 10;
  std::string_view rest = digits;
  if (rest.size() > 1 && rest[0] == '0') {
    const bool hex = rest[1] == 'x' || rest[1] == 'X';
    base = hex ? 16 : 8;
    rest.remove_prefix(hex ? 2 : 1);
  }
  unsigned long long magnitude = 0;
  const char* const rest_end = rest.data() + rest.size();
  const auto [stop, error] = std::from_chars(rest.data(), rest_end, magnitude, base);
  if (rest.empty() || error != std::errc{} || stop != rest_end) return std::nullopt;
  return magnitude;
}

// The value of the integer literal in tokens [begin, end), negated or not,
// when an int holds it: the report prints ints, so no other value shows.
std::optional<long long> integer_at(const Tokens& tokens, std::size_t begin, std::size_t end) {
  const bool negative = begin < end && is(tokens, begin, "-");
  if (negative) ++begin;
  if (end != begin + 1 || tokens[begin].kind != Kind::number) return std::nullopt;
  const std::optional<unsigned long long> magnitude = literal_magnitude(tokens[begin].text);
  constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<int>::max());
  if (!magnitude || *magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
  const auto value = static_cast<long long>(*magnitude);
  return negative ? -value : value;
}

// ---- The variables ----

// A function's own parameters and locals of that name, if it has any.
bool declares(const Unit& unit, const Function& function, std::string_view name) {
  const Tokens& tokens = unit.tokens;
  for (std::size_t i = function.params_open + 1; i < function.body_close; ++i) {
    if (tokens[i].kind != Kind::identifier || tokens[i].text != name || i == 0) continue;
    const Token& before = tokens[i - 1];
    if (before.kind == Kind::identifier && !among(not_declaring, before.text)) return true;
    if ((before.text == "*" || before.text == "&") && i >= 2 &&
        tokens[i - 2].kind == Kind::identifier)
      return true;
  }
  return false;
}

struct MainDeclaration {
  Declaration declaration;
  Declarator declarator;
  int depth = 0;
};

// What is known of one variable while the source is read.
struct Reading {
  Variable variable;
  std::set<std::size_t> declared_at;  // its declarations' names
  std::optional<long long> initial;   // the value it starts with, if static
};

// Why the declaration makes the variable one the reader cannot tell of;
// empty when it can.
std::string shape_problem(const Declaration& declaration, const Declarator& declarator) {
  switch (declarator.shape) {
    case DeclaratorShape::pointer:
      return "it is declared as a pointer or a reference";
    case DeclaratorShape::function:
      return "it is declared with parentheses";
    case DeclaratorShape::array:  // its elements have its storage
    case DeclaratorShape::plain:
      break;
  }
  if (has(declaration, "parameter")) return "it is a parameter of the function that calls setjmp";
  // A struct's members have its storage; a floating value is no value the
  // report's %d can print.
  constexpr std::array<std::string_view, 2> floating_types{"float", "double"};
  if (std::any_of(floating_types.begin(), floating_types.end(),
                  [&](std::string_view word) { return has(declaration, word); }))
    return "it is not of an integer type";
  return "";
}

bool setjmp_name(std::string_view word) {
  return word == "setjmp" || word == "_setjmp" || word == "sigsetjmp" || word == "__sigsetjmp";
}

bool longjmp_name(std::string_view word) {
  return word == "longjmp" || word == "_longjmp" || word == "siglongjmp";
}

// The tokens [begin, end) of one argument of a call.
struct Argument {
  std::size_t begin = 0, end = 0;
};

// The report after the jump: a printf of a format and five values, or an
// output stream's chain of them and the text between them.
struct ReportCall {
  std::size_t at = 0;    // printf's name, or the stream's
  std::size_t last = 0;  // the call's closing parenthesis, or the chain's last token
  std::array<Argument, variable_names.size()> values;
};

constexpr std::size_t report_arguments = variable_names.size() + 1;

// How a write main makes after the jump leaves the column it prints: given
// a value that reads nothing indeterminate, as indeterminate or not as it
// was, or not told.
enum class WriteKind { fresh, its_own, unjudged };

// One edit of the preprocessed text: [begin, end) replaced.
struct TextEdit {
  std::size_t begin = 0, end = 0;
  std::string replacement;
};

// The spelling of the first argument of the call whose ( is at open: the
// jmp_buf a setjmp or longjmp call names.
std::string first_argument(const Tokens& tokens, std::size_t open) {
  const std::size_t close = matching(tokens, open);
  const std::size_t end = std::min(next_comma(tokens, open + 1, close), close);
  std::string spelled;
  for (std::size_t i = open + 1; i < end; ++i) spelled += tokens[i].text + ' ';
  return spelled;
}

struct SetjmpCall {
  const Function* caller = nullptr;
  std::size_t at = 0;  // setjmp's name
};

// Every call of setjmp in the source's functions, by the buffer each names.
std::vector<std::pair<SetjmpCall, std::string>> setjmp_calls(const Unit& unit) {
  const Tokens& tokens = unit.tokens;
  std::vector<std::pair<SetjmpCall, std::string>> calls;
  for (const Function& function : unit.functions)
    for (std::size_t i = function.body_open; i < function.body_close; ++i)
      if (tokens[i].kind == Kind::identifier && setjmp_name(tokens[i].text) &&
          is(tokens, i + 1, "("))
        calls.push_back({{&function, i}, first_argument(tokens, i + 1)});
  return calls;
}

// The setjmp call the jump goes to: of those in the function named
// (every function's where none is), the one whose buffer a longjmp call
// names, or the only one there is; nullopt, with why, where the text does
// not single one out.
std::optional<SetjmpCall> jump_target(const Unit& unit, const std::string& caller,
                                      std::string& why) {
  const Tokens& tokens = unit.tokens;
  std::set<std::string> jumped_to;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].kind == Kind::identifier && longjmp_name(tokens[i].text) &&
        is(tokens, i + 1, "("))
      jumped_to.insert(first_argument(tokens, i + 1));
  std::vector<std::pair<SetjmpCall, std::string>> calls = setjmp_calls(unit);
  if (!caller.empty())
    std::erase_if(calls, [&](const auto& call) { return call.first.caller->name != caller; });
  std::vector<SetjmpCall> targets;
  for (const auto& [call, buffer] : calls)
    if (jumped_to.contains(buffer)) targets.push_back(call);
  if (targets.empty())
    std::transform(calls.begin(), calls.end(), std::back_inserter(targets),
                   [](const auto& call) { return call.first; });
  const std::string where = caller.empty() ? "the source" : caller;
  if (targets.size() == 1) return targets.front();
  if (targets.empty()) {
    why = where + " calls no setjmp";
  } else if (std::all_of(targets.begin(), targets.end(), [&](const SetjmpCall& call) {
               return call.caller == targets.front().caller;
             })) {
    why =
        targets.front().caller->name + " calls setjmp more than once, with the buffer it jumps to";
  } else {
    why = "more than one function calls setjmp with the buffer it jumps to";
  }
  return std::nullopt;
}

class Reader {
 public:
  // Reads the source as the function named caller calls the setjmp the
  // jump goes to; where caller is empty, as its text tells.
  Reader(std::string_view preprocessed, const std::string& caller)
      : unit_(read_unit(preprocessed)), types_(source_types(unit_.tokens)) {
    if (!unit_.problem.empty()) {
      problem_ = unit_.problem;
      return;
    }
    if (function_named(unit_, "main") == nullptr) {
      problem_ = "no main function in the source";
      return;
    }
    const std::optional<SetjmpCall> target = jump_target(unit_, caller, problem_);
    if (!target) return;
    caller_ = target->caller;
    setjmp_at_ = target->at;
    report_ = report_call();
    lambdas_ = lambda_bodies();
    problem_ = jump_out_of_a_handler();
  }

  // The function that calls the setjmp the jump goes to; empty where the
  // reader cannot tell.
  std::string caller() const { return caller_ == nullptr ? std::string() : caller_->name; }

  // The caller's writes by name to each plain automatic the report prints,
  // at their lines.
  std::array<std::vector<TextWrite>, variable_names.size()> caller_writes(
      std::string_view preprocessed, const SourceFacts& facts) const {
    std::array<std::vector<TextWrite>, variable_names.size()> writes;
    if (!problem_.empty() || !report_) return writes;
    for (std::size_t column = 0; column < facts.size(); ++column) {
      const Variable& variable = facts[column];
      if (guarantee_of(variable) != Guarantee::unless_changed) continue;
      std::set<std::size_t> declared_at;
      for (const MainDeclaration& local : main_declarations(*caller_, variable.object))
        declared_at.insert(local.declarator.at);
      for (const Use& use :
           uses_of(unit_, variable.object, caller_->body_open, caller_->body_close, declared_at)) {
        if (!use.changes || declared_at.contains(use.at)) continue;
        const Argument& printed = report_->values[column];
        if (!same_object(use.at, past_designator(unit_.tokens, use.at), printed)) continue;
        // The traced run sees every other write, so an address taken hides none.
        const Write write = write_at(use.at, printed, false);
        const TextWriteKind kind = write.kind == WriteKind::fresh     ? TextWriteKind::fresh
                                   : write.kind == WriteKind::its_own ? TextWriteKind::its_own
                                                                      : TextWriteKind::unjudged;
        writes[column].push_back({line_at(preprocessed, offset_of(use.at)), kind});
      }
    }
    return writes;
  }

  // The facts of the object the report prints in column i.
  Variable read(std::size_t column) const {
    if (!problem_.empty()) return unknown(problem_);
    std::string name(variable_names[column]);
    if (report_) {
      const Argument& argument = report_->values[column];
      if (std::optional<std::string> object = designated(argument)) {
        name = *object;
      } else if (!mentions(argument, name)) {
        return unknown("the report prints an expression there, not an object");
      }
    }
    const std::size_t qualified = name.rfind("::");
    Variable variable;
    if (qualified == std::string::npos) {
      variable = read_object(name);
    } else if (const std::string owner = qualifier_of(name, qualified);
               types_.classes.contains(owner)) {
      variable = read_static_member(owner, name.substr(qualified + 2));
    } else {
      // A namespace's member is read as the namespace-scope object it is.
      variable = read_object(name.substr(qualified + 2));
      if (name.substr(qualified + 2) == variable_names[column]) name = variable_names[column];
    }
    variable.object = name;
    variable.setjmp_caller = caller_->name;
    // The known faults' scopes speak of main, which cannot recur; a static
    // of another setjmp caller is named by a function other than main,
    // which may be inlined into it.
    if (caller_->name != "main" && variable.storage != Storage::automatic)
      variable.users = Users::main_and_others;
    return variable;
  }

  // The preprocessed text with each of the report's reads of an object made
  // a volatile access, or why there is none.
  std::string reference_source(std::string_view preprocessed, std::string& why) const {
    if (!problem_.empty()) {
      why = problem_;
      return {};
    }
    if (!report_) {
      why = fmt::format(
          "no report of {} values follows the setjmp call in the source's text (a printf of a "
          "format and {} values, or std::cout << and {} values)",
          variable_names.size(), variable_names.size(), variable_names.size());
      return {};
    }
    std::vector<TextEdit> edits;
    for (const Argument& argument : report_->values) {
      if (!designated(argument)) continue;
      const Token& last = unit_.tokens[argument.end - 1];
      const std::size_t begin = preprocessed_offset(unit_, unit_.tokens[argument.begin].offset);
      const std::size_t end = preprocessed_offset(unit_, last.offset) + last.length;
      const std::string object_read(preprocessed.substr(begin, end - begin));
      edits.push_back(
          {begin, end, fmt::format("(*(volatile __typeof__({0})*)&({0}))", object_read)});
    }
    // From the last to the first, so each edit leaves the earlier offsets;
    // one that overlaps a later one is left out.
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
      return a.begin != b.begin ? a.begin > b.begin : a.end > b.end;
    });
    std::string edited(preprocessed);
    std::size_t limit = edited.size();
    for (const TextEdit& edit : edits) {
      if (edit.end > limit) continue;
      edited.replace(edit.begin, edit.end - edit.begin, edit.replacement);
      limit = edit.begin;
    }
    return edited;
  }

 private:
  std::size_t offset_of(std::size_t token) const {
    return preprocessed_offset(unit_, unit_.tokens[token].offset);
  }

  // What one of main's writes to a watched object gives the column the
  // report prints, as far as its text tells.
  struct Write {
    WriteKind kind = WriteKind::unjudged;
    long long value = 0;  // what a fresh write stores
  };

  // Whether tokens [begin, end) are the printed argument's, and only names,
  // members and literal subscripts, so that both are the same object.
  bool same_object(std::size_t begin, std::size_t end, const Argument& printed) const {
    const Tokens& tokens = unit_.tokens;
    if (end - begin != printed.end - printed.begin) return false;
    for (std::size_t i = 0; i < end - begin; ++i) {
      const Token& token = tokens[begin + i];
      const bool plain =
          token.kind == Kind::number ||
          (token.kind == Kind::identifier && (i == 0 || is(tokens, begin + i - 1, "."))) ||
          is(tokens, begin + i, "[") || is(tokens, begin + i, "]") || is(tokens, begin + i, ".");
      if (!plain || token.text != tokens[printed.begin + i].text) return false;
    }
    return true;
  }

  // Whether tokens [begin, end) read nothing but the object named at at
  // (at least once) and literals.
  bool reads_only_itself(std::size_t begin, std::size_t end, std::size_t at) const {
    const Tokens& tokens = unit_.tokens;
    bool itself = false;
    for (std::size_t i = begin; i < end; ++i) {
      if (tokens[i].kind == Kind::literal) return false;
      if (tokens[i].kind != Kind::identifier) continue;
      if (tokens[i].text != tokens[at].text) return false;
      itself = true;
    }
    return itself;
  }

  // The write at at: fresh where it stores an integer literal into
  // exactly the object printed, which nothing else can reach through its
  // address; its_own where it reads the object and literals alone (++, a
  // compound assignment of a literal, autoval = autoval * 2); unjudged
  // otherwise, since what it stores may come from an indeterminate value.
  Write write_at(std::size_t at, const Argument& printed, bool address_taken) const {
    const Tokens& tokens = unit_.tokens;
    const std::size_t past = past_designator(tokens, at);
    if (!same_object(at, past, printed)) return {};
    if ((at > 0 && (is(tokens, at - 1, "++") || is(tokens, at - 1, "--"))) ||
        is(tokens, past, "++") || is(tokens, past, "--"))
      return {WriteKind::its_own};
    std::size_t end = past + 1;
    while (end < tokens.size() && !is(tokens, end, ";") && !is(tokens, end, ",") &&
           !is(tokens, end, ")") && !is(tokens, end, "]") && !is(tokens, end, "}"))
      end = past_group(tokens, end);
    const std::optional<long long> value = integer_at(tokens, past + 1, end);
    if (!is(tokens, past, "=")) return {value ? WriteKind::its_own : WriteKind::unjudged};
    if (value && !address_taken) return {WriteKind::fresh, *value};
    return {reads_only_itself(past + 1, end, at) ? WriteKind::its_own : WriteKind::unjudged};
  }

  Variable read_object(std::string_view name) const {
    const std::vector<MainDeclaration> locals = main_declarations(*caller_, name);
    if (locals.size() > 1) return unknown(caller_->name + " declares it more than once");
    Reading reading;
    std::string why = locals.empty() ? read_file_scope(name, *caller_, reading)
                                     : read_local(locals.front(), setjmp_at_, reading);
    if (why.empty()) why = read_main_uses(name, *caller_, setjmp_at_, reading);
    return why.empty() ? reading.variable : unknown(why);
  }

  // The object an argument names, when it is one: a name, or an element
  // or member of one (arr[1], box.v); nullopt for any other expression.
  std::optional<std::string> designated(const Argument& argument) const {
    const Tokens& tokens = unit_.tokens;
    std::size_t at = argument.begin;
    if (is(tokens, at, "::")) ++at;
    if (at >= argument.end || tokens[at].kind != Kind::identifier ||
        among(not_declaring, tokens[at].text))
      return std::nullopt;
    std::string name = tokens[at].text;
    ++at;
    // A qualified name (Holder::v, ns::value) names one object too.
    while (is(tokens, at, "::") && at + 1 < argument.end &&
           tokens[at + 1].kind == Kind::identifier) {
      name.append("::").append(tokens[at + 1].text);
      at += 2;
    }
    while (at < argument.end) {
      if (is(tokens, at, "[")) {
        at = matching(tokens, at) + 1;
      } else if (is(tokens, at, ".") && at + 1 < argument.end &&
                 tokens[at + 1].kind == Kind::identifier) {
        at += 2;
      } else {
        return std::nullopt;
      }
    }
    return at == argument.end ? std::optional<std::string>(std::move(name)) : std::nullopt;
  }

  bool mentions(const Argument& argument, std::string_view name) const {
    for (std::size_t i = argument.begin; i < argument.end; ++i)
      if (unit_.tokens[i].kind == Kind::identifier && unit_.tokens[i].text == name) return true;
    return false;
  }

  // The functions the source installs as signal handlers: a name handed to
  // signal or sigset, or stored in a sigaction's sa_handler or sa_sigaction.
  std::vector<const Function*> signal_handlers() const {
    const Tokens& tokens = unit_.tokens;
    std::vector<const Function*> handlers;
    auto named = [&](std::size_t at, std::size_t end) {
      if (is(tokens, at, "&")) ++at;
      if (is(tokens, at, "::")) ++at;
      if (at + 1 != end || tokens[at].kind != Kind::identifier) return;
      if (const Function* handler = function_named(unit_, tokens[at].text))
        handlers.push_back(handler);
    };
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if ((is(tokens, i, "signal") || is(tokens, i, "sigset")) && is(tokens, i + 1, "(")) {
        const std::size_t close = matching(tokens, i + 1);
        const std::size_t comma = next_comma(tokens, i + 2, close);
        if (comma < close) named(comma + 1, close);
      } else if ((is(tokens, i, "sa_handler") || is(tokens, i, "sa_sigaction")) &&
                 is(tokens, i + 1, "=")) {
        std::size_t end = i + 2;
        while (end < tokens.size() && !is(tokens, end, ";") && !is(tokens, end, ",") &&
               !is(tokens, end, "}"))
          ++end;
        named(i + 2, end);
      }
    }
    return handlers;
  }

  // Why nothing is guaranteed, where a signal handler, or a function of the
  // source it calls, jumps with longjmp: C++ leaves that undefined, while
  // siglongjmp keeps POSIX's rule. Empty where none does.
  std::string jump_out_of_a_handler() const {
    const Tokens& tokens = unit_.tokens;
    for (const Function* handler : signal_handlers()) {
      std::vector<const Function*> reached{handler};
      for (std::size_t next = 0; next < reached.size(); ++next) {
        const Function& function = *reached[next];
        for (std::size_t i = function.body_open + 1; i + 1 < function.body_close; ++i) {
          if (tokens[i].kind != Kind::identifier || !is(tokens, i + 1, "(")) continue;
          if (tokens[i].text == "longjmp" || tokens[i].text == "_longjmp")
            return fmt::format(
                "the signal handler {}() leaves by {}(), after which C++ guarantees nothing, by "
                "[support.signal]; siglongjmp keeps POSIX's rule",
                handler->name, tokens[i].text);
          const Function* callee = function_named(unit_, tokens[i].text);
          if (callee != nullptr &&
              std::find(reached.begin(), reached.end(), callee) == reached.end())
            reached.push_back(callee);
        }
      }
    }
    return "";
  }

  // The first report after setjmp in the caller: a printf with a format
  // and five values, or a stream's chain that prints five values.
  std::optional<ReportCall> report_call() const {
    for (std::size_t i = setjmp_at_; i < caller_->body_close; ++i) {
      std::optional<ReportCall> call = printf_report(i);
      if (!call) call = stream_report(i);
      if (call) return call;
    }
    return std::nullopt;
  }

  // The five values of the printf whose name is at i, if it prints five.
  std::optional<ReportCall> printf_report(std::size_t i) const {
    const Tokens& tokens = unit_.tokens;
    if (!is(tokens, i, "printf") || !is(tokens, i + 1, "(")) return std::nullopt;
    const std::size_t close = matching(tokens, i + 1);
    std::vector<Argument> arguments;
    for (std::size_t at = i + 2; at < close;) {
      const std::size_t comma = std::min(next_comma(tokens, at, close), close);
      arguments.push_back({at, comma});
      at = comma + 1;
    }
    if (arguments.size() != report_arguments ||
        std::any_of(arguments.begin(), arguments.end(),
                    [](const Argument& a) { return a.begin >= a.end; }))
      return std::nullopt;
    ReportCall call{i, close, {}};
    std::copy(arguments.begin() + 1, arguments.end(), call.values.begin());
    return call;
  }

  // The five values a chain on std::cout (or std::cerr) at i prints, if
  // it prints five: its operands other than literals and manipulators.
  std::optional<ReportCall> stream_report(std::size_t i) const {
    constexpr std::array<std::string_view, 2> streams{"cout", "cerr"};
    constexpr std::array<std::string_view, 3> manipulators{"endl", "flush", "ends"};
    const Tokens& tokens = unit_.tokens;
    if (tokens[i].kind != Kind::identifier || !among(streams, tokens[i].text) ||
        !is(tokens, i + 1, "<<"))
      return std::nullopt;
    std::vector<Argument> values;
    std::size_t at = i + 2;
    while (at < caller_->body_close) {
      const std::size_t begin = at;
      while (at < caller_->body_close && !is(tokens, at, "<<") && !is(tokens, at, ";") &&
             !is(tokens, at, ","))
        at = past_group(tokens, at);
      if (at == begin) return std::nullopt;
      std::size_t name = begin;
      if (is(tokens, name, "std") && is(tokens, name + 1, "::")) name += 2;
      const bool text = (at == begin + 1 && tokens[begin].kind == Kind::literal) ||
                        (at == name + 1 && tokens[name].kind == Kind::identifier &&
                         among(manipulators, tokens[name].text));
      if (!text) values.push_back({begin, at});
      if (!is(tokens, at, "<<")) break;
      ++at;
    }
    if (values.size() != variable_names.size() || !is(tokens, at, ";")) return std::nullopt;
    ReportCall call{i, at - 1, {}};
    std::copy(values.begin(), values.end(), call.values.begin());
    return call;
  }

  // The bodies of the lambdas in main: each is a function of its own.
  std::vector<Argument> lambda_bodies() const {
    const Tokens& tokens = unit_.tokens;
    std::vector<Argument> bodies;
    for (std::size_t i = caller_->body_open + 1; i < caller_->body_close; ++i) {
      if (!is(tokens, i, "[") || is(tokens, i + 1, "[") || is(tokens, i - 1, "[")) continue;
      const Token& before = tokens[i - 1];
      const bool subscript = before.kind == Kind::identifier
                                 ? !among(not_declaring, before.text)
                                 : before.text == ")" || before.text == "]";
      if (subscript || before.kind == Kind::number || before.kind == Kind::literal) continue;
      std::size_t at = matching(tokens, i) + 1;
      if (is(tokens, at, "(")) at = matching(tokens, at) + 1;
      while (at < caller_->body_close && !is(tokens, at, "{") && !is(tokens, at, ";")) ++at;
      if (!is(tokens, at, "{")) continue;
      bodies.push_back({at, matching(tokens, at)});
    }
    return bodies;
  }

  bool in_lambda(std::size_t at) const {
    return std::any_of(lambdas_.begin(), lambdas_.end(),
                       [&](const Argument& body) { return at > body.begin && at < body.end; });
  }

  // Whether main's text runs in the order it is written up to its setjmp
  // call: no loop or goto in main, and the call in main's own block.
  bool straight_to_setjmp() const {
    constexpr std::array<std::string_view, 4> jumps{"for", "while", "do", "goto"};
    for (std::size_t i = caller_->body_open; i < caller_->body_close; ++i)
      if (unit_.tokens[i].kind == Kind::identifier && among(jumps, unit_.tokens[i].text))
        return false;
    return depth_in(*caller_, setjmp_at_) == 1;
  }

  // The name before the last :: of a qualified name (Holder of a::Holder::v).
  static std::string qualifier_of(const std::string& name, std::size_t last) {
    const std::string scope = name.substr(0, last);
    const std::size_t outer = scope.rfind("::");
    return outer == std::string::npos ? scope : scope.substr(outer + 2);
  }

  // A static data member of a class the source defines: static storage,
  // whatever else is told of it. Its class's own functions may name it
  // unqualified, so others are taken to use it, and to change it.
  Variable read_static_member(std::string_view owner, std::string_view member) const {
    const Tokens& tokens = unit_.tokens;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (tokens[i].kind != Kind::identifier || !is_class_key(tokens[i].text) ||
          tokens[i + 1].text != owner)
        continue;
      std::size_t open = i + 2;
      while (open < tokens.size() && !is(tokens, open, "{") && !is(tokens, open, ";")) ++open;
      if (!is(tokens, open, "{")) continue;
      if (std::optional<Declaration> declaration = static_member(open, member)) {
        Variable variable;
        variable.storage =
            has(*declaration, "thread_local") ? Storage::thread : Storage::file_scope;
        variable.linkage = in_unnamed_namespace(i) ? Linkage::internal : Linkage::external;
        variable.is_volatile = has(*declaration, "volatile");
        variable.users = Users::main_and_others;
        variable.changed_after_jump = true;
        return variable;
      }
    }
    return unknown("the source declares no static member " + std::string(member) + " of " +
                   std::string(owner));
  }

  // The declaration of a static data member of that name in the class body
  // that opens at `open`, if there is one.
  std::optional<Declaration> static_member(std::size_t open, std::string_view member) const {
    constexpr std::array<std::string_view, 3> access{"public", "private", "protected"};
    const Tokens& tokens = unit_.tokens;
    const std::size_t close = matching(tokens, open);
    std::size_t statement = open + 1;
    for (std::size_t k = open + 1; k < close; ++k) {
      if (statement == k && tokens[k].kind == Kind::identifier && among(access, tokens[k].text) &&
          is(tokens, k + 1, ":")) {
        statement = ++k + 1;
      } else if (is(tokens, k, "{")) {
        k = matching(tokens, k);  // a member function's body, or an initialiser
        if (!is(tokens, k + 1, ";") && !is(tokens, k + 1, ",")) statement = k + 1;
      } else if (is(tokens, k, ";")) {
        std::optional<Declaration> declaration = declaration_in(tokens, statement, k);
        statement = k + 1;
        if (!declaration || !has(*declaration, "static")) continue;
        if (std::any_of(declaration->declarators.begin(), declaration->declarators.end(),
                        [&](const Declarator& declarator) {
                          return declarator.name == member &&
                                 declarator.shape != DeclaratorShape::function;
                        }))
          return declaration;
      }
    }
    return std::nullopt;
  }

  bool in_unnamed_namespace(std::size_t at) const {
    return std::any_of(
        unit_.statements.begin(), unit_.statements.end(), [&](const NamespaceStatement& statement) {
          return statement.begin <= at && at < statement.end && statement.scope.internal;
        });
  }

  static Variable unknown(std::string why) {
    Variable variable;
    variable.unknown = std::move(why);
    return variable;
  }

  // A variable of main's: why the reader cannot tell of it, if it cannot.
  std::string read_local(const MainDeclaration& local, std::size_t setjmp_at,
                         Reading& reading) const {
    if (local.depth > 1) return "it is declared in a block inside " + caller_->name;
    if (has(local.declaration, "extern")) return caller_->name + " declares it extern";
    if (local.declarator.at > setjmp_at) return "it is declared after setjmp";
    if (std::string why = shape_problem(local.declaration, local.declarator); !why.empty())
      return why;
    Variable& variable = reading.variable;
    variable.storage = has(local.declaration, "thread_local") ? Storage::thread
                       : has(local.declaration, "static")     ? Storage::static_local
                                                              : Storage::automatic;
    variable.linkage = Linkage::none;
    variable.is_volatile = has(local.declaration, "volatile");
    variable.is_register = has(local.declaration, "register");
    reading.declared_at.insert(local.declarator.at);
    if (variable.storage != Storage::automatic) reading.initial = initial_value(local.declarator);
    return "";
  }

  // A variable of namespace scope, as its declarations and the other
  // functions that name it tell.
  std::string read_file_scope(std::string_view name, const Function& main, Reading& reading) const {
    std::string why = read_namespace_declarations(name, reading);
    if (!why.empty()) return why;
    read_namespace_uses(name, reading);
    return read_other_users(name, main, reading);
  }

  // A mention outside every function, such as an initialiser that takes
  // its address (int* const spot = &globval;), may let any function change
  // it.
  void read_namespace_uses(std::string_view name, Reading& reading) const {
    for (const NamespaceStatement& statement : unit_.statements)
      for (std::size_t i = statement.begin; i < statement.end; ++i)
        if (unit_.tokens[i].kind == Kind::identifier && unit_.tokens[i].text == name &&
            !reading.declared_at.contains(i)) {
          reading.variable.address_taken = true;
          reading.variable.users = Users::main_and_others;
          reading.variable.changed_after_jump = true;
        }
  }

  std::string read_namespace_declarations(std::string_view name, Reading& reading) const {
    std::set<std::string> paths;
    for (const NamespaceStatement& statement : unit_.statements) {
      const std::optional<Declaration> declaration =
          declaration_in(unit_.tokens, statement.begin, statement.end);
      if (!declaration) continue;
      for (const Declarator& declarator : declaration->declarators) {
        if (declarator.name != name) continue;
        if (std::string why = shape_problem(*declaration, declarator); !why.empty()) return why;
        paths.insert(statement.scope.path);
        read_namespace_declaration(statement.scope, *declaration, declarator, reading);
      }
    }
    if (paths.empty()) return "the source does not declare it";
    if (paths.size() > 1) return "it is declared in more than one namespace";
    return "";
  }

  void read_namespace_declaration(const Scope& scope, const Declaration& declaration,
                                  const Declarator& declarator, Reading& reading) const {
    Variable& variable = reading.variable;
    variable.storage = has(declaration, "thread_local") ? Storage::thread : Storage::file_scope;
    const bool internal = scope.internal || has(declaration, "static") ||
                          (has(declaration, "const") && !has(declaration, "extern"));
    variable.linkage = internal ? Linkage::internal : Linkage::external;
    variable.is_volatile = variable.is_volatile || has(declaration, "volatile");
    reading.declared_at.insert(declarator.at);
    if (!has(declaration, "extern") || declarator.init_end > declarator.init_begin)
      reading.initial = initial_value(declarator);
  }

  // Other functions that name it: by `::name` alone where a name of their
  // own hides it.
  std::string read_other_users(std::string_view name, const Function& main,
                               Reading& reading) const {
    Variable& variable = reading.variable;
    for (const Function& function : unit_.functions) {
      if (&function == &main) continue;
      for (const Use& use : uses_of(unit_, name, function.params_open, function.body_close + 1,
                                    reading.declared_at, declares(unit_, function, name))) {
        variable.users = Users::main_and_others;
        // Another function may run after the jump, before the report.
        variable.changed_after_jump = variable.changed_after_jump || use.changes;
        variable.address_taken = variable.address_taken || use.address || !use.passed_to.empty();
      }
    }
    return "";
  }

  // How main changes it, before and after setjmp.
  std::string read_main_uses(std::string_view name, const Function& main, std::size_t setjmp_at,
                             Reading& reading) const {
    Variable& variable = reading.variable;
    std::optional<long long> before;
    bool assigned_before = false;
    const std::size_t report_at = report_ ? report_->at : main.body_close;
    bool changed_through_pointer = false;
    for (const Use& use :
         uses_of(unit_, name, main.body_open, main.body_close, reading.declared_at)) {
      if (read_own_pointer(main, use, setjmp_at, report_at, variable, changed_through_pointer))
        continue;
      // What has its address, a reference or an unknown callee may change
      // it at any time.
      const bool escapes = use.address || !use.passed_to.empty();
      variable.address_taken = variable.address_taken || escapes;
      if (escapes) variable.changed_after_jump = true;
      if (in_lambda(use.at)) variable.users = Users::main_and_others;
      if (!use.changes) continue;
      if (use.at > setjmp_at) {
        if (use.at < report_at || in_lambda(use.at)) variable.changed_after_jump = true;
      } else {
        assigned_before = true;
        before = assigned_value(main, use.at, reading.declared_at.contains(use.at));
      }
    }
    if (!report_) variable.changed_after_jump = true;
    if (straight_to_setjmp() && !changed_through_pointer)
      variable.value_before_setjmp = assigned_before ? before : reading.initial;
    return "";
  }

  // A static's address taken at `use` into a pointer of main's own: the
  // changes made through it, as changes of the static, and whether one
  // came before setjmp. False where the address goes anywhere else.
  bool read_own_pointer(const Function& main, const Use& use, std::size_t setjmp_at,
                        std::size_t report_at, Variable& variable,
                        bool& changed_before_setjmp) const {
    if (!use.address ||
        (variable.storage != Storage::file_scope && variable.storage != Storage::static_local))
      return false;
    const std::optional<std::vector<Use>> through = through_own_pointer(main, use);
    if (!through) return false;
    variable.address_in_own_pointer = true;
    for (const Use& change : *through) {
      if (change.at < setjmp_at) changed_before_setjmp = true;
      if (change.at > setjmp_at && change.at < report_at) variable.changed_after_jump = true;
    }
    return true;
  }

  // Where the address taken at `use` only initialises a plain automatic
  // pointer of main's (int* p = &name;) that main alone dereferences, and
  // never changes or hands on: the changes made through it, each as a use
  // of the object. nullopt where the address may go anywhere else.
  std::optional<std::vector<Use>> through_own_pointer(const Function& main, const Use& use) const {
    const Tokens& tokens = unit_.tokens;
    const std::size_t at = use.at;
    if (at < 3 || !is(tokens, at - 1, "&") || !is(tokens, at - 2, "=") ||
        tokens[at - 3].kind != Kind::identifier ||
        (!is(tokens, at + 1, ";") && !is(tokens, at + 1, ",")))
      return std::nullopt;
    const std::string& pointer = tokens[at - 3].text;
    const std::vector<MainDeclaration> declared = main_declarations(main, pointer);
    if (declared.size() != 1) return std::nullopt;
    const MainDeclaration& declaration = declared.front();
    if (declaration.declarator.at != at - 3 ||
        declaration.declarator.shape != DeclaratorShape::pointer || declaration.depth != 1 ||
        has(declaration.declaration, "static") || has(declaration.declaration, "thread_local") ||
        has(declaration.declaration, "extern") || in_lambda(at))
      return std::nullopt;
    std::vector<Use> changes;
    for (const Use& through : uses_of(unit_, pointer, main.body_open, main.body_close, {})) {
      if (through.at == at - 3) continue;  // its declaration
      // A unary * before it, by the rule that tells a unary & from a binary one.
      const bool dereferenced = is(tokens, through.at - 1, "*") && address_of(tokens, through.at);
      const bool stepped = is(tokens, through.at + 1, "++") || is(tokens, through.at + 1, "--");
      if (!dereferenced || stepped || through.address || !through.passed_to.empty() ||
          in_lambda(through.at))
        return std::nullopt;
      const bool bumped = is(tokens, through.at - 2, "++") || is(tokens, through.at - 2, "--");
      if (through.changes || bumped) changes.push_back(through);
    }
    return changes;
  }

  std::optional<long long> initial_value(const Declarator& declarator) const {
    if (declarator.init_end <= declarator.init_begin) return 0;  // zero-initialised
    std::size_t begin = declarator.init_begin;
    std::size_t end = declarator.init_end;
    if (is(unit_.tokens, begin, "{") && end > begin + 1 && is(unit_.tokens, end - 1, "}"))
      ++begin, --end;
    return integer_at(unit_.tokens, begin, end);
  }

  // The value the change at `at` gives, when it is `name = N;` (or an
  // initialiser `= N`) directly in main's body, not in a nested block.
  std::optional<long long> assigned_value(const Function& main, std::size_t at,
                                          bool declaration) const {
    const Tokens& tokens = unit_.tokens;
    if (depth_in(main, at) != 1 || !is(tokens, at + 1, "=")) return std::nullopt;
    std::size_t end = at + 2;
    while (end < tokens.size() && !is(tokens, end, ";") && !is(tokens, end, ",")) ++end;
    if (!declaration && !is(tokens, end, ";")) return std::nullopt;
    if (!declaration && at > 0 && !is(tokens, at - 1, ";") && !is(tokens, at - 1, "{") &&
        !is(tokens, at - 1, "}"))
      return std::nullopt;
    return integer_at(tokens, at + 2, end);
  }

  int depth_in(const Function& function, std::size_t at) const {
    int depth = 0;
    for (std::size_t i = function.body_open; i < at; ++i) {
      if (is(unit_.tokens, i, "{")) ++depth;
      if (is(unit_.tokens, i, "}")) --depth;
    }
    return depth;
  }

  // Whether the brace at i opens a braced initialiser, part of its
  // statement, rather than a block.
  bool opens_initialiser(std::size_t i) const {
    const Tokens& tokens = unit_.tokens;
    if (!is(tokens, i, "{") || i == 0) return false;
    const Token& before = tokens[i - 1];
    return is(tokens, i - 1, "=") || (before.kind == Kind::identifier &&
                                      !among(not_declaring, before.text) && before.text != "try");
  }

  std::vector<MainDeclaration> main_declarations(const Function& main,
                                                 std::string_view name) const {
    std::vector<MainDeclaration> found;
    const Tokens& tokens = unit_.tokens;
    int depth = 0;
    std::size_t statement = main.body_open;
    for (std::size_t i = main.body_open; i <= main.body_close; ++i) {
      if (!is(tokens, i, ";") && !is(tokens, i, "{") && !is(tokens, i, "}")) continue;
      if (opens_initialiser(i) || opens_class_body(tokens, i)) {
        i = matching(tokens, i);
        continue;
      }
      if (statement < i)
        if (std::optional<Declaration> declaration = declaration_in(tokens, statement, i))
          for (const Declarator& declarator : declaration->declarators)
            if (declarator.name == name) found.push_back({*declaration, declarator, depth});
      if (is(tokens, i, "{")) ++depth;
      if (is(tokens, i, "}")) --depth;
      statement = i + 1;
    }
    // main's parameters count as declarations too.
    for (std::size_t i = main.params_open + 1; i < main.params_close; ++i)
      if (tokens[i].kind == Kind::identifier && tokens[i].text == name)
        found.push_back({{{"parameter"}, {}}, {std::string(name), i}, 0});
    return found;
  }

  Unit unit_;
  SourceTypes types_;
  const Function* caller_ = nullptr;
  std::string problem_;  // why no variable can be read, if none can
  std::size_t setjmp_at_ = 0;
  std::optional<ReportCall> report_;
  std::vector<Argument> lambdas_;
};

}  // namespace

Guarantee guarantee_of(const Variable& variable) {
  if (!variable.unknown.empty()) return Guarantee::unknown;
  if (variable.storage != Storage::automatic || variable.is_volatile) return Guarantee::guaranteed;
  return Guarantee::unless_changed;
}

SetjmpCaller setjmp_caller(std::string_view preprocessed) {
  const Reader reader(preprocessed, "");
  SetjmpCaller caller{reader.caller(), ""};
  if (caller.name.empty()) reader.reference_source(preprocessed, caller.unknown);
  return caller;
}

SourceReading read_snapback(std::string_view preprocessed) {
  return read_snapback(preprocessed, SetjmpCaller{});
}

SourceReading read_snapback(std::string_view preprocessed, const SetjmpCaller& caller) {
  const Reader reader(preprocessed, caller.name);
  SourceReading reading;
  for (std::size_t i = 0; i < variable_names.size(); ++i) reading.facts[i] = reader.read(i);
  reading.reference_source = reader.reference_source(preprocessed, reading.no_reference);
  reading.caller_writes = reader.caller_writes(preprocessed, reading.facts);
  std::vector<LineStart> starts;
  reading.own_text = own_lines(preprocessed, starts);
  return reading;
}

SourceFacts read_snapback_source(std::string_view preprocessed) {
  return read_snapback(preprocessed).facts;
}

}  // namespace builds
