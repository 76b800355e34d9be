// SPDX-License-Identifier: BSD-2-Clause
#include "builds/verdict.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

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

// Whether the fault can reach this variable in this build.
bool in_scope(const KnownFault& fault, const Variable& variable, const BuildId& build) {
  return fault.family == build.family && at_level(fault, build.level) && variable.unknown.empty() &&
         (variable.storage == Storage::file_scope || variable.storage == Storage::static_local) &&
         !variable.is_volatile && !variable.address_taken &&
         (!variable.address_in_own_pointer || fault.users == Users::main_only) &&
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

constexpr std::size_t known_fault_fields = 7;

std::runtime_error bad_entry(int line_number, std::string_view what) {
  return std::runtime_error(fmt::format("known faults, line {}: {}", line_number, what));
}

std::vector<Linkage> linkages_from(const std::string& field, int line_number) {
  std::vector<Linkage> linkages;
  for (const std::string& linkage : split(field, ',')) {
    if (linkage == "internal") {
      linkages.push_back(Linkage::internal);
    } else if (linkage == "external") {
      linkages.push_back(Linkage::external);
    } else if (linkage == "none") {
      linkages.push_back(Linkage::none);
    } else {
      throw bad_entry(line_number, "linkage is not internal, external or none: " + linkage);
    }
  }
  return linkages;
}

Users users_from(const std::string& field, int line_number) {
  if (field == "main") return Users::main_only;
  if (field == "main,others") return Users::main_and_others;
  throw bad_entry(line_number, "users is not main or main,others");
}

// The fault one line of the list writes: family, levels, linkages, users,
// shows, confirmed versions and cause.
KnownFault fault_from(const std::vector<std::string>& fields, int line_number) {
  KnownFault fault;
  fault.family = fields[0];
  if (fault.family != "g++" && fault.family != "clang++")
    throw bad_entry(line_number, "family is not g++ or clang++");
  if (fields[1] != "optimising") fault.levels = split(fields[1], ',');
  fault.linkages = linkages_from(fields[2], line_number);
  fault.users = users_from(fields[3], line_number);
  if (fields[4] != "always" && fields[4] != "sometimes")
    throw bad_entry(line_number, "shows is not always or sometimes");
  fault.always = fields[4] == "always";
  fault.confirmed = split(fields[5], ',');
  fault.cause = fields[6];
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
          const BuildId& build, const std::vector<KnownFault>& faults)
      : facts_(facts), report_(report), reference_(reference), build_(build), faults_(faults) {}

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
      raise(Verdict::undetermined);
      return;
    }
    // A plain automatic that differs from the reference can only have been
    // changed between setjmp and longjmp: indeterminate.
    if (guarantee == Guarantee::unless_changed) {
      judgement_.marks[i] = Mark::indeterminate;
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
      note("the builder cannot tell what the language guarantees for " + joined(unknowns_, ", "));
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
  const BuildId& build_;
  const std::vector<KnownFault>& faults_;
  Judgement judgement_;
  std::vector<std::string> notes_;
  std::vector<std::string> unknowns_;
};

// A report's value is an int: a sign and at most ten digits.
constexpr std::size_t longest_value = 11;
constexpr std::string_view value_separator = ", ";
// "globval = V, autoval = V, regival = V, volaval = V, statval = V" with
// every value at its longest.
constexpr std::size_t longest_report_line = [] {
  std::size_t length = 0;
  for (std::string_view name : variable_names) length += name.size() + 3 + longest_value;
  return length + (variable_names.size() - 1) * value_separator.size();
}();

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
// any length a program prints could exhaust.
std::optional<Values> report_at(std::string_view text, bool& too_long) {
  Values values;
  std::size_t at = 0;
  for (std::size_t i = 0; i < variable_names.size(); ++i) {
    const std::string label =
        fmt::format("{}{} = ", i == 0 ? "" : value_separator, variable_names[i]);
    if (text.substr(at, label.size()) != label) return std::nullopt;
    at += label.size();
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
  bool too_long = false;         // it ends with one whose values no int can hold
  std::size_t length = 0;
};

// A line that ends with a report, whatever comes before it ("debug: ...").
ReportLine read_report_line(std::string_view line) {
  const std::string first_label = fmt::format("{} = ", variable_names[0]);
  ReportLine read;
  for (std::size_t at = line.find(first_label); at != std::string_view::npos;
       at = line.find(first_label, at + 1)) {
    bool too_long = false;
    std::optional<Values> values = report_at(line.substr(at), too_long);
    if (!values) continue;
    if (too_long) {
      read.too_long = true;
      read.length = line.size() - at;
    } else {
      read.values = std::move(values);
    }
    return read;
  }
  return read;
}

}  // namespace

std::string KnownFault::scope() const {
  std::vector<std::string> kinds;
  for (Linkage linkage : linkages) {
    if (linkage == Linkage::none) kinds.emplace_back("a static local of main");
    if (linkage == Linkage::internal) kinds.emplace_back("an object of internal linkage");
    if (linkage == Linkage::external) kinds.emplace_back("an object of external linkage");
  }
  return fmt::format("{} at {}: {}, not volatile, {}", family,
                     levels.empty() ? std::string("every level but -O0") : joined(levels, " "),
                     joined(kinds, " or "),
                     users == Users::main_only
                         ? "address not taken or held only in a pointer of main's own, named by "
                           "main alone"
                         : "address not taken, named by main and other functions");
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
  std::vector<Values> found;
  std::optional<std::string> too_long;
  int line_number = 0;
  for (const std::string& line : split(output, '\n')) {
    ++line_number;
    const ReportLine read = read_report_line(line);
    if (read.values) found.push_back(*read.values);
    if (read.too_long && !too_long)
      too_long = fmt::format(
          "line {} of its output is a report line of {} bytes, longer than any "
          "report ({} at most)",
          line_number, read.length, longest_report_line);
  }
  if (found.size() == 2 && !too_long) return Report{found[0], found[1]};
  if (output.empty()) {
    why = "it printed nothing";
  } else if (too_long) {
    why = *too_long;
  } else if (found.empty()) {
    why = "no report line in its output";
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
    case Verdict::undetermined:
      return "undetermined";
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
    judgement.verdict = Verdict::undetermined;
    judgement.note = "no reference run to judge by: " + reference.why;
    return judgement;
  }
  Judging judging(facts, report, *reference.values, build, faults);
  for (std::size_t i = 0; i < facts.size(); ++i) judging.mark(i);
  for (const KnownFault& fault : faults) judging.look_for_vanished(fault);
  return judging.finish();
}

}  // namespace builds
