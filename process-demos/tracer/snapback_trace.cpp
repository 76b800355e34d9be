// SPDX-License-Identifier: BSD-2-Clause
// snapback-trace: runs a snapback build under ptrace and reports, as
// records on a descriptor, what the processor's debug registers saw of up
// to two pieces of the setjmp caller's frame (a write watch and, after the
// jump, a read-or-write watch each).
//
//   snapback-trace FD PROGRAM CALLER OFFSET:LENGTH...
//
// Breakpoints sit at the entry of the C library's setjmp and longjmp
// functions and at each return into CALLER; a piece is watched from the
// setjmp's first return to the longjmp to its buffer, and again from the
// second return to the report (the first write(2), or the exit). The
// program's standard streams are this helper's, and the kit bounds both as
// one run. A program that forks, execs or makes a thread is ended, and the
// record says so.
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builds/traced_run.h"
#include "kit/unique_fd.h"

#if defined(__x86_64__)
namespace {

using builds::TraceEvent;
using builds::TraceEventKind;
using builds::TraceStop;
using builds::WatchedPiece;

constexpr int usage_status = 2;
constexpr int failure_status = 1;
constexpr int first_piece_argument = 4;
// Far more stops than any snapback run makes (a handful of breakpoints and
// one write a piece and phase): past it, the run is no snapback's.
constexpr long most_stops = 100'000;

constexpr std::array<std::string_view, 3> setjmp_names{"_setjmp", "setjmp", "__sigsetjmp"};
constexpr std::array<std::string_view, 4> longjmp_names{"longjmp", "_longjmp", "siglongjmp",
                                                        "__longjmp_chk"};
constexpr unsigned char int3 = 0xcc;
// What PTRACE_O_TRACESYSGOOD adds to a system call stop's signal.
constexpr int syscall_stop_bit = 0x80;
// Where a PTRACE_EVENT_* stop's event sits in its wait status.
constexpr int ptrace_event_shift = 16;
constexpr int debug_status_register = 6;
constexpr int debug_control_register = 7;
constexpr unsigned long debug_hits = 0xf;
// DR7: each register's local enable bit, and its condition and length.
constexpr unsigned write_condition = 0b01;
constexpr unsigned access_condition = 0b11;
constexpr int condition_shift = 16;
constexpr int bits_per_register = 4;
constexpr int length_shift = 2;

// x86-64's registers in the order of their DWARF numbers.
constexpr std::array<unsigned long long user_regs_struct::*, 17> dwarf_registers{
    &user_regs_struct::rax, &user_regs_struct::rdx, &user_regs_struct::rcx, &user_regs_struct::rbx,
    &user_regs_struct::rsi, &user_regs_struct::rdi, &user_regs_struct::rbp, &user_regs_struct::rsp,
    &user_regs_struct::r8,  &user_regs_struct::r9,  &user_regs_struct::r10, &user_regs_struct::r11,
    &user_regs_struct::r12, &user_regs_struct::r13, &user_regs_struct::r14, &user_regs_struct::r15,
    &user_regs_struct::rip};

unsigned long long register_value(const user_regs_struct& regs, unsigned number) {
  return number < dwarf_registers.size() ? regs.*dwarf_registers[number] : 0;
}

// An ELF file read through libelf, closed with its descriptor.
class ElfFile {
 public:
  explicit ElfFile(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {
    if (fd_ && elf_version(EV_CURRENT) != EV_NONE)
      elf_ = elf_begin(fd_.get(), ELF_C_READ_MMAP, nullptr);
  }
  ~ElfFile() {
    if (dwarf_ != nullptr) dwarf_end(dwarf_);
    elf_end(elf_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;
  ElfFile(ElfFile&&) = delete;
  ElfFile& operator=(ElfFile&&) = delete;

  Elf* get() const { return elf_; }
  Dwarf* dwarf() {
    if (dwarf_ == nullptr && elf_ != nullptr) dwarf_ = dwarf_begin_elf(elf_, DWARF_C_READ, nullptr);
    return dwarf_;
  }

 private:
  kit::UniqueFd fd_;
  Elf* elf_ = nullptr;
  Dwarf* dwarf_ = nullptr;
};

// The defined functions of a file's symbol tables named as names lists.
std::set<std::uint64_t> functions_named(Elf* elf, std::span<const std::string_view> names) {
  std::set<std::uint64_t> found;
  for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
       section = elf_nextscn(elf, section)) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr ||
        (header.sh_type != SHT_SYMTAB && header.sh_type != SHT_DYNSYM) || header.sh_entsize == 0)
      continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    const std::size_t count = header.sh_size / header.sh_entsize;
    for (std::size_t i = 0; data != nullptr && i < count; ++i) {
      GElf_Sym symbol;
      if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) break;
      if (GELF_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF) continue;
      const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
      if (name != nullptr &&
          std::find(names.begin(), names.end(), std::string_view(name)) != names.end())
        found.insert(symbol.st_value);
    }
  }
  return found;
}

// The lowest virtual address a file's loadable segments start at.
std::uint64_t first_load_address(Elf* elf) {
  std::size_t count = 0;
  if (elf_getphdrnum(elf, &count) != 0) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Phdr segment;
    if (gelf_getphdr(elf, static_cast<int>(i), &segment) != nullptr && segment.p_type == PT_LOAD)
      return segment.p_vaddr & ~(static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) - 1);
  }
  return 0;
}

// The caller's code: each range of each function of that name.
struct CallerFunction {
  Dwarf_Addr low = 0, high = 0;
  Dwarf_Die die{};
};

std::vector<CallerFunction> functions_of(Dwarf* dwarf, const std::string& name) {
  std::vector<CallerFunction> found;
  Dwarf_CU* unit = nullptr;
  Dwarf_Die unit_die;
  Dwarf_Half version = 0;
  std::uint8_t unit_type = 0;
  while (dwarf_get_units(dwarf, unit, &unit, &version, &unit_type, &unit_die, nullptr) == 0) {
    std::vector<Dwarf_Die> pending{unit_die};
    while (!pending.empty()) {
      Dwarf_Die parent = pending.back();
      pending.pop_back();
      Dwarf_Die child;
      if (dwarf_child(&parent, &child) != 0) continue;
      do {
        const int tag = dwarf_tag(&child);
        if (tag == DW_TAG_namespace) pending.push_back(child);
        if (tag != DW_TAG_subprogram) continue;
        const char* own = dwarf_diename(&child);
        Dwarf_Addr low = 0;
        Dwarf_Addr high = 0;
        if (own != nullptr && name == own && dwarf_lowpc(&child, &low) == 0 &&
            dwarf_highpc(&child, &high) == 0)
          found.push_back({low, high, child});
      } while (dwarf_siblingof(&child, &child) == 0);
    }
  }
  return found;
}

// The value a location expression of one register and an offset gives:
// DW_OP_bregN, DW_OP_bregx, DW_OP_regN. nullopt for any other.
std::optional<std::uint64_t> register_expression(const Dwarf_Op* operations, std::size_t count,
                                                 const user_regs_struct& regs) {
  if (count != 1) return std::nullopt;
  const Dwarf_Op& operation = operations[0];
  if (operation.atom >= DW_OP_breg0 && operation.atom <= DW_OP_breg31)
    return register_value(regs, operation.atom - DW_OP_breg0) + operation.number;
  if (operation.atom == DW_OP_bregx)
    return register_value(regs, static_cast<unsigned>(operation.number)) + operation.number2;
  if (operation.atom >= DW_OP_reg0 && operation.atom <= DW_OP_reg31)
    return register_value(regs, operation.atom - DW_OP_reg0);
  return std::nullopt;
}

// The canonical frame address at pc, from the program's call frame
// information.
std::optional<std::uint64_t> frame_address(ElfFile& program, Dwarf_Addr pc,
                                           const user_regs_struct& regs) {
  for (Dwarf_CFI* cfi : {dwarf_getcfi_elf(program.get()), dwarf_getcfi(program.dwarf())}) {
    Dwarf_Frame* frame = nullptr;
    if (cfi == nullptr || dwarf_cfi_addrframe(cfi, pc, &frame) != 0) continue;
    Dwarf_Op* operations = nullptr;
    std::size_t count = 0;
    std::optional<std::uint64_t> address;
    if (dwarf_frame_cfa(frame, &operations, &count) == 0)
      address = register_expression(operations, count, regs);
    std::free(frame);
    if (address) return address;
  }
  return std::nullopt;
}

// The function's frame base at pc: DW_AT_frame_base evaluated.
std::optional<std::uint64_t> frame_base(ElfFile& program, CallerFunction& function, Dwarf_Addr pc,
                                        const user_regs_struct& regs) {
  Dwarf_Attribute attribute;
  Dwarf_Op* operations = nullptr;
  std::size_t count = 0;
  if (dwarf_attr(&function.die, DW_AT_frame_base, &attribute) == nullptr ||
      dwarf_getlocation(&attribute, &operations, &count) != 0 || count == 0)
    return std::nullopt;
  if (count == 1 && operations[0].atom == DW_OP_call_frame_cfa)
    return frame_address(program, pc, regs);
  return register_expression(operations, count, regs);
}

struct Breakpoint {
  unsigned long original = 0;  // the word whose low byte the int3 replaced
};

// A jmp_buf of the caller's setjmp: what its pieces held at the call, and
// what has been written since.
struct Buffer {
  std::vector<std::vector<unsigned char>> bytes;
  std::vector<bool> written;
  std::vector<std::uint64_t> first_pc;
  std::vector<bool> first_in_program;
};

enum class Phase { before, between, after, reported };

// One debug register's use: which it is, and on what it stops (DR7's
// condition bits).
struct Watch {
  std::size_t slot = 0;
  unsigned condition = 0;
};

// What one stop of the program asks of the trace: to go on, passing it a
// signal of its own; or that it is over, with the helper's status.
struct Resume {
  bool go_on = true;
  int signal = 0;
  int status = failure_status;
};

class Tracer {
 public:
  Tracer(int events_fd, const char* program_path, std::string caller,
         std::vector<WatchedPiece> pieces)
      : events_fd_(events_fd),
        program_path_(program_path),
        program_(program_path),
        caller_(std::move(caller)),
        pieces_(std::move(pieces)),
        piece_address_(pieces_.size(), 0) {}

  int run();

 private:
  bool start();
  std::uint64_t entry_point() const;
  Resume on_stop(int status);
  Resume on_trap();
  void event(const TraceEvent& record) const {
    [[maybe_unused]] const ssize_t ignored = write(events_fd_, &record, sizeof record);
  }
  void stop(TraceStop why, int error = 0) const {
    event({TraceEventKind::stopped, 0, 0, 0, 0, 0, static_cast<std::int32_t>(why), error});
  }
  user_regs_struct registers() const {
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, pid_, nullptr, &regs);
    return regs;
  }
  bool insert(std::uint64_t address);
  void remove_all();
  bool at_entry();
  void step_over(std::uint64_t address, user_regs_struct& regs, bool again = true);
  void on_started(int event_code);
  void on_breakpoint(std::uint64_t address, user_regs_struct& regs);
  void on_setjmp_entry(const user_regs_struct& regs);
  void on_return(const user_regs_struct& regs);
  void on_longjmp(const user_regs_struct& regs);
  void on_watch(const user_regs_struct& regs);
  void note_written(std::size_t piece, std::uint64_t pc, bool program_code);
  unsigned long watch_hits() const {
    const std::size_t status_offset =
        offsetof(struct user, u_debugreg) + debug_status_register * sizeof(long);
    return static_cast<unsigned long>(ptrace(PTRACE_PEEKUSER, pid_, status_offset, nullptr)) &
           debug_hits;
  }
  void on_syscall(const user_regs_struct& regs);
  void report();
  void arm(bool on);
  bool still_watched(std::size_t piece) const;
  unsigned long control_bits(std::size_t piece, Watch watch) const;
  std::vector<unsigned char> bytes_of(std::size_t piece) const;
  bool in_caller(std::uint64_t pc) const;
  void end_tracee();
  int wait_for_end() const;

  int events_fd_;
  const char* program_path_;
  ElfFile program_;
  std::string caller_;
  std::vector<WatchedPiece> pieces_;
  std::vector<CallerFunction> caller_code_;
  pid_t pid_ = -1;
  std::uint64_t program_bias_ = 0;
  // Where the program's own file is mapped.
  std::uint64_t program_low_ = 0, program_high_ = 0;
  std::map<std::uint64_t, Breakpoint> breakpoints_;
  std::set<std::uint64_t> setjmp_entries_, longjmp_entries_, returns_;
  // Where the setjmp caller returns to: its frame, and what it holds, end
  // there, so that is the report at the latest.
  std::uint64_t caller_return_ = 0;
  std::map<std::uint64_t, std::uint64_t> buffer_at_return_;  // return address -> jmp_buf
  std::map<std::uint64_t, Buffer> buffers_;
  std::vector<std::uint64_t> piece_address_;
  Phase phase_ = Phase::before;
  bool in_syscall_ = false;
  std::uint64_t entry_ = 0;
  bool entered_ = false;
  bool done_ = false;
};

bool Tracer::insert(std::uint64_t address) {
  if (breakpoints_.contains(address)) return true;
  errno = 0;
  const long word = ptrace(PTRACE_PEEKTEXT, pid_, address, nullptr);
  if (errno != 0) return false;
  const unsigned long original = static_cast<unsigned long>(word);
  const unsigned long patched = (original & ~0xffUL) | int3;
  if (ptrace(PTRACE_POKETEXT, pid_, address, patched) != 0) return false;
  breakpoints_[address] = {original};
  return true;
}

void Tracer::remove_all() {
  for (const auto& [address, breakpoint] : breakpoints_) {
    errno = 0;
    const long word = ptrace(PTRACE_PEEKTEXT, pid_, address, nullptr);
    if (errno != 0) continue;
    const unsigned long restored =
        (static_cast<unsigned long>(word) & ~0xffUL) | (breakpoint.original & 0xffUL);
    ptrace(PTRACE_POKETEXT, pid_, address, restored);
  }
  breakpoints_.clear();
}

bool Tracer::in_caller(std::uint64_t pc) const {
  const std::uint64_t own = pc - program_bias_;
  return std::any_of(caller_code_.begin(), caller_code_.end(), [&](const CallerFunction& code) {
    return own >= code.low && own < code.high;
  });
}

// A piece is aligned to its length, at most a word's: it lies in the one
// word PTRACE_PEEKDATA reads. Empty when it cannot be read.
std::vector<unsigned char> Tracer::bytes_of(std::size_t piece) const {
  const std::uint64_t address = piece_address_[piece];
  const std::uint64_t word_address = address & ~(sizeof(long) - 1);
  errno = 0;
  const auto word =
      static_cast<unsigned long>(ptrace(PTRACE_PEEKDATA, pid_, word_address, nullptr));
  if (errno != 0) return {};
  std::vector<unsigned char> bytes(pieces_[piece].length);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(word >> (CHAR_BIT * (address - word_address + i)));
  return bytes;
}

// Whether a piece needs watching: after the jump, always; before it, until
// every buffer has seen it written.
bool Tracer::still_watched(std::size_t piece) const {
  return phase_ == Phase::after ||
         std::any_of(buffers_.begin(), buffers_.end(),
                     [&](const auto& buffer) { return !buffer.second.written[piece]; });
}

// DR7's bits that enable a debug register as a watch of piece's length.
unsigned long Tracer::control_bits(std::size_t piece, Watch watch) const {
  // Lengths 1, 2, 8 and 4 are encoded 00, 01, 10 and 11.
  const std::uint32_t length = pieces_[piece].length;
  const unsigned code = length == 1 ? 0b00 : length == 2 ? 0b01 : length == 8 ? 0b10 : 0b11;
  return (1UL << (2 * watch.slot)) |
         (static_cast<unsigned long>(watch.condition | (code << length_shift))
          << (condition_shift + bits_per_register * watch.slot));
}

// Sets the debug registers to watch each piece that still needs it, or
// none: piece i's writes in register i, and after the jump its reads and
// writes in register i + pieces_per_run too, so that a hit of that one
// alone is a read. Where the kernel refuses them, or keeps another value than the one
// set, nothing would be seen: the trace stops, rather than tell of writes
// it did not watch.
void Tracer::arm(bool on) {
  unsigned long control = 0;
  int refused = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    for (const std::size_t slot : {i, i + builds::pieces_per_run}) {
      const std::size_t offset = offsetof(struct user, u_debugreg) + slot * sizeof(long);
      if (ptrace(PTRACE_POKEUSER, pid_, offset, piece_address_[i]) != 0 && on) refused = errno;
    }
    if (on && still_watched(i)) control |= control_bits(i, {i, write_condition});
    if (on && phase_ == Phase::after)
      control |= control_bits(i, {i + builds::pieces_per_run, access_condition});
  }
  const std::size_t control_offset =
      offsetof(struct user, u_debugreg) + debug_control_register * sizeof(long);
  if (ptrace(PTRACE_POKEUSER, pid_, control_offset, control) != 0 && on) refused = errno;
  errno = 0;
  const auto kept =
      static_cast<unsigned long>(ptrace(PTRACE_PEEKUSER, pid_, control_offset, nullptr));
  if (on && refused == 0 && (errno != 0 || (kept & control) != control))
    refused = errno != 0 ? errno : EINVAL;
  if (refused == 0 || done_) return;
  stop(TraceStop::no_watch, refused);
  done_ = true;
}

// One line of /proc/PID/maps that maps a file.
struct Mapping {
  std::uint64_t start = 0, end = 0, offset = 0;
  std::string path;
};

// "START-END PERMS OFFSET DEV INODE PATH"; nullopt for a line that maps no
// file.
std::optional<Mapping> mapping_of(std::string_view line) {
  constexpr int hex = 16;
  Mapping mapping;
  const char* at = line.data();
  const char* const end = line.data() + line.size();
  auto number = [&](std::uint64_t& value) {
    const auto [stop, error] = std::from_chars(at, end, value, hex);
    at = stop;
    return error == std::errc{};
  };
  // Past what is at, to the next field.
  auto next_field = [&] {
    while (at != end && *at != ' ') ++at;
    while (at != end && *at == ' ') ++at;
  };
  if (!number(mapping.start) || at == end || *at++ != '-' || !number(mapping.end)) return {};
  next_field();  // to the permissions
  next_field();
  if (!number(mapping.offset)) return {};
  next_field();  // to the device, the inode, the path
  next_field();
  next_field();
  if (at == end || *at != '/') return std::nullopt;
  mapping.path.assign(at, end);
  return mapping;
}

std::vector<Mapping> mappings_of(pid_t pid) {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (std::optional<Mapping> mapping = mapping_of(line)) mappings.push_back(std::move(*mapping));
  return mappings;
}

// At the program's entry the C library is loaded: its setjmp and longjmp
// get their breakpoints.
bool Tracer::at_entry() {
  std::map<std::string, std::uint64_t> mapped;  // each file's mapping at offset 0
  for (const Mapping& mapping : mappings_of(pid_)) {
    if (mapping.offset == 0) mapped.emplace(mapping.path, mapping.start);
    if (mapping.path != program_path_) continue;
    if (program_low_ == 0 || mapping.start < program_low_) program_low_ = mapping.start;
    program_high_ = std::max(program_high_, mapping.end);
  }
  for (const auto& [path, mapped_at] : mapped) {
    ElfFile file(path.c_str());
    if (file.get() == nullptr) continue;
    const std::uint64_t bias =
        path == program_path_ ? program_bias_ : mapped_at - first_load_address(file.get());
    for (std::uint64_t address : functions_named(file.get(), setjmp_names))
      setjmp_entries_.insert(address + bias);
    for (std::uint64_t address : functions_named(file.get(), longjmp_names))
      longjmp_entries_.insert(address + bias);
  }
  if (setjmp_entries_.empty() || longjmp_entries_.empty()) return false;
  for (std::uint64_t address : setjmp_entries_) insert(address);
  for (std::uint64_t address : longjmp_entries_) insert(address);
  return true;
}

void Tracer::on_setjmp_entry(const user_regs_struct& regs) {
  errno = 0;
  const long return_address = ptrace(PTRACE_PEEKDATA, pid_, regs.rsp, nullptr);
  if (errno != 0) return;
  const auto address = static_cast<std::uint64_t>(return_address);
  if (!in_caller(address)) return;
  buffer_at_return_[address] = regs.rdi;
  returns_.insert(address);
  insert(address);
}

void Tracer::on_return(const user_regs_struct& regs) {
  const auto buffer_found = buffer_at_return_.find(regs.rip);
  if (buffer_found == buffer_at_return_.end()) return;
  if (regs.rax != 0) {
    // The second return: from here to the report, writes are watched
    // again, and count as between for a later jump to it.
    phase_ = Phase::after;
    arm(true);
    return;
  }
  const std::uint64_t own = regs.rip - program_bias_;
  std::optional<std::uint64_t> found_base;
  for (CallerFunction& function : caller_code_)
    if (own >= function.low && own < function.high)
      found_base = frame_base(program_, function, own, regs);
  if (!found_base) {
    stop(TraceStop::no_frame);
    done_ = true;
    return;
  }
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    piece_address_[i] = *found_base + static_cast<std::uint64_t>(pieces_[i].frame_offset);
    if (piece_address_[i] % pieces_[i].length != 0) {
      stop(TraceStop::misaligned);
      done_ = true;
      return;
    }
  }
  if (const std::optional<std::uint64_t> frame = frame_address(program_, own, regs)) {
    errno = 0;
    const long return_address =
        ptrace(PTRACE_PEEKDATA, pid_, *frame - sizeof(std::uint64_t), nullptr);
    if (errno == 0 && insert(static_cast<std::uint64_t>(return_address)))
      caller_return_ = static_cast<std::uint64_t>(return_address);
  }
  Buffer buffer;
  for (std::size_t i = 0; i < pieces_.size(); ++i) buffer.bytes.push_back(bytes_of(i));
  buffer.written.assign(pieces_.size(), false);
  buffer.first_pc.assign(pieces_.size(), 0);
  buffer.first_in_program.assign(pieces_.size(), false);
  buffers_[buffer_found->second] = std::move(buffer);
  if (phase_ != Phase::after) phase_ = Phase::between;
  arm(true);
}

void Tracer::on_longjmp(const user_regs_struct& regs) {
  const auto found = buffers_.find(regs.rdi);
  if (found == buffers_.end()) return;
  const Buffer& buffer = found->second;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const bool changed = bytes_of(i) != buffer.bytes[i];
    event({TraceEventKind::jumped, static_cast<std::uint32_t>(i), buffer.first_pc[i],
           buffer.written[i] ? 1U : 0U, changed ? 1U : 0U, buffer.first_in_program[i] ? 1U : 0U, 0,
           0});
  }
  phase_ = Phase::between;
  arm(false);
}

void Tracer::on_watch(const user_regs_struct& regs) {
  const std::size_t status_offset =
      offsetof(struct user, u_debugreg) + debug_status_register * sizeof(long);
  const auto status =
      static_cast<unsigned long>(ptrace(PTRACE_PEEKUSER, pid_, status_offset, nullptr));
  ptrace(PTRACE_POKEUSER, pid_, status_offset, 0UL);
  const bool program_code = regs.rip >= program_low_ && regs.rip < program_high_;
  const std::uint64_t pc = program_code ? regs.rip - program_bias_ : regs.rip;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const bool written = (status & (1UL << i)) != 0;
    // The read-or-write watch alone: a read.
    const bool read = !written && (status & (1UL << (i + builds::pieces_per_run))) != 0;
    if (written) note_written(i, pc, program_code);
    if (phase_ == Phase::after && (written || read))
      event({written ? TraceEventKind::written_after : TraceEventKind::read_after,
             static_cast<std::uint32_t>(i), pc, written ? 1U : 0U, 0, program_code ? 1U : 0U, 0,
             0});
  }
  arm(true);
}

// A write to piece at pc counts as the first for each buffer that has none.
void Tracer::note_written(std::size_t piece, std::uint64_t pc, bool program_code) {
  for (auto& [address, buffer] : buffers_) {
    if (buffer.written[piece]) continue;
    buffer.written[piece] = true;
    buffer.first_pc[piece] = pc;
    buffer.first_in_program[piece] = program_code;
  }
}

// The report is the first write to a descriptor after the jump, or the
// setjmp caller's return, or the end: what each piece then holds is what
// the report printed.
void Tracer::on_syscall(const user_regs_struct& regs) {
  in_syscall_ = !in_syscall_;
  if (!in_syscall_) return;
  switch (regs.orig_rax) {
    case SYS_write:
    case SYS_writev:
    case SYS_pwrite64:
    case SYS_pwritev:
    case SYS_exit:
    case SYS_exit_group:
      break;
    default:
      return;
  }
  report();
}

void Tracer::report() {
  if (phase_ != Phase::after) return;
  event({TraceEventKind::reported, 0, 0, 0, 0, 0, 0, 0});
  phase_ = Phase::reported;
  done_ = true;
}

// Runs the instruction a breakpoint covers, then puts the breakpoint back.
// again false: the breakpoint goes for good.
void Tracer::step_over(std::uint64_t address, user_regs_struct& regs, bool again) {
  const auto found = breakpoints_.find(address);
  if (found == breakpoints_.end()) return;
  errno = 0;
  const long word = ptrace(PTRACE_PEEKTEXT, pid_, address, nullptr);
  if (errno != 0) return;
  const unsigned long restored =
      (static_cast<unsigned long>(word) & ~0xffUL) | (found->second.original & 0xffUL);
  ptrace(PTRACE_POKETEXT, pid_, address, restored);
  regs.rip = address;
  ptrace(PTRACE_SETREGS, pid_, nullptr, &regs);
  if (!again) {
    breakpoints_.erase(found);
    return;
  }
  ptrace(PTRACE_SINGLESTEP, pid_, nullptr, nullptr);
  int status = 0;
  while (waitpid(pid_, &status, __WALL) < 0 && errno == EINTR) {
  }
  if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) {
    // A write by the stepped instruction shows in DR6 as well.
    const user_regs_struct stepped = registers();
    if (watch_hits() != 0) {
      on_watch(stepped);
    } else {
      ptrace(PTRACE_POKEUSER, pid_,
             offsetof(struct user, u_debugreg) + debug_status_register * sizeof(long), 0UL);
    }
  }
  if (WIFSTOPPED(status)) ptrace(PTRACE_POKETEXT, pid_, address, word);
}

void Tracer::on_breakpoint(std::uint64_t address, user_regs_struct& regs) {
  regs.rip = address;
  if (setjmp_entries_.contains(address)) on_setjmp_entry(regs);
  if (longjmp_entries_.contains(address)) on_longjmp(regs);
  if (returns_.contains(address)) on_return(regs);
  if (address == caller_return_) report();
  if (!done_) {
    step_over(address, regs);
  } else {
    // Detached at it: the instruction under the breakpoint runs as it is.
    ptrace(PTRACE_SETREGS, pid_, nullptr, &regs);
  }
}

// A fork, a thread or another program: what the debug registers of one
// thread see is no longer the whole run, so it ends here.
void Tracer::on_started(int event_code) {
  stop(event_code == PTRACE_EVENT_EXEC    ? TraceStop::executed
       : event_code == PTRACE_EVENT_CLONE ? TraceStop::threaded
                                          : TraceStop::forked);
  unsigned long started = 0;
  if (event_code != PTRACE_EVENT_EXEC && ptrace(PTRACE_GETEVENTMSG, pid_, nullptr, &started) == 0)
    kill(static_cast<pid_t>(started), SIGKILL);
  end_tracee();
}

void Tracer::end_tracee() {
  kill(pid_, SIGKILL);
  wait_for_end();
}

// Waits for everything traced to end, and gives the program's own end as
// this helper's status.
int Tracer::wait_for_end() const {
  int status = 0;
  int own_status = 0;
  for (;;) {
    const pid_t ended = waitpid(-1, &status, __WALL);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) break;
    if (ended == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) own_status = status;
    if (WIFSTOPPED(status)) ptrace(PTRACE_CONT, ended, nullptr, nullptr);
  }
  return WIFEXITED(own_status) ? WEXITSTATUS(own_status) : failure_status;
}

// Starts the program, stopped at its exec; false, with the record
// written, where it cannot be traced.
bool Tracer::start() {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return false;
  const kit::UniqueFd refusal_read(ends[0]);
  kit::UniqueFd refusal_write(ends[1]);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) {
      char* const argv[] = {const_cast<char*>(program_path_), nullptr};
      execv(program_path_, argv);
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = write(refusal_write.get(), &error, sizeof error);
    _exit(failure_status);
  }
  refusal_write.reset();
  int refused = 0;
  if (read(refusal_read.get(), &refused, sizeof refused) == sizeof refused) {
    stop(TraceStop::refused, refused);
    wait_for_end();
    return false;
  }
  int status = 0;
  while (waitpid(pid_, &status, __WALL) < 0 && errno == EINTR) {
  }
  if (!WIFSTOPPED(status)) return false;
  ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
         PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
             PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC);
  return true;
}

// The program's entry, where the kernel says it begins; 0 where it does
// not say.
std::uint64_t Tracer::entry_point() const {
  const kit::UniqueFd auxv(
      open(("/proc/" + std::to_string(pid_) + "/auxv").c_str(), O_RDONLY | O_CLOEXEC));
  std::array<std::uint64_t, 2> pair{};
  while (auxv && read(auxv.get(), pair.data(), sizeof pair) == sizeof pair && pair[0] != AT_NULL)
    if (pair[0] == AT_ENTRY) return pair[1];
  return 0;
}

bool starts_another(int event_code) {
  return event_code == PTRACE_EVENT_FORK || event_code == PTRACE_EVENT_VFORK ||
         event_code == PTRACE_EVENT_CLONE || event_code == PTRACE_EVENT_EXEC;
}

Resume Tracer::on_stop(int status) {
  if (WIFEXITED(status)) return {false, 0, WEXITSTATUS(status)};
  if (!WIFSTOPPED(status)) return {false, 0, failure_status};
  if (const int code = status >> ptrace_event_shift; code != 0) {
    if (!starts_another(code)) return {};
    on_started(code);
    return {false, 0, failure_status};
  }
  if (WSTOPSIG(status) == (SIGTRAP | syscall_stop_bit)) {
    on_syscall(registers());
    return {};
  }
  if (WSTOPSIG(status) != SIGTRAP) return {true, WSTOPSIG(status)};
  return on_trap();
}

// By where it stopped and what DR6 says, not by its siginfo: a SIGTRAP the
// program left pending (blocked) takes the place of the trap's.
Resume Tracer::on_trap() {
  user_regs_struct regs = registers();
  const std::uint64_t address = regs.rip - 1;
  if (!entered_ && address == entry_) {
    entered_ = true;
    step_over(entry_, regs, false);
    if (at_entry()) return {};
    stop(TraceStop::no_setjmp);
    end_tracee();
    return {false, 0, failure_status};
  }
  if (breakpoints_.contains(address)) {
    on_breakpoint(address, regs);
    return {};
  }
  if (watch_hits() != 0) {
    on_watch(regs);
    return {};
  }
  return {true, SIGTRAP};  // the program's own
}

int Tracer::run() {
  if (program_.get() == nullptr || program_.dwarf() == nullptr) {
    stop(TraceStop::no_frame);
    return failure_status;
  }
  caller_code_ = functions_of(program_.dwarf(), caller_);
  if (caller_code_.empty()) {
    stop(TraceStop::no_frame);
    return failure_status;
  }
  if (!start()) return failure_status;
  entry_ = entry_point();
  GElf_Ehdr header;
  if (entry_ == 0 || gelf_getehdr(program_.get(), &header) == nullptr) {
    end_tracee();
    stop(TraceStop::no_setjmp);
    return failure_status;
  }
  program_bias_ = entry_ - header.e_entry;
  insert(entry_);
  int signal_to_pass = 0;
  for (long stops = 0; !done_; ++stops) {
    if (stops > most_stops) {
      stop(TraceStop::too_many_stops);
      end_tracee();
      return failure_status;
    }
    ptrace(phase_ == Phase::after ? PTRACE_SYSCALL : PTRACE_CONT, pid_, nullptr, signal_to_pass);
    int status = 0;
    while (waitpid(pid_, &status, __WALL) < 0 && errno == EINTR) {
    }
    const Resume next = on_stop(status);
    if (!next.go_on) return next.status;
    signal_to_pass = next.signal;
  }
  // Traced to its report: the rest runs as it would.
  phase_ = Phase::reported;
  arm(false);
  remove_all();
  ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
  return wait_for_end();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < first_piece_argument) {
    static_cast<void>(
        std::fputs("usage: snapback-trace FD PROGRAM CALLER OFFSET:LENGTH...\n", stderr));
    return usage_status;
  }
  int events_fd = -1;
  const std::string_view fd_text(argv[1]);
  if (std::from_chars(fd_text.data(), fd_text.data() + fd_text.size(), events_fd).ec != std::errc{})
    return usage_status;
  // The record stays with the tracer: the program it starts must not be
  // able to write over what was seen of it.
  if (fcntl(events_fd, F_SETFD, FD_CLOEXEC) != 0) return usage_status;
  std::vector<WatchedPiece> pieces;
  for (int i = first_piece_argument; i < argc; ++i) {
    const std::string_view text(argv[i]);
    const std::size_t colon = text.find(':');
    WatchedPiece piece;
    if (colon == std::string_view::npos ||
        std::from_chars(text.data(), text.data() + colon, piece.frame_offset).ec != std::errc{} ||
        std::from_chars(text.data() + colon + 1, text.data() + text.size(), piece.length).ec !=
            std::errc{} ||
        (piece.length != 1 && piece.length != 2 && piece.length != 4 && piece.length != 8) ||
        pieces.size() == builds::pieces_per_run)
      return usage_status;
    pieces.push_back(piece);
  }
  char* const program = realpath(argv[2], nullptr);
  if (program == nullptr) return usage_status;
  Tracer tracer(events_fd, program, argv[3], std::move(pieces));
  return tracer.run();
}
#else
// The kit drives the debug registers of x86-64 alone; the builder does not
// start this helper elsewhere.
int main() { return 1; }
#endif
