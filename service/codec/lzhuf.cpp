#include "service/codec/lzhuf.h"

#include "service/codec/codec_messages.h"
#include "service/codec/tlzrw1.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro::codec_detail {

namespace {

constexpr int N = 4096;                    // ring buffer size
constexpr int F = 60;                      // longest match
constexpr int Threshold = 2;               // matches of Threshold + 1 or more bytes
constexpr int NChar = 256 - Threshold + F; // 314 symbols: bytes and match lengths
constexpr int T = NChar * 2 - 1;           // 627 tree nodes
constexpr int R = T - 1;                   // root
constexpr unsigned MaxFreq = 0x8000;       // tree is rebuilt when the root reaches it
constexpr int Nil = N;                     // "no node" in the encoder's search trees

// Prefix code of the upper six bits of a match position, left-aligned in
// a byte: one 3-bit code, three 4-bit, eight 5-bit, twelve 6-bit,
// twenty-four 7-bit and sixteen 8-bit codes, assigned in order.
constexpr std::array<std::uint8_t, 64> PLen = {
    0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
};
constexpr std::array<std::uint8_t, 64> PCode = {
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
    0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
    0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// The decoder's side of the same code, indexed by the next eight bits:
// the upper six position bits (DCode) and the code's length (DLen).
struct PositionDecodeTables {
  std::array<std::uint8_t, 256> code{};
  std::array<std::uint8_t, 256> len{};
};

constexpr PositionDecodeTables makePositionDecodeTables() {
  PositionDecodeTables t;
  for (unsigned upper = 0; upper < 64; ++upper) {
    const unsigned first = PCode[upper];
    const unsigned count = 1u << (8 - PLen[upper]);
    for (unsigned b = first; b < first + count; ++b) {
      t.code[b] = static_cast<std::uint8_t>(upper);
      t.len[b] = PLen[upper];
    }
  }
  return t;
}

constexpr PositionDecodeTables DTab = makePositionDecodeTables();

// A few entries of the familiar d_code / d_len tables.
static_assert(DTab.code[0x1F] == 0x00 && DTab.len[0x1F] == 3);
static_assert(DTab.code[0x20] == 0x01 && DTab.len[0x20] == 4);
static_assert(DTab.code[0x50] == 0x04 && DTab.len[0x57] == 5);
static_assert(DTab.code[0x90] == 0x0C && DTab.len[0x93] == 6);
static_assert(DTab.code[0xC0] == 0x18 && DTab.len[0xC1] == 7);
static_assert(DTab.code[0xF0] == 0x30 && DTab.code[0xFF] == 0x3F && DTab.len[0xFF] == 8);

// Adaptive Huffman tree over the NChar symbols. Nodes are kept in
// non-decreasing frequency order; son[] of a leaf holds symbol + T, son[]
// of an inner node its smaller child (the bigger one is son[] + 1).
struct HuffmanTree {
  // [T] to [T + ScanWidth - 1] end the search in countUpFrom() (more
  // than any count); [NoCount] counts for no node and, with the one above
  // it, never calls for a swap (for TopLevels).
  static constexpr int ScanWidth = 8;
  static constexpr int NoCount = T + ScanWidth;
  std::uint32_t freq[NoCount + 2];
  std::int32_t prnt[T + NChar]; // parents of nodes, and at [T + symbol] the leaf of a symbol
  std::int32_t son[T];

  void Start() {
    for (int i = 0; i < NChar; ++i) {
      freq[i] = 1;
      son[i] = i + T;
      prnt[i + T] = i;
    }
    for (int i = 0, j = NChar; j <= R; i += 2, ++j) {
      freq[j] = freq[i] + freq[i + 1];
      son[j] = i;
      prnt[i] = prnt[i + 1] = j;
    }
    std::fill(&freq[T], &freq[NoCount], 0xFFFFu);
    freq[NoCount] = 0;
    freq[NoCount + 1] = 0xFFFFFFFF;
    prnt[R] = 0;
  }

  // Bit n set for each of the ScanWidth counts from `from` on that is
  // below k.
  static constexpr unsigned AllBelow = (1u << ScanWidth) - 1;
  static unsigned BelowMask(const std::uint32_t *from, std::uint32_t k) {
#if defined(__SSE2__)
    // Counts and k stay below 2^31: signed compares do.
    const __m128i key = _mm_set1_epi32(static_cast<int>(k));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 4));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(key, low))) |
                                 _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(key, high)))
                                     << 4);
#else
    unsigned mask = 0;
    for (int n = 0; n < ScanWidth; ++n)
      mask |= (from[n] < k ? 1u : 0u) << n;
    return mask;
#endif
  }

  // Halves all frequencies and builds the tree afresh.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < T; ++i) {
      if (son[i] >= T) {
        freq[j] = (freq[i] + 1) / 2;
        son[j] = son[i];
        ++j;
      }
    }
    for (int i = 0, j = NChar; j < T; i += 2, ++j) {
      const std::uint32_t f = freq[i] + freq[i + 1];
      freq[j] = f;
      int k = j - 1;
      while (f < freq[k])
        --k;
      ++k;
      const std::size_t moved = static_cast<std::size_t>(j - k);
      std::memmove(&freq[k + 1], &freq[k], moved * sizeof freq[0]);
      freq[k] = f;
      std::memmove(&son[k + 1], &son[k], moved * sizeof son[0]);
      son[k] = i;
    }
    for (int i = 0; i < T; ++i) {
      const int k = son[i];
      if (k >= T)
        prnt[k] = i;
      else
        prnt[k] = prnt[k + 1] = i;
    }
  }

  // Counts one more occurrence of symbol c, swapping nodes upwards to
  // keep the frequency order.
  void Update(int c) {
    if (freq[R] == MaxFreq)
      Rebuild();
    countUpFrom(prnt[c + T]);
  }

  // Finishes an update the decoder began on its way down (see LzhDecode):
  // it has counted every node from the root to the leaf, and `first` is
  // the deepest of them whose new count exceeds its right neighbour's.
  // Above `first` those counts are taken back, and from `first` on the
  // update runs as Update() runs it.
  // Returns the highest node whose children changed (-1 for none).
  int FinishUpdateFrom(int first) {
    for (int n = first;; n = prnt[n]) {
      --freq[n];
      if (n == R)
        break;
    }
    return countUpFrom(first);
  }

private:
  // Counts one more occurrence at node c and at every node above it.
  // Returns the highest node whose children changed, -1 if none did: a
  // swap changes the children of c and of l > c, and the next swap can
  // only be further up, at higher nodes, so that is the last l.
  int countUpFrom(int c) {
    int highest = -1;
    do {
      const std::uint32_t k = ++freq[c];
      int l = c + 1;
      if (k > freq[l]) {
        // c swaps with the last node of its old count, k - 1: mostly the
        // next one or the one after, else further up, sometimes hundreds
        // of nodes (there are long runs of equal counts). The counts go up
        // with the node number: further on, the nodes below k in a run of
        // ScanWidth are counted as a whole (in one vector compare).
        if (k > freq[l + 1]) {
          ++l;
          if (k > freq[l + 1]) {
            // Only whether all of a run are below decides whether to go
            // on: the next loads need not wait for the count.
            unsigned below;
            while ((below = BelowMask(&freq[l + 1], k)) == AllBelow)
              l += ScanWidth;
            l += std::countr_one(below);
          }
        }
        freq[c] = freq[l];
        freq[l] = k;

        const int i = son[c];
        prnt[i] = l;
        if (i < T)
          prnt[i + 1] = l;

        const int j = son[l];
        son[l] = i;

        prnt[j] = c;
        if (j < T)
          prnt[j + 1] = c;
        son[c] = j;

        c = l;
        highest = l;
      }
    } while ((c = prnt[c]) != 0);
    return highest;
  }
};

// The decoder's shortcut through the top TopLevels::Bits levels of the
// tree: for each value of the next Bits bits, the nodes passed below the
// root and the node reached (a leaf may come first). Going down the tree
// is a chain of dependent loads, one a bit, and what decoding speed comes
// down to; the table takes the first levels in one load. It depends on
// the children of the nodes above its last level only, and is made
// afresh after an update that changed the children of one of them (or of
// a node between them in number) and after a rebuild. Most swaps happen
// far below, among the rarer symbols.
struct TopLevels {
  static constexpr unsigned Bits = 5;
  // Counts for no node (see HuffmanTree::freq).
  static constexpr std::uint16_t NoNode = HuffmanTree::NoCount;

  struct Entry {
    std::uint16_t passed[Bits - 1]; // below the root, NoNode where none
    std::uint16_t reached;          // the node the bits lead to
    std::uint16_t used;             // bits taken, 1..Bits
  };
  Entry entries[1u << Bits];
  bool stale = true;
  // The lowest node whose children the table was made from: a swap
  // further down leaves it as it is.
  int lowestRead = 0;

  // After an update whose highest changed node was `highest`.
  void NoteChange(int highest) {
    if (highest >= lowestRead)
      stale = true;
  }

  void Refresh(const HuffmanTree &tree) {
    lowestRead = R;
    for (unsigned value = 0; value < (1u << Bits); ++value) {
      Entry &e = entries[value];
      int node = R;
      unsigned used = 0;
      for (;;) {
        node = tree.son[node] + static_cast<int>(value >> (Bits - 1 - used) & 1);
        ++used;
        if (used == Bits)
          break;
        lowestRead = std::min(lowestRead, node);
        if (tree.son[node] >= T)
          break;
        e.passed[used - 1] = static_cast<std::uint16_t>(node);
      }
      for (unsigned k = used - 1; k < Bits - 1; ++k)
        e.passed[k] = NoNode;
      e.reached = static_cast<std::uint16_t>(node);
      e.used = static_cast<std::uint16_t>(used);
    }
    stale = false;
  }
};

// ---------------------------------------------------------------- encoder

class BitWriter {
public:
  explicit BitWriter(std::vector<std::uint8_t> &out) : out_(out) {}

  // Appends the low `count` bits of `code`, most significant first
  // (count <= 32).
  void Put(std::uint32_t code, unsigned count) {
    acc_ = acc_ << count | code;
    bits_ += count;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> bits_));
    }
  }

  // Completes the last byte with zero bits.
  void Flush() {
    if (bits_ != 0)
      out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - bits_)));
    bits_ = 0;
  }

private:
  std::vector<std::uint8_t> &out_;
  std::uint64_t acc_ = 0;
  unsigned bits_ = 0;
};

// Finds the longest match for the look-ahead with binary search trees
// over the ring buffer: one tree per first byte, rooted at N + 1 + byte.
struct Encoder {
  // Ring buffer; its first F - 1 bytes are mirrored at the end so that
  // strings never wrap. The 8 bytes beyond let commonLength() compare in
  // whole words.
  std::uint8_t text[N + F - 1 + 8];
  std::int32_t lson[N + 257];
  std::int32_t rson[N + 257];
  std::int32_t dad[N + 257];
  int matchPosition = 0;
  int matchLength = 0;
  HuffmanTree tree;

  void InitTrees() {
    std::fill(std::begin(lson), std::end(lson), Nil);
    std::fill(std::begin(rson), std::end(rson), Nil);
    std::fill(std::begin(dad), std::end(dad), Nil);
  }

  // Length of the common prefix of the strings at a and b, counted from
  // their second byte (the first is equal by construction), at most F.
  static int CommonLength(const std::uint8_t *a, const std::uint8_t *b) {
    if constexpr (std::endian::native == std::endian::little) {
      for (int i = 1; i < F; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
          return std::min(F, i + std::countr_zero(x ^ y) / 8);
      }
      return F;
    } else {
      int i = 1;
      while (i < F && a[i] == b[i])
        ++i;
      return i;
    }
  }

  // A walk down the tree of a string's first byte that inserts the string
  // at r and notes the longest match passed on the way (the nearest one
  // among equally long matches), stepped one node at a time by Step().
  struct TWalk {
    int r;
    const std::uint8_t *key;
    int p; // the node last passed (at first the tree's root)
    int cmp = 1;
    int length = 0;
    int position = 0;
    bool done = false;
  };

  TWalk StartWalk(int r) {
    rson[r] = lson[r] = Nil;
    return TWalk{r, &text[r], N + 1 + text[r]};
  }

  // One node further down for w.
  void Step(TWalk &w) {
    const int r = w.r;
    int p = w.p;
    if (w.cmp >= 0) {
      if (rson[p] != Nil) {
        p = rson[p];
      } else {
        rson[p] = r;
        dad[r] = p;
        w.done = true;
        return;
      }
    } else {
      if (lson[p] != Nil) {
        p = lson[p];
      } else {
        lson[p] = r;
        dad[r] = p;
        w.done = true;
        return;
      }
    }
    w.p = p;
    const int i = CommonLength(w.key, &text[p]);
    w.cmp = i < F ? int{w.key[i]} - int{text[p + i]} : 0;
    if (i > Threshold) {
      const int position = ((r - p) & (N - 1)) - 1;
      if (i > w.length) {
        w.position = position;
        w.length = i;
      } else if (i == w.length && position < w.position) {
        w.position = position;
      }
    }
    if (i >= F) {
      // Equal to the full look-ahead: r replaces p in the tree.
      dad[r] = dad[p];
      lson[r] = lson[p];
      rson[r] = rson[p];
      dad[lson[p]] = r;
      dad[rson[p]] = r;
      if (rson[dad[p]] == p)
        rson[dad[p]] = r;
      else
        lson[dad[p]] = r;
      dad[p] = Nil;
      w.done = true;
    }
  }

  void InsertNode(int r) {
    TWalk w = StartWalk(r);
    while (!w.done)
      Step(w);
    matchLength = w.length;
    matchPosition = w.position;
  }

  // InsertNode(ra), then InsertNode(rb), for strings whose first bytes
  // differ: the two walks go through different trees and are taken in
  // turns, one node each, so that the processor overlaps the two chains
  // of dependent loads. The match noted is rb's.
  void InsertTwo(int ra, int rb) {
    TWalk a = StartWalk(ra);
    TWalk b = StartWalk(rb);
    while (!a.done && !b.done) {
      Step(a);
      Step(b);
    }
    while (!a.done)
      Step(a);
    while (!b.done)
      Step(b);
    matchLength = b.length;
    matchPosition = b.position;
  }

  void DeleteNode(int p) {
    if (dad[p] == Nil)
      return;
    int q;
    if (rson[p] == Nil) {
      q = lson[p];
    } else if (lson[p] == Nil) {
      q = rson[p];
    } else {
      q = lson[p];
      if (rson[q] != Nil) {
        do {
          q = rson[q];
        } while (rson[q] != Nil);
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = q;
      }
      rson[q] = rson[p];
      dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p)
      rson[dad[p]] = q;
    else
      lson[dad[p]] = q;
    dad[p] = Nil;
  }

  // The ring's byte at `at`, and its mirror at the end.
  void PutByte(int at, std::uint8_t c) {
    text[at] = c;
    if (at < F - 1)
      text[at + N] = c;
  }

  void EncodeChar(BitWriter &bits, int c) {
    // Walk from the leaf up; an odd node is the bigger child (bit 1).
    std::uint32_t code = 0;
    unsigned length = 0;
    int k = tree.prnt[c + T];
    do {
      code |= static_cast<std::uint32_t>(k & 1) << length;
      ++length;
    } while ((k = tree.prnt[k]) != R);
    bits.Put(code, length);
    tree.Update(c);
  }

  static void EncodePosition(BitWriter &bits, unsigned position) {
    const unsigned upper = position >> 6;
    bits.Put(PCode[upper] >> (8 - PLen[upper]), PLen[upper]);
    bits.Put(position & 0x3F, 6);
  }

  void Encode(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out) {
    BitWriter bits(out);
    tree.Start();
    InitTrees();

    std::size_t next = 0;
    int s = 0;
    int r = N - F;
    std::fill(text, text + r, std::uint8_t{' '});
    std::fill(text + r, std::end(text), std::uint8_t{0});

    int len = 0;
    while (len < F && next < in.size())
      text[r + len++] = in[next++];
    for (int i = 1; i <= F; ++i)
      InsertNode(r - i);
    InsertNode(r);

    do {
      if (matchLength > len)
        matchLength = len;
      if (matchLength <= Threshold) {
        matchLength = 1;
        EncodeChar(bits, text[r]);
      } else {
        EncodeChar(bits, 255 - Threshold + matchLength);
        EncodePosition(bits, static_cast<unsigned>(matchPosition));
      }
      const int lastMatchLength = matchLength;
      int i = 0;
      while (i < lastMatchLength && next < in.size()) {
        // The classic order for each byte: the oldest string s leaves its
        // tree, the new byte takes its place in the ring, the string r
        // ending in it is inserted.
        const int s1 = (s + 1) & (N - 1);
        const int r0 = (r + 1) & (N - 1);
        const int r1 = (r + 2) & (N - 1);
        if (i + 1 < lastMatchLength && next + 1 < in.size()) {
          // Two bytes of the same item; in the classic order: delete s,
          // put its byte, insert r0, delete s1, put its byte, insert r1.
          // When r0's first byte differs from r1's and s1's, r0's tree is
          // one that neither s1's deletion nor r1's insertion touches,
          // and no string in it reads the new byte at s1 (only s1's own
          // string starts there; r1's ends there): s1 can go first, and
          // the two insertions together.
          DeleteNode(s);
          PutByte(s, in[next]);
          if (text[r0] != text[r1] && text[s1] != text[r0]) {
            DeleteNode(s1);
            PutByte(s1, in[next + 1]);
            InsertTwo(r0, r1);
          } else {
            InsertNode(r0);
            DeleteNode(s1);
            PutByte(s1, in[next + 1]);
            InsertNode(r1);
          }
          next += 2;
          s = (s1 + 1) & (N - 1);
          r = r1;
          i += 2;
          continue;
        }
        DeleteNode(s);
        PutByte(s, in[next++]);
        s = s1;
        r = r0;
        InsertNode(r);
        ++i;
      }
      while (i++ < lastMatchLength) {
        DeleteNode(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len != 0)
          InsertNode(r);
      }
    } while (len > 0);
    bits.Flush();
  }
};

// ---------------------------------------------------------------- decoder

inline std::uint64_t loadBigEndian64(const std::uint8_t *p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v = v << 8 | p[i];
  return v;
}

// Copies 8 bytes from `from` on to `to`, at least 8 bytes further on.
inline void Copy8(std::uint8_t *to, const std::uint8_t *from) {
  std::uint64_t v;
  std::memcpy(&v, from, 8);
  std::memcpy(to, &v, 8);
}

// The ring buffer before the first byte is decoded: position r - d for
// d = 1..N. Its first N - F bytes are spaces, the rest zero; counted
// backwards from the first write position that is N - F spaces and then
// F zeros.
inline std::uint8_t initialRingByte(std::ptrdiff_t backwards) {
  return backwards <= N - F ? std::uint8_t{' '} : std::uint8_t{0};
}

} // namespace

void LzhEncode(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out) {
  if (in.empty())
    return;
  std::unique_ptr<Encoder> encoder;
  try {
    encoder = std::make_unique<Encoder>();
  } catch (const std::bad_alloc &) {
    throw ECodecError(msg::NoLzhTables);
  }
  encoder->Encode(in, out);
}

// The output buffer itself serves as the ring buffer: the byte r - p - 1 of
// the ring is dst[written - p - 1] once that many bytes exist, and a
// byte of the initial ring before that.
LzhDecodeResult LzhDecode(std::span<const std::uint8_t> in, std::uint8_t *dst, std::size_t size) {
  HuffmanTree tree;
  tree.Start();
  TopLevels top;

  const std::uint8_t *ip = in.data();
  const std::uint8_t *const end = in.data() + in.size();
  const std::uint64_t availableBits = std::uint64_t{in.size()} * 8;

  // Bit buffer: `bits` valid bits at the top of `buf`. Past the end of the
  // input the stream continues with zero bytes (counted in `zeros`).
  std::uint64_t buf = 0;
  unsigned bits = 0;
  std::size_t zeros = 0;

  auto refill = [&] {
    if (end - ip >= 8) {
      buf |= loadBigEndian64(ip) >> bits;
      ip += (63 - bits) >> 3;
      bits |= 56;
    } else {
      while (bits <= 56) {
        std::uint64_t b = 0;
        if (ip < end)
          b = *ip++;
        else
          ++zeros;
        buf |= b << (56 - bits);
        bits += 8;
      }
    }
  };

  std::size_t written = 0;
  while (written < size) {
    // Topped up for every symbol: whether it would be needed is hard to
    // foresee and costs more when guessed wrong than the refill itself.
    refill();

    int c;
    if (tree.freq[R] != MaxFreq) [[likely]] {
      // Down from the root - the top levels in one step - counting the
      // symbol at each node on the way: the update, done top-down. That
      // gives the bottom-up update's result unless a node's new count
      // exceeds its right neighbour's and nodes have to be swapped (about
      // one symbol in eight); then the update is finished from the
      // deepest such node. Whether a node needs a swap does not depend on
      // the order: its neighbour, if on the path at all, is an ancestor
      // and counts more either way. Node numbers are unsigned below: no
      // sign extension in the chain of loads.
      if (top.stale) [[unlikely]]
        top.Refresh(tree);
      const TopLevels::Entry &entry = top.entries[buf >> (64 - TopLevels::Bits)];
      int swapFrom = -1;
      ++tree.freq[R]; // never swapped: the sentinel above it is bigger
      for (const std::uint16_t passed : entry.passed) {
        const std::uint32_t k = ++tree.freq[passed];
        swapFrom = k > tree.freq[passed + 1] ? passed : swapFrom;
      }
      buf <<= entry.used;
      bits -= entry.used;
      std::size_t node = entry.reached;
      std::size_t next;
      for (;;) {
        const std::uint32_t k = ++tree.freq[node];
        swapFrom = k > tree.freq[node + 1] ? static_cast<int>(node) : swapFrom;
        next = static_cast<std::uint32_t>(tree.son[node]);
        if (next >= T)
          break;
        if (bits == 0) [[unlikely]]
          refill();
        node = next + static_cast<std::size_t>(buf >> 63);
        buf <<= 1;
        --bits;
      }
      c = static_cast<int>(next) - T;
      if (swapFrom >= 0) [[unlikely]] {
        top.NoteChange(tree.FinishUpdateFrom(swapFrom));
      }
    } else {
      // The tree is rebuilt after this symbol is found.
      c = tree.son[R];
      while (c < T) {
        if (bits == 0) [[unlikely]]
          refill();
        c = tree.son[c + static_cast<int>(buf >> 63)];
        buf <<= 1;
        --bits;
      }
      c -= T;
      tree.Update(c);
      top.stale = true;
    }

    unsigned position = 0;
    if (c >= 256) {
      if (bits < 14)
        refill();
      // The next eight bits tell the upper six and the prefix's length;
      // the lower six follow the prefix.
      const unsigned first = static_cast<unsigned>(buf >> 56);
      const unsigned used = DTab.len[first] + 6u;
      position =
          unsigned{DTab.code[first]} << 6 | (static_cast<unsigned>(buf >> (64 - used)) & 0x3F);
      buf <<= used;
      bits -= used;
    }

    if (zeros != 0) [[unlikely]] {
      const std::uint64_t fed = (std::uint64_t(ip - in.data()) + zeros) * 8;
      if (fed - bits > availableBits)
        return {written, true};
    }

    std::uint8_t *op = dst + written;
    if (c < 256) {
      *op = static_cast<std::uint8_t>(c);
      ++written;
      continue;
    }

    const std::size_t length = static_cast<std::size_t>(c) - (255 - Threshold);
    const std::size_t distance = std::size_t{position} + 1;
    if (distance <= written) {
      const std::uint8_t *from = op - distance;
      if (distance >= 8) {
        // Most matches are short: the first 16 bytes go without asking.
        for (std::size_t k = 0; k < 16; k += 8)
          Copy8(op + k, from + k);
        for (std::size_t k = 16; k < length; k += 8)
          Copy8(op + k, from + k);
      } else {
        for (std::size_t k = 0; k < length; ++k)
          op[k] = from[k];
      }
    } else {
      // Only during the first N bytes: part of the match lies in the
      // initial ring contents.
      const std::ptrdiff_t start =
          static_cast<std::ptrdiff_t>(written) - static_cast<std::ptrdiff_t>(distance);
      for (std::size_t k = 0; k < length; ++k) {
        const std::ptrdiff_t at = start + static_cast<std::ptrdiff_t>(k);
        op[k] = at < 0 ? initialRingByte(-at) : dst[at];
      }
    }
    written += length;
  }
  return {written, false};
}

} // namespace tavro::codec_detail
