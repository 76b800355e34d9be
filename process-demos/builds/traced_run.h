// SPDX-License-Identifier: BSD-2-Clause
// The reference build's run, traced: which plain automatics of the
// function that calls setjmp were written between its setjmp and the
// longjmp to it, by whom, and which again after the jump before the
// report, as the processor's debug registers see every write, whoever
// makes it. The tracer (snapback-trace, a private helper) runs the
// program under ptrace within the kit's bounds; this side asks it, four
// pieces at a time, and merges what it saw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/process.h"

namespace builds {

// One piece of an object that one debug register watches: its offset
// from the frame base of the setjmp caller, and its length (1, 2, 4 or 8,
// aligned to it).
struct WatchedPiece {
  std::int64_t frame_offset = 0;
  std::uint32_t length = 0;
};

// The most pieces one run of the tracer watches: x86-64 has four debug
// address registers, and after the jump each piece takes two, a write watch
// and a read-or-write watch, which together tell a read from a write.
inline constexpr std::size_t pieces_per_run = 2;

// What the tracer hands back, one record each, written whole to the
// descriptor it is given: data, not text, so nothing is parsed again.
enum class TraceEventKind : std::uint32_t {
  // The jump: for piece, whether it was written (pc: the first write's
  // instruction, after it) and whether its bytes differ from those at the
  // setjmp call the jump goes to.
  jumped,
  // After the jump, piece was written (pc: the instruction after it).
  written_after,
  // After the jump, piece was read and not written (pc: the instruction
  // after it).
  read_after,
  // The report after the jump: the first write(2), the setjmp caller's
  // return, or the exit, whichever comes first.
  reported,
  // The run could not be traced, or tracing stopped: detail says why
  // (TraceStop) and error the errno where there is one.
  stopped,
};

enum class TraceStop : std::int32_t {
  refused,         // ptrace was refused
  forked,          // the program forked or vforked
  executed,        // the program ran another program
  threaded,        // the program made a thread
  misaligned,      // a piece is not aligned to its length
  no_frame,        // the setjmp caller's frame base cannot be worked out
  no_setjmp,       // the C library's setjmp and longjmp were not found
  too_many_stops,  // more stops than any snapback run makes
  no_watch,        // the kernel refused the debug registers' values
};

struct TraceEvent {
  TraceEventKind kind = TraceEventKind::stopped;
  std::uint32_t piece = 0;
  // Where the first write was: the instruction after it, relative to the
  // program's own file where in_program, else an address elsewhere.
  std::uint64_t pc = 0;
  std::uint32_t written = 0;
  std::uint32_t bytes_changed = 0;
  std::uint32_t in_program = 0;
  std::int32_t detail = 0;
  std::int32_t error = 0;
};

// An object of the setjmp caller's frame the rule speaks of.
struct TracedObject {
  std::string name;
  std::int64_t frame_offset = 0;  // from the function's frame base
  std::uint64_t size = 0;
};

struct TraceRequest {
  std::filesystem::path tracer;   // the private helper
  std::filesystem::path program;  // unoptimised, with debug information
  std::filesystem::path folder;   // where it runs, bounded as any build's run
  std::string caller;             // the function that calls setjmp
  std::vector<TracedObject> objects;
  // The bounds of any build's run; the tracer and the program share them.
  kit::RunOptions bounds;
};

// A write's instruction as the program's debug information places it;
// function empty for code outside the program (the C library's memcpy).
struct CodePlace {
  std::string function;
  int line = 0;
};

// An access to an object after the jump, before the report.
struct AccessAfter {
  CodePlace place;
  bool read = false;  // a read; else a write
};

struct ObjectTrace {
  // Written between setjmp and the longjmp to it, or its bytes differ
  // there (a read(2) into it, which no instruction of the program makes).
  bool changed = false;
  std::optional<CodePlace> writer;  // the first write between, when one was seen
  // Its reads and writes after the last jump, before the report, in their
  // order.
  std::vector<AccessAfter> accesses_after;
};

struct TraceResult {
  // Empty when the run was traced to its report; else why it could not
  // be, or why tracing stopped, in a clause a line may quote.
  std::string untraced;
  bool jumped = false;               // a longjmp to the caller's setjmp was seen
  bool reported = false;             // and the report after it
  std::vector<ObjectTrace> objects;  // as the request lists them
};

// The mark that makes every run untraceable, as a refused ptrace would:
// how a test proves the judgement without a traced run.
inline constexpr const char* no_trace_mark = "PROCESS_DEMOS_NO_TRACE";

// The pieces one debug register each watches for an object at offset of
// size bytes, the frame base taken as 16-byte aligned, as the x86-64 ABI
// has it.
std::vector<WatchedPiece> pieces_of(std::int64_t offset, std::uint64_t size);

// Runs the program under the tracer, as often as its pieces need, and
// merges what each run saw.
TraceResult trace_run(const TraceRequest& request);

}  // namespace builds
