#!/usr/bin/env python3
"""Hand edits of the uninstall log of an installed UNINST.EXE, for the end-to-end tests.

The log is the record chain behind the uninstall program's install data (docs/format.md):

  edit_log.py PROGRAM records              prints "tag start end" per record (chain offsets)
  edit_log.py PROGRAM flip OFFSET [MASK]   XORs the byte at chain OFFSET with MASK (0x01)
  edit_log.py PROGRAM add-file FOLDER NAME FLAGS
  edit_log.py PROGRAM add-shortcut FOLDER LINK
      adds an entry to the file list / group shortcut record and seals the chain again with a
      checksum that matches, as someone who knows the format would
"""
import struct
import sys
import zlib

DATA_LOCATION = b"\x77\x77" + struct.pack("<I", 0x48295467)
FILE_LIST, GROUP_SHORTCUTS, CHECKSUM, END = 0x1235, 0x1236, 0x1239, 0x7F7F


def chain_start(data):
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
    b = s.encode("cp1252")
    return struct.pack("<H", len(b)) + b


def add_entry(chain, tag, entry):
    out = bytearray()
    for t, start, end in records(chain):
        body = bytearray(chain[start + 8:end])
        if t == tag:
            struct.pack_into("<I", body, 0, struct.unpack_from("<I", body, 0)[0] + 1)
            body += entry
        if t == CHECKSUM:
            continue
        if t == END:
            out += struct.pack("<HHII", CHECKSUM, 0, 4, zlib.crc32(bytes(out)))
        out += struct.pack("<HHI", t, 0, len(body)) + body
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
    else:
        sys.exit("unknown command " + command)
    open(path, "wb").write(data[:start] + bytes(chain))


main()
