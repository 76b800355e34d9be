// SPDX-License-Identifier: BSD-2-Clause
// linewalk_calls: the stand-ins that take the calls between linewalk's functions and report them.
#include "tracer/linewalk_calls.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

const linewalk_calls::Observer* observer = nullptr;
int add_depth = 0;

// The same name's definition in the shared object, the one this file hides.
template <typename Function>
Function* next_definition(const char* mangled_name) {
  void* found = dlsym(RTLD_NEXT, mangled_name);
  if (found == nullptr) std::abort();
  return reinterpret_cast<Function*>(found);
}

}  // namespace

void linewalk_calls::observe(const Observer* next) { observer = next; }

// Stand-ins with linewalk's own names: the program's definitions come first,
// so the calls that linewalk's functions make to one another arrive here
// and are passed on.
int get_token() {
  static auto* const real = next_definition<int()>("_Z9get_tokenv");
  const char* from = tok_ptr;
  const int code = real();
  if (observer != nullptr && observer->token != nullptr)
    observer->token(code, from, tok_ptr, add_depth > 0);
  return code;
}

void cmd_add() {
  static auto* const real = next_definition<void()>("_Z7cmd_addv");
  if (observer != nullptr && observer->add_begins != nullptr) observer->add_begins();
  ++add_depth;
  real();
  --add_depth;
  if (observer != nullptr && observer->add_ends != nullptr) observer->add_ends();
}

void do_line(char* line) {
  static auto* const real = next_definition<void(char*)>("_Z7do_linePc");
  if (observer != nullptr && observer->line != nullptr) observer->line(line);
  real(line);
}
