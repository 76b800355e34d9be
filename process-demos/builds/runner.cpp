// SPDX-License-Identifier: BSD-2-Clause
#include "builds/runner.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "builds/parallel.h"
#include "builds/probe_cache.h"
#include "builds/program_facts.h"
#include "builds/source_reader.h"
#include "builds/traced_run.h"
#include "kit/error.h"
#include "kit/escape.h"
#include "kit/paths.h"
#include "kit/process.h"
#include "kit/progress.h"
#include "kit/tempdir.h"
#include "kit/time_bounds.h"

namespace builds {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each build and each run is bounded, so that a variant that loops or
// prints forever costs seconds and kilobytes, not the machine.
constexpr auto probe_time_limit = 20s;
constexpr auto compile_time_limit = 60s;
std::chrono::milliseconds run_time_limit() {
  static const auto limit = kit::bound_of(kit::run_bound);
  return limit;
}
constexpr std::size_t program_output_limit = 64 * kib;
constexpr std::size_t binary_size_limit = compiler_file_size_limit;
constexpr std::size_t preprocessed_size_limit = compiler_file_size_limit;
// A reading holds several copies of the text it reads (the reference and
// watched sources, the learner's own lines and their tokens) until its
// reference run is done: a text past this size is read by one build at a
// time, so that a large source costs that once, not once for every core.
constexpr std::size_t large_reading_size = 4 * mib;
// A snapback build writes no file and maps about 8 MiB; these leave a
// learner's variant room, and stop one that writes or allocates forever.
constexpr std::size_t program_file_size_limit = 16 * mib;
constexpr std::size_t program_memory_limit = 256 * mib;
// What a program may add to its folder, all files together, and how many
// files and folders: four files at the size limit, or many small ones.
constexpr std::size_t program_folder_limit = 64 * mib;
constexpr std::size_t program_folder_entries = 4096;
// What a program or compiler writes when it could not get memory.
constexpr std::array<std::string_view, 4> out_of_memory_words{
    "out of memory", "memory exhausted", "bad_alloc", "Cannot allocate memory"};
// The levels a compiler is trusted to take as they are.
constexpr std::array<std::string_view, 5> usual_levels{"-O0", "-O1", "-O2", "-O3", "-Os"};

// What a step may write to one file, and map.
struct Limits {
  std::size_t file_size;
  std::size_t memory;
};
constexpr Limits compiler_limits{compiler_file_size_limit, compiler_memory_limit};
constexpr Limits program_limits{program_file_size_limit, program_memory_limit};

// Where a build stopped short of its report, and why.
struct Stop {
  Outcome outcome;
  std::string detail;
};

// One build: what it builds with, at what level, and where.
struct Job {
  const Compiler& compiler;
  const std::string& level;
  const fs::path& source;
  const fs::path& folder;  // its own, for its binary and the compiler's files
  // What its steps left running outside their groups, which was ended.
  std::vector<std::string>& left_running;
};

kit::Error tmpdir_full() {
  return kit::Error(kit::tmpdir_full(fmt::format("no room is left in {} for a build's files",
                                                 kit::escaped(kit::temp_root().string()))));
}

// Whether a step's messages say a write found the disk or the quota full:
// a compiler removes what it could not finish, so that once it has exited
// the disk may have room again.
bool says_disk_full(std::string_view messages) {
  return messages.find(std::strerror(ENOSPC)) != std::string_view::npos ||
         messages.find(std::strerror(EDQUOT)) != std::string_view::npos;
}

// Runs one step of the job, keeping what it left running. A step that
// failed on a full disk ends the whole run, which no build can finish: its
// error would otherwise pass for the compiler's, or the program's.
kit::RunResult run_step(const Job& job, const std::vector<std::string>& argv,
                        const kit::RunOptions& options) {
  kit::RunResult result = kit::run(argv, options);
  job.left_running.insert(job.left_running.end(), result.left_running.begin(),
                          result.left_running.end());
  if (!result.succeeded() && kit::no_room_left(job.folder)) throw tmpdir_full();
  return result;
}

bool says_out_of_memory(std::string_view messages) {
  return std::any_of(
      out_of_memory_words.begin(), out_of_memory_words.end(),
      [&](std::string_view words) { return messages.find(words) != std::string_view::npos; });
}

// Whether a file under folder reached the file-size limit: a write past it
// failed with EFBIG, which the program may have caught.
bool file_reached(const fs::path& folder, std::size_t limit) {
  std::error_code error;
  for (fs::recursive_directory_iterator at(folder, error), end; !error && at != end;
       at.increment(error)) {
    std::error_code size_error;
    if (at->is_regular_file(size_error) && at->file_size(size_error) >= limit) return true;
  }
  return false;
}

// The file-size limit a step has: ours, when we were given a lower one,
// which the step inherits.
std::size_t file_size_limit(const Limits& limits) {
  rlimit own{};
  if (getrlimit(RLIMIT_FSIZE, &own) != 0 || own.rlim_cur == RLIM_INFINITY) return limits.file_size;
  return std::min(limits.file_size, static_cast<std::size_t>(own.rlim_cur));
}

// "a file it wrote reached the 16 MiB file-size limit"
std::string file_size_reached(const Limits& limits) {
  const std::size_t limit = file_size_limit(limits);
  if (limit % mib != 0)
    return fmt::format("a file it wrote reached the file-size limit of {} bytes", limit);
  return fmt::format("a file it wrote reached the {} MiB file-size limit", limit / mib);
}

std::string file_size_note(const Limits& limits) { return " (" + file_size_reached(limits) + ")"; }

// Which bound a failed step may have met, for the end of its row: the file
// size (certain: SIGXFSZ, or a file at the limit) or the memory (which a
// crash or a failed allocation suggests, but does not prove).
std::string bound_met(const kit::RunResult& result, const fs::path& folder, const Limits& limits) {
  if (result.signal == SIGXFSZ || file_reached(folder, file_size_limit(limits)))
    return file_size_note(limits);
  const bool crashed = result.signal == SIGSEGV || result.signal == SIGABRT ||
                       result.signal == SIGBUS || result.signal == SIGKILL;
  if (result.memory_limited && (says_out_of_memory(result.err) || crashed))
    return fmt::format(" (memory is limited to {} MiB, which it may have reached)",
                       limits.memory / mib);
  return {};
}

fs::path binary_of(const Job& job) { return job.folder / "snapback"; }

std::string first_line(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

// What a compiler that takes a level as deprecated builds it as, by its own
// warning: clang++ 19 and later say "argument '-Ofast' is deprecated; use
// '-O3 -ffast-math' for the same behavior". Empty for any other message.
std::string deprecated_as(const std::string& level, std::string_view messages) {
  const std::string deprecated = fmt::format("argument '{}' is deprecated; use '", level);
  constexpr std::string_view same = "' for the same behavior";
  const std::size_t at = messages.find(deprecated);
  if (at == std::string_view::npos || messages.find('\n') + 1 != messages.size()) return {};
  const std::size_t begin = at + deprecated.size();
  const std::size_t end = messages.find(same, begin);
  if (end == std::string_view::npos) return {};
  return std::string(messages.substr(begin, end - begin));
}

// An unusual level must be one this compiler takes as it is, without a
// word: clang++ warns about -O9 and builds at -O3 (a driver warning that
// -Werror does not make an error), which would mislabel the row. One it
// takes as deprecated is built, and the row says as what (in note).
std::optional<Stop> level_rejected(const Job& job, std::string& note) {
  if (std::find(usual_levels.begin(), usual_levels.end(), job.level) != usual_levels.end())
    return std::nullopt;
  const std::vector<std::string> probe = {
      job.compiler.path, job.level, "-fsyntax-only", "-x", "c++", "/dev/null"};
  const kit::RunResult result =
      run_step(job, probe, compiler_options(job.folder, probe_time_limit));
  if (result.succeeded() && result.err.empty()) return std::nullopt;
  if (const std::string as = deprecated_as(job.level, result.err);
      result.succeeded() && !as.empty()) {
    note = fmt::format(
        "this compiler warns that {} is deprecated, and builds it as {}, as its warning says",
        job.level, kit::escaped(as));
    return std::nullopt;
  }
  return Stop{Outcome::level_rejected,
              fmt::format("{} does not take {}: {}", kit::escaped(job.compiler.name), job.level,
                          compiler_error(result.err.empty() ? result.describe() : result.err))};
}

std::string compile_failure(const kit::RunResult& built, const fs::path& folder) {
  if (built.timed_out)
    return fmt::format("compiling ran over {} s, killed", compile_time_limit.count());
  if (built.out_truncated || built.err_truncated)
    return fmt::format("the compiler wrote over {} KiB, killed", compiler_output_limit / kib);
  if (built.start_errno != 0) return built.describe();
  const std::string bound = bound_met(built, folder, compiler_limits);
  return (built.err.empty() ? built.describe() : compiler_error(built.err)) + bound;
}

// A compiler's refusal of the register keyword, said in plain words first.
std::string plain_words(std::string detail) {
  constexpr std::string_view register_refused = "'register' storage class specifier";
  if (detail.find(register_refused) != std::string::npos)
    detail =
        "C++17 removed register as a storage class (the word stays reserved), and this compiler "
        "refuses it: " +
        detail;
  return detail;
}

std::optional<Stop> compile(const Job& job) {
  const std::vector<std::string> argv = {
      job.compiler.path,      "-std=c++20", job.level, "-x", "c++", job.source.string(), "-o",
      binary_of(job).string()};
  const kit::RunResult built =
      run_step(job, argv, compiler_options(job.folder, compile_time_limit));
  if (!built.succeeded())
    return Stop{Outcome::build_failed, plain_words(compile_failure(built, job.folder))};
  std::error_code error;
  if (fs::file_size(binary_of(job), error) > binary_size_limit)
    return Stop{Outcome::build_failed,
                fmt::format("the binary is over {} MiB, not run", binary_size_limit / kib / kib)};
  return std::nullopt;
}

// Whether a program's file reached its size limit: a write past it failed
// with EFBIG, which a program that ignores SIGXFSZ may go on from.
bool quietly_limited(const fs::path& folder) {
  return file_reached(folder, file_size_limit(program_limits));
}

std::optional<Stop> run_failure(const kit::RunResult& ran, const fs::path& folder) {
  if (ran.timed_out)
    return Stop{Outcome::run_failed,
                fmt::format("ran over {}, killed{}", kit::duration_text(run_time_limit()),
                            quietly_limited(folder) ? file_size_note(program_limits) : "")};
  if (ran.out_truncated || ran.err_truncated)
    return Stop{Outcome::run_failed,
                fmt::format("wrote over {} KiB, killed", program_output_limit / kib)};
  if (ran.folder_full)
    return Stop{Outcome::run_failed,
                fmt::format("its files in its folder passed {} MiB or {} entries, killed",
                            program_folder_limit / mib, program_folder_entries)};
  if (ran.memory_full)
    return Stop{Outcome::run_failed,
                fmt::format("its processes together held over {} MiB of memory, killed",
                            program_limits.memory / mib)};
  // Never an exit status that no program gave: the start's own error.
  if (ran.start_errno != 0) return Stop{Outcome::run_failed, ran.describe()};
  if (ran.succeeded()) return std::nullopt;
  const std::string bound = bound_met(ran, folder, program_limits);
  if (!ran.exited) return Stop{Outcome::run_failed, ran.describe() + bound};
  std::string detail = fmt::format("exited with status {}", ran.status);
  if (!ran.err.empty()) detail += ": " + excerpt(first_line(ran.err));
  return Stop{Outcome::run_failed, detail + bound};
}

// The bounds of a program's run: the build's, its reference's and its
// traced run's alike.
kit::RunOptions program_run_options(const Job& job) {
  kit::RunOptions options;
  options.time_limit = run_time_limit();
  options.output_limit = program_output_limit;
  options.file_size_limit = program_limits.file_size;
  options.memory_limit = program_limits.memory;
  options.group_memory_limit = program_limits.memory;
  options.environment_additions = {"LC_ALL=C"};
  options.working_dir = job.folder;
  options.folder_limit = {job.folder, program_folder_limit, program_folder_entries};
  // Its report is all it writes; what it leaves in its group is ended.
  options.ends_with_the_child = true;
  return options;
}

kit::RunResult run_binary(const Job& job, const fs::path& binary) {
  return run_step(job, std::vector<std::string>{binary.string()}, program_run_options(job));
}

// The commands that build the reference from its text: unoptimised, with
// debug information and a section for each function and object, which
// leave its code as it is and let the program state its own facts. Its
// warnings are the source's own, already the build's to show.
struct ReferenceBuild {
  fs::path object, binary;
  std::vector<std::string> compile, link;
};

ReferenceBuild reference_build(const Job& job, const fs::path& text, const std::string& name) {
  ReferenceBuild build{job.folder / (name + ".o"), job.folder / name, {}, {}};
  build.compile = {job.compiler.path,
                   "-std=c++20",
                   "-O0",
                   "-w",
                   "-g",
                   "-ffunction-sections",
                   "-fdata-sections",
                   "-c",
                   "-x",
                   "c++-cpp-output",
                   text.string(),
                   "-o",
                   build.object.string()};
  build.link = {job.compiler.path, build.object.string(), "-o", build.binary.string()};
  return build;
}

// The result of the reference build's two steps: the link only when the
// compile succeeded.
kit::RunResult built_reference(const Job& job, const ReferenceBuild& build) {
  kit::RunResult built =
      run_step(job, build.compile, compiler_options(job.folder, compile_time_limit));
  if (built.succeeded())
    built = run_step(job, build.link, compiler_options(job.folder, compile_time_limit));
  return built;
}

// The guarantees come from the source as this compiler read it, at this
// level, macros and all. A large text is read holding one_at_a_time, which
// stays held while the reading is in use.
SourceReading reading_of(const Job& job, std::unique_lock<std::mutex>& one_at_a_time) {
  const fs::path preprocessed = job.folder / "snapback.ii";
  const std::vector<std::string> preprocess = {
      job.compiler.path,    "-std=c++20", job.level, "-x", "c++", "-E", job.source.string(), "-o",
      preprocessed.string()};
  SourceReading reading;
  const kit::RunResult preprocessing =
      run_step(job, preprocess, compiler_options(job.folder, compile_time_limit));
  // What a failed compile says is its row's; a failed preprocessing's is
  // not shown, so a full disk must be named here.
  if (!preprocessing.succeeded() && says_disk_full(preprocessing.err)) throw tmpdir_full();
  if (preprocessing.succeeded()) {
    std::error_code unknown_size;
    if (fs::file_size(preprocessed, unknown_size) > large_reading_size || unknown_size)
      one_at_a_time.lock();
    reading = read_snapback(read_file(preprocessed, preprocessed_size_limit));
  } else {
    for (Variable& variable : reading.facts)
      variable.unknown = "the compiler could not preprocess it";
    reading.no_reference = "the compiler could not preprocess it";
  }
  return reading;
}

// What a write after the jump, seen by the traced run at place, makes of
// a column whose state was change: the caller's own write by name tells
// what it stored; any other (through a pointer, a reference, memcpy)
// stores what it is given, which may be the indeterminate value where the
// object was read first (*p = *p + 1), so that leaves it as it was.
Change after_write(Change change, const CodePlace& place, bool read_while_indeterminate,
                   const std::vector<TextWrite>& told, const std::string& caller) {
  const auto by_name = std::find_if(told.begin(), told.end(), [&](const TextWrite& write) {
    return place.function == caller && write.line == place.line;
  });
  if (by_name == told.end() && read_while_indeterminate) return change;
  const TextWriteKind kind = by_name == told.end() ? TextWriteKind::fresh : by_name->kind;
  switch (kind) {
    case TextWriteKind::fresh:
      return change == Change::unchanged ? change : Change::written;
    case TextWriteKind::its_own:
      return change;
    case TextWriteKind::unjudged:
      return Change::written_unjudged;
  }
  return change;
}

// What the reads and writes after the jump make of a column that was
// change at the jump.
Change after_accesses(Change change, const std::vector<AccessAfter>& accesses,
                      const std::vector<TextWrite>& told, const std::string& caller) {
  bool read_while_indeterminate = false;
  for (const AccessAfter& access : accesses) {
    if (access.read) {
      read_while_indeterminate = read_while_indeterminate || change == Change::changed ||
                                 change == Change::written_unjudged;
      continue;
    }
    change = after_write(change, access.place, read_while_indeterminate, told, caller);
    if (change == Change::written) read_while_indeterminate = false;
  }
  return change;
}

// Which traced object each column is.
using TracedColumns = std::array<std::optional<std::size_t>, variable_names.size()>;

// The request for the plain automatics of the setjmp caller, each object
// once, and which of them each column is; a column whose object has no
// place in the frame is unknown. A const object is never changed, as the
// program states it, so it is not watched: unchanged, traced or not.
TracedColumns traced_objects(const ProgramFacts& program, SourceFacts& facts, Changes& changes,
                             TraceRequest& request) {
  TracedColumns traced_as{};
  for (std::size_t i = 0; i < facts.size(); ++i) {
    Variable& variable = facts[i];
    if (guarantee_of(variable) != Guarantee::unless_changed) continue;
    request.caller = variable.setjmp_caller;
    const auto object = std::find_if(
        program.objects.begin(), program.objects.end(), [&](const ProgramObject& candidate) {
          return candidate.name == variable.object && candidate.function == variable.setjmp_caller;
        });
    if (object != program.objects.end() && object->is_const) {
      changes[i] = Change::unchanged;
      continue;
    }
    if (object == program.objects.end() || !object->frame_offset) {
      variable.unknown = "its debug information gives it no place in its function's frame";
      continue;
    }
    const auto same =
        std::find_if(request.objects.begin(), request.objects.end(),
                     [&](const TracedObject& traced) { return traced.name == object->name; });
    traced_as[i] = static_cast<std::size_t>(same - request.objects.begin());
    if (same == request.objects.end())
      request.objects.push_back({object->name, *object->frame_offset, object->size});
  }
  return traced_as;
}

TraceResult traced_run_of(const TraceRequest& request) {
  const std::optional<fs::path> tracer = kit::libexec_file("snapback-trace");
  if (!tracer) return {"the kit's tracer is not among its files", false, false, {}};
  TraceRequest located = request;
  located.tracer = *tracer;
  return trace_run(located);
}

// The plain automatics of the setjmp caller, watched in a traced run of the
// reference build: whether each was written between setjmp and longjmp,
// and what its writes after the jump made of it. Where the run cannot be
// traced, each is unknown, with the reason.
void trace_changes(const Job& job, const fs::path& binary, const ProgramFacts& program,
                   const SourceReading& reading, Reference& reference) {
  SourceFacts& facts = *reference.facts;
  TraceRequest request;
  request.program = binary;
  request.folder = job.folder;
  request.bounds = program_run_options(job);
  const TracedColumns traced_as = traced_objects(program, facts, reference.changes, request);
  if (request.objects.empty()) return;
  const TraceResult traced = traced_run_of(request);
  if (!traced.untraced.empty()) {
    for (std::size_t i = 0; i < facts.size(); ++i)
      if (traced_as[i]) facts[i].unknown = traced.untraced;
    return;
  }
  if (!traced.jumped) {
    reference.changes_why = fmt::format("no longjmp to the setjmp of {} showed in the traced run",
                                        kit::escaped(request.caller));
    return;
  }
  reference.changes_why.clear();
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (!traced_as[i]) continue;
    const ObjectTrace& object = traced.objects[*traced_as[i]];
    reference.changes[i] =
        after_accesses(object.changed ? Change::changed : Change::unchanged, object.accesses_after,
                       reading.caller_writes[i], request.caller);
  }
}

// A stop's detail said of the reference program: "ran over 5 s, killed",
// "killed by signal 13 (PIPE)", "its processes together held ...".
std::string of_the_reference_program(const std::string& detail) {
  constexpr std::string_view its = "its ";
  if (detail.starts_with(its)) return "the reference program's " + detail.substr(its.size());
  if (detail.starts_with("killed")) return "the reference program was " + detail;
  return "the reference program " + detail;
}

// The reference run: the reading's reference source built by the same
// compiler without optimisation, with debug information, and run, its
// line 4 the values the language gives the report; the program's facts
// then replace the text's, and a traced run of it tells which plain
// automatics were changed between setjmp and longjmp.
Reference reference_of(const Job& job, const SourceReading& reading) {
  const fs::path text = job.folder / "reference.ii";
  const ReferenceBuild build = reference_build(job, text, "reference");
  kit::write_scratch_file(text, {reading.reference_source});
  const kit::RunResult built = built_reference(job, build);
  if (!built.succeeded())
    return {std::nullopt, "its build failed: " + compile_failure(built, job.folder)};
  const kit::RunResult ran = run_binary(job, build.binary);
  if (std::optional<Stop> stop = run_failure(ran, job.folder))
    return {std::nullopt, of_the_reference_program(stop->detail)};
  std::string why;
  const std::optional<Report> report = find_report(ran.out, why);
  if (!report) return {std::nullopt, "it gave " + why};
  Reference reference{report->after, ""};
  const ProgramFacts program = read_program_facts({build.object, build.binary});
  reference.facts = reading.facts;
  for (Variable& variable : *reference.facts) apply_program_facts(program, variable);
  trace_changes(job, build.binary, program, reading, reference);
  return reference;
}

// The reference run, for the row that made it. What it leaves running is
// the learner's code too, so that row names it, as the reference run's.
Reference reference_run(const Job& build_job, const SourceReading& reading) {
  std::vector<std::string> left_running;
  const Job job{build_job.compiler, build_job.level, build_job.source, build_job.folder,
                left_running};
  Reference reference = reference_of(job, reading);
  for (const std::string& name : left_running)
    build_job.left_running.push_back(name + " (by the reference run)");
  return reference;
}

// The work that builds share, each part made by the first build that needs
// it while the others go on with their own: a reading for each group of a
// compiler's levels that preprocess alike, and a reference run for each
// family and program, however many compilers and levels share it (the
// values the language gives are the program's, not a compiler's, and a
// family's compilers read the learner's lines alike).
class SharedWork {
 public:
  explicit SharedWork(std::size_t groups) : reading_claimed_(groups), readings_(groups) {}
  // Whether the caller is the one to make the group's reading.
  bool claim_reading(std::size_t group) {
    const std::scoped_lock lock(mutex_);
    if (reading_claimed_[group]) return false;
    reading_claimed_[group] = true;
    return true;
  }
  // Whether the caller is the one to make the reference run of the key.
  bool claim_reference(const std::string& key) {
    const std::scoped_lock lock(mutex_);
    return references_claimed_.insert(key).second;
  }
  void keep_reading(std::size_t group, SourceReading reading) {
    // What the reference run is built from is no longer needed.
    reading.reference_source = {};
    readings_[group] = std::move(reading);
  }
  void keep_reference(const std::string& key, Reference reference) {
    const std::scoped_lock lock(mutex_);
    references_[key] = std::move(reference);
  }
  // Once every build has run, each claim has been met.
  const SourceReading& reading(std::size_t group) const { return readings_[group]; }
  Reference reference_of(const std::string& key) const { return references_.at(key); }

 private:
  std::mutex mutex_;
  std::vector<bool> reading_claimed_;
  std::vector<SourceReading> readings_;
  std::set<std::string> references_claimed_;
  std::map<std::string, Reference> references_;
};

std::string reference_key(const Compiler& compiler, const SourceReading& reading) {
  return compiler.family + '\0' + reading.own_text;
}

// The reading the group's builds share, and its reference run unless
// another build has it in hand; what a large reading holds is given back
// before the next build starts.
void make_shared_work(const Job& job, std::size_t group, SharedWork& shared,
                      std::mutex& large_readings) {
  std::unique_lock one_at_a_time(large_readings, std::defer_lock);
  SourceReading reading = reading_of(job, one_at_a_time);
  if (reading.no_reference.empty()) {
    const std::string key = reference_key(job.compiler, reading);
    if (shared.claim_reference(key)) shared.keep_reference(key, reference_run(job, reading));
  }
  shared.keep_reading(group, std::move(reading));
}

Build stopped(Stop stop) {
  Build build;
  build.outcome = stop.outcome;
  build.detail = std::move(stop.detail);
  return build;
}

// What a build that ran keeps until it is judged, once every build has
// run: the group whose reading it shares, and the notes before the
// judgement's.
struct ToJudge {
  std::size_t group = 0;
  std::string notes;
};

// Builds the source with one compiler at one level and runs it; to_judge
// is set when it ran and gave its report.
Build build_and_run(const Job& job, std::size_t group, SharedWork& shared,
                    std::mutex& large_readings, std::optional<ToJudge>& to_judge) {
  std::error_code error;
  fs::create_directory(job.folder, error);
  if (error)
    return stopped(
        {Outcome::build_failed, fmt::format("cannot make a build folder: {}", error.message())});
  std::string level_note;
  if (std::optional<Stop> stop = level_rejected(job, level_note)) return stopped(*stop);
  if (std::optional<Stop> stop = compile(job)) return stopped(*stop);
  const kit::RunResult ran = run_binary(job, binary_of(job));
  if (std::optional<Stop> stop = run_failure(ran, job.folder)) return stopped(*stop);
  const std::string limited = quietly_limited(job.folder) ? file_size_reached(program_limits) : "";
  Build build;
  std::string why;
  build.report = find_report(ran.out, why);
  if (!build.report) {
    if (!ran.out.empty()) why += ", which begins: " + excerpt(first_line(ran.out));
    if (!limited.empty()) why += "; " + limited;
    return stopped({Outcome::unexpected_output, why});
  }
  build.outcome = Outcome::ran;
  if (shared.claim_reading(group)) make_shared_work(job, group, shared, large_readings);
  std::string notes = level_note;
  if (!limited.empty()) notes += (notes.empty() ? "" : "; ") + limited;
  to_judge = ToJudge{group, std::move(notes)};
  return build;
}

// Judges a build that ran by its group's reading and reference run.
void judge_build(Build& build, const ToJudge& to_judge, const SharedWork& shared,
                 const Compiler& compiler, const std::string& level,
                 const std::vector<KnownFault>& faults) {
  const SourceReading& reading = shared.reading(to_judge.group);
  build.reference = reading.no_reference.empty()
                        ? shared.reference_of(reference_key(compiler, reading))
                        : Reference{std::nullopt, reading.no_reference};
  build.facts = build.reference.facts.value_or(reading.facts);
  build.judgement = judge(build.facts, *build.report, build.reference,
                          {compiler.family, compiler.version, level}, faults);
  build.detail = to_judge.notes;
  if (!build.judgement.note.empty())
    build.detail += (build.detail.empty() ? "" : "; ") + build.judgement.note;
}

// Which builds share a reading, by the index of the group's first: a
// compiler's levels that it answers with the same predefined macros
// preprocess the source alike. A level it does not answer plainly for
// has a reading of its own.
std::vector<std::size_t> reading_groups(const std::vector<Compiler>& compilers,
                                        const std::vector<std::string>& levels,
                                        const fs::path& scratch) {
  const std::size_t count = compilers.size() * levels.size();
  std::vector<std::optional<std::string>> macros(count);
  in_parallel(count, [&](std::size_t i) {
    const Compiler& compiler = compilers[i / levels.size()];
    if (compiler.unusable) return;
    const std::vector<std::string> argv = {compiler.path, "-std=c++20", levels[i % levels.size()],
                                           "-x",          "c++",        "-dM",
                                           "-E",          "/dev/null"};
    const kit::RunResult answer = cached_probe(argv, compiler_options(scratch, probe_time_limit));
    if (answer.succeeded() && answer.err.empty() && answer.left_running.empty())
      macros[i] = answer.out;
  });
  std::vector<std::size_t> groups(count);
  for (std::size_t i = 0; i < count; ++i) {
    groups[i] = i;
    const std::size_t first_of_compiler = i - i % levels.size();
    for (std::size_t earlier = first_of_compiler; earlier < i && macros[i]; ++earlier)
      if (macros[earlier] == macros[i]) {
        groups[i] = groups[earlier];
        break;
      }
  }
  return groups;
}

// "left running and ended: sleep, sleep" after the row's own note.
void note_left_running(const std::vector<std::string>& names, std::string& detail) {
  if (names.empty()) return;
  detail += (detail.empty() ? "" : "; ") + kit::left_running_text(names);
}

}  // namespace

std::vector<Build> build_all(const fs::path& source, const std::vector<Compiler>& compilers,
                             const std::vector<std::string>& levels,
                             const std::vector<KnownFault>& faults, const fs::path& scratch) {
  std::vector<Build> builds(compilers.size() * levels.size());
  // On a terminal, how many are done until the table is ready.
  kit::Progress progress;
  std::atomic<std::size_t> done{0};
  progress.show(fmt::format("0 of {} builds done", builds.size()));
  const std::vector<std::size_t> groups = reading_groups(compilers, levels, scratch);
  SharedWork shared(builds.size());
  std::mutex large_readings;
  std::vector<std::optional<ToJudge>> to_judge(builds.size());
  std::vector<std::vector<std::string>> left_running(builds.size());
  in_parallel(builds.size(), [&](std::size_t i) {
    const std::size_t compiler = i / levels.size();
    const std::size_t level = i % levels.size();
    const Compiler& by = compilers[compiler];
    Build& build = builds[i];
    if (by.unusable) {
      build = stopped({*by.unusable, by.problem});
    } else {
      const fs::path folder = scratch / fmt::format("{}-{}", compiler, level);
      build = build_and_run({by, levels[level], source, folder, left_running[i]}, groups[i], shared,
                            large_readings, to_judge[i]);
      // Its row is made: its files go now, not at the end of the run.
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    build.compiler = compiler;
    build.level = level;
    progress.show(fmt::format("{} of {} builds done", ++done, builds.size()));
  });
  for (std::size_t i = 0; i < builds.size(); ++i) {
    if (to_judge[i])
      judge_build(builds[i], *to_judge[i], shared, compilers[builds[i].compiler],
                  levels[builds[i].level], faults);
    note_left_running(left_running[i], builds[i].detail);
  }
  return builds;
}

std::string read_file(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  // Room for what the file holds, not for the limit, which most files are
  // far below; one whose size is not known may fill it.
  std::error_code unknown_size;
  const std::uintmax_t size = fs::file_size(path, unknown_size);
  const std::size_t wanted =
      unknown_size ? limit : static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit));
  std::string text;
  text.resize(wanted);
  in.read(text.data(), static_cast<std::streamsize>(wanted));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace builds
