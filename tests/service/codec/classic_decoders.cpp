/*
 * Decodes the two classic formats a byte at a time through stdio streams opened over memory.
 * decodeLzhuf reads bits from a shared 16-bit buffer through GetBit and GetByte, and turns them
 * into literals and match lengths by walking an adaptive Huffman tree (StartHuff, update,
 * reconst). It then copies each match out of a 4096-byte ring buffer. All LZHUF state lives in
 * file-scope globals, so StartHuff and the bit-buffer reset must come before the first DecodeChar
 * of each call. decodeLzrw1kh reads length-prefixed blocks and expands each one with
 * Decompression.
 */
#include "classic_decoders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace classic {

namespace {

// Ring buffer size; every position is masked with N - 1, so it must stay a power of two.
constexpr int N = 4096;
// Longest match: the highest symbol, N_CHAR - 1 = 313, gives 313 - 255 + 2 = 60 bytes.
constexpr int F = 60;
constexpr int THRESHOLD = 2;
// 314 symbols: the 256 byte values, then match lengths 3 to 60.
constexpr int N_CHAR = 256 - THRESHOLD + F;
// Node count of a full binary tree over N_CHAR leaves: 627.
constexpr int T = N_CHAR * 2 - 1;
// Index of the root, the last node.
constexpr int R = T - 1;
// When the root's count reaches this, update first halves every count through reconst.
constexpr unsigned MAX_FREQ = 0x8000;

// Indexed by the byte DecodePosition reads; the entry becomes bits 6 and up of the position.
const unsigned char d_code[256] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B,
    0x0C, 0x0C, 0x0C, 0x0C, 0x0D, 0x0D, 0x0D, 0x0D, 0x0E, 0x0E, 0x0E, 0x0E, 0x0F, 0x0F, 0x0F, 0x0F,
    0x10, 0x10, 0x10, 0x10, 0x11, 0x11, 0x11, 0x11, 0x12, 0x12, 0x12, 0x12, 0x13, 0x13, 0x13, 0x13,
    0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17,
    0x18, 0x18, 0x19, 0x19, 0x1A, 0x1A, 0x1B, 0x1B, 0x1C, 0x1C, 0x1D, 0x1D, 0x1E, 0x1E, 0x1F, 0x1F,
    0x20, 0x20, 0x21, 0x21, 0x22, 0x22, 0x23, 0x23, 0x24, 0x24, 0x25, 0x25, 0x26, 0x26, 0x27, 0x27,
    0x28, 0x28, 0x29, 0x29, 0x2A, 0x2A, 0x2B, 0x2B, 0x2C, 0x2C, 0x2D, 0x2D, 0x2E, 0x2E, 0x2F, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
};

// Indexed by the same byte; the entry minus 2 is how many more bits DecodePosition shifts in after
// it.
const unsigned char d_len[256] = {
    0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
};

// Global state, as in the original program.
unsigned char text_buf[N + F - 1];
// Node counts kept non-decreasing by index; the extra slot holds 0xffff so update's forward scan
// always stops.
unsigned short freq[T + 1];
// Parent of each node; entries T + s give the node that holds leaf symbol s.
short prnt[T + N_CHAR];
// For an internal node, the first of its two adjacent children; a value of T or more marks a leaf
// for symbol value - T.
short son[T];
// Unread bits, left-aligned: bit 15 is the next one.
unsigned short getbuf;
unsigned char getlen;
FILE* infile;
FILE* outfile;

int GetBit()
{
    int i;
    // Refills while 8 or fewer bits remain, so a whole byte always fits and getlen ends between 9
    // and 16.
    while (getlen <= 8) {
        // Reads past the end give zero bits, so a padded final byte decodes as zeros.
        if ((i = getc(infile)) < 0)
            i = 0;
        // Puts the byte just below the valid bits; with getlen 3 it lands in bits 12..5 under bits
        // 15..13.
        getbuf |= static_cast<unsigned short>(i << (8 - getlen));
        getlen += 8;
    }
    i = getbuf;
    getbuf = static_cast<unsigned short>(getbuf << 1);
    getlen--;
    return (i & 0x8000) >> 15;
}

int GetByte()
{
    unsigned i;
    while (getlen <= 8) {
        int c;
        if ((c = getc(infile)) < 0)
            c = 0;
        getbuf |= static_cast<unsigned short>(c << (8 - getlen));
        getlen += 8;
    }
    i = getbuf;
    getbuf = static_cast<unsigned short>(getbuf << 8);
    getlen -= 8;
    return static_cast<int>((i & 0xFF00) >> 8);
}

// Builds the same starting tree as the encoder: every leaf counts 1, and node N_CHAR + k joins
// nodes 2k and 2k + 1, so counts rise with the index.
void StartHuff()
{
    int i, j;
    for (i = 0; i < N_CHAR; i++) {
        freq[i] = 1;
        son[i] = static_cast<short>(i + T);
        prnt[i + T] = static_cast<short>(i);
    }
    i = 0;
    j = N_CHAR;
    while (j <= R) {
        freq[j] = static_cast<unsigned short>(freq[i] + freq[i + 1]);
        son[j] = static_cast<short>(i);
        prnt[i] = prnt[i + 1] = static_cast<short>(j);
        i += 2;
        j++;
    }
    freq[T] = 0xffff;
    // Ends update's climb after it has counted the root.
    prnt[R] = 0;
}

// Halves every leaf count, rounding up so none drops to 0, and rebuilds the tree from scratch.
// Leaves are packed to the front, then pairs are joined and each new node is inserted where it
// keeps the counts sorted.
void reconst()
{
    int i, j, k;
    unsigned f, l;
    j = 0;
    for (i = 0; i < T; i++) {
        if (son[i] >= T) {
            freq[j] = static_cast<unsigned short>((freq[i] + 1) / 2);
            son[j] = son[i];
            j++;
        }
    }
    for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
        k = i + 1;
        f = freq[j] = static_cast<unsigned short>(freq[i] + freq[k]);
        // Scans back to the last node whose count is not above f; the new node goes right after
        // it.
        for (k = j - 1; f < freq[k]; k--)
            ;
        k++;
        // Byte count for memmove, 2 bytes per freq and son entry.
        l = static_cast<unsigned>(j - k) * 2;
        std::memmove(&freq[k + 1], &freq[k], l);
        freq[k] = static_cast<unsigned short>(f);
        std::memmove(&son[k + 1], &son[k], l);
        son[k] = static_cast<short>(i);
    }
    // Rebuilds the parent links; an internal node's two children both point back to it.
    for (i = 0; i < T; i++) {
        if ((k = son[i]) >= T)
            prnt[k] = static_cast<short>(i);
        else
            prnt[k] = prnt[k + 1] = static_cast<short>(i);
    }
}

// Adds one to every count from symbol c's leaf up to the root. When a count passes the next
// node's, the node swaps places with the last node of the lower count, which keeps the array
// sorted.
void update(int c)
{
    int i, j, k, l;
    if (freq[R] == MAX_FREQ)
        reconst();
    c = prnt[c + T];
    do {
        k = ++freq[c];
        if (k > freq[l = c + 1]) {
            // Finds the last node whose count is below k; the sentinel in freq[T] stops the scan.
            while (k > freq[++l])
                ;
            l--;
            freq[c] = freq[l];
            freq[l] = static_cast<unsigned short>(k);
            // Swaps the subtrees of c and l: the children of each get the other node as parent. A
            // leaf has one prnt entry, an internal node's children have two.
            i = son[c];
            prnt[i] = static_cast<short>(l);
            if (i < T)
                prnt[i + 1] = static_cast<short>(l);
            j = son[l];
            son[l] = static_cast<short>(i);
            prnt[j] = static_cast<short>(c);
            if (j < T)
                prnt[j + 1] = static_cast<short>(c);
            son[c] = static_cast<short>(j);
            c = l;
        }
    } while ((c = prnt[c]) != 0);
}

// Starts at the root; each bit picks son or son + 1 until a leaf is reached. The update afterwards
// must follow the encoder's, symbol for symbol.
int DecodeChar()
{
    unsigned c = static_cast<unsigned>(son[R]);
    while (c < T) {
        c += static_cast<unsigned>(GetBit());
        c = static_cast<unsigned>(son[c]);
    }
    c -= T;
    update(static_cast<int>(c));
    return static_cast<int>(c);
}

// Returns distance minus 1 as 12 bits: the table gives bits 11..6, and the low 6 bits of
// everything read give the rest.
int DecodePosition()
{
    unsigned i, j, c;
    i = static_cast<unsigned>(GetByte());
    c = static_cast<unsigned>(d_code[i]) << 6;
    j = d_len[i];
    j -= 2;
    // i keeps every bit read; only its low 6 are used.
    while (j--)
        i = (i << 1) + static_cast<unsigned>(GetBit());
    return static_cast<int>(c | (i & 0x3f));
}

// open_memstream keeps data and size current; they are only final after fclose.
struct MemoryOutput {
    char* data = nullptr;
    std::size_t size = 0;
};

}  // namespace

// textsize is the decoded length and is checked before each symbol; 0 returns an empty vector
// without reading.
std::vector<std::uint8_t> decodeLzhuf(std::span<const std::uint8_t> payload, long textsize)
{
    // fmemopen takes a non-const pointer; the stream is opened read-only.
    infile = fmemopen(const_cast<std::uint8_t*>(payload.data()), payload.size(), "rb");
    MemoryOutput mem;
    outfile = open_memstream(&mem.data, &mem.size);
    // The globals survive from earlier calls, so the bit buffer starts empty here.
    getbuf = 0;
    getlen = 0;

    int i, j, k, r, c;
    long count;
    if (textsize != 0) {
        StartHuff();
        // The same ring contents the encoder starts from: spaces, then F zero bytes.
        for (i = 0; i < N - F; i++)
            text_buf[i] = ' ';
        std::memset(text_buf + N - F, 0, F);
        r = N - F;
        for (count = 0; count < textsize;) {
            c = DecodeChar();
            if (c < 256) {
                putc(c, outfile);
                text_buf[r++] = static_cast<unsigned char>(c);
                r &= (N - 1);
                count++;
            } else {
                // The position is distance minus 1 back from r: with r 4036 and position 0, i is
                // 4035, the byte written last.
                i = (r - DecodePosition() - 1) & (N - 1);
                // Symbol 256 stands for 3 bytes, 313 for 60.
                j = c - 255 + THRESHOLD;
                for (k = 0; k < j; k++) {
                    // Copies one byte at a time, so an overlapping match repeats its source;
                    // distance 1 repeats a single byte.
                    c = text_buf[(i + k) & (N - 1)];
                    putc(c, outfile);
                    text_buf[r++] = static_cast<unsigned char>(c);
                    r &= (N - 1);
                    count++;
                }
            }
        }
    }
    // Closing flushes the memory stream, which makes mem valid.
    std::fclose(infile);
    std::fclose(outfile);
    std::vector<std::uint8_t> out(mem.data, mem.data + mem.size);
    std::free(mem.data);
    return out;
}

namespace {

constexpr unsigned char FLAG_Copied = 0x80;

// Byte 0 flags the block and bytes 1–2 hold the first 16-bit command word. Each command bit, most
// significant first, marks the next item as a literal (0) or as a copy or run (1). Returns the
// number of bytes written to Dest.
unsigned Decompression(const unsigned char* Source, unsigned char* Dest, unsigned SourceSize)
{
    unsigned X = 3;
    unsigned Y = 0;
    unsigned Pos, Size, K;
    unsigned Command = (Source[1] << 8) + Source[2];
    unsigned char Bit = 16;

    // A stored block: the bytes after the flag are the data.
    if (Source[0] == FLAG_Copied) {
        for (Y = 1; Y < SourceSize; Y++)
            Dest[Y - 1] = Source[Y];
        return SourceSize - 1;
    }
    while (X < SourceSize) {
        // After 16 items the next command word sits inline among the data.
        if (Bit == 0) {
            Command = static_cast<unsigned>(Source[X++] << 8);
            Command += Source[X++];
            Bit = 16;
        }
        if (Command & 0x8000) {
            Pos = static_cast<unsigned>(Source[X++] << 4);
            Pos += static_cast<unsigned>(Source[X] >> 4);
            // A nonzero 12-bit distance is a copy of 3 to 18 bytes, one byte at a time so that
            // overlaps repeat.
            if (Pos) {
                Size = (Source[X++] & 0x0f) + 3u;
                for (K = 0; K < Size; K++)
                    Dest[Y + K] = Dest[Y - Pos + K];
                Y += Size;
            } else {
                // Distance 0 is a run; the count's high byte is the one whose high nibble just
                // read as 0. For example, 00 01 00 'a' writes 256 + 16 = 272 bytes of 'a'.
                Size = static_cast<unsigned>(Source[X++] << 8);
                Size += Source[X++] + 16u;
                for (K = 0; K < Size; K++)
                    Dest[Y + K] = Source[X];
                X++;
                Y += Size;
            }
        } else {
            Dest[Y++] = Source[X++];
        }
        Command <<= 1;
        Bit--;
    }
    return Y;
}

}  // namespace

// Each block is preceded by a 16-bit length, read into an unsigned short in host byte order, while
// the encoders write it low byte first. Reading stops when a read fails or a block yields fewer
// than 32768 bytes, which marks the last block.
std::vector<std::uint8_t> decodeLzrw1kh(std::span<const std::uint8_t> payload)
{
    static unsigned char Source[32784];
    static unsigned char Dest[32784];
    FILE* in = fmemopen(const_cast<std::uint8_t*>(payload.data()), payload.size(), "rb");
    MemoryOutput mem;
    FILE* out = open_memstream(&mem.data, &mem.size);
    for (;;) {
        unsigned short length = 0;
        if (std::fread(&length, 2, 1, in) != 1 || std::fread(Source, 1, length, in) != length)
            break;
        // A block shorter than 2 bytes adds nothing.
        const unsigned n = length < 2 ? 0 : Decompression(Source, Dest, length);
        std::fwrite(Dest, 1, n, out);
        if (n < 32768)
            break;
    }
    std::fclose(in);
    std::fclose(out);
    std::vector<std::uint8_t> result(mem.data, mem.data + mem.size);
    std::free(mem.data);
    return result;
}

}  // namespace classic
