#!/usr/bin/env bash
# Cuts the trailing zero bytes of a PE image's last section out of the file: ld gives the
# zero-filled data that cmake/engine.ld puts at the end of the writable section file space, and
# the loader zero-fills a section beyond its raw data anyway. The section keeps its virtual
# size; its raw size shrinks to the last non-zero byte, rounded up to the file alignment, and
# the file ends there. The import lookup tables, which the loader does without, and the import
# libraries' link-time words go the same way (below). The header's checksum is then computed afresh.
# It runs after each link of the cross build, where no host program can be built, so it reads the
# few header fields it needs itself; tests/native/engine_image_test.cpp reads every image it left
# through format/pe_image.h and checks the result (last section ends the file, no lookup tables,
# the checksum).
#   trim-image.sh IMAGE
set -euo pipefail
image=$1

u16() { od -An -tu2 -j "$1" -N2 "$image" | tr -d ' '; }
u32() { od -An -tu4 -j "$1" -N4 "$image" | tr -d ' '; }
put32() {  # offset value
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24 & 255)))" |
    dd of="$image" bs=1 seek="$1" conv=notrunc status=none
}

pe=$(u32 60)
[ "$(u32 "$pe")" = 17744 ] || { echo "$image: not a PE image" >&2; exit 1; }
count=$(u16 $((pe + 6)))
optional=$((pe + 24))
table=$((optional + $(u16 $((pe + 20)))))
alignment=$(u32 $((optional + 36)))
last=$((table + (count - 1) * 40))
rawSize=$(u32 $((last + 16)))
rawPointer=$(u32 $((last + 20)))
size=$(stat -c %s "$image")
if [ $((rawPointer + rawSize)) -ne "$size" ]; then
  echo "$image: the last section does not end the file" >&2
  exit 1
fi

# The import lookup tables go too, and the words that the import libraries give each function
# only so that the linker takes in its DLL's directory entry (each holds that entry's address).
# The loader reads a DLL's function names from its lookup table, or, where the directory entry's
# OriginalFirstThunk is 0, from its address table, which holds the same names until the loader
# overwrites them with the addresses (as images of some other linkers have always had it).
# cmake/engine.ld puts both at the end of this section: zeroed, they fall to the trim below.
sectionRva=$(u32 $((last + 12)))
imports=$(u32 $((optional + 104)))
addresses=$(u32 $((optional + 192))) addressBytes=$(u32 $((optional + 196)))
lookup=0 entries=""
for ((entry = imports - sectionRva + rawPointer; $(u32 $((entry + 12))) != 0; entry += 20)); do
  first=$(u32 "$entry")
  [ "$lookup" -ne 0 ] && [ "$first" -ge "$lookup" ] || lookup=$first
  put32 "$entry" 0
  entries="$entries $((entry - rawPointer + sectionRva))"
done
# The tables must be copies of the address tables, followed by nothing but those words to the
# end of the section's raw data. (An image trimmed before has none of them left.)
if [ "$lookup" -ne 0 ]; then
  lookupAt=$((lookup - sectionRva + rawPointer)) addressesAt=$((addresses - sectionRva + rawPointer))
  if ! cmp -s <(tail -c +$((lookupAt + 1)) "$image" | head -c "$addressBytes") \
              <(tail -c +$((addressesAt + 1)) "$image" | head -c "$addressBytes") ||
     ! tail -c +$((lookupAt + addressBytes + 1)) "$image" | od -An -v -tu4 -w4 |
         awk -v entries="$entries" 'BEGIN { split(entries, e); for (i in e) ok[e[i]] = 1; ok[0] = 1 }
                                    !(($1 + 0) in ok) { bad = 1 } END { exit bad }'; then
    echo "$image: the import lookup tables do not end the last section" >&2
    exit 1
  fi
  truncate -s "$lookupAt" "$image"
  truncate -s $((rawPointer + rawSize)) "$image"
fi

# Offset (within the section) just past its last non-zero byte.
used=$(tail -c "$rawSize" "$image" | od -An -v -tu1 -w1 | awk '$1 != 0 { end = NR } END { print end + 0 }')
trimmed=$(((used + alignment - 1) / alignment * alignment))
if [ "$trimmed" -lt "$rawSize" ]; then
  put32 $((last + 16)) "$trimmed"
  # SizeOfInitializedData counts the raw bytes of the data sections.
  put32 $((optional + 8)) $(($(u32 $((optional + 8))) - (rawSize - trimmed)))
  truncate -s $((rawPointer + trimmed)) "$image"
fi

# The checksum: the file's 16-bit words (the checksum field itself as 0) added with end-around
# carry, plus the file's length.
field=$((optional + 64))
put32 "$field" 0
sum=$(od -An -v -tu2 -w2 "$image" | awk '{ s += $1 } END { while (s > 65535) s = s % 65536 + int(s / 65536); print s }')
put32 "$field" $((sum + $(stat -c %s "$image")))
