// SPDX-License-Identifier: BSD-2-Clause
#include "builds/program_facts.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "kit/unique_fd.h"

namespace builds {
namespace {

namespace fs = std::filesystem;

// glibc's setjmp and sigsetjmp are macros for these; the names themselves
// are what a program that declares its own calls.
constexpr std::array<std::string_view, 4> setjmp_symbols{"_setjmp", "setjmp", "__sigsetjmp",
                                                         "sigsetjmp"};
// A relocation from a data section: an initialiser that holds the object's
// address, which any function may then use.
constexpr std::string_view initialiser_user = "a static initialiser";
// Sections whose relocations are no use of an object by the program.
constexpr std::array<std::string_view, 3> bookkeeping_prefixes{".debug", ".eh_frame", ".note"};

// An ELF file read through libelf, closed with its descriptor.
class ElfFile {
 public:
  explicit ElfFile(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ && elf_version(EV_CURRENT) != EV_NONE)
      elf_ = elf_begin(fd_.get(), ELF_C_READ_MMAP, nullptr);
    if (elf_ != nullptr && elf_kind(elf_) != ELF_K_ELF) {
      elf_end(elf_);
      elf_ = nullptr;
    }
  }
  ~ElfFile() { elf_end(elf_); }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;
  ElfFile(ElfFile&&) = delete;
  ElfFile& operator=(ElfFile&&) = delete;

  Elf* get() const { return elf_; }

 private:
  kit::UniqueFd fd_;
  Elf* elf_ = nullptr;
};

struct Symbol {
  std::string name;
  unsigned char binding = STB_LOCAL;
  unsigned char type = STT_NOTYPE;
  std::size_t section = SHN_UNDEF;
};

std::string section_name(Elf* elf, Elf_Scn* section) {
  std::size_t names = 0;
  GElf_Shdr header;
  if (elf_getshdrstrndx(elf, &names) != 0 || gelf_getshdr(section, &header) == nullptr) return {};
  const char* name = elf_strptr(elf, names, header.sh_name);
  return name == nullptr ? std::string() : std::string(name);
}

// A table section's data and how many entries it holds: none without data.
std::pair<Elf_Data*, std::size_t> entries_of(Elf_Scn* section, const GElf_Shdr& header) {
  Elf_Data* data = elf_getdata(section, nullptr);
  if (data == nullptr || header.sh_entsize == 0) return {nullptr, 0};
  return {data, header.sh_size / header.sh_entsize};
}

// The file's symbol table, in its order, and the section it is in.
std::vector<Symbol> symbols_of(Elf* elf, std::vector<GElf_Sym>* raw = nullptr) {
  std::vector<Symbol> symbols;
  for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
       section = elf_nextscn(elf, section)) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB) continue;
    const auto [data, count] = entries_of(section, header);
    for (std::size_t i = 0; i < count; ++i) {
      GElf_Sym symbol;
      if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) break;
      const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
      symbols.push_back({name == nullptr ? std::string() : std::string(name),
                         static_cast<unsigned char>(GELF_ST_BIND(symbol.st_info)),
                         static_cast<unsigned char>(GELF_ST_TYPE(symbol.st_info)),
                         symbol.st_shndx});
      if (raw != nullptr) raw->push_back(symbol);
    }
    break;
  }
  return symbols;
}

// The executable's symbols by what they stand for: data and functions by
// address, thread-local objects by their offset in the thread's block.
struct SymbolsByValue {
  std::map<GElf_Addr, Symbol> data;
  std::map<GElf_Addr, Symbol> thread;
  std::map<GElf_Addr, Symbol> functions;
  // Data and thread-local objects by name, for those the debug
  // information gives no location (g++ for arm64 gives none for a
  // thread_local).
  std::map<std::string, Symbol> objects;
};

SymbolsByValue symbols_by_value(Elf* elf) {
  std::vector<GElf_Sym> raw;
  const std::vector<Symbol> symbols = symbols_of(elf, &raw);
  SymbolsByValue by_value;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const Symbol& symbol = symbols[i];
    if (symbol.type == STT_OBJECT) by_value.data.emplace(raw[i].st_value, symbol);
    if (symbol.type == STT_TLS) by_value.thread.emplace(raw[i].st_value, symbol);
    if (symbol.type == STT_FUNC) by_value.functions.emplace(raw[i].st_value, symbol);
    if (symbol.type == STT_OBJECT || symbol.type == STT_TLS)
      by_value.objects.emplace(symbol.name, symbol);
  }
  return by_value;
}

std::string attribute_string(Dwarf_Die* die, unsigned int name) {
  Dwarf_Attribute attribute;
  if (dwarf_attr_integrate(die, name, &attribute) == nullptr) return {};
  const char* text = dwarf_formstring(&attribute);
  return text == nullptr ? std::string() : std::string(text);
}

std::optional<Dwarf_Die> type_of(Dwarf_Die* die) {
  Dwarf_Attribute attribute;
  Dwarf_Die type;
  if (dwarf_attr_integrate(die, DW_AT_type, &attribute) == nullptr ||
      dwarf_formref_die(&attribute, &type) == nullptr)
    return std::nullopt;
  return type;
}

// A type with its typedefs, aliases, qualifiers and arrays taken off.
struct BareType {
  std::optional<Dwarf_Die> die;  // none for void, or a chain too long
  std::string suffix;            // [] for each array
  bool is_volatile = false;
  bool is_const = false;
};

BareType bare_type_of(Dwarf_Die* die) {
  // Deeper than any real chain of typedefs: a loop in broken input ends.
  constexpr int deepest = 64;
  BareType bare;
  std::optional<Dwarf_Die> type = type_of(die);
  for (int depth = 0; type && depth < deepest; ++depth) {
    switch (dwarf_tag(&*type)) {
      case DW_TAG_volatile_type:
        bare.is_volatile = true;
        break;
      case DW_TAG_const_type:
        bare.is_const = true;
        break;
      case DW_TAG_array_type:
        bare.suffix += "[]";
        break;
      case DW_TAG_typedef:
      case DW_TAG_restrict_type:
      case DW_TAG_atomic_type:
        break;
      default:
        bare.die = type;
        return bare;
    }
    type = type_of(&*type);
  }
  return bare;
}

bool is_class(Dwarf_Die* type) {
  const int tag = dwarf_tag(type);
  return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

// Whether a class has a member, or a member's member, that is volatile.
bool has_volatile_member(Dwarf_Die type) {
  // Deeper than any real nesting of classes, wider than any snapback's.
  constexpr std::size_t most_classes = 256;
  std::vector<Dwarf_Die> pending{type};
  for (std::size_t seen = 0; !pending.empty() && seen < most_classes; ++seen) {
    Dwarf_Die outer = pending.back();
    pending.pop_back();
    Dwarf_Die member;
    if (!is_class(&outer) || dwarf_child(&outer, &member) != 0) continue;
    do {
      if (dwarf_tag(&member) != DW_TAG_member || dwarf_hasattr(&member, DW_AT_declaration) != 0)
        continue;
      const BareType inner = bare_type_of(&member);
      if (inner.is_volatile) return true;
      if (inner.die) pending.push_back(*inner.die);
    } while (dwarf_siblingof(&member, &member) == 0);
  }
  return false;
}

// Its type's name, volatility and constness, through typedefs, aliases,
// qualifiers and arrays.
void read_type(Dwarf_Die* die, ProgramObject& object) {
  BareType bare = bare_type_of(die);
  object.is_const = bare.is_const;
  object.volatility = bare.is_volatile ? Volatility::whole : Volatility::plain;
  if (!bare.die) {
    object.type = "void" + bare.suffix;
    return;
  }
  object.type = attribute_string(&*bare.die, DW_AT_name) + bare.suffix;
  if (!bare.is_volatile && has_volatile_member(*bare.die)) object.volatility = Volatility::part;
}

// The address an operation names, directly or through .debug_addr
// (clang's DW_OP_addrx and DW_OP_constx).
std::optional<Dwarf_Addr> operand_address(Dwarf_Attribute* location, Dwarf_Op* operation) {
  switch (operation->atom) {
    case DW_OP_addr:
    case DW_OP_const4u:
    case DW_OP_const8u:
      return operation->number;
    case DW_OP_addrx:
    case DW_OP_constx:
    case DW_OP_GNU_addr_index:
    case DW_OP_GNU_const_index: {
      Dwarf_Attribute indexed;
      Dwarf_Addr address = 0;
      if (dwarf_getlocation_attr(location, operation, &indexed) != 0 ||
          dwarf_formaddr(&indexed, &address) != 0)
        return std::nullopt;
      return address;
    }
    default:
      return std::nullopt;
  }
}

bool is_tls_operation(const Dwarf_Op& operation) {
  return operation.atom == DW_OP_GNU_push_tls_address || operation.atom == DW_OP_form_tls_address;
}

void read_linkage(const Symbol& symbol, ProgramObject& object) {
  const bool internal = symbol.binding == STB_LOCAL;
  if (object.function.empty()) object.linkage = internal ? Linkage::internal : Linkage::external;
}

// An object of namespace scope with no location, by its symbol's name.
void read_symbol_by_name(Dwarf_Die* die, const SymbolsByValue& symbols, ProgramObject& object,
                         std::string& symbol_name) {
  if (!object.function.empty()) return;
  std::string name = attribute_string(die, DW_AT_linkage_name);
  if (name.empty()) name = object.name;
  const auto found = symbols.objects.find(name);
  if (found == symbols.objects.end()) return;
  object.placement =
      found->second.type == STT_TLS ? Placement::thread_local_storage : Placement::static_address;
  symbol_name = found->second.name;
  read_linkage(found->second, object);
}

// Where the object lives, and the symbol of one with an address.
void read_location(Dwarf_Die* die, const SymbolsByValue& symbols, ProgramObject& object,
                   std::string& symbol_name) {
  Dwarf_Attribute location;
  Dwarf_Op* operations = nullptr;
  std::size_t count = 0;
  if (dwarf_attr(die, DW_AT_location, &location) == nullptr ||
      dwarf_getlocation(&location, &operations, &count) != 0 || count == 0) {
    read_symbol_by_name(die, symbols, object, symbol_name);
    return;
  }
  const Dwarf_Op& first = operations[0];
  if (first.atom == DW_OP_fbreg || (first.atom >= DW_OP_reg0 && first.atom <= DW_OP_bregx)) {
    object.placement = Placement::frame;
    if (first.atom == DW_OP_fbreg && count == 1)
      object.frame_offset = static_cast<std::int64_t>(first.number);
    return;
  }
  const std::optional<Dwarf_Addr> address = operand_address(&location, operations);
  if (!address) return;
  const bool thread = std::any_of(operations, operations + count, is_tls_operation);
  object.placement = thread ? Placement::thread_local_storage : Placement::static_address;
  const std::map<GElf_Addr, Symbol>& table = thread ? symbols.thread : symbols.data;
  const auto found = table.find(*address);
  if (found == table.end()) return;
  symbol_name = found->second.name;
  read_linkage(found->second, object);
}

// What the walk of the debug information finds, with each static's
// symbol and each function's, to tie the relocations to them.
struct DebugInfo {
  ProgramFacts facts;
  std::map<std::string, std::size_t> object_by_symbol;
  std::map<std::string, std::string> function_by_symbol;
};

// Every function and variable of a unit, with the function each variable
// is a local of, through namespaces and blocks.
class DebugWalk {
 public:
  DebugWalk(const SymbolsByValue& symbols, DebugInfo& info) : symbols_(symbols), info_(info) {}

  void walk(Dwarf_Die unit) {
    std::vector<std::pair<Dwarf_Die, std::string>> pending{{unit, ""}};
    while (!pending.empty()) {
      auto [parent, function] = pending.back();
      pending.pop_back();
      Dwarf_Die child;
      if (dwarf_child(&parent, &child) != 0) continue;
      do {
        switch (dwarf_tag(&child)) {
          case DW_TAG_subprogram:
            if (std::optional<std::string> name = function_defined(&child))
              pending.emplace_back(child, *name);
            break;
          case DW_TAG_variable:
            add_variable(&child, function);
            break;
          case DW_TAG_namespace:
          case DW_TAG_lexical_block:
            pending.emplace_back(child, function);
            break;
          default:
            break;
        }
      } while (dwarf_siblingof(&child, &child) == 0);
    }
  }

 private:
  // The name of the function the entry defines, kept with its symbol; none
  // for a declaration, a function inlined away, or one the compiler made
  // (a thread_local's __tls_init), whose callers use what it uses.
  std::optional<std::string> function_defined(Dwarf_Die* die) {
    Dwarf_Addr low = 0;
    if (dwarf_lowpc(die, &low) != 0 || dwarf_hasattr(die, DW_AT_artificial) != 0)
      return std::nullopt;
    std::string name = attribute_string(die, DW_AT_name);
    if (const auto symbol = symbols_.functions.find(low); symbol != symbols_.functions.end())
      info_.function_by_symbol.emplace(symbol->second.name, name);
    return name;
  }

  void add_variable(Dwarf_Die* die, const std::string& function) {
    if (dwarf_hasattr(die, DW_AT_declaration) != 0) return;  // its definition says the rest
    ProgramObject object;
    object.name = attribute_string(die, DW_AT_name);
    object.function = function;
    read_type(die, object);
    if (std::optional<Dwarf_Die> type = type_of(die)) {
      Dwarf_Word size = 0;
      if (dwarf_aggregate_size(&*type, &size) == 0) object.size = size;
    }
    std::string symbol;
    read_location(die, symbols_, object, symbol);
    if (!symbol.empty()) info_.object_by_symbol.emplace(symbol, info_.facts.objects.size());
    info_.facts.objects.push_back(std::move(object));
  }

  const SymbolsByValue& symbols_;
  DebugInfo& info_;
};

DebugInfo read_debug_info(Elf* elf) {
  DebugInfo info;
  Dwarf* dwarf = dwarf_begin_elf(elf, DWARF_C_READ, nullptr);
  if (dwarf == nullptr) {
    info.facts.problem = "the program has no debug information";
    return info;
  }
  const SymbolsByValue symbols = symbols_by_value(elf);
  DebugWalk walk(symbols, info);
  Dwarf_CU* unit = nullptr;
  Dwarf_Half version = 0;
  std::uint8_t unit_type = 0;
  Dwarf_Die unit_die;
  while (dwarf_get_units(dwarf, unit, &unit, &version, &unit_type, &unit_die, nullptr) == 0)
    walk.walk(unit_die);
  dwarf_end(dwarf);
  return info;
}

bool starts_with_any(std::string_view name, const auto& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// The object a relocation's symbol refers to: its own symbol, or, for a
// section's symbol, the one object -fdata-sections put in that section
// (.bss.NAME, .tdata.NAME, ...).
std::optional<std::size_t> referred_object(const DebugInfo& info, const std::string& name) {
  if (const auto found = info.object_by_symbol.find(name); found != info.object_by_symbol.end())
    return found->second;
  for (const auto& [symbol, index] : info.object_by_symbol)
    if (name.size() > symbol.size() && name.ends_with(symbol) &&
        name[name.size() - symbol.size() - 1] == '.')
      return index;
  return std::nullopt;
}

// What each section's code or data refers to, by symbol name.
struct Reference {
  std::string from;  // the function, or initialiser_user for data
  bool code = false;
  // A function the compiler made with no debug information of its own (a
  // thread_local's wrapper): those who call it use what it uses.
  bool artificial = false;
  std::string from_symbol;
  std::string to;
  bool to_undefined = false;
};

// Where a relocation section's references come from: the function its
// code section holds, or data; nullopt for a section of bookkeeping.
std::optional<Reference> origin_of(Elf* elf, const GElf_Shdr& header,
                                   const std::map<std::size_t, const Symbol*>& function_in,
                                   const DebugInfo& info) {
  Elf_Scn* target = elf_getscn(elf, header.sh_info);
  const std::string target_name = target == nullptr ? "" : section_name(elf, target);
  if (starts_with_any(target_name, bookkeeping_prefixes)) return std::nullopt;
  Reference from;
  from.code = target_name.starts_with(".text");
  from.from = from.code ? target_name : std::string(initialiser_user);
  const auto function = function_in.find(header.sh_info);
  if (!from.code || function == function_in.end()) return from;
  from.from_symbol = function->second->name;
  const auto named = info.function_by_symbol.find(from.from_symbol);
  from.artificial = named == info.function_by_symbol.end();
  from.from = from.artificial ? from.from_symbol : named->second;
  return from;
}

// What each relocation of the section refers to, from where from says.
void add_references(Elf* elf, Elf_Scn* section, const GElf_Shdr& header,
                    const std::vector<Symbol>& symbols, const Reference& from,
                    std::vector<Reference>& references) {
  const auto [data, count] = entries_of(section, header);
  for (std::size_t i = 0; i < count; ++i) {
    GElf_Rela relocation;
    if (gelf_getrela(data, static_cast<int>(i), &relocation) == nullptr) break;
    const std::size_t index = GELF_R_SYM(relocation.r_info);
    if (index >= symbols.size()) continue;
    const Symbol& symbol = symbols[index];
    Reference reference = from;
    reference.to = symbol.type == STT_SECTION ? section_name(elf, elf_getscn(elf, symbol.section))
                                              : symbol.name;
    reference.to_undefined = symbol.section == SHN_UNDEF;
    references.push_back(std::move(reference));
  }
}

std::vector<Reference> references_of(Elf* elf, const DebugInfo& info) {
  const std::vector<Symbol> symbols = symbols_of(elf);
  std::map<std::size_t, const Symbol*> function_in;
  for (const Symbol& symbol : symbols)
    if (symbol.type == STT_FUNC && symbol.section != SHN_UNDEF)
      function_in.emplace(symbol.section, &symbol);
  std::vector<Reference> references;
  for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
       section = elf_nextscn(elf, section)) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_RELA) continue;
    if (const std::optional<Reference> from = origin_of(elf, header, function_in, info))
      add_references(elf, section, header, symbols, *from, references);
  }
  return references;
}

void add_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// Who refers to each static, and who calls setjmp, from each relocation
// section of the object file: -ffunction-sections gives each function a
// section of its own, -fdata-sections each object.
void read_relocations(Elf* elf, DebugInfo& info) {
  const std::vector<Reference> references = references_of(elf, info);
  // Deeper than a compiler's helpers call one another.
  constexpr int deepest_helper = 4;
  for (const Reference& reference : references) {
    if (reference.artificial) continue;
    if (reference.code && reference.to_undefined &&
        std::find(setjmp_symbols.begin(), setjmp_symbols.end(), reference.to) !=
            setjmp_symbols.end())
      add_once(info.facts.setjmp_callers, reference.from);
    std::vector<std::string> referred{reference.to};
    for (int depth = 0; depth < deepest_helper; ++depth)
      for (const Reference& helper : references)
        if (helper.artificial &&
            std::find(referred.begin(), referred.end(), helper.from_symbol) != referred.end())
          add_once(referred, helper.to);
    for (const std::string& name : referred)
      if (const std::optional<std::size_t> object = referred_object(info, name))
        add_once(info.facts.objects[*object].users, reference.from);
  }
  for (ProgramObject& object : info.facts.objects)
    std::sort(object.users.begin(), object.users.end());
}

}  // namespace

ProgramFacts read_program_facts(const ProgramFiles& files) {
  const ElfFile linked(files.executable);
  if (linked.get() == nullptr) return {{}, {}, "the program cannot be read as ELF"};
  DebugInfo info = read_debug_info(linked.get());
  if (!info.facts.problem.empty()) return info.facts;
  const ElfFile relocatable(files.object);
  if (relocatable.get() == nullptr) return {{}, {}, "the object file cannot be read as ELF"};
  read_relocations(relocatable.get(), info);
  return info.facts;
}

namespace {

// The one function the program calls setjmp from, or main.
std::string_view setjmp_caller_of(const ProgramFacts& facts) {
  return facts.setjmp_callers.size() == 1 ? std::string_view(facts.setjmp_callers.front())
                                          : std::string_view("main");
}

// The object named so in the function that calls setjmp, else at
// namespace scope.
const ProgramObject* object_in(const ProgramFacts& facts,
                               const std::pair<std::string_view, std::string_view>& name_in) {
  const auto [name, caller] = name_in;
  const ProgramObject* outer = nullptr;
  for (const ProgramObject& object : facts.objects) {
    if (object.name != name) continue;
    if (object.function == caller) return &object;
    if (object.function.empty() && outer == nullptr) outer = &object;
  }
  return outer;
}

}  // namespace

const ProgramObject* object_named(const ProgramFacts& facts, std::string_view name) {
  return object_in(facts, {name, setjmp_caller_of(facts)});
}

void apply_program_facts(const ProgramFacts& facts, Variable& variable) {
  if (!variable.unknown.empty()) return;
  if (!facts.problem.empty()) {
    variable.unknown = facts.problem;
    return;
  }
  std::string_view name = variable.object;
  if (const std::size_t qualified = name.rfind("::"); qualified != std::string_view::npos)
    name.remove_prefix(qualified + 2);
  // The reader's caller is the one whose setjmp the jump goes to.
  const std::string_view caller = variable.setjmp_caller.empty()
                                      ? setjmp_caller_of(facts)
                                      : std::string_view(variable.setjmp_caller);
  const ProgramObject* object = object_in(facts, {name, caller});
  if (object == nullptr) {
    variable.unknown = "its debug information names no such object";
    return;
  }
  const bool local = !object->function.empty();
  switch (object->placement) {
    case Placement::frame:
      variable.storage = Storage::automatic;
      break;
    case Placement::none:  // a constant with no place: as it is declared
      break;
    case Placement::static_address:
      variable.storage = local ? Storage::static_local : Storage::file_scope;
      break;
    case Placement::thread_local_storage:
      variable.storage = Storage::thread;
      break;
  }
  variable.linkage = local ? Linkage::none : object->linkage;
  // A member's own volatility is the printed member's, which the text
  // tells; the object as a whole is volatile only when its type is.
  if (object->volatility != Volatility::part)
    variable.is_volatile = object->volatility == Volatility::whole;
  // The known faults' scopes are of main itself, which cannot recur,
  // whichever function calls setjmp.
  if (variable.storage != Storage::automatic) {
    const bool others = std::any_of(object->users.begin(), object->users.end(),
                                    [](const std::string& user) { return user != "main"; });
    variable.users = others ? Users::main_and_others : Users::main_only;
  }
}

}  // namespace builds
