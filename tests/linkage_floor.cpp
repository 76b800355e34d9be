// SPDX-License-Identifier: BSD-2-Clause
// The least program: what its symbol table holds besides main, the start
// files and the toolchain put into every program.
int main() {}
