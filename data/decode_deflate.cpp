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

#include "data/codec.h"

namespace varnel {

namespace {

enum : uint32_t {
    WindowSize = 32768,
    OutputSize = 256 * 1024,  // bytes handed out per call at most
    // Room for a whole piece of the Decompressor's input (64 KiB) and what a step left unread
    // (less than the largest whole step, a dynamic header of under 600 bytes): each piece is then
    // decoded in one call, so the output goes out in large writes.
    InputSize = 66 * 1024,
    FastBits = 10,  // codes of up to this many bits are decoded by one table look-up
    MaxMatch = 258,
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
    uint8_t in[InputSize + 4];  // 4 zero bytes after the input, for whole-word reads
    uint8_t out[WindowSize + OutputSize + 4];  // matches are copied by words, up to 3 bytes too far
};

const uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t DistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Results of the decoding steps below: a value >= 0, or one of these.
enum : int { NeedInput = -1, Damaged = -2 };

// The bits of `in` from bit position `bit` on: at least 25 valid ones.
uint32_t Load(const uint8_t* in, uint32_t bit) {
    const uint8_t* p = in + (bit >> 3);
    uint32_t word = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return word >> (bit & 7);
}

uint32_t Peek(const Inflater* f) { return Load(f->in, f->bit); }

// The next `n` (<= 16) bits, least significant first.
int Bits(Inflater* f, unsigned n) {
    if (f->bit + n > f->held * 8) return NeedInput;
    int value = static_cast<int>(Peek(f) & ((1u << n) - 1));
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
            for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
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

int Decode(Inflater* f, const Huffman* h) {
    unsigned entry = Lookup(h, Peek(f)), available = f->held * 8 - f->bit;
    // Past the input the bits read as zeros: only the bits that are there decide.
    if (!entry) return available < 15 ? NeedInput : Damaged;
    if ((entry & 15) > available) return NeedInput;
    f->bit += entry & 15;
    return static_cast<int>(entry >> 4);
}

// A block header; for a dynamic block also its code tables.
int ReadHeader(Inflater* f) {
    int header = Bits(f, 3);
    if (header < 0) return header;
    f->last = header & 1;
    uint8_t length[320];
    switch (header >> 1) {
        case 0: {  // stored: LEN and its complement from the next byte boundary
            f->bit = (f->bit + 7) & ~7u;
            int len = Bits(f, 16), inverse = Bits(f, 16);
            if (inverse < 0) return NeedInput;
            if ((len ^ inverse) != 0xFFFF) return Damaged;
            f->storedLeft = static_cast<uint32_t>(len);
            f->mode = ModeStored;
            return 0;
        }
        case 1: {  // fixed codes
            std::memset(length, 8, 144);
            std::memset(length + 144, 9, 112);
            std::memset(length + 256, 7, 24);
            std::memset(length + 280, 8, 8);
            Build(&f->lengths, length, 288);
            std::memset(length, 5, 30);
            Build(&f->distances, length, 30);
            f->mode = ModeCodes;
            return 0;
        }
        case 2: {  // dynamic codes
            int counts = Bits(f, 14);
            if (counts < 0) return counts;
            int nlen = (counts & 31) + 257, ndist = ((counts >> 5) & 31) + 1, ncode = (counts >> 10) + 4;
            if (nlen > 286 || ndist > 30) return Damaged;
            std::memset(length, 0, 19);
            for (int i = 0; i < ncode; ++i) {
                int len = Bits(f, 3);
                if (len < 0) return len;
                length[CodeLengthOrder[i]] = static_cast<uint8_t>(len);
            }
            if (!Build(&f->lengths, length, 19)) return Damaged;  // the code-length code, for now
            for (int i = 0; i < nlen + ndist;) {
                int symbol = Decode(f, &f->lengths);
                if (symbol < 0) return symbol;
                if (symbol < 16) {
                    length[i++] = static_cast<uint8_t>(symbol);
                    continue;
                }
                if (symbol == 16 && i == 0) return Damaged;
                int value = symbol == 16 ? length[i - 1] : 0;
                int repeat = Bits(f, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
                if (repeat < 0) return repeat;
                repeat += symbol == 18 ? 11 : 3;
                if (i + repeat > nlen + ndist) return Damaged;
                std::memset(length + i, value, static_cast<size_t>(repeat));
                i += repeat;
            }
            if (!length[256]) return Damaged;  // a block that cannot end
            if (!Build(&f->lengths, length, static_cast<unsigned>(nlen)) ||
                !Build(&f->distances, length + nlen, static_cast<unsigned>(ndist)))
                return Damaged;
            f->mode = ModeCodes;
            return 0;
        }
        default:
            return Damaged;
    }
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

// Decodes literals and matches without checking the input or output at each one, while the
// input holds more than the largest pair (48 bits) and the output has room for a whole match.
// Stops there, at the end of the block (the mode is then changed) or at damage (false).
bool DecodeFast(Inflater* f, uint32_t limit) {
    const uint8_t* in = f->in;
    uint8_t* out = f->out;
    uint32_t bit = f->bit, pos = f->outPos;
    const uint32_t endBit = f->held > 12 ? (f->held - 12) * 8 : 0;
    bool sound = true;
    while (bit < endBit && pos + MaxMatch <= limit) {
        uint32_t bits = Load(in, bit);
        unsigned entry = Lookup(&f->lengths, bits);
        unsigned symbol = entry >> 4;
        bit += entry & 15;
        if (symbol < 256) {
            if (!entry) {
                sound = false;
                break;
            }
            out[pos++] = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == 256) {
            f->mode = f->last ? ModeDone : ModeHeader;
            break;
        }
        symbol -= 257;
        if (symbol >= 29) {
            sound = false;
            break;
        }
        bits >>= entry & 15;  // at least 10 valid bits left: enough for the length's extra bits
        unsigned extra = LengthExtra[symbol];
        uint32_t length = LengthBase[symbol] + (bits & ((1u << extra) - 1));
        bit += extra;
        entry = Lookup(&f->distances, Load(in, bit));
        symbol = entry >> 4;
        if (!entry || symbol >= 30) {
            sound = false;
            break;
        }
        bit += entry & 15;
        extra = DistanceExtra[symbol];
        uint32_t back = DistanceBase[symbol] + (Load(in, bit) & ((1u << extra) - 1));
        bit += extra;
        if (back > pos) {  // before the stream's first byte
            sound = false;
            break;
        }
        CopyMatch(out + pos, back, length);
        pos += length;
    }
    f->bit = bit;
    f->outPos = pos;
    return sound;
}

enum Stop { StopInput, StopOutput, StopEnd, StopDamaged };

// Decodes until the input runs out, the output reaches `limit`, the stream ends or is damaged.
Stop Run(Inflater* f, uint32_t limit) {
    uint8_t* out = f->out;
    for (;;) {
        uint32_t start = f->bit;
        if (f->mode == ModeHeader) {
            int r = ReadHeader(f);
            if (r == Damaged) return StopDamaged;
            if (r == NeedInput) {
                f->bit = start;
                return StopInput;
            }
        } else if (f->mode == ModeStored) {
            uint32_t n = f->storedLeft, available = f->held - (f->bit >> 3), room = limit - f->outPos;
            if (n > available) n = available;
            if (n > room) n = room;
            std::memcpy(out + f->outPos, f->in + (f->bit >> 3), n);
            f->outPos += n;
            f->bit += n * 8;
            f->storedLeft -= n;
            if (f->storedLeft == 0) f->mode = f->last ? ModeDone : ModeHeader;
            else return f->outPos == limit ? StopOutput : StopInput;
        } else if (f->mode == ModeCodes) {
            if (!DecodeFast(f, limit)) return StopDamaged;
            if (f->mode != ModeCodes) continue;
            start = f->bit;
            int symbol = Decode(f, &f->lengths);
            if (symbol < 256) {
                if (symbol == NeedInput || (symbol >= 0 && f->outPos == limit)) {
                    f->bit = start;
                    return symbol == NeedInput ? StopInput : StopOutput;
                }
                if (symbol < 0) return StopDamaged;
                out[f->outPos++] = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol == 256) {
                f->mode = f->last ? ModeDone : ModeHeader;
                continue;
            }
            symbol -= 257;
            if (symbol >= 29) return StopDamaged;
            int extra = Bits(f, LengthExtra[symbol]);
            int distance = extra < 0 ? extra : Decode(f, &f->distances);
            if (distance >= 30) return StopDamaged;
            int distanceExtra = distance < 0 ? distance : Bits(f, DistanceExtra[distance]);
            if (distanceExtra == Damaged || distance == Damaged) return StopDamaged;
            if (distanceExtra == NeedInput) {
                f->bit = start;
                return StopInput;
            }
            uint32_t length = LengthBase[symbol] + static_cast<uint32_t>(extra);
            uint32_t back = DistanceBase[distance] + static_cast<uint32_t>(distanceExtra);
            if (back > f->outPos) return StopDamaged;  // before the stream's first byte
            if (length > limit - f->outPos) {
                f->bit = start;
                return StopOutput;
            }
            CopyMatch(out + f->outPos, back, length);
            f->outPos += length;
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
    std::memset(f->in + f->held, 0, 4);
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
