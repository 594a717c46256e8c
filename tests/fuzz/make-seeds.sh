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
def blocks(b, off):
    header = struct.unpack_from('<H', b, off + 6)[0]
    count = struct.unpack_from('<H', b, off + 34)[0]
    size = 20 if struct.unpack_from('<H', b, off + 4)[0] >= 2 else 16
    for i in range(count):
        bid, flags, _, stored, offset, length = struct.unpack_from('<HBBIII', b, off + header + size * i)
        raw = b[off + offset:off + offset + stored]
        yield bid, flags, raw, zlib.decompress(raw[4:], -15) if flags & 1 else raw
def texts(block):
    count = struct.unpack_from('<H', block, 0)[0]
    return block[2:].split(b'\0')[:count]
for kind in ('one', 'floppy'):
    setup = open(os.path.join(work, kind, 'setup', 'SETUP.EXE'), 'rb').read()
    off = data_offset(setup)
    put('install_data', kind, setup[off:])
    put('setup_reader', kind, setup[off:])
for path in [os.path.join(work, 'extracted', 'UNINST.EXE')] + installed:
    prog = open(path, 'rb').read()
    off = data_offset(prog)
    put('install_data', 'uninst-' + str(len(prog)), prog[off:])
    chain = struct.unpack_from('<I', prog, off + 12)[0] + 4
    put('uninstall_log', 'chain-' + str(len(prog)), prog[chain:])
setup = open(os.path.join(work, 'one', 'setup', 'SETUP.EXE'), 'rb').read()
off = data_offset(setup)
n = 0
for bid, flags, raw, data in blocks(setup, off):
    put('blocks', 'block-%d' % bid, bytes([bid, flags]) + raw)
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
for proj in glob.glob(os.path.join(root, 'examples', '*', '*.toml')):
    put('project', os.path.basename(os.path.dirname(proj)), open(proj, 'rb').read())
for font in glob.glob(os.path.join(work, 'extracted', '**', '*.ttf'), recursive=True)[:1]:
    put('font_name', 'font', open(font, 'rb').read())
PY
echo "fuzz seeds in $out"
