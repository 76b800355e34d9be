// SPDX-License-Identifier: BSD-2-Clause
#include "builds/verdict.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace builds {
namespace {

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    fields.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool at_level(const KnownFault& fault, std::string_view level) {
  return fault.levels.empty() ? level != "-O0" : contains(fault.levels, level);
}

// The static that main alone uses is reached through a pointer of main's
// own too, which the compiler promotes away first; nothing wider was tried.
bool reaches_own_pointer(const KnownFault& fault) {
  return fault.users == Users::main_only && std::find(fault.storages.begin(), fault.storages.end(),
                                                      Storage::file_scope) != fault.storages.end();
}

// Whether the fault can reach this variable in this build.
bool in_scope(const KnownFault& fault, const Variable& variable, const BuildId& build) {
  return fault.family == build.family && at_level(fault, build.level) && variable.unknown.empty() &&
         std::find(
             fault.storages.begin(), fault.storages.end(),
             variable.storage == Storage::static_local ? Storage::file_scope : variable.storage) !=
             fault.storages.end() &&
         !variable.is_volatile && !variable.address_taken &&
         (!variable.address_in_own_pointer || reaches_own_pointer(fault)) &&
         variable.users == fault.users &&
         std::find(fault.linkages.begin(), fault.linkages.end(), variable.linkage) !=
             fault.linkages.end();
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

constexpr std::size_t known_fault_fields = 8;

std::runtime_error bad_entry(int line_number, std::string_view what) {
  return std::runtime_error(fmt::format("known faults, line {}: {}", line_number, what));
}

// The values a comma-separated field names, each word by the table; what
// it names (storage, linkage) and the words it takes are in the error.
template <typename Value, std::size_t size>
std::vector<Value> values_from(const std::string& field, int line_number, std::string_view what,
                               const std::array<std::pair<std::string_view, Value>, size>& words,
                               std::string_view taken) {
  std::vector<Value> values;
  for (const std::string& word : split(field, ',')) {
    const auto found = std::find_if(words.begin(), words.end(),
                                    [&](const auto& entry) { return entry.first == word; });
    if (found == words.end())
      throw bad_entry(line_number, fmt::format("{} is not {}: {}", what, taken, word));
    values.push_back(found->second);
  }
  return values;
}

// Static storage is written "static", whether at namespace scope or in
// main; thread storage "thread". Automatics are never a known fault's.
constexpr std::array<std::pair<std::string_view, Storage>, 2> storage_words{
    {{"static", Storage::file_scope}, {"thread", Storage::thread}}};
constexpr std::array<std::pair<std::string_view, Linkage>, 3> linkage_words{
    {{"internal", Linkage::internal}, {"external", Linkage::external}, {"none", Linkage::none}}};

Users users_from(const std::string& field, int line_number) {
  if (field == "main") return Users::main_only;
  if (field == "main,others") return Users::main_and_others;
  throw bad_entry(line_number, "users is not main or main,others");
}

// The fault one line of the list writes: family, levels, storage, linkages,
// users, shows, confirmed versions and cause.
KnownFault fault_from(const std::vector<std::string>& fields, int line_number) {
  KnownFault fault;
  fault.family = fields[0];
  if (fault.family != "g++" && fault.family != "clang++")
    throw bad_entry(line_number, "family is not g++ or clang++");
  if (fields[1] != "optimising") fault.levels = split(fields[1], ',');
  fault.storages =
      values_from(fields[2], line_number, "storage", storage_words, "static or thread");
  fault.linkages =
      values_from(fields[3], line_number, "linkage", linkage_words, "internal, external or none");
  fault.users = users_from(fields[4], line_number);
  if (fields[5] != "always" && fields[5] != "sometimes")
    throw bad_entry(line_number, "shows is not always or sometimes");
  fault.always = fields[5] == "always";
  fault.confirmed = split(fields[6], ',');
  fault.cause = fields[7];
  return fault;
}

// The symptom of a fault: the value from before setjmp, when that is known
// and nothing after the jump may have changed it since.
bool shows_as(const Variable& variable, const std::string& value) {
  return !variable.value_before_setjmp || variable.changed_after_jump ||
         std::to_string(*variable.value_before_setjmp) == value;
}

// One judgement in the making: its marks, the worst verdict yet, and the
// notes and faults it names, each once.
class Judging {
 public:
  Judging(const SourceFacts& facts, const Report& report, const Values& reference,
          const Changes& changes, const BuildId& build, const std::vector<KnownFault>& faults)
      : facts_(facts),
        report_(report),
        reference_(reference),
        changes_(changes),
        build_(build),
        faults_(faults) {}

  // The mark of variable i, and what the verdict and notes take from it.
  void mark(std::size_t i) {
    const Variable& variable = facts_[i];
    const std::string& before = reference_[i];
    const std::string& after = report_.after[i];
    if (after == before) return;
    const Guarantee guarantee = guarantee_of(variable);
    if (guarantee == Guarantee::unknown) {
      judgement_.marks[i] = Mark::unknown;
      unknowns_.push_back(fmt::format("{} ({})", variable_names[i], variable.unknown));
      raise(Verdict::unknown);
      return;
    }
    // A plain automatic written after the jump in a way the builder cannot
    // judge is guaranteed only if what was written reads nothing
    // indeterminate.
    if (guarantee == Guarantee::unless_changed && changes_[i] == Change::written_unjudged) {
      judgement_.marks[i] = Mark::unknown;
      unknowns_.push_back(fmt::format(
          "{} (written again after the jump by a write that may read an indeterminate value)",
          variable_names[i]));
      raise(Verdict::unknown);
      return;
    }
    // A plain automatic that differs from the reference can only have been
    // changed between setjmp and longjmp: indeterminate, unless the
    // reference run saw it unchanged, or given a fresh value after the
    // jump, which the language guarantees.
    if (guarantee == Guarantee::unless_changed && changes_[i] != Change::unchanged &&
        changes_[i] != Change::written) {
      judgement_.marks[i] = Mark::indeterminate;
      if (variable.is_register && build_.level == "-O0") note(kept_in_a_register(i));
      return;
    }
    judgement_.marks[i] = Mark::broken;
    const auto match = std::find_if(faults_.begin(), faults_.end(), [&](const KnownFault& fault) {
      return in_scope(fault, variable, build_) && shows_as(variable, after);
    });
    if (match == faults_.end()) {
      raise(Verdict::fault);
      note(fmt::format("TOOLCHAIN FAULT: {} reads {}, not {}; not a known fault", variable_names[i],
                       after, before));
    } else if (contains(match->confirmed, build_.version)) {
      raise(Verdict::known);
      cite(match->number);
      note(fmt::format("known toolchain fault [{}]", match->number));
    } else {
      raise(Verdict::known_new);
      cite(match->number);
      note(fmt::format("known toolchain fault [{}], newly seen in {}", match->number,
                       build_.version));
    }
  }

  // A fault that always shows, in a version it was confirmed in, where a
  // variable it reaches could show it and does not.
  void look_for_vanished(const KnownFault& fault) {
    if (!fault.always || !contains(fault.confirmed, build_.version) || cited(fault.number)) return;
    for (std::size_t i = 0; i < facts_.size(); ++i) {
      if (!could_show(fault, i) || report_.after[i] != reference_[i]) continue;
      raise(Verdict::vanished);
      cite(fault.number);
      note(fmt::format("known toolchain fault [{}] no longer shows in {}, although confirmed in {}",
                       fault.number, variable_names[i], build_.version));
      return;
    }
  }

  Judgement finish() {
    if (!unknowns_.empty())
      note("whether the language guarantees it is unknown: " + joined(unknowns_, ", "));
    judgement_.note = joined(notes_, "; ");
    return judgement_;
  }

 private:
  // Whether the fault would change variable i from the value the language
  // gives it: its value at setjmp is known, differs from that one, and
  // nothing after the jump can have overwritten the fault's value.
  bool could_show(const KnownFault& fault, std::size_t i) const {
    const Variable& variable = facts_[i];
    return in_scope(fault, variable, build_) && !variable.changed_after_jump &&
           variable.value_before_setjmp && !shows_as(variable, reference_[i]);
  }

  // Why an unoptimised build shows a register variable's value from before
  // setjmp, in plain words.
  std::string kept_in_a_register(std::size_t i) const {
    const std::string_view name = variable_names[i];
    if (changes_[i] == Change::changed)
      return fmt::format(
          "{} keeps a register variable in a register even at -O0; {} was changed between setjmp "
          "and longjmp, so its value after the jump is indeterminate",
          build_.family, name);
    return fmt::format(
        "{} keeps a register variable in a register even at -O0; where {} was changed between "
        "setjmp and longjmp, its value after the jump is indeterminate",
        build_.family, name);
  }

  void raise(Verdict verdict) { judgement_.verdict = std::max(judgement_.verdict, verdict); }

  // Two variables that meet one fault get its note once.
  void note(std::string text) {
    if (!contains(notes_, text)) notes_.push_back(std::move(text));
  }

  bool cited(int number) const {
    return std::find(judgement_.cited.begin(), judgement_.cited.end(), number) !=
           judgement_.cited.end();
  }

  void cite(int number) {
    if (!cited(number)) judgement_.cited.push_back(number);
  }

  const SourceFacts& facts_;
  const Report& report_;
  const Values& reference_;
  const Changes& changes_;
  const BuildId& build_;
  const std::vector<KnownFault>& faults_;
  Judgement judgement_;
  std::vector<std::string> notes_;
  std::vector<std::string> unknowns_;
};

// A report's value is an int: a sign and at most ten digits.
constexpr std::size_t longest_value = 11;
constexpr std::string_view value_separator = ", ";
constexpr std::string_view label_end = " = ";

// The longest report line these labels make: every value at its longest.
std::size_t longest_report_line(const Values& labels) {
  return std::accumulate(labels.begin(), labels.end(), (labels.size() - 1) * value_separator.size(),
                         [](std::size_t length, const std::string& label) {
                           return length + label.size() + label_end.size() + longest_value;
                         });
}

// A label names what the report prints: an identifier, or an element or a
// member of one (arr[1], box.v, Holder::v).
bool label_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '[' ||
         c == ']' || c == ':';
}

bool label_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Where one report value ends: after an optional '-' and one digit or
// more; npos when there is none at from.
std::size_t value_end(std::string_view text, std::size_t from) {
  std::size_t at = from;
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at == digits ? std::string_view::npos : at;
}

// The report that text holds from its start to its end, read by hand: a
// regular expression engine recurses once per character, which a line of
// any length a program prints could exhaust. Its labels go to labels.
std::optional<Values> report_at(std::string_view text, Values& labels, bool& too_long) {
  Values values;
  std::size_t at = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      if (text.substr(at, value_separator.size()) != value_separator) return std::nullopt;
      at += value_separator.size();
    }
    const std::size_t label = at;
    if (at >= text.size() || !label_start(text[at])) return std::nullopt;
    while (at < text.size() && label_byte(text[at])) ++at;
    labels[i] = std::string(text.substr(label, at - label));
    if (text.substr(at, label_end.size()) != label_end) return std::nullopt;
    at += label_end.size();
    const std::size_t end = value_end(text, at);
    if (end == std::string_view::npos) return std::nullopt;
    if (end - at > longest_value) too_long = true;
    values[i] = std::string(text.substr(at, end - at));
    at = end;
  }
  if (at != text.size()) return std::nullopt;
  return values;
}

struct ReportLine {
  std::optional<Values> values;  // when the line ends with a report
  Values labels;                 // its labels, in the order it prints them
  bool too_long = false;         // it ends with one whose values no int can hold
  std::size_t length = 0;
  std::size_t longest = 0;  // the longest report its labels make
};

// Whether the text before `at` ends with a labelled value and its
// separator (", x = 1, "): a report that started there would be the tail
// of a longer one.
bool follows_a_value(std::string_view line, std::size_t at) {
  if (at < value_separator.size() ||
      line.substr(at - value_separator.size(), value_separator.size()) != value_separator)
    return false;
  std::size_t digits = at - value_separator.size();
  const std::size_t value = digits;
  while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
  if (digits == value) return false;
  if (digits > 0 && line[digits - 1] == '-') --digits;
  return digits >= label_end.size() &&
         line.substr(digits - label_end.size(), label_end.size()) == label_end;
}

// A line that ends with a report, whatever comes before it ("debug: ..."):
// the first place a label starts from which the rest of the line is one,
// and which no labelled value comes right before.
ReportLine read_report_line(std::string_view line) {
  ReportLine read;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (!label_start(line[at]) || (at > 0 && label_byte(line[at - 1])) || follows_a_value(line, at))
      continue;
    bool too_long = false;
    std::optional<Values> values = report_at(line.substr(at), read.labels, too_long);
    if (!values) continue;
    if (too_long) {
      read.too_long = true;
      read.length = line.size() - at;
      read.longest = longest_report_line(read.labels);
    } else {
      read.values = std::move(values);
    }
    return read;
  }
  return read;
}

// "an object of internal linkage", "a thread_local static local of main".
std::string kind_named(Storage storage, Linkage linkage) {
  const bool thread = storage == Storage::thread;
  switch (linkage) {
    case Linkage::none:
      return thread ? "a thread_local static local of main" : "a static local of main";
    case Linkage::internal:
      return thread ? "a thread_local object of internal linkage" : "an object of internal linkage";
    case Linkage::external:
      return thread ? "a thread_local object of external linkage" : "an object of external linkage";
  }
  return {};
}

}  // namespace

std::string KnownFault::scope() const {
  std::vector<std::string> kinds;
  for (Storage storage : storages)
    std::transform(linkages.begin(), linkages.end(), std::back_inserter(kinds),
                   [&](Linkage linkage) { return kind_named(storage, linkage); });
  return fmt::format(
      "{} at {}, in {} that is not volatile, whose address {}, and that {}", family,
      levels.empty() ? std::string("every level but -O0") : joined(levels, " "),
      joined(kinds, " or "),
      reaches_own_pointer(*this) ? "is not taken or is held only in a pointer of main's own"
                                 : "is not taken",
      users == Users::main_only ? "only main names" : "main and other functions name");
}

std::vector<KnownFault> parse_known_faults(std::string_view text) {
  std::vector<KnownFault> faults;
  int line_number = 0;
  for (const std::string& line : split(text, '\n')) {
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() != known_fault_fields)
      throw bad_entry(line_number,
                      fmt::format("{} fields, not {}", fields.size(), known_fault_fields));
    KnownFault fault = fault_from(fields, line_number);
    fault.number = static_cast<int>(faults.size()) + 1;
    faults.push_back(std::move(fault));
  }
  return faults;
}

std::optional<Report> find_report(std::string_view output, std::string& why) {
  std::vector<ReportLine> found;
  std::optional<std::string> too_long;
  int line_number = 0;
  for (const std::string& line : split(output, '\n')) {
    ++line_number;
    ReportLine read = read_report_line(line);
    if (read.too_long && !too_long)
      too_long = fmt::format(
          "line {} of its output is a report line of {} bytes, longer than any "
          "report ({} at most)",
          line_number, read.length, read.longest);
    if (read.values) found.push_back(std::move(read));
  }
  const bool same_labels = found.size() == 2 && found[0].labels == found[1].labels;
  if (same_labels && !too_long) return Report{*found[0].values, *found[1].values, found[0].labels};
  if (output.empty()) {
    why = "it printed nothing";
  } else if (too_long) {
    why = *too_long;
  } else if (found.empty()) {
    why = fmt::format("no report line ({} values: NAME = VALUE, ...) in its output",
                      variable_names.size());
  } else if (found.size() == 2) {
    why = "its two report lines do not have the same labels";
  } else {
    why = fmt::format("{} report line{} in its output, not 2", found.size(),
                      found.size() == 1 ? "" : "s");
  }
  return std::nullopt;
}

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::holds:
      return "holds";
    case Verdict::known:
      return "known";
    case Verdict::known_new:
      return "known-new";
    case Verdict::unknown:
      return "unknown";
    case Verdict::vanished:
      return "vanished";
    case Verdict::fault:
      return "fault";
  }
  return "";
}

Judgement judge(const SourceFacts& facts, const Report& report, const Reference& reference,
                const BuildId& build, const std::vector<KnownFault>& faults) {
  if (!reference.values) {
    Judgement judgement;
    judgement.marks.fill(Mark::unknown);
    judgement.verdict = Verdict::unknown;
    judgement.note = "no reference run to judge by: " + reference.why;
    return judgement;
  }
  Judging judging(facts, report, *reference.values, reference.changes, build, faults);
  for (std::size_t i = 0; i < facts.size(); ++i) judging.mark(i);
  for (const KnownFault& fault : faults) judging.look_for_vanished(fault);
  return judging.finish();
}

}  // namespace builds
