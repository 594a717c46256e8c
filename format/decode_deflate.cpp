// Raw deflate (RFC 1951), decoded here rather than by zlib: zlib's inflate and its tables were a
// third of the setup stub (about 21 KiB; Debian's static zlib cannot be trimmed by the linker),
// this decoder is under 3 KiB. bench/inflate-bench compares its speed with zlib's.
//
// The decoder takes its input into a buffer of its own and decodes in steps that are whole: a
// block header (with a dynamic block's code tables), one literal, one length and distance pair,
// a piece of a stored block. A step that runs out of input is taken back and tried again when
// more has arrived, so the input may come in pieces of any size. Output goes to a buffer that
// keeps the last 32 KiB (the window) in front of the bytes handed out by each call.
#include <cstdlib>
#include <cstring>

#include "format/codec.h"

namespace varnel {

namespace {

enum : uint32_t {
    WindowSize = 32768,
    OutputSize = 256 * 1024,  // bytes handed out per call at most
    // Room for a whole piece of the Decompressor's input (64 KiB) and what a step left unread
    // (less than the largest whole step, a dynamic header of under 600 bytes): each piece is then
    // decoded in one call, so the output goes out in large writes.
    InputSize = 66 * 1024,
    // Zero bytes after the input: a step is decoded before it is checked against the input's
    // end, and the longest, a dynamic block header, reads under 4,520 bits (565 bytes) past it.
    InputSlack = 576,
    FastBits = 10,  // codes of up to this many bits are decoded by one table look-up
};

struct Huffman {
    uint16_t fast[1 << FastBits];  // (symbol << 4) | length, for codes of up to FastBits bits; else 0
    uint16_t count[16];            // codes of each length
    uint16_t symbol[288];          // symbols in canonical order
};

enum Mode : uint8_t { ModeHeader, ModeStored, ModeCodes, ModeDone };

struct Inflater {
    uint32_t held;        // input bytes in `in`
    uint32_t bit;         // position of the next unread bit of `in`
    uint32_t outPos;      // end of the output in `out`
    uint32_t storedLeft;  // of the stored block being copied
    Mode mode;
    bool last;  // the current block is the stream's last
    Huffman lengths, distances;
    uint8_t in[InputSize + InputSlack];
    uint8_t out[WindowSize + OutputSize + 4];  // matches are copied by words, up to 3 bytes too far
};

const uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The bits of `in` from bit position `bit` on: at least 25 valid ones.
uint32_t Load(const uint8_t* in, uint32_t bit) {
    const uint8_t* p = in + (bit >> 3);
    uint32_t word = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return word >> (bit & 7);
}

// The next `n` (<= 16) bits, least significant first.
unsigned Bits(Inflater* f, unsigned n) {
    unsigned value = Load(f->in, f->bit) & ((1u << n) - 1);
    f->bit += n;
    return value;
}

// False when the lengths over-subscribe the code. An incomplete code is accepted; its missing
// codes decode as damaged data.
bool Build(Huffman* h, const uint8_t* length, unsigned n) {
    std::memset(h, 0, sizeof *h);
    for (unsigned s = 0; s < n; ++s) h->count[length[s]]++;
    h->count[0] = 0;
    int left = 1;
    uint16_t offset[16];
    offset[1] = 0;
    for (unsigned len = 1; len < 16; ++len) {
        left = (left << 1) - h->count[len];
        if (left < 0) return false;
        if (len < 15) offset[len + 1] = static_cast<uint16_t>(offset[len] + h->count[len]);
    }
    for (unsigned s = 0; s < n; ++s)
        if (length[s]) h->symbol[offset[length[s]]++] = static_cast<uint16_t>(s);
    // Canonical codes in order; the stream holds them most significant bit first, so the table
    // is indexed by the code's bits reversed.
    unsigned code = 0, k = 0;
    for (unsigned len = 1; len <= FastBits; ++len, code <<= 1) {
        for (unsigned i = 0; i < h->count[len]; ++i, ++code, ++k) {
            unsigned reversed = 0;
            for (unsigned b = 0; b < len; ++b) reversed = (reversed << 1) | ((code >> b) & 1);
            for (unsigned j = reversed; j < (1u << FastBits); j += 1u << len)
                h->fast[j] = static_cast<uint16_t>((h->symbol[k] << 4) | len);
        }
    }
    return true;
}

// The code at the front of `bits` (at least 15 valid): (symbol << 4) | length, or 0 when the
// bits begin no code of this table.
unsigned Lookup(const Huffman* h, uint32_t bits) {
    unsigned entry = h->fast[bits & ((1u << FastBits) - 1)];
    if (entry) return entry;
    // A longer code (or a missing one): bit by bit, as the canonical code is defined.
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len < 16; ++len, bits >>= 1) {
        code |= bits & 1;
        int count = h->count[len];
        if (code - count < first) return (static_cast<unsigned>(h->symbol[index + (code - first)]) << 4) | len;
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return 0;
}

// The next symbol of the table, or -1 for a missing code (which is taken to span the 15 bits
// looked at).
int Decode(Inflater* f, const Huffman* h) {
    unsigned entry = Lookup(h, Load(f->in, f->bit));
    f->bit += entry ? entry & 15 : 15;
    return entry ? static_cast<int>(entry >> 4) : -1;
}

// A block header; for a dynamic block also its code tables. False when damaged. Past the input
// it reads zero bits: Run takes such a header back, whatever it found.
bool ReadHeader(Inflater* f) {
    unsigned header = Bits(f, 3), type = header >> 1;
    f->last = header & 1;
    if (type == 0) {  // stored: LEN and its complement from the next byte boundary
        f->bit = (f->bit + 7) & ~7u;
        unsigned len = Bits(f, 16);
        f->storedLeft = len;
        f->mode = ModeStored;
        return (len ^ Bits(f, 16)) == 0xFFFF;
    }
    uint8_t length[320];
    unsigned nlen = 288, ndist = 30;
    if (type == 1) {  // fixed codes
        std::memset(length, 8, 144);
        std::memset(length + 144, 9, 112);
        std::memset(length + 256, 7, 24);
        std::memset(length + 280, 8, 8);
        std::memset(length + 288, 5, 30);
    } else if (type == 2) {  // dynamic codes
        unsigned counts = Bits(f, 14), ncode = (counts >> 10) + 4;
        nlen = (counts & 31) + 257;
        ndist = ((counts >> 5) & 31) + 1;
        if (nlen > 286 || ndist > 30) return false;
        std::memset(length, 0, 19);
        for (unsigned i = 0; i < ncode; ++i) length[CodeLengthOrder[i]] = static_cast<uint8_t>(Bits(f, 3));
        if (!Build(&f->lengths, length, 19)) return false;  // the code-length code, for now
        for (unsigned i = 0; i < nlen + ndist;) {
            int symbol = Decode(f, &f->lengths);
            if (symbol < 0) return false;
            if (symbol < 16) {
                length[i++] = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol == 16 && i == 0) return false;
            unsigned value = symbol == 16 ? length[i - 1] : 0;
            unsigned repeat = Bits(f, symbol == 16 ? 2 : symbol == 17 ? 3 : 7) + (symbol == 18 ? 11 : 3);
            if (i + repeat > nlen + ndist) return false;
            std::memset(length + i, static_cast<int>(value), repeat);
            i += repeat;
        }
    } else {
        return false;
    }
    if (!length[256]) return false;  // a block that cannot end
    if (!Build(&f->lengths, length, nlen) || !Build(&f->distances, length + nlen, ndist)) return false;
    f->mode = ModeCodes;
    return true;
}

// Copies a match of `length` bytes from `back` bytes before `to`. By words where the source
// stays at least a word behind (each word read is then complete), which may write up to 3 bytes
// past the match: they are overwritten before anything reads them.
void CopyMatch(uint8_t* to, uint32_t back, uint32_t length) {
    const uint8_t* from = to - back;
    if (back >= 4) {
        for (uint32_t i = 0; i < length; i += 4) std::memcpy(to + i, from + i, 4);
    } else if (back == 1) {
        std::memset(to, *from, length);
    } else {
        while (length--) *to++ = *from++;
    }
}

// StopEnd here: the stream's end, or, from DecodeCodes, the block's.
enum Stop { StopInput, StopOutput, StopEnd, StopDamaged };

// Decodes literals and matches until the block ends (the mode is then changed), the input runs
// out, the output reaches `limit` or the data is damaged. A literal or match is decoded whole
// before it is checked: past the input it has read zero bits (`in` ends in zeros) and is taken
// back, and whatever it found there is no verdict.
Stop DecodeCodes(Inflater* f, uint32_t limit) {
    const uint8_t* in = f->in;
    uint8_t* out = f->out;
    const uint32_t endBit = f->held * 8;
    uint32_t bit = f->bit, pos = f->outPos, at;
    Stop stop = StopDamaged;
    for (;;) {
        at = bit;
        uint32_t bits = Load(in, bit);
        unsigned entry = Lookup(&f->lengths, bits);
        unsigned symbol = entry >> 4;
        bit += entry & 15;
        if (symbol < 256) {
            if (!entry) {  // no code: it spans the 15 bits looked at
                bit += 15;
                break;
            }
            if (bit > endBit || pos == limit) {
                stop = StopOutput;
                break;
            }
            out[pos++] = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == 256) {
            stop = StopEnd;
            break;
        }
        symbol -= 257;
        if (symbol >= 29) break;
        bits >>= entry & 15;  // at least 10 valid bits left: enough for the length's extra bits
        unsigned extra = LengthExtra[symbol];
        uint32_t length = LengthBase[symbol] + (bits & ((1u << extra) - 1));
        bit += extra;
        entry = Lookup(&f->distances, Load(in, bit));
        symbol = entry >> 4;
        if (!entry || symbol >= 30) {
            bit += 15;
            break;
        }
        bit += entry & 15;
        extra = DistanceExtra[symbol];
        uint32_t back = DistanceBase[symbol] + (Load(in, bit) & ((1u << extra) - 1));
        bit += extra;
        if (back > pos) break;  // before the stream's first byte
        if (bit > endBit || length > limit - pos) {
            stop = StopOutput;
            break;
        }
        CopyMatch(out + pos, back, length);
        pos += length;
    }
    if (bit > endBit) stop = StopInput;
    if (stop == StopEnd) f->mode = f->last ? ModeDone : ModeHeader;
    else bit = at;
    f->bit = bit;
    f->outPos = pos;
    return stop;
}

// Decodes until the input runs out, the output reaches `limit`, the stream ends or is damaged.
// Out of line: inlined into Step, each of its exits would get a copy of Step's ending.
__attribute__((noinline)) Stop Run(Inflater* f, uint32_t limit) {
    for (;;) {
        uint32_t start = f->bit;
        if (f->mode == ModeHeader) {
            bool sound = ReadHeader(f);
            if (f->bit > f->held * 8) {  // read past the input: taken back, as DecodeCodes does
                f->bit = start;
                f->mode = ModeHeader;
                return StopInput;
            }
            if (!sound) return StopDamaged;
        } else if (f->mode == ModeStored) {
            uint32_t n = f->storedLeft, available = f->held - (f->bit >> 3), room = limit - f->outPos;
            if (n > available) n = available;
            if (n > room) n = room;
            std::memcpy(f->out + f->outPos, f->in + (f->bit >> 3), n);
            f->outPos += n;
            f->bit += n * 8;
            f->storedLeft -= n;
            if (f->storedLeft == 0) f->mode = f->last ? ModeDone : ModeHeader;
            else return f->outPos == limit ? StopOutput : StopInput;
        } else if (f->mode == ModeCodes) {
            Stop stop = DecodeCodes(f, limit);
            if (stop != StopEnd) return stop;
        } else {
            return StopEnd;
        }
    }
}

bool Begin(void** state, uint32_t) {
    Inflater* f = static_cast<Inflater*>(*state);
    if (!f) f = static_cast<Inflater*>(std::malloc(sizeof(Inflater)));
    if (!f) return false;
    f->held = f->bit = f->outPos = f->storedLeft = 0;
    f->mode = ModeHeader;
    f->last = false;
    *state = f;
    return true;
}

CodecStatus Step(void* state, const uint8_t* in, uint32_t* inLen, uint32_t maxOut, const uint8_t** out,
                 uint32_t* outLen) {
    Inflater* f = static_cast<Inflater*>(state);
    // Input: what is unread moves to the front, then as much new input as fits.
    uint32_t read = f->bit >> 3;
    std::memmove(f->in, f->in + read, f->held - read);
    f->held -= read;
    f->bit -= read * 8;
    uint32_t take = *inLen < InputSize - f->held ? *inLen : InputSize - f->held;
    std::memcpy(f->in + f->held, in, take);
    f->held += take;
    std::memset(f->in + f->held, 0, InputSlack);
    *inLen = take;
    // Output: the window stays in front, the rest has been handed out.
    if (f->outPos > WindowSize) {
        std::memmove(f->out, f->out + f->outPos - WindowSize, WindowSize);
        f->outPos = WindowSize;
    }
    uint32_t start = f->outPos, room = maxOut < OutputSize ? maxOut : OutputSize;
    Stop stop = Run(f, start + room);
    *out = f->out + start;
    *outLen = f->outPos - start;
    // The stream must fill its packed bytes exactly: input taken in beyond its end is damage
    // (the caller checks what it has not handed over yet).
    if (stop == StopEnd) return *outLen == maxOut && f->held == (f->bit + 7) >> 3 ? CodecEnd : CodecBad;
    // More output than the stream was begun with is damaged data.
    if (stop == StopDamaged || (stop == StopOutput && room == maxOut)) return CodecBad;
    return CodecMore;
}

void Release(void** state) {
    std::free(*state);
    *state = nullptr;
}

}  // namespace

const Codec DeflateCodec = {Begin, Step, Release};

}  // namespace varnel
