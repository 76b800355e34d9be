// SPDX-License-Identifier: BSD-2-Clause
// Makes a thread between setjmp and longjmp, which writes what the traced
// thread's debug registers do not watch.
#include <pthread.h>

#include <csetjmp>
#include <cstdio>

namespace {

std::jmp_buf jump_buffer;

void* write_it(void* target) {
  *static_cast<int*>(target) = 2;
  return nullptr;
}

}  // namespace

int main() {
  int autoval = 1;
  if (setjmp(jump_buffer) == 0) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, write_it, &autoval) == 0) pthread_join(thread, nullptr);
    std::longjmp(jump_buffer, 1);
  }
  std::printf("%d\n", autoval);
}
