#!/usr/bin/env python3
"""Hand edits of an installed uninstall log, for the end-to-end tests.

The log is a record chain (docs/format.md): the whole of LOG, the file beside the uninstall
program (UNINST.DAT), or, given the program of an earlier build, the chain behind its install data:

  edit_log.py LOG records                  prints "tag start end" per record (chain offsets)
  edit_log.py LOG flip OFFSET [MASK]       XORs the byte at chain OFFSET with MASK (0x01)
  edit_log.py LOG add-file FOLDER NAME FLAGS
  edit_log.py LOG add-shortcut FOLDER LINK
  edit_log.py LOG add-registry ROOT KEY NAME TEXT    (a REG_SZ value; ROOT 0 HKCR, 1 HKCU, 2 HKLM)
  edit_log.py LOG add-ini FILE SECTION KEY VALUE
      adds an entry to the file list / group shortcut / registry / INI record (the last two are
      made when the log has none) and seals the chain again with a checksum that matches, as
      someone who knows the format would
  edit_log.py LOG leave-out NAME       marks component NAME as not installed in the component
      record (as a run that left it out would have), sealed again
  edit_log.py LOG drop-checksum        removes the checksum record
  edit_log.py LOG recode CODEPAGE      every text (and a string value's data) from UTF-8 into the
      code page (cp1252, cp1251, ...), as an engine before UTF-8 wrote it, sealed again
"""
import struct
import sys
import zlib

DATA_LOCATION = b"\x77\x77" + struct.pack("<I", 0x48295467)
FILE_LIST, GROUP_SHORTCUTS, CHECKSUM, END = 0x1235, 0x1236, 0x1239, 0x7F7F
REGISTRY, INI = 0x1240, 0x1241
# The order of the records in a chain (docs/format.md).
ORDER = [0x1231, FILE_LIST, GROUP_SHORTCUTS, 0x1238, REGISTRY, INI, 0x1242, 0x1243, 0x1244, 0x1245, CHECKSUM, END]


def chain_start(data):
    if not data.startswith(b"MZ"):
        return 0  # the log's own file
    at = data.find(DATA_LOCATION)
    if at < 0:
        sys.exit("no data location record")
    install_data = struct.unpack_from("<I", data, at + 6)[0]
    file_data = struct.unpack_from("<I", data, install_data + 12)[0]
    return file_data + 4


def records(chain):
    out, pos = [], 0
    while pos < len(chain):
        tag, _, length = struct.unpack_from("<HHI", chain, pos)
        out.append((tag, pos, pos + 8 + length))
        pos += 8 + length
    return out


def text(s):
    b = s.encode("utf-8")
    return struct.pack("<H", len(b)) + b


def add_entry(chain, tag, entry, seal=True):
    bodies = [(t, bytearray(chain[start + 8:end])) for t, start, end in records(chain) if t != CHECKSUM]
    if tag is not None and tag not in [t for t, _ in bodies]:
        at = next(i for i, (t, _) in enumerate(bodies) if ORDER.index(t) > ORDER.index(tag))
        bodies.insert(at, (tag, bytearray(4)))
    out = bytearray()
    for t, body in bodies:
        if t == tag:
            struct.pack_into("<I", body, 0, struct.unpack_from("<I", body, 0)[0] + 1)
            body += entry
        if t == END and seal:
            out += struct.pack("<HHII", CHECKSUM, 0, 4, zlib.crc32(bytes(out)))
        out += struct.pack("<HHI", t, 0, len(body)) + body
    return bytes(out)


def recode(chain, codepage):
    def conv(b):
        return b.decode("utf-8").encode(codepage)

    def texts(body, pos, n):  # n LogStrings at pos: (recoded bytes, new pos)
        out = b""
        for _ in range(n):
            length = struct.unpack_from("<H", body, pos)[0]
            t = conv(body[pos + 2:pos + 2 + length])
            out += struct.pack("<H", len(t)) + t
            pos += 2 + length
        return out, pos

    def data(body, pos, string):  # u32 size, data
        size = struct.unpack_from("<I", body, pos)[0]
        d = body[pos + 4:pos + 4 + size]
        d = conv(d) if string else d
        return struct.pack("<I", len(d)) + d, pos + 4 + size

    out = bytearray()
    for tag, start, end in records(chain):
        body = chain[start + 8:end]
        if tag == CHECKSUM:
            continue
        if tag in (0x1231, 0x1238):
            head = 4 if tag == 0x1238 else 0
            new = body[:head] + texts(body, head, 1)[0]
        elif tag in (FILE_LIST, GROUP_SHORTCUTS, REGISTRY, INI, 0x1242):
            count = struct.unpack_from("<I", body, 0)[0]
            new, pos = bytearray(body[:4]), 4
            for _ in range(count):
                if tag in (FILE_LIST, GROUP_SHORTCUTS, 0x1242):
                    t, pos = texts(body, pos, 1 if tag == 0x1242 else 2)
                    new += t
                    if tag == FILE_LIST:
                        new += body[pos:pos + 1]
                        pos += 1
                elif tag == REGISTRY:
                    flags = body[pos + 1]
                    t, p2 = texts(body, pos + 2, 3)
                    kind = struct.unpack_from("<I", body, p2)[0]
                    d, p2 = data(body, p2 + 4, kind in (1, 2, 7))
                    new += body[pos:pos + 2] + t + struct.pack("<I", kind) + d
                    if flags & 4:
                        kind = struct.unpack_from("<I", body, p2)[0]
                        d, p2 = data(body, p2 + 4, kind in (1, 2, 7))
                        new += struct.pack("<I", kind) + d
                    pos = p2
                else:
                    flags = body[pos]
                    t, p2 = texts(body, pos + 1, 5 if flags & 4 else 4)
                    new += body[pos:pos + 1] + t
                    pos = p2
        else:
            new = body
        if tag == END:
            out += struct.pack("<HHII", CHECKSUM, 0, 4, zlib.crc32(bytes(out)))
        out += struct.pack("<HHI", tag, 0, len(new)) + bytes(new)
    return bytes(out)


def main():
    path, command, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    data = open(path, "rb").read()
    start = chain_start(data)
    chain = data[start:]
    if command == "records":
        for tag, s, e in records(chain):
            print("0x%04X %d %d" % (tag, s, e))
        return
    if command == "flip":
        chain = bytearray(chain)
        chain[int(args[0])] ^= int(args[1], 0) if len(args) > 1 else 1
    elif command == "add-file":
        chain = add_entry(chain, FILE_LIST, text(args[0]) + text(args[1]) + bytes([int(args[2], 0)]))
    elif command == "add-shortcut":
        chain = add_entry(chain, GROUP_SHORTCUTS, text(args[0]) + text(args[1]))
    elif command == "add-registry":
        value = args[3].encode("utf-8") + b"\0"
        entry = bytes([int(args[0]), 0x01]) + text(args[1]) + text("") + text(args[2])
        chain = add_entry(chain, REGISTRY, entry + struct.pack("<II", 1, len(value)) + value)
    elif command == "add-ini":
        chain = add_entry(chain, INI, bytes([0x01]) + b"".join(text(a) for a in args[:4]))
    elif command == "recode":
        chain = recode(chain, args[0])
    elif command == "leave-out":
        chain = bytearray(chain)
        for tag, s, e in records(chain):
            if tag == 0x1244:
                pos = s + 12
                for _ in range(struct.unpack_from("<I", chain, s + 8)[0]):
                    n = struct.unpack_from("<H", chain, pos + 1)[0]
                    if chain[pos + 3:pos + 3 + n].decode() == args[0]:
                        chain[pos] &= 0xFE
                    pos += 3 + n
        chain = add_entry(bytes(chain), None, b"")
    elif command == "drop-checksum":
        chain = add_entry(chain, None, b"", seal=False)
    else:
        sys.exit("unknown command " + command)
    open(path, "wb").write(data[:start] + bytes(chain))


main()
