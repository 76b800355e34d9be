// SPDX-License-Identifier: BSD-2-Clause
// The traced run on small programs built as the reference is
// (tests/traced_run/): every write between setjmp and longjmp seen,
// whoever makes it, and after the jump up to the report; and a program
// that forks, execs, makes a thread, blocks SIGTRAP or runs past its bound
// never hangs it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "builds/program_facts.h"
#include "builds/traced_run.h"

namespace {

using namespace std::chrono_literals;
using builds::CodePlace;
using builds::ObjectTrace;
using builds::TraceRequest;
using builds::TraceResult;

struct Fixture {
  const char* object;
  const char* program;
};

constexpr Fixture writes{TRACED_WRITES_OBJECT, TRACED_WRITES_PROGRAM};
constexpr Fixture jumps_twice{TRACED_JUMPS_TWICE_OBJECT, TRACED_JUMPS_TWICE_PROGRAM};
constexpr Fixture forks{TRACED_FORKS_OBJECT, TRACED_FORKS_PROGRAM};
constexpr Fixture threads{TRACED_THREADS_OBJECT, TRACED_THREADS_PROGRAM};
constexpr Fixture blocks_trap{TRACED_BLOCKS_TRAP_OBJECT, TRACED_BLOCKS_TRAP_PROGRAM};
constexpr Fixture loops{TRACED_LOOPS_OBJECT, TRACED_LOOPS_PROGRAM};
constexpr Fixture execs{TRACED_EXECS_OBJECT, TRACED_EXECS_PROGRAM};
constexpr Fixture scribbles{TRACED_SCRIBBLES_OBJECT, TRACED_SCRIBBLES_PROGRAM};

// The request for main's locals of the fixture, as the builder makes it
// from the program's facts, in the order named.
TraceRequest request_for(const Fixture& fixture, const std::vector<std::string>& names) {
  const builds::ProgramFacts facts = builds::read_program_facts({fixture.object, fixture.program});
  TraceRequest request;
  request.tracer = SNAPBACK_TRACE;
  request.program = fixture.program;
  request.folder = testing::TempDir();
  request.caller = "main";
  for (const std::string& name : names) {
    const builds::ProgramObject* object = builds::object_named(facts, name);
    EXPECT_TRUE(object != nullptr && object->frame_offset) << name;
    if (object == nullptr || !object->frame_offset) continue;
    request.objects.push_back({name, *object->frame_offset, object->size});
  }
  request.bounds.time_limit = 5s;
  request.bounds.output_limit = 64 * 1024;
  return request;
}

struct WriteCase {
  const char* name;
  bool changed;
  std::optional<CodePlace> writer;  // function and line of the first write between
  std::vector<CodePlace> writes_after;
  // Whether it was read after the jump before its first write there;
  // nullopt where the compiler may read and write it in one instruction.
  std::optional<bool> read_first = false;
};

void PrintTo(const WriteCase& write, std::ostream* out) { *out << write.name; }

const TraceResult& writes_traced() {
  static const TraceResult traced = [] {
    std::vector<std::string> names{"untouched",
                                   "through_pointer",
                                   "by_reference",
                                   "same_value",
                                   "by_read",
                                   "wide",
                                   "bytes",
                                   "after_pointer",
                                   "after_reference",
                                   "after_memcpy",
                                   "after_increment",
                                   "fresh",
                                   "read_through_pointer"};
    TraceRequest request = request_for(writes, names);
    request.bounds.input = "abcd";
    return builds::trace_run(request);
  }();
  return traced;
}

// The fixture's lines, as tests/traced_run/writes.cpp has them.
constexpr int write_through_line = 15;
constexpr int write_by_reference_line = 16;
constexpr int same_value_line = 41;
constexpr int wide_line = 43;
constexpr int bytes_line = 44;
constexpr int after_pointer_line = 47;
constexpr int after_reference_line = 48;
constexpr int after_memcpy_line = 49;
constexpr int after_increment_line = 50;
constexpr int read_through_pointer_line = 51;

class TracedWrites : public testing::TestWithParam<std::pair<std::size_t, WriteCase>> {};

// The kit drives x86-64's debug registers alone.
#if defined(__x86_64__)
constexpr bool traced_here = true;
#else
constexpr bool traced_here = false;
#endif
constexpr const char* not_traced_here = "the kit traces runs on x86-64 alone";

void expect_traced(const ObjectTrace& object, const WriteCase& expected) {
  SCOPED_TRACE(expected.name);
  EXPECT_EQ(object.changed, expected.changed);
  if (expected.writer) {
    ASSERT_TRUE(object.writer);
    EXPECT_EQ(object.writer->function, expected.writer->function);
    EXPECT_EQ(object.writer->line, expected.writer->line);
  } else {
    EXPECT_FALSE(object.writer);
  }
  std::vector<CodePlace> writes_after;
  for (const builds::AccessAfter& access : object.accesses_after)
    if (!access.read) writes_after.push_back(access.place);
  ASSERT_EQ(writes_after.size(), expected.writes_after.size());
  for (std::size_t i = 0; i < expected.writes_after.size(); ++i) {
    EXPECT_EQ(writes_after[i].function, expected.writes_after[i].function);
    EXPECT_EQ(writes_after[i].line, expected.writes_after[i].line);
  }
  // The report's own reads come after every write.
  if (expected.read_first && !expected.writes_after.empty()) {
    ASSERT_FALSE(object.accesses_after.empty());
    EXPECT_EQ(object.accesses_after.front().read, *expected.read_first);
  }
}

TEST_P(TracedWrites, AreSeenWhoeverMakesThem) {
  if (!traced_here) GTEST_SKIP() << not_traced_here;
  const auto& [index, expected] = GetParam();
  const TraceResult& traced = writes_traced();
  ASSERT_EQ(traced.untraced, "");
  ASSERT_TRUE(traced.jumped);
  ASSERT_TRUE(traced.reported);
  ASSERT_LT(index, traced.objects.size());
  expect_traced(traced.objects[index], expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, TracedWrites,
    testing::Values(
        std::pair{0, WriteCase{"untouched", false, std::nullopt, {}}},
        std::pair{
            1,
            WriteCase{"through_pointer", true, CodePlace{"write_through", write_through_line}, {}}},
        std::pair{2, WriteCase{"by_reference",
                               true,
                               CodePlace{"write_by_reference", write_by_reference_line},
                               {}}},
        // The same value written again is a write all the same.
        std::pair{3, WriteCase{"same_value", true, CodePlace{"main", same_value_line}, {}}},
        // The kernel's write shows in the bytes alone.
        std::pair{4, WriteCase{"by_read", true, std::nullopt, {}}},
        std::pair{5, WriteCase{"wide", true, CodePlace{"main", wide_line}, {}}},
        std::pair{6, WriteCase{"bytes", true, CodePlace{"main", bytes_line}, {}}},
        std::pair{
            7,
            WriteCase{
                "after_pointer", false, std::nullopt, {CodePlace{"main", after_pointer_line}}}},
        std::pair{
            8,
            WriteCase{
                "after_reference", false, std::nullopt, {CodePlace{"main", after_reference_line}}}},
        std::pair{
            9,
            WriteCase{"after_memcpy", false, std::nullopt, {CodePlace{"main", after_memcpy_line}}}},
        std::pair{10, WriteCase{"after_increment",
                                false,
                                std::nullopt,
                                {CodePlace{"main", after_increment_line}},
                                std::nullopt}},
        std::pair{11, WriteCase{"fresh", false, std::nullopt, {}}},
        // Read before it is written: the value stored may be the one read.
        std::pair{12, WriteCase{"read_through_pointer",
                                false,
                                std::nullopt,
                                {CodePlace{"main", read_through_pointer_line}},
                                true}}),
    [](const auto& info) { return std::string(info.param.second.name); });

// Two jumps with the value 2 to one setjmp (tests/traced_run/jumps_twice.cpp):
// the first write between is the writer, of the object's first piece
// written; the writes after are the last jump's, each once, even of an
// object written between.
TEST(TracedRun, KeepsTheFirstWriteAndTheLastJumpsWritesAfter) {
  if (!traced_here) GTEST_SKIP() << not_traced_here;
  constexpr int twice_line = 22;
  constexpr int three_line = 24;
  constexpr int both_line = 26;
  constexpr int both_after_line = 29;
  const TraceResult traced =
      builds::trace_run(request_for(jumps_twice, {"twice", "three", "both"}));
  ASSERT_EQ(traced.untraced, "");
  ASSERT_TRUE(traced.jumped);
  ASSERT_TRUE(traced.reported);
  ASSERT_EQ(traced.objects.size(), 3U);
  expect_traced(traced.objects[0], {"twice", true, CodePlace{"main", twice_line}, {}});
  expect_traced(traced.objects[1], {"three", true, CodePlace{"main", three_line}, {}});
  expect_traced(traced.objects[2],
                {"both", true, CodePlace{"main", both_line}, {CodePlace{"main", both_after_line}}});
}

// A program the traced run cannot follow is ended, and the reason named in
// one sentence; none hangs it.
struct StopCase {
  const char* name;
  Fixture fixture;
  std::chrono::milliseconds time_limit;
  const char* says;
};

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

class TracedStops : public testing::TestWithParam<StopCase> {};

TEST_P(TracedStops, EndTheRunAndSayWhy) {
  if (!traced_here) GTEST_SKIP() << not_traced_here;
  const StopCase& expected = GetParam();
  TraceRequest request = request_for(expected.fixture, {"autoval"});
  request.bounds.time_limit = expected.time_limit;
  const auto started = std::chrono::steady_clock::now();
  const TraceResult traced = builds::trace_run(request);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_NE(traced.untraced.find(expected.says), std::string::npos) << traced.untraced;
  EXPECT_FALSE(traced.jumped);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TracedStops,
    testing::Values(StopCase{"forks", forks, 5s, "the program forked"},
                    StopCase{"threads", threads, 5s, "the program started a thread"},
                    StopCase{"execs", execs, 5s, "the program ran another program"},
                    StopCase{"loops", loops, 300ms, "the traced run ran over 300 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that fights the tracer changes nothing of what the traced run
// sees of autoval, written between setjmp and longjmp, and untouched, which
// is not: one that blocks and ignores SIGTRAP and sends itself one, and one
// that writes over every descriptor it was given (the tracer's record is
// not one of them).
class TracedDespite : public testing::TestWithParam<std::pair<const char*, Fixture>> {};

TEST_P(TracedDespite, WhatTheProgramDoes) {
  if (!traced_here) GTEST_SKIP() << not_traced_here;
  const TraceResult traced =
      builds::trace_run(request_for(GetParam().second, {"autoval", "untouched"}));
  ASSERT_EQ(traced.untraced, "");
  ASSERT_TRUE(traced.jumped);
  ASSERT_EQ(traced.objects.size(), 2U);
  EXPECT_TRUE(traced.objects[0].changed);
  EXPECT_FALSE(traced.objects[1].changed);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TracedDespite,
                         testing::Values(std::pair{"blocks_trap", blocks_trap},
                                         std::pair{"scribbles", scribbles}),
                         [](const auto& info) { return std::string(info.param.first); });

// A watch the kernel refuses (an address outside the program's space) is
// no watch: the run says so rather than tell of writes it did not see.
TEST(TracedRun, StopsWhereTheKernelRefusesTheWatch) {
  if (!traced_here) GTEST_SKIP() << not_traced_here;
  TraceRequest request = request_for(blocks_trap, {});
  constexpr std::int64_t far_outside = std::int64_t{1} << 62;
  request.objects.push_back({"outside", far_outside, 4});
  const TraceResult traced = builds::trace_run(request);
  EXPECT_EQ(traced.untraced,
            "the kernel refused the debug registers' watch with EINVAL, so the run is not traced");
}

// The mark stands for a system that refuses ptrace, so that the judgement
// without a traced run can be proved anywhere.
TEST(TracedRun, UnderTheMarkIsRefused) {
  setenv(builds::no_trace_mark, "1", 1);
  const TraceResult traced = builds::trace_run(request_for(blocks_trap, {"autoval"}));
  unsetenv(builds::no_trace_mark);
  EXPECT_EQ(traced.untraced, "the system refused ptrace with EPERM, so the run is not traced");
  EXPECT_FALSE(traced.jumped);
}

struct PieceCase {
  std::int64_t offset;
  std::uint64_t size;
  std::vector<std::pair<std::int64_t, std::uint32_t>> pieces;
};

class WatchedPieces : public testing::TestWithParam<PieceCase> {};

TEST_P(WatchedPieces, AreAlignedToTheirLength) {
  const PieceCase& expected = GetParam();
  std::vector<std::pair<std::int64_t, std::uint32_t>> pieces;
  for (const builds::WatchedPiece& piece : builds::pieces_of(expected.offset, expected.size))
    pieces.emplace_back(piece.frame_offset, piece.length);
  EXPECT_EQ(pieces, expected.pieces);
}

INSTANTIATE_TEST_SUITE_P(Objects, WatchedPieces,
                         testing::Values(PieceCase{-20, 4, {{-20, 4}}},
                                         PieceCase{-24, 8, {{-24, 8}}},
                                         PieceCase{-36, 8, {{-36, 4}, {-32, 4}}},
                                         PieceCase{-19, 3, {{-19, 1}, {-18, 2}}},
                                         PieceCase{-48, 20, {{-48, 8}, {-40, 8}, {-32, 4}}},
                                         PieceCase{-8, 0, {}}));

}  // namespace
