// SPDX-License-Identifier: BSD-2-Clause
// A reader for the few shapes a snapback source takes, not a C++ parser:
// it finds the translation unit's functions, the declarations of the five
// variables at namespace scope and in main, and how main and the other
// functions use them. Whatever it does not recognise it names, and the
// variable then gets no guarantee at all, never a wrong one.
#include "builds/source_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace builds {
namespace {

enum class Kind { identifier, number, literal, punctuator };

struct Token {
  Kind kind;
  std::string text;
};

using Tokens = std::vector<Token>;

struct LineMarker {
  std::string file;     // as the marker writes it, escapes and all
  bool enters = false;  // flag 1: the start of an included file
  bool system = false;  // flag 3: a system header's text
};

// The line marker a line is (# N "file" flags), if it is one: other lines
// that start with '#', such as a #pragma, carry no file even when they
// carry a string.
std::optional<LineMarker> line_marker(std::string_view line) {
  const std::size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string_view::npos || line[hash] != '#') return std::nullopt;
  const std::size_t number = line.find_first_not_of(" \t", hash + 1);
  if (number == std::string_view::npos ||
      std::isdigit(static_cast<unsigned char>(line[number])) == 0)
    return std::nullopt;
  const std::size_t open = line.find_first_not_of("0123456789 \t", number);
  if (open == std::string_view::npos || line[open] != '"') return std::nullopt;
  std::size_t close = open + 1;
  while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
  LineMarker marker{std::string(line.substr(open + 1, close - open - 1))};
  std::string_view flags = line.substr(std::min(close + 1, line.size()));
  while (!flags.empty()) {
    const std::size_t flag = flags.find_first_not_of(" \t");
    if (flag == std::string_view::npos) break;
    flags.remove_prefix(flag);
    const std::string_view word = flags.substr(0, flags.find_first_of(" \t"));
    marker.enters = marker.enters || word == "1";
    marker.system = marker.system || word == "3";
    flags.remove_prefix(word.size());
  }
  return marker;
}

// The lines the learner wrote: those of the source and of its own headers,
// not the system's. A line marker names the file the lines after it come
// from, and the first one names the source; a header is the learner's when
// the marker that enters it does not mark it a system header (the source's
// own lines may be marked so where a system macro expands in them).
std::string own_lines(std::string_view preprocessed) {
  std::string source_file;
  bool have_source = false;
  std::set<std::string> own_headers;
  bool in_own = true;
  std::string kept;
  std::size_t start = 0;
  while (start < preprocessed.size()) {
    std::size_t end = preprocessed.find('\n', start);
    if (end == std::string_view::npos) end = preprocessed.size();
    const std::string_view line = preprocessed.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#') {
      const std::optional<LineMarker> marker = line_marker(line);
      if (!marker) continue;  // #pragma and the like
      if (!have_source) source_file = marker->file, have_source = true;
      if (marker->enters && marker->system) own_headers.erase(marker->file);
      if (marker->enters && !marker->system) own_headers.insert(marker->file);
      in_own = marker->file == source_file || own_headers.contains(marker->file);
      continue;
    }
    if (in_own) kept.append(line).push_back('\n');
  }
  return kept;
}

bool identifier_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) != 0 || c == '_' || byte >= 0x80;
}

Tokens tokenize(std::string_view text) {
  static const std::set<std::string_view> long_punctuators{
      "<<=", ">>=", "...", "->*", "<=>", "::", "->", "++", "--", "+=", "-=", "*=", "/=", "%=",
      "&=",  "|=",  "^=",  "<<",  ">>",  "==", "!=", "<=", ">=", "&&", "||", ".*", "##"};
  Tokens tokens;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto quoted = [&](std::size_t from) {
    const char quote = text[from];
    std::size_t j = from + 1;
    while (j < n && text[j] != quote && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
    return std::min(j + 1, n);
  };
  while (i < n) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (text.substr(i, 2) == "//") {
      i = std::min(text.find('\n', i), n);
    } else if (text.substr(i, 2) == "/*") {
      const std::size_t close = text.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
    } else if (identifier_byte(c) && std::isdigit(static_cast<unsigned char>(c)) == 0) {
      std::size_t j = i;
      while (j < n && identifier_byte(text[j])) ++j;
      const std::string_view word = text.substr(i, j - i);
      if (j < n && (text[j] == '"' || text[j] == '\'') &&
          (word == "L" || word == "u" || word == "U" || word == "u8")) {
        const std::size_t end = quoted(j);
        tokens.push_back({Kind::literal, std::string(text.substr(i, end - i))});
        i = end;
      } else if (j < n && text[j] == '"' && !word.empty() && word.back() == 'R') {
        // A raw string: R"delimiter( ... )delimiter".
        const std::size_t open = text.find('(', j);
        const std::string close =
            ")" +
            std::string(text.substr(j + 1, open == std::string_view::npos ? 0 : open - j - 1)) +
            "\"";
        const std::size_t found = open == std::string_view::npos ? n : text.find(close, open);
        const std::size_t end = found == std::string_view::npos ? n : found + close.size();
        tokens.push_back({Kind::literal, std::string(text.substr(i, end - i))});
        i = end;
      } else {
        tokens.push_back({Kind::identifier, std::string(word)});
        i = j;
      }
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      std::size_t j = i + 1;
      while (j < n) {
        if ((text[j] == '+' || text[j] == '-') && std::strchr("eEpP", text[j - 1]) != nullptr) {
          ++j;
        } else if (identifier_byte(text[j]) || text[j] == '.' || text[j] == '\'') {
          ++j;
        } else {
          break;
        }
      }
      tokens.push_back({Kind::number, std::string(text.substr(i, j - i))});
      i = j;
    } else if (c == '"' || c == '\'') {
      const std::size_t end = quoted(i);
      tokens.push_back({Kind::literal, std::string(text.substr(i, end - i))});
      i = end;
    } else {
      std::size_t length = 1;
      for (std::size_t candidate : {3u, 2u})
        if (long_punctuators.contains(text.substr(i, candidate))) {
          length = candidate;
          break;
        }
      tokens.push_back({Kind::punctuator, std::string(text.substr(i, length))});
      i += length;
    }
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

// Words that can stand before an identifier in a statement that is not a
// declaration.
const std::set<std::string_view> not_declaring{
    "return",   "case",     "goto",    "throw",        "delete",    "new",      "sizeof",
    "else",     "do",       "typedef", "using",        "co_return", "co_yield", "co_await",
    "template", "operator", "friend",  "namespace",    "if",        "while",    "for",
    "switch",   "typeid",   "alignof", "static_assert"};

const std::set<std::string_view> assignments{
    "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};

// Functions that take every argument by value.
const std::set<std::string_view> by_value_callees{"printf",   "fprintf", "puts",  "putchar",
                                                  "exit",     "_Exit",   "abort", "longjmp",
                                                  "snprintf", "sprintf", "fputs"};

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
  bool has(std::string_view word) const {
    return std::find(specifiers.begin(), specifiers.end(), word) != specifiers.end();
  }
};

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

// The declaration in tokens [begin, end), a statement without its ';', if
// it is one.
std::optional<Declaration> declaration_in(const Tokens& tokens, std::size_t begin,
                                          std::size_t end) {
  Declaration declaration;
  std::size_t i = past_attributes(tokens, begin, end);
  if (is(tokens, i, "extern") && i + 1 < end && tokens[i + 1].kind == Kind::literal) {
    declaration.specifiers.emplace_back("extern");
    i += 2;
  }
  std::size_t words = i;
  while (words < end && (tokens[words].kind == Kind::identifier || is(tokens, words, "::") ||
                         is(tokens, words, "__attribute__"))) {
    // An __attribute__ without its parentheses is a word like any other.
    const std::size_t past = past_attributes(tokens, words, end);
    words = past > words ? past : words + 1;
  }
  // Pointer and reference declarators: int *p, int &r.
  std::size_t name_at = words - 1;
  std::size_t specifiers_end = name_at;
  bool pointer = false;
  if (words < end &&
      (is(tokens, words, "*") || is(tokens, words, "&") || is(tokens, words, "&&"))) {
    pointer = true;
    specifiers_end = words;
    std::size_t j = words;
    while (j < end && (is(tokens, j, "*") || is(tokens, j, "&") || is(tokens, j, "&&") ||
                       is(tokens, j, "const") || is(tokens, j, "volatile")))
      ++j;
    if (j >= end || tokens[j].kind != Kind::identifier) return std::nullopt;
    name_at = j;
  }
  if (words <= i || name_at < i || tokens[name_at].kind != Kind::identifier) return std::nullopt;
  for (std::size_t s = i; s < specifiers_end; ++s)
    if (tokens[s].kind == Kind::identifier) declaration.specifiers.push_back(tokens[s].text);
  if (declaration.specifiers.empty() || is(tokens, name_at - 1, "::")) return std::nullopt;
  for (const std::string& word : declaration.specifiers)
    if (not_declaring.contains(word)) return std::nullopt;
  // The declarators, one after another, split by commas at the top level.
  std::size_t at = name_at;
  while (at < end) {
    Declarator declarator{tokens[at].text, at};
    if (pointer) declarator.shape = DeclaratorShape::pointer;
    std::size_t next = at + 1;
    if (is(tokens, next, "[")) {
      declarator.shape = DeclaratorShape::array;
      next = matching(tokens, next) + 1;
    } else if (is(tokens, next, "(")) {
      declarator.shape = DeclaratorShape::function;
      next = matching(tokens, next) + 1;
    }
    if (next < end && !is(tokens, next, "=") && !is(tokens, next, ",") && !is(tokens, next, "{") &&
        declarator.shape != DeclaratorShape::function)
      return std::nullopt;
    if (is(tokens, next, "=") || is(tokens, next, "{")) {
      declarator.init_begin = is(tokens, next, "=") ? next + 1 : next;
      std::size_t j = declarator.init_begin;
      while (j < end && !is(tokens, j, ",")) j = opens(tokens[j]) ? matching(tokens, j) + 1 : j + 1;
      declarator.init_end = std::min(j, end);
      next = j;
    }
    while (next < end && !is(tokens, next, ","))
      next = opens(tokens[next]) ? matching(tokens, next) + 1 : next + 1;
    declaration.declarators.push_back(declarator);
    if (next >= end) break;
    at = next + 1;
    pointer = false;
    while (at < end && (is(tokens, at, "*") || is(tokens, at, "&"))) pointer = true, ++at;
    if (at >= end || tokens[at].kind != Kind::identifier) break;
  }
  return declaration;
}

struct Function {
  std::string name;
  std::size_t params_open = 0, params_close = 0;  // its ( and )
  std::size_t body_open = 0, body_close = 0;      // its { and }
};

struct NamespaceStatement {
  std::size_t begin = 0, end = 0;
  bool internal = false;  // inside an unnamed namespace
  std::string path;       // the enclosing namespaces
};

struct Unit {
  Tokens tokens;
  std::vector<Function> functions;
  std::vector<NamespaceStatement> statements;
};

// The function whose head is tokens [begin, open), if it is a function
// definition: its name stands before the first top-level parenthesis.
std::optional<Function> function_head(const Tokens& tokens, std::size_t begin, std::size_t open) {
  std::size_t i = past_attributes(tokens, begin, open);
  for (; i < open; ++i) {
    if (is(tokens, i, "=") || is(tokens, i, "class") || is(tokens, i, "struct") ||
        is(tokens, i, "union") || is(tokens, i, "enum"))
      return std::nullopt;
    if (is(tokens, i, "__attribute__") || is(tokens, i, "alignas") || is(tokens, i, "decltype") ||
        is(tokens, i, "noexcept")) {
      if (is(tokens, i + 1, "(")) i = matching(tokens, i + 1);
      continue;
    }
    if (is(tokens, i, "[")) {
      i = matching(tokens, i);
      continue;
    }
    if (is(tokens, i, "(")) {
      if (i == begin || tokens[i - 1].kind != Kind::identifier) return std::nullopt;
      Function function{tokens[i - 1].text, i, matching(tokens, i), open, matching(tokens, open)};
      return function;
    }
  }
  return std::nullopt;
}

void read_scope(Unit& unit, std::size_t& i, bool internal, const std::string& path) {
  const Tokens& tokens = unit.tokens;
  std::size_t statement = i;
  while (i < tokens.size()) {
    if (is(tokens, i, "}")) return;
    if (is(tokens, i, ";")) {
      unit.statements.push_back({statement, i, internal, path});
      statement = ++i;
      continue;
    }
    if (!is(tokens, i, "{")) {
      ++i;
      continue;
    }
    const std::size_t first = past_attributes(tokens, statement, i);
    if (is(tokens, first, "namespace") ||
        (is(tokens, first, "inline") && is(tokens, first + 1, "namespace"))) {
      const std::size_t name_at = first + (is(tokens, first, "inline") ? 2 : 1);
      const bool named = name_at < i && tokens[name_at].kind == Kind::identifier;
      ++i;
      read_scope(unit, i, internal || !named, path + "::" + (named ? tokens[name_at].text : ""));
      statement = ++i;
      continue;
    }
    if (is(tokens, first, "extern") && first + 1 == i - 1 &&
        tokens[first + 1].kind == Kind::literal) {
      ++i;
      read_scope(unit, i, internal, path);
      statement = ++i;
      continue;
    }
    if (std::optional<Function> function = function_head(tokens, statement, i)) {
      unit.functions.push_back(*function);
      i = function->body_close + 1;
      statement = i;
      continue;
    }
    i = matching(tokens, i) + 1;  // a class body or a braced initialiser
  }
}

Unit read_unit(std::string_view preprocessed) {
  Unit unit{tokenize(own_lines(preprocessed)), {}, {}};
  std::size_t i = 0;
  while (i < unit.tokens.size()) {
    read_scope(unit, i, false, "");
    ++i;  // a stray closing brace
  }
  return unit;
}

// How a function uses one name.
struct Use {
  std::size_t at;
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
  for (const Function& function : unit.functions)
    if (function.name == name) return &function;
  return nullptr;
}

// Whether the name at i is qualified by the global scope alone (`::name`).
bool globally_qualified(const Tokens& tokens, std::size_t i) {
  return i > 0 && is(tokens, i - 1, "::") && (i < 2 || tokens[i - 2].kind != Kind::identifier);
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
    const bool qualified = globally_qualified(tokens, i);
    if (qualified_only && !qualified) continue;
    // What comes before `::name` is what comes before the name.
    const std::size_t first = qualified ? i - 1 : i;
    const std::string before = first > 0 ? tokens[first - 1].text : "";
    const std::string after = i + 1 < tokens.size() ? tokens[i + 1].text : "";
    if (before == "." || before == "->") continue;
    Use use;
    use.at = i;
    use.changes = assignments.contains(after) || after == "++" || after == "--" || before == "++" ||
                  before == "--";
    if (declarations.contains(i)) {
      if (!use.changes) continue;  // declared without an initialiser
    } else if (before == "&" && first >= 2 &&
               (tokens[first - 2].kind == Kind::punctuator && tokens[first - 2].text != ")" &&
                tokens[first - 2].text != "]")) {
      use.address = true;
    } else if (before == "&" && first < 2) {
      use.address = true;
    } else if (before == "&" && first >= 3 && is(tokens, first - 2, ")") &&
               is(tokens, first - 3, "*")) {
      use.address = true;  // a cast to a pointer, as in (void*)&name
    }
    // A direct argument of a call: to a function of this source, by its
    // parameter's type; to any other, only if it takes all by value.
    if ((before == "(" || before == ",") && (after == ")" || after == ",")) {
      std::size_t argument = 0;
      std::size_t j = first;
      int depth = 0;
      while (j > begin) {
        --j;
        if (is(tokens, j, ")") || is(tokens, j, "]") || is(tokens, j, "}")) ++depth;
        if (is(tokens, j, "(") || is(tokens, j, "[") || is(tokens, j, "{")) {
          if (depth == 0) break;
          --depth;
        }
        if (depth == 0 && is(tokens, j, ",")) ++argument;
      }
      if (is(tokens, j, "(") && j > 0 && tokens[j - 1].kind == Kind::identifier &&
          !not_declaring.contains(tokens[j - 1].text)) {
        const std::string& callee = tokens[j - 1].text;
        if (const Function* function = function_named(unit, callee)) {
          if (reference_parameter(unit, *function, argument)) use.address = true;
        } else if (!by_value_callees.contains(callee)) {
          use.passed_to = callee;
        }
      }
    }
    uses.push_back(use);
  }
  return uses;
}

// The value of the integer literal in tokens [begin, end), negated or not,
// when an int holds it: the report prints ints, so no other value shows.
std::optional<long long> integer_at(const Tokens& tokens, std::size_t begin, std::size_t end) {
  bool negative = false;
  if (begin < end && is(tokens, begin, "-")) negative = true, ++begin;
  if (end != begin + 1 || tokens[begin].kind != Kind::number) return std::nullopt;
  std::string digits;
  for (char c : tokens[begin].text)
    if (c != '\'') digits += c;
  while (!digits.empty() && std::strchr("uUlL", digits.back()) != nullptr) digits.pop_back();
  int base = 10;
  std::string_view rest = digits;
  if (rest.size() > 1 && rest[0] == '0') {
    const bool hex = rest[1] == 'x' || rest[1] == 'X';
    base = hex ? 16 : 8;
    rest.remove_prefix(hex ? 2 : 1);
  }
  unsigned long long magnitude = 0;
  const auto [stop, error] =
      std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, base);
  if (rest.empty() || error != std::errc{} || stop != rest.data() + rest.size())
    return std::nullopt;
  constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<int>::max());
  if (magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
  const auto value = static_cast<long long>(magnitude);
  return negative ? -value : value;
}

// A function's own parameters and locals of that name, if it has any.
bool declares(const Unit& unit, const Function& function, std::string_view name) {
  const Tokens& tokens = unit.tokens;
  for (std::size_t i = function.params_open + 1; i < function.body_close; ++i) {
    if (tokens[i].kind != Kind::identifier || tokens[i].text != name || i == 0) continue;
    const Token& before = tokens[i - 1];
    if (before.kind == Kind::identifier && !not_declaring.contains(before.text)) return true;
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

class Reader {
 public:
  explicit Reader(std::string_view preprocessed) : unit_(read_unit(preprocessed)) {}

  Variable read(std::string_view name) const {
    Variable variable;
    const Function* main = function_named(unit_, "main");
    if (main == nullptr) return unknown("no main function in the source");
    const std::vector<std::size_t> setjmps = setjmp_calls(*main);
    if (setjmps.empty()) return unknown("main calls no setjmp");
    if (setjmps.size() > 1) return unknown("main calls setjmp more than once");
    const std::size_t setjmp_at = setjmps.front();

    std::set<std::size_t> declared_at;
    std::optional<long long> initial;
    const std::vector<MainDeclaration> locals = main_declarations(*main, name);
    if (locals.size() > 1) return unknown("main declares it more than once");
    if (!locals.empty()) {
      const MainDeclaration& local = locals.front();
      if (local.depth > 1) return unknown("it is declared in a block inside main");
      if (local.declaration.has("extern")) return unknown("main declares it extern");
      if (local.declarator.at > setjmp_at) return unknown("it is declared after setjmp");
      if (std::string why = shape_problem(local.declaration, local.declarator); !why.empty())
        return unknown(why);
      variable.storage =
          local.declaration.has("static") ? Storage::static_local : Storage::automatic;
      variable.linkage = Linkage::none;
      variable.is_volatile = local.declaration.has("volatile");
      declared_at.insert(local.declarator.at);
      if (variable.storage == Storage::static_local) initial = initial_value(local.declarator);
    } else {
      std::set<std::string> paths;
      bool any = false;
      for (const NamespaceStatement& statement : unit_.statements) {
        const std::optional<Declaration> declaration =
            declaration_in(unit_.tokens, statement.begin, statement.end);
        if (!declaration) continue;
        for (const Declarator& declarator : declaration->declarators) {
          if (declarator.name != name) continue;
          if (std::string why = shape_problem(*declaration, declarator); !why.empty())
            return unknown(why);
          any = true;
          paths.insert(statement.path);
          variable.storage = Storage::file_scope;
          const bool internal = statement.internal || declaration->has("static") ||
                                (declaration->has("const") && !declaration->has("extern"));
          variable.linkage = internal ? Linkage::internal : Linkage::external;
          variable.is_volatile = variable.is_volatile || declaration->has("volatile");
          declared_at.insert(declarator.at);
          if (!declaration->has("extern") || declarator.init_end > declarator.init_begin)
            initial = initial_value(declarator);
        }
      }
      if (!any) return unknown("the source does not declare it");
      if (paths.size() > 1) return unknown("it is declared in more than one namespace");
      // Other functions that name it: by `::name` alone where a name of
      // their own hides it.
      for (const Function& function : unit_.functions) {
        if (&function == main) continue;
        for (const Use& use : uses_of(unit_, name, function.params_open, function.body_close + 1,
                                      declared_at, declares(unit_, function, name))) {
          variable.users = Users::main_and_others;
          if (use.changes) return unknown("it is changed outside main, in " + function.name);
          variable.address_taken = variable.address_taken || use.address;
          if (!use.passed_to.empty()) return unknown("it is passed to " + use.passed_to);
        }
      }
    }

    std::optional<long long> before;
    bool assigned_before = false;
    for (const Use& use : uses_of(unit_, name, main->body_open, main->body_close, declared_at)) {
      if (use.address && variable.storage == Storage::automatic)
        return unknown("its address is taken");
      variable.address_taken = variable.address_taken || use.address;
      if (!use.passed_to.empty())
        return unknown("it is passed to " + use.passed_to + ", which may change it");
      if (!use.changes) continue;
      if (use.at > setjmp_at) {
        variable.changed_after_setjmp = true;
      } else {
        assigned_before = true;
        before = assigned_value(*main, use.at, declared_at.contains(use.at));
      }
    }
    variable.value_before_setjmp = assigned_before ? before : initial;
    return variable;
  }

 private:
  static Variable unknown(std::string why) {
    Variable variable;
    variable.unknown = std::move(why);
    return variable;
  }

  static std::string shape_problem(const Declaration& declaration, const Declarator& declarator) {
    switch (declarator.shape) {
      case DeclaratorShape::pointer:
        return "it is declared as a pointer or a reference";
      case DeclaratorShape::array:
        return "it is declared as an array";
      case DeclaratorShape::function:
        return "it is declared with parentheses";
      case DeclaratorShape::plain:
        break;
    }
    if (declaration.has("parameter")) return "it is a parameter of main";
    for (std::string_view word : {"thread_local", "constexpr"})
      if (declaration.has(word)) return "it is declared " + std::string(word);
    for (std::string_view word : {"struct", "class", "union", "enum", "float", "double"})
      if (declaration.has(word)) return "it is not of an integer type";
    return "";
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

  std::vector<std::size_t> setjmp_calls(const Function& main) const {
    std::vector<std::size_t> calls;
    for (std::size_t i = main.body_open; i < main.body_close; ++i) {
      const std::string& word = unit_.tokens[i].text;
      if (unit_.tokens[i].kind == Kind::identifier &&
          (word == "setjmp" || word == "_setjmp" || word == "sigsetjmp" || word == "__sigsetjmp") &&
          is(unit_.tokens, i + 1, "("))
        calls.push_back(i);
    }
    return calls;
  }

  std::vector<MainDeclaration> main_declarations(const Function& main,
                                                 std::string_view name) const {
    std::vector<MainDeclaration> found;
    const Tokens& tokens = unit_.tokens;
    int depth = 0;
    std::size_t statement = main.body_open;
    for (std::size_t i = main.body_open; i <= main.body_close; ++i) {
      if (!is(tokens, i, ";") && !is(tokens, i, "{") && !is(tokens, i, "}")) continue;
      // A braced initialiser is part of its statement.
      if (is(tokens, i, "{") && i > 0 &&
          (is(tokens, i - 1, "=") ||
           (tokens[i - 1].kind == Kind::identifier && !not_declaring.contains(tokens[i - 1].text) &&
            tokens[i - 1].text != "try"))) {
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
};

}  // namespace

Guarantee guarantee_of(const Variable& variable) {
  if (!variable.unknown.empty()) return Guarantee::unknown;
  if (variable.storage != Storage::automatic || variable.is_volatile) return Guarantee::guaranteed;
  return variable.changed_after_setjmp ? Guarantee::indeterminate : Guarantee::guaranteed;
}

SourceFacts read_snapback_source(std::string_view preprocessed) {
  const Reader reader(preprocessed);
  SourceFacts facts;
  for (std::size_t i = 0; i < variable_names.size(); ++i) facts[i] = reader.read(variable_names[i]);
  return facts;
}

}  // namespace builds
