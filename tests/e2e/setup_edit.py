#!/usr/bin/env python3
"""Hand-edits a setup that varnel built, as a careful user or an attacker would, for the tests.

    setup_edit.py IN OUT EDIT...

Edits (applied in order; edited blocks are written back stored, unpacked, with sound checksums,
so that only the edit itself is wrong):
    name:FILE:STRING:TEXT   string STRING (0 name, 1 shortcut, 2 group, 4 desktop) of file FILE
    text:LIST:NUMBER:TEXT   text NUMBER of text list LIST
    flip-block:ID           one bit of the middle stored byte of block ID (checksums left as they are)
    count:DELTA             the stream count at the start of the file-data area, changed by DELTA
    append:N                N bytes appended to the end of the file
    version:N               the install data's format version (as an earlier builder wrote it)
TEXT is UTF-8; \\xHH stands for one byte.
"""
import lzma
import re
import struct
import sys
import zlib

HEADER_SIZE = 40
BLOCK_HEADER_SIZE = 20
COMPRESSED = 1


def checksum(data, seed=0):
    a = seed
    whole = len(data) // 4 * 4
    for (w,) in struct.iter_unpack('<I', data[:whole]):
        a = (((a << 1) | (a >> 31)) + w) & 0xFFFFFFFF
    for b in data[whole:]:
        a = (((a << 1) | (a >> 31)) + b) & 0xFFFFFFFF
    return a


def unpack(method, packed, length):
    if method == 1:
        return zlib.decompressobj(-15).decompress(packed, length)
    props, dict_size = packed[0], struct.unpack_from('<I', packed, 1)[0]
    lc, rest = props % 9, props // 9
    filters = [{'id': lzma.FILTER_LZMA1, 'dict_size': dict_size, 'lc': lc, 'lp': rest % 5, 'pb': rest // 5}]
    return lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters).decompress(packed[5:], length)


class Setup:
    def __init__(self, data):
        self.data = bytearray(data)
        p = data.find(bytes.fromhex('777767542948'))
        self.offset = struct.unpack_from('<I', data, p + 6)[0]
        o = self.offset
        self.header = bytearray(data[o:o + HEADER_SIZE])
        self.method = self.header[32]
        self.file_data = struct.unpack_from('<I', self.header, 12)[0]
        count = struct.unpack_from('<H', self.header, 34)[0]
        self.blocks = []  # [id, flags, stored bytes, length, checksum]
        for i in range(count):
            bid, flags, _, stored, at, length, sum_ = struct.unpack_from('<HBBIIII', data, o + HEADER_SIZE + BLOCK_HEADER_SIZE * i)
            self.blocks.append([bid, flags, bytes(data[o + at:o + at + stored]), length, sum_])

    def block(self, bid):
        for b in self.blocks:
            if b[0] == bid:
                return b
        raise KeyError(bid)

    def contents(self, bid):
        _, flags, stored, length, _ = self.block(bid)
        return unpack(self.method, stored[4:], length) if flags & COMPRESSED else stored

    def store(self, bid, contents):
        b = self.block(bid)
        b[1:] = [0, bytes(contents), len(contents), checksum(contents)]

    def save(self):
        o = self.offset
        table_end = HEADER_SIZE + BLOCK_HEADER_SIZE * len(self.blocks)
        table, body = bytearray(), bytearray()
        for bid, flags, stored, length, sum_ in self.blocks:
            table += struct.pack('<HBBIIII', bid, flags, 0, len(stored), table_end + len(body), length, sum_)
            body += stored
        header = bytearray(self.header)
        struct.pack_into('<I', header, 12, o + table_end + len(body))
        struct.pack_into('<I', header, 36, checksum(bytes(table), checksum(bytes(header[:36]))))
        return bytes(self.data[:o]) + bytes(header) + bytes(table) + bytes(body) + bytes(self.data[self.file_data:])


def split_strings(data, count):
    texts, pos = [], 0
    for _ in range(count):
        end = data.index(b'\0', pos)
        texts.append(data[pos:end])
        pos = end + 1
    return texts, pos


def set_file_string(setup, index, string, text):
    data = setup.contents(11)
    records, pos = [], 0
    while pos < len(data):
        size = struct.unpack_from('<I', data, pos)[0]
        records.append(bytearray(data[pos:pos + size]))
        pos += size
    r = records[index]
    flags = r[13]
    fixed = 26 + (20 if flags & 6 else 0) + (24 if flags & 8 else 0)
    strings, _ = split_strings(bytes(r[fixed:]), 6)
    strings[string] = text
    r = r[:fixed] + b''.join(s + b'\0' for s in strings)
    struct.pack_into('<I', r, 0, len(r))
    records[index] = r
    setup.store(11, b''.join(records))


def set_list_text(setup, lst, number, text):
    data = setup.contents(1 + lst)
    count = struct.unpack_from('<H', data, 0)[0]
    texts, _ = split_strings(data[2:], count)
    while len(texts) <= number:
        texts.append(b'')
    texts[number] = text
    setup.store(1 + lst, struct.pack('<H', len(texts)) + b''.join(t + b'\0' for t in texts))


def text_bytes(text):
    parts = re.split(r'\\x([0-9A-Fa-f]{2})', text)
    return b''.join(bytes([int(p, 16)]) if i % 2 else p.encode('utf-8') for i, p in enumerate(parts))


def main(argv):
    source, target, edits = argv[1], argv[2], argv[3:]
    setup = Setup(open(source, 'rb').read())
    data = None
    for edit in edits:
        kind, _, rest = edit.partition(':')
        if kind == 'name':
            index, string, text = rest.split(':', 2)
            set_file_string(setup, int(index), int(string), text_bytes(text))
        elif kind == 'text':
            lst, number, text = rest.split(':', 2)
            set_list_text(setup, int(lst), int(number), text_bytes(text))
        elif kind == 'flip-block':
            b = setup.block(int(rest))
            stored = bytearray(b[2])
            stored[len(stored) // 2] ^= 0x01
            b[2] = bytes(stored)
        elif kind == 'version':
            struct.pack_into('<H', setup.header, 4, int(rest))
        elif kind in ('count', 'append'):
            data = bytearray(setup.save())
            if kind == 'count':
                at = struct.unpack_from('<I', data, setup.offset + 12)[0]
                struct.pack_into('<I', data, at, struct.unpack_from('<I', data, at)[0] + int(rest))
            else:
                data += bytes(int(rest))
            setup = Setup(bytes(data))
        else:
            sys.exit('setup_edit: unknown edit ' + edit)
    open(target, 'wb').write(setup.save())


if __name__ == '__main__':
    main(sys.argv)
