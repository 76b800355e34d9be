// SPDX-License-Identifier: BSD-2-Clause
#include "builds/verdict.h"

#include <fmt/format.h>

#include <algorithm>
#include <regex>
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
         variable.storage != Storage::automatic && !variable.is_volatile &&
         !variable.address_taken && variable.users == fault.users &&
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

}  // namespace

std::string KnownFault::scope() const {
  std::vector<std::string> kinds;
  for (Linkage linkage : linkages) {
    if (linkage == Linkage::none) kinds.emplace_back("a static local of main");
    if (linkage == Linkage::internal) kinds.emplace_back("an object of internal linkage");
    if (linkage == Linkage::external) kinds.emplace_back("an object of external linkage");
  }
  return fmt::format(
      "{} at {}: {}, not volatile, address not taken, {}", family,
      levels.empty() ? std::string("every level but -O0") : joined(levels, " "),
      joined(kinds, " or "),
      users == Users::main_only ? "named by main alone" : "named by main and other functions");
}

std::vector<KnownFault> parse_known_faults(std::string_view text) {
  std::vector<KnownFault> faults;
  int line_number = 0;
  for (const std::string& line : split(text, '\n')) {
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = split(line, '\t');
    auto bad = [&](std::string_view what) {
      return std::runtime_error(fmt::format("known faults, line {}: {}", line_number, what));
    };
    if (fields.size() != 7) throw bad(fmt::format("{} fields, not 7", fields.size()));
    KnownFault fault;
    fault.number = static_cast<int>(faults.size()) + 1;
    fault.family = fields[0];
    if (fault.family != "g++" && fault.family != "clang++")
      throw bad("family is not g++ or clang++");
    if (fields[1] != "optimising") fault.levels = split(fields[1], ',');
    for (const std::string& linkage : split(fields[2], ',')) {
      if (linkage == "internal") {
        fault.linkages.push_back(Linkage::internal);
      } else if (linkage == "external") {
        fault.linkages.push_back(Linkage::external);
      } else if (linkage == "none") {
        fault.linkages.push_back(Linkage::none);
      } else {
        throw bad("linkage is not internal, external or none: " + linkage);
      }
    }
    if (fields[3] == "main") {
      fault.users = Users::main_only;
    } else if (fields[3] == "main,others") {
      fault.users = Users::main_and_others;
    } else {
      throw bad("users is not main or main,others");
    }
    if (fields[4] != "always" && fields[4] != "sometimes")
      throw bad("shows is not always or sometimes");
    fault.always = fields[4] == "always";
    fault.confirmed = split(fields[5], ',');
    fault.cause = fields[6];
    faults.push_back(std::move(fault));
  }
  return faults;
}

std::optional<Report> find_report(std::string_view output, std::string& why) {
  static const std::regex report_line(
      "globval = (-?[0-9]+), autoval = (-?[0-9]+), regival = (-?[0-9]+), "
      "volaval = (-?[0-9]+), statval = (-?[0-9]+)$");
  std::vector<Values> found;
  for (const std::string& line : split(output, '\n')) {
    std::smatch match;
    if (!std::regex_search(line, match, report_line)) continue;
    Values values;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = match[i + 1].str();
    found.push_back(values);
  }
  if (found.size() == 2) return Report{found[0], found[1]};
  if (output.empty()) {
    why = "it printed nothing";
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

Judgement judge(const SourceFacts& facts, const Report& report, const BuildId& build,
                const std::vector<KnownFault>& faults) {
  Judgement judgement;
  std::vector<std::string> notes;
  std::vector<std::string> unknowns;
  auto raise = [&](Verdict verdict) { judgement.verdict = std::max(judgement.verdict, verdict); };
  // Two variables that meet one fault get its note once.
  auto note = [&](std::string text) {
    if (!contains(notes, text)) notes.push_back(std::move(text));
  };
  auto cite = [&](int number) {
    if (!std::count(judgement.cited.begin(), judgement.cited.end(), number))
      judgement.cited.push_back(number);
  };
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const Variable& variable = facts[i];
    const std::string_view name = variable_names[i];
    const std::string& before = report.before[i];
    const std::string& after = report.after[i];
    const Guarantee guarantee = guarantee_of(variable);
    if (guarantee == Guarantee::unknown) {
      judgement.marks[i] = Mark::unknown;
      unknowns.push_back(fmt::format("{} ({})", name, variable.unknown));
      raise(Verdict::undetermined);
      continue;
    }
    if (after == before) continue;
    if (guarantee == Guarantee::indeterminate) {
      judgement.marks[i] = Mark::indeterminate;
      continue;
    }
    judgement.marks[i] = Mark::broken;
    const KnownFault* match = nullptr;
    for (const KnownFault& fault : faults) {
      if (!in_scope(fault, variable, build)) continue;
      // The fault's symptom: the value from before setjmp, when that is known.
      if (variable.value_before_setjmp && std::to_string(*variable.value_before_setjmp) != after)
        continue;
      match = &fault;
      break;
    }
    if (match == nullptr) {
      raise(Verdict::fault);
      note(fmt::format("TOOLCHAIN FAULT: {} reads {}, not {}; not a known fault", name, after,
                       before));
    } else if (contains(match->confirmed, build.version)) {
      raise(Verdict::known);
      cite(match->number);
      note(fmt::format("known toolchain fault [{}]", match->number));
    } else {
      raise(Verdict::known_new);
      cite(match->number);
      note(fmt::format("known toolchain fault [{}], newly seen in {}", match->number,
                       build.version));
    }
  }
  // A fault that always shows, in a version it was confirmed in, where a
  // variable it reaches could show it and does not.
  for (const KnownFault& fault : faults) {
    if (!fault.always || !contains(fault.confirmed, build.version)) continue;
    if (std::count(judgement.cited.begin(), judgement.cited.end(), fault.number)) continue;
    for (std::size_t i = 0; i < facts.size(); ++i) {
      const Variable& variable = facts[i];
      if (!in_scope(fault, variable, build) || !variable.changed_after_setjmp ||
          !variable.value_before_setjmp ||
          std::to_string(*variable.value_before_setjmp) == report.before[i] ||
          report.after[i] != report.before[i])
        continue;
      raise(Verdict::vanished);
      cite(fault.number);
      note(fmt::format("known toolchain fault [{}] no longer shows in {}, although confirmed in {}",
                       fault.number, variable_names[i], build.version));
      break;
    }
  }
  if (!unknowns.empty())
    note("the builder cannot tell what the language guarantees for " + joined(unknowns, ", "));
  judgement.note = joined(notes, "; ");
  return judgement;
}

}  // namespace builds
