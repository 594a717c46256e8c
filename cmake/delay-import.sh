#!/usr/bin/env bash
# Writes the delay-import stubs of one system DLL as assembly, from the functions that the
# toolchain's import library offers (read from its __imp_ symbols; mingw-w64 ships no .def
# files). For each function:
#
#   __imp__F@N  the import slot the compiler calls through, first holding the address of the
#               function's thunk, then (once resolved) the function's own address; the slots of
#               every DLL lie together, between the ends that win/delay_load.cpp marks;
#   a thunk     a call to the DLL's entry, followed by the function's exported name (F, without
#               @N): the call's return address is the name, and the thunk is the 5 bytes before;
#   _F@N        a jump through the slot, for callers that do not use the slot.
#
# The DLL's entry is a call to VarnelDelayThunk followed by the DLL's record: the address of its
# module handle (0 until loaded, in .bss) and its name. VarnelDelayThunk hands that record and
# the function's name to VarnelResolveImport. Nothing but the slots needs initialised data.
#
# Each function's pieces are sections of their own, so that the linker's --gc-sections keeps
# only the functions the program calls; the thunks and jumps are byte-aligned ("x0"). The COM
# entry points (DllGetClassObject and the like) that several DLLs export are left out: the system
# calls them, a program does not. (binutils' dlltool --output-delaylib would do the same, but ld
# 2.40 links no thunks from its archives: every slot stays 0.)
#   delay-import.sh NM IMPORT-LIBRARY DLL-NAME OUTPUT.s
set -euo pipefail
nm=$1 importlib=$2 dll=$3 out=$4
tag=$(basename "$importlib" .a | sed 's/^lib//')
"$nm" "$importlib" 2>/dev/null | sed -n 's/.* I __imp__//p' | sort -u | grep -v '^Dll' | awk -v dll="$dll" -v tag="$tag" '
BEGIN {
  printf "\t.lcomm _dl_%s_module, 4, 4\n", tag
  printf "\t.section .text$dll_%s,\"x0\"\n_dl_%s_entry:\n\tcall _VarnelDelayThunk\n\t.long _dl_%s_module\n\t.asciz \"%s\"\n", tag, tag, tag, dll
}
{
  sym = $0; name = sym; sub(/@[0-9]+$/, "", name); n = NR
  printf "\t.section .data$dls_%s_%d,\"w\"\n\t.p2align 2\n\t.globl \"__imp__%s\"\n\"__imp__%s\":\n\t.long .Lthunk%d\n", tag, n, sym, sym, n
  printf "\t.section .text$dlt_%s_%d,\"x0\"\n.Lthunk%d:\n\tcall _dl_%s_entry\n\t.asciz \"%s\"\n", tag, n, n, tag, name
  printf "\t.section .text$dlj_%s_%d,\"x0\"\n\t.globl \"_%s\"\n\"_%s\":\n\tjmp *\"__imp__%s\"\n", tag, n, sym, sym, sym
}' > "$out"
