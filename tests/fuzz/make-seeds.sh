#!/usr/bin/env bash
# Makes fuzzing seeds from real setups: builds the Hello example (one file and in 1.44 MB
# volumes) and cuts from its SETUP.EXE and UNINST.EXE what each fuzz target reads, into
# OUT/NAME/. An uninstall program that an end-to-end run installed (with its log) is used too
# when one is found in the build tree.
#   tests/fuzz/make-seeds.sh OUT        (after scripts/build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${VARNEL_BUILD:-$root/build}" && pwd)
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/scripts/lib/hello-setup.sh"
hello_setup "$work/one"
hello_setup "$work/floppy" --volume-size 1.44MB
"$build/bin/varnel" extract "$work/one/setup/SETUP.EXE" -d "$work/extracted" >/dev/null
# Small setups for the readers that unpack everything: a few kilobytes run fast.
for method in deflate lzma solid; do
  mkdir -p "$work/small-$method"
  cp "$root/examples/hello/readme.txt" "$work/small-$method/"
  printf 'MZ small program stand-in %.0s' $(seq 40) >"$work/small-$method/tool.exe"
  cat >"$work/small-$method/p.toml" <<TOML
[setup]
name = "Seed"
compression = "${method/solid/lzma}"
solid = $([ "$method" = solid ] && echo true || echo false)
[uninstall]
program = "UNINST.EXE"
[[files]]
source = "readme.txt"
group = "Seed"
shortcut_name = "Read Me"
[[files]]
source = "tool.exe"
desktop_shortcut = "Tool"
TOML
  "$build/bin/varnel" build -q "$work/small-$method/p.toml" -o "$work/small-$method/setup"
done
python3 - "$out" "$work" "$root" "$build" <<'PY'
import os, struct, sys, zlib, glob
out, work, root, build = sys.argv[1:5]
installed = [p for depth in ('*', '*/*', '*/*/*') for p in glob.glob(os.path.join(build, 'e2e', '*', 'prefix', 'drive_c', depth))
             if os.path.basename(p).upper() == 'UNINST.EXE'][:3]
def put(name, seed, data):
    os.makedirs(os.path.join(out, name), exist_ok=True)
    open(os.path.join(out, name, seed), 'wb').write(data)
def data_offset(b):
    p = b.find(bytes.fromhex('777767542948'))
    return struct.unpack_from('<I', b, p + 6)[0]
sys.path.insert(0, os.path.join(root, 'tests', 'e2e'))
import setup_edit
def blocks(b, off):
    setup = setup_edit.Setup(b)
    for bid, flags, raw, length, _ in setup.blocks:
        yield bid, flags, raw, setup.contents(bid)
def texts(block):
    count = struct.unpack_from('<H', block, 0)[0]
    return block[2:].split(b'\0')[:count]
for kind in ('one', 'floppy', 'small-deflate', 'small-lzma', 'small-solid'):
    setup = open(os.path.join(work, kind, 'setup', 'SETUP.EXE'), 'rb').read()
    off = data_offset(setup)
    put('install_data', kind, setup[off:])
    if kind.startswith('small'): put('setup_reader', kind, setup[off:])
for path in [os.path.join(work, 'extracted', 'UNINST.EXE')] + installed:
    prog = open(path, 'rb').read()
    off = data_offset(prog)
    put('install_data', 'uninst-' + str(len(prog)), prog[off:])
    chain = struct.unpack_from('<I', prog, off + 12)[0] + 4
    put('uninstall_log', 'chain-' + str(len(prog)), prog[chain:])
n = 0
for kind in ('one', 'small-lzma'):
  setup = open(os.path.join(work, kind, 'setup', 'SETUP.EXE'), 'rb').read()
  off = data_offset(setup)
  for bid, flags, raw, data in blocks(setup, off):
    method = 2 if setup[off + 32] == 2 else 0
    put('blocks', 'block-%s-%d' % (kind, bid), bytes([bid - 1, flags | method]) + struct.pack('<H', struct.unpack_from('<I', setup, off + 16)[0] & 0xFFFF) + raw)
    if bid == 10: put('dialog_templates', 'templates', data)
    if bid == 17: put('bitmap', 'picture', data)
    if 1 <= bid <= 9:
        for t in texts(data):
            if b'%' in t:
                for rule in range(5):
                    put('text_formats', 'text-%d' % n, bytes([rule]) + t); n += 1
extracted = os.path.join(work, 'extracted')
for n, path in enumerate(sorted(glob.glob(os.path.join(extracted, '**', '*'), recursive=True))):
    put('names', 'name-%d' % n, os.path.relpath(path, extracted).replace('/', '\\').encode('latin-1'))
# The example's program and module, and the engine images: real PE images.
for path in glob.glob(os.path.join(build, 'examples', 'hello', '*')) + glob.glob(os.path.join(build, 'bin', '*.exe')):
    if os.path.basename(path) != 'varnel.exe':
        put('pe_image', os.path.basename(path), open(path, 'rb').read())
for proj in glob.glob(os.path.join(root, 'examples', '*', '*.toml')):
    put('project', os.path.basename(os.path.dirname(proj)), open(proj, 'rb').read())
PY
echo "fuzz seeds in $out"
