#!/usr/bin/env bash
# Writes the delay-import stubs of one system DLL as assembly, from the functions that the
# toolchain's import library offers (read from its __imp_ symbols; mingw-w64 ships no .def
# files). For each function:
#
#   __imp__F@N  the import slot the compiler calls through, first holding the address of a
#               thunk, then (once resolved) the function's own address;
#   _F@N        a jump through the slot, for callers that do not use the slot;
#   a record    the slot, the DLL's record and the function's exported name (F, without @N),
#               which the thunk hands to VarnelResolveImport (startup/delay_load.cpp).
#
# Each function's pieces are sections of their own, so that the linker's --gc-sections keeps
# only the functions the program calls. The COM entry points (DllGetClassObject and the like) that
# several DLLs export are left out: the system calls them, a program does not. (binutils' dlltool --output-delaylib would do the same,
# but ld 2.40 links no thunks from its archives: every slot stays 0.)
#   delay-import.sh NM IMPORT-LIBRARY DLL-NAME OUTPUT.s
set -euo pipefail
nm=$1 importlib=$2 dll=$3 out=$4
tag=$(basename "$importlib" .a | sed 's/^lib//')
"$nm" "$importlib" 2>/dev/null | sed -n 's/.* I __imp__//p' | sort -u | grep -v '^Dll' | awk -v dll="$dll" -v tag="$tag" '
BEGIN {
  printf "\t.section .data$dl_%s,\"w\"\n\t.p2align 2\n_dl_%s:\n\t.long 0\n\t.asciz \"%s\"\n", tag, tag, dll
}
{
  sym = $0; name = sym; sub(/@[0-9]+$/, "", name); n = NR
  printf "\t.section .data$dl_%s_%d,\"w\"\n\t.p2align 2\n\t.globl \"__imp__%s\"\n\"__imp__%s\":\n\t.long .Lthunk%d\n", tag, n, sym, sym, n
  printf "\t.section .text$dl_%s_%d,\"x\"\n\t.globl \"_%s\"\n\"_%s\":\n\tjmp *\"__imp__%s\"\n", tag, n, sym, sym, sym
  printf ".Lthunk%d:\n\tpushl $.Lrecord%d\n\tjmp _VarnelDelayThunk\n", n, n
  printf "\t.section .rdata$dl_%s_%d,\"dr\"\n\t.p2align 2\n.Lrecord%d:\n\t.long \"__imp__%s\", _dl_%s\n\t.asciz \"%s\"\n", tag, n, n, sym, tag, name
}' > "$out"
