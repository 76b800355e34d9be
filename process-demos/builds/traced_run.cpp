// SPDX-License-Identifier: BSD-2-Clause
#include "builds/traced_run.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>

#include "kit/time_bounds.h"
#include "kit/unique_fd.h"

namespace builds {
namespace {

namespace fs = std::filesystem;

// The frame base's alignment that the ABI gives, which a piece's own
// alignment is reckoned from.
constexpr std::int64_t frame_alignment = 16;
constexpr std::array<std::uint32_t, 4> piece_lengths{8, 4, 2, 1};

std::string refused_sentence(int error) {
  const char* name = strerrorname_np(error);
  return fmt::format("the system refused ptrace with {}, so the run is not traced",
                     name != nullptr ? name : std::to_string(error));
}

std::string stop_sentence(const TraceEvent& event, const std::string& caller) {
  switch (static_cast<TraceStop>(event.detail)) {
    case TraceStop::refused:
      return refused_sentence(event.error);
    case TraceStop::forked:
      return "the program forked, which the traced run does not follow, so it was ended";
    case TraceStop::executed:
      return "the program ran another program, which the traced run does not follow, so it was "
             "ended";
    case TraceStop::threaded:
      return "the program started a thread, whose writes the traced run does not watch, so it "
             "was ended";
    case TraceStop::misaligned:
      return "an object of " + caller + " is not aligned as the debug registers watch it";
    case TraceStop::no_frame:
      return "the debug information does not give the frame of " + caller;
    case TraceStop::no_setjmp:
      return "the running program's setjmp and longjmp were not found";
    case TraceStop::no_watch: {
      const char* name = strerrorname_np(event.error);
      return fmt::format(
          "the kernel refused the debug registers' watch with {}, so the run is not traced",
          name != nullptr ? name : std::to_string(event.error));
    }
    case TraceStop::too_many_stops:
      return "the traced run stopped far more often than a snapback run does, so it was ended";
  }
  return "the traced run stopped";
}

// Why a bounded run of the tracer did not finish, in one sentence; empty
// where it did.
std::string bound_sentence(const kit::RunResult& ran, const kit::RunOptions& bounds) {
  if (ran.timed_out)
    return fmt::format("the traced run ran over {}, so it was ended",
                       kit::duration_text(bounds.time_limit));
  if (ran.out_truncated || ran.err_truncated)
    return "the traced run wrote more than a run may, so it was ended";
  if (ran.folder_full) return "the traced run's files grew past a run's limit, so it was ended";
  if (ran.memory_full) return "the traced run held more memory than a run may, so it was ended";
  if (ran.start_errno != 0) return "the tracer could not be started: " + ran.describe();
  return {};
}

// Where an instruction is, from the program's debug information: the
// function and line of the address before pc (the write's own, since a
// watchpoint stops after it).
class Places {
 public:
  explicit Places(const fs::path& program) : fd_(open(program.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_) dwarf_ = dwarf_begin(fd_.get(), DWARF_C_READ);
  }
  ~Places() {
    if (dwarf_ != nullptr) dwarf_end(dwarf_);
  }
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;
  Places(Places&&) = delete;
  Places& operator=(Places&&) = delete;

  CodePlace of(std::uint64_t pc, bool in_program) const {
    if (!in_program || dwarf_ == nullptr || pc == 0) return {};
    const Dwarf_Addr at = pc - 1;
    Dwarf_Die unit;
    if (!unit_of(at, unit)) return {};
    CodePlace place;
    if (Dwarf_Line* line = dwarf_getsrc_die(&unit, at); line != nullptr)
      dwarf_lineno(line, &place.line);
    Dwarf_Die* scopes = nullptr;
    const int count = dwarf_getscopes(&unit, at, &scopes);
    for (int i = 0; i < count; ++i)
      if (dwarf_tag(&scopes[i]) == DW_TAG_subprogram ||
          dwarf_tag(&scopes[i]) == DW_TAG_inlined_subroutine) {
        place.function = name_of(scopes[i]);
        break;
      }
    std::free(scopes);
    // elfutils 0.188 finds no scope in clang's units, whose functions give
    // their addresses through .debug_addr: the function is looked for
    // among the unit's own.
    if (count <= 0) {
      Dwarf_Die function;
      if (function_at(unit, at, function)) place.function = name_of(function);
    }
    return place;
  }

 private:
  // A definition made apart from its declaration (a member, a lambda's
  // call) names itself through the declaration.
  static std::string name_of(Dwarf_Die& function) {
    Dwarf_Attribute attribute;
    const char* name = dwarf_formstring(dwarf_attr_integrate(&function, DW_AT_name, &attribute));
    return name == nullptr ? std::string() : std::string(name);
  }

  // The function whose code holds the address, in the scopes that may hold
  // a function: the unit, namespaces, types and functions themselves.
  static bool function_at(Dwarf_Die& unit, Dwarf_Addr at, Dwarf_Die& found) {
    std::vector<Dwarf_Die> scopes{unit};
    while (!scopes.empty()) {
      Dwarf_Die scope = scopes.back();
      scopes.pop_back();
      Dwarf_Die child;
      if (dwarf_child(&scope, &child) != 0) continue;
      do {
        const int tag = dwarf_tag(&child);
        if (tag == DW_TAG_subprogram && dwarf_haspc(&child, at) == 1) {
          found = child;
          return true;
        }
        if (tag == DW_TAG_namespace || tag == DW_TAG_class_type || tag == DW_TAG_structure_type ||
            tag == DW_TAG_subprogram)
          scopes.push_back(child);
      } while (dwarf_siblingof(&child, &child) == 0);
    }
    return false;
  }

  // clang writes no .debug_aranges, which dwarf_addrdie relies on: each
  // unit's own ranges are looked at instead.
  bool unit_of(Dwarf_Addr at, Dwarf_Die& unit) const {
    if (dwarf_addrdie(dwarf_, at, &unit) != nullptr) return true;
    Dwarf_CU* cu = nullptr;
    Dwarf_Half version = 0;
    std::uint8_t unit_type = 0;
    while (dwarf_get_units(dwarf_, cu, &cu, &version, &unit_type, &unit, nullptr) == 0)
      if (dwarf_haspc(&unit, at) == 1) return true;
    return false;
  }

  kit::UniqueFd fd_;
  Dwarf* dwarf_ = nullptr;
};

// One piece of one object of the request.
struct Piece {
  std::size_t object = 0;
  WatchedPiece watched;
};

// What one run of the tracer saw, in the order it wrote it.
struct BatchRun {
  std::vector<TraceEvent> events;
  std::string untraced;
};

BatchRun run_batch(const TraceRequest& request, std::span<const Piece> batch) {
  BatchRun result;
  const kit::UniqueFd events(memfd_create("snapback-trace-events", MFD_CLOEXEC));
  if (!events) {
    result.untraced = "the kit could not make room for what the traced run tells";
    return result;
  }
  std::vector<std::string> argv{request.tracer.string(), std::to_string(events.get()),
                                request.program.string(), request.caller};
  std::transform(batch.begin(), batch.end(), std::back_inserter(argv), [](const Piece& piece) {
    return fmt::format("{}:{}", piece.watched.frame_offset, piece.watched.length);
  });
  kit::RunOptions options = request.bounds;
  options.inherited_fds.push_back(events.get());
  options.working_dir = request.folder;
  const kit::RunResult ran = kit::run(argv, options);
  if (lseek(events.get(), 0, SEEK_SET) == 0) {
    TraceEvent event;
    while (read(events.get(), &event, sizeof event) == static_cast<ssize_t>(sizeof event))
      result.events.push_back(event);
  }
  for (const TraceEvent& event : result.events)
    if (event.kind == TraceEventKind::stopped && result.untraced.empty())
      result.untraced = stop_sentence(event, request.caller);
  if (result.untraced.empty()) result.untraced = bound_sentence(ran, options);
  return result;
}

// Folds one run's records into the objects its pieces belong to: the last
// jump's, and the reads and writes after it up to the report, in the order
// the run made them, the pieces of one object together.
void merge(const BatchRun& run, std::span<const Piece> batch, const Places& places,
           TraceResult& result) {
  std::map<std::size_t, std::vector<AccessAfter>> after;  // object -> its accesses
  std::vector<const TraceEvent*> jump(batch.size(), nullptr);
  for (const TraceEvent& event : run.events) {
    if (event.kind == TraceEventKind::reported) result.reported = true;
    if (event.piece >= batch.size()) continue;
    const std::size_t object = batch[event.piece].object;
    if (event.kind == TraceEventKind::jumped) {
      jump[event.piece] = &event;
      after[object].clear();
    }
    if (event.kind == TraceEventKind::written_after || event.kind == TraceEventKind::read_after)
      after[object].push_back(
          {places.of(event.pc, event.in_program != 0), event.kind == TraceEventKind::read_after});
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    ObjectTrace& object = result.objects[batch[i].object];
    if (jump[i] == nullptr) continue;
    result.jumped = true;
    if (jump[i]->written != 0 && !object.writer)
      object.writer = places.of(jump[i]->pc, jump[i]->in_program != 0);
    object.changed = object.changed || jump[i]->written != 0 || jump[i]->bytes_changed != 0;
  }
  for (auto& [index, accesses] : after) {
    std::vector<AccessAfter>& own = result.objects[index].accesses_after;
    own.insert(own.end(), accesses.begin(), accesses.end());
  }
}

}  // namespace

std::vector<WatchedPiece> pieces_of(std::int64_t offset, std::uint64_t size) {
  std::vector<WatchedPiece> pieces;
  const std::int64_t end = offset + static_cast<std::int64_t>(size);
  for (std::int64_t at = offset; at < end;) {
    const std::int64_t aligned = ((at % frame_alignment) + frame_alignment) % frame_alignment;
    for (std::uint32_t length : piece_lengths) {
      if (aligned % length != 0 || at + length > end) continue;
      pieces.push_back({at, length});
      at += length;
      break;
    }
  }
  return pieces;
}

TraceResult trace_run(const TraceRequest& request) {
  TraceResult result;
  result.objects.resize(request.objects.size());
  if (const char* mark = std::getenv(no_trace_mark); mark != nullptr && *mark != '\0') {
    result.untraced = refused_sentence(EPERM);
    return result;
  }
#if !defined(__x86_64__)
  result.untraced = "the kit drives no debug registers on this processor, so the run is not traced";
  return result;
#endif
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < request.objects.size(); ++i) {
    const std::vector<WatchedPiece> own =
        pieces_of(request.objects[i].frame_offset, request.objects[i].size);
    std::transform(own.begin(), own.end(), std::back_inserter(pieces),
                   [i](const WatchedPiece& piece) {
                     return Piece{i, piece};
                   });
  }
  if (pieces.empty()) return result;
  const Places places(request.program);
  bool first = true;
  for (std::size_t begin = 0; begin < pieces.size(); begin += pieces_per_run) {
    const std::span<const Piece> batch(pieces.data() + begin,
                                       std::min(pieces_per_run, pieces.size() - begin));
    const BatchRun run = run_batch(request, batch);
    if (!run.untraced.empty()) {
      result.untraced = run.untraced;
      return result;
    }
    const bool jumped = std::any_of(run.events.begin(), run.events.end(), [](const auto& event) {
      return event.kind == TraceEventKind::jumped;
    });
    // Each run goes as the first did, or the merge means nothing.
    if (!first && jumped != result.jumped) {
      result.untraced = "the program's traced runs went differently from one run to the next";
      return result;
    }
    merge(run, batch, places, result);
    first = false;
  }
  if (result.jumped && !result.reported)
    result.untraced = "the traced run ended before its report after the jump";
  return result;
}

}  // namespace builds
