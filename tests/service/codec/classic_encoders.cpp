/*
 * Produces the same LZHUF and LZRW1-KH bytes as the classic programs, reading and writing memory
 * through TInput and TOutput. Encode keeps binary search trees over the strings in a 4096-byte
 * ring: InsertNode finds the longest match while inserting, and DeleteNode drops the string about
 * to be overwritten. Each literal or match length is coded with an adaptive Huffman tree that must
 * evolve exactly as the decoder's does, and Putcode packs the bits. EncodeLzrw1kh cuts the input
 * into 32768-byte blocks, compresses each with Compression and frames it with a 16-bit length.
 */
#include "classic_encoders.h"

#include <cstring>

namespace classic {

namespace {

// Buffered byte streams standing in for the programs' FILE streams.
struct TInput {
  const std::uint8_t *at, *end;
  // Returns -1 at the end, as getc does.
  int Get() { return at < end ? *at++ : -1; }
};
struct TOutput {
  std::vector<std::uint8_t> bytes;
  void Put(unsigned c) { bytes.push_back(static_cast<std::uint8_t>(c)); }
};

// ------------------------------------------------------------------ LZHUF

constexpr int N = 4096;
constexpr int F = 60;
constexpr int THRESHOLD = 2;
// Marks an empty link; dad has a slot at N, so writes through an empty child land there.
constexpr int NIL = N;
constexpr int N_CHAR = 256 - THRESHOLD + F;
constexpr int T = N_CHAR * 2 - 1;
constexpr int R = T - 1;
constexpr unsigned MAX_FREQ = 0x8000;

// Indexed by bits 11..6 of a position; the entry is the code's bit count.
const unsigned char p_len[64] = {
    0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

// The code itself for the same index, left-aligned in a byte.
const unsigned char p_code[64] = {
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
    0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
    0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// Global state, as in the original program.
unsigned char text_buf[N + F - 1];
// Nodes 0..N-1 are ring positions, and rson[N + 1 + b] is the root of the tree for strings
// starting with byte b. match_position and match_length hold InsertNode's result.
int match_position, match_length, lson[N + 1], rson[N + 257], dad[N + 1];
// Wider than the decoder's arrays; the rescale at MAX_FREQ keeps the counts the same in both.
unsigned freq[T + 1];
int prnt[T + N_CHAR];
int son[T];
// Pending output bits, left-aligned at bit 15; putlen counts them.
unsigned putbuf;
unsigned char putlen;
TInput *infile;
TOutput *outfile;

// Empties all 256 trees and marks every position as absent, which DeleteNode then skips.
void InitTree() {
  int i;
  for (i = N + 1; i <= N + 256; i++)
    rson[i] = NIL;
  for (i = 0; i < N; i++)
    dad[i] = NIL;
}

// Inserts the F-byte string at r into the tree of its first byte and keeps the best match seen on
// the way down.
void InsertNode(int r) {
  int i, p, cmp;
  unsigned char *key;
  unsigned c;

  // A positive start sends the first step from the root to its right child, the only link InitTree
  // sets.
  cmp = 1;
  key = &text_buf[r];
  p = N + 1 + key[0];
  rson[r] = lson[r] = NIL;
  match_length = 0;
  for (;;) {
    if (cmp >= 0) {
      if (rson[p] != NIL)
        p = rson[p];
      else {
        rson[p] = r;
        dad[r] = p;
        return;
      }
    } else {
      if (lson[p] != NIL)
        p = lson[p];
      else {
        lson[p] = r;
        dad[r] = p;
        return;
      }
    }
    // Compares from byte 1, since the tree already fixes byte 0.
    for (i = 1; i < F; i++)
      if ((cmp = key[i] - text_buf[p + i]) != 0)
        break;
    if (i > THRESHOLD) {
      if (i > match_length) {
        // Stores distance minus 1, wrapping: r 100 and p 90 give 9.
        match_position = ((r - p) & (N - 1)) - 1;
        if ((match_length = i) >= F)
          break;
      }
      // Of equally long matches, the nearer one wins.
      if (i == match_length) {
        if ((c = static_cast<unsigned>(((r - p) & (N - 1)) - 1)) <
            static_cast<unsigned>(match_position))
          match_position = static_cast<int>(c);
      }
    }
  }
  // A full F-byte match: r, the newer identical string, takes p's place and p leaves the tree.
  dad[r] = dad[p];
  lson[r] = lson[p];
  rson[r] = rson[p];
  dad[lson[p]] = r;
  dad[rson[p]] = r;
  if (rson[dad[p]] == p)
    rson[dad[p]] = r;
  else
    lson[dad[p]] = r;
  dad[p] = NIL;
}

// Removes p; a node with two children is replaced by the rightmost node of its left subtree.
void DeleteNode(int p) {
  int q;
  if (dad[p] == NIL)
    return;
  if (rson[p] == NIL)
    q = lson[p];
  else if (lson[p] == NIL)
    q = rson[p];
  else {
    q = lson[p];
    if (rson[q] != NIL) {
      do {
        q = rson[q];
      } while (rson[q] != NIL);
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
  dad[p] = NIL;
}

// Builds the same starting tree as the decoder; the two must begin identical.
void StartHuff() {
  int i, j;
  for (i = 0; i < N_CHAR; i++) {
    freq[i] = 1;
    son[i] = i + T;
    prnt[i + T] = i;
  }
  i = 0;
  j = N_CHAR;
  while (j <= R) {
    freq[j] = freq[i] + freq[i + 1];
    son[j] = i;
    prnt[i] = prnt[i + 1] = j;
    i += 2;
    j++;
  }
  freq[T] = 0xffff;
  prnt[R] = 0;
}

// Follows the decoder's rebuild step for step; entry sizes differ, so byte counts use sizeof.
void reconst() {
  int i, j, k;
  unsigned f, l;
  j = 0;
  for (i = 0; i < T; i++) {
    if (son[i] >= T) {
      freq[j] = (freq[i] + 1) / 2;
      son[j] = son[i];
      j++;
    }
  }
  for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
    k = i + 1;
    f = freq[j] = freq[i] + freq[k];
    for (k = j - 1; f < freq[k]; k--)
      ;
    k++;
    l = static_cast<unsigned>(j - k) * sizeof freq[0];
    std::memmove(&freq[k + 1], &freq[k], l);
    freq[k] = f;
    std::memmove(&son[k + 1], &son[k], static_cast<unsigned>(j - k) * sizeof son[0]);
    son[k] = i;
  }
  for (i = 0; i < T; i++) {
    if ((k = son[i]) >= T)
      prnt[k] = i;
    else
      prnt[k] = prnt[k + 1] = i;
  }
}

// Must change the tree exactly as the decoder's update does, or the codes diverge.
void update(int c) {
  int i, j, l;
  unsigned k;
  if (freq[R] == MAX_FREQ)
    reconst();
  c = prnt[c + T];
  do {
    k = ++freq[c];
    if (k > freq[l = c + 1]) {
      while (k > freq[++l])
        ;
      l--;
      freq[c] = freq[l];
      freq[l] = k;
      i = son[c];
      prnt[i] = l;
      if (i < T)
        prnt[i + 1] = l;
      j = son[l];
      son[l] = i;
      prnt[j] = c;
      if (j < T)
        prnt[j + 1] = c;
      son[c] = j;
      c = l;
    }
  } while ((c = prnt[c]) != 0);
}

// Appends the top l bits of c, left-aligned in 16 bits, and writes each byte as it fills. With
// putlen 5 and l 12, putlen reaches 17: two bytes go out and c << 11 keeps the one bit left over.
void Putcode(int l, unsigned c) {
  putbuf |= c >> putlen;
  if ((putlen += static_cast<unsigned char>(l)) >= 8) {
    outfile->Put(putbuf >> 8);
    if ((putlen -= 8) >= 8) {
      outfile->Put(putbuf);
      putlen -= 8;
      putbuf = c << (l - putlen);
    } else {
      putbuf <<= 8;
    }
  }
}

// Climbs from the leaf's node to the root, taking each node's index parity as its bit (the decoder
// picks son + bit). Bits are shifted in from the top, so the root's bit comes first; j counts
// them.
void EncodeChar(unsigned c) {
  unsigned i;
  int j, k;
  i = 0;
  j = 0;
  k = prnt[c + T];
  do {
    i >>= 1;
    if (k & 1)
      i += 0x8000;
    j++;
  } while ((k = prnt[k]) != R);
  Putcode(j, i);
  update(static_cast<int>(c));
}

// Bits 11..6 go through the tables, bits 5..0 go out as they are.
void EncodePosition(unsigned c) {
  unsigned i;
  i = c >> 6;
  Putcode(p_len[i], static_cast<unsigned>(p_code[i]) << 8);
  Putcode(6, (c & 0x3f) << 10);
}

// Writes the last partial byte, padded with the zero bits below it.
void EncodeEnd() {
  if (putlen)
    outfile->Put(putbuf >> 8);
}

void Encode() {
  int i, c, len, r, s, last_match_length;
  // Empty input writes nothing.
  if ((c = infile->Get()) < 0)
    return;
  // Puts back the byte read for that check.
  infile->at--;
  StartHuff();
  InitTree();
  s = 0;
  r = N - F;
  for (i = s; i < r; i++)
    text_buf[i] = ' ';
  // Fills the look-ahead with up to F bytes; len counts them.
  for (len = 0; len < F && (c = infile->Get()) != -1; len++)
    text_buf[r + len] = static_cast<unsigned char>(c);
  // Inserts the F strings before r, which lie in the initial spaces, so that early matches can
  // reach them; inserting r last sets the first match.
  for (i = 1; i <= F; i++)
    InsertNode(r - i);
  InsertNode(r);
  do {
    if (match_length > len)
      match_length = len;
    // Matches of 2 bytes or fewer go out as a single literal.
    if (match_length <= THRESHOLD) {
      match_length = 1;
      EncodeChar(text_buf[r]);
    } else {
      // Length 3 becomes symbol 256.
      EncodeChar(static_cast<unsigned>(255 - THRESHOLD + match_length));
      EncodePosition(static_cast<unsigned>(match_position));
    }
    last_match_length = match_length;
    for (i = 0; i < last_match_length && (c = infile->Get()) != -1; i++) {
      DeleteNode(s);
      text_buf[s] = static_cast<unsigned char>(c);
      // Copies the first F - 1 bytes past N, so comparisons at p + i need no wrap.
      if (s < F - 1)
        text_buf[s + N] = static_cast<unsigned char>(c);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      InsertNode(r);
    }
    // At the end of input the ring still advances, but len shrinks, and nothing is inserted once
    // it reaches 0.
    while (i++ < last_match_length) {
      DeleteNode(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len)
        InsertNode(r);
    }
  } while (len > 0);
  EncodeEnd();
}

// -------------------------------------------------------------- LZRW1-KH

constexpr unsigned char FLAG_Copied = 0x80;
constexpr unsigned char FLAG_Compress = 0x40;
constexpr unsigned BufferMaxSize = 32768;
constexpr unsigned BufferMax = BufferMaxSize - 1;

// Hashes 3 bytes to 12 bits, takes the last position stored under that hash and stores X in its
// place. A hit within 4095 bytes yields up to 18 equal bytes, and 3 or more count as a match.
bool GetMatch(const unsigned char *Source, unsigned X, unsigned SourceSize, int *Hash,
              unsigned *Size, int *Pos) {
  unsigned HashValue =
      (40543L * ((((Source[X] << 4) ^ Source[X + 1]) << 4) ^ Source[X + 2]) >> 4) & 0xfff;
  bool Result = false;
  *Pos = Hash[HashValue];
  Hash[HashValue] = static_cast<int>(X);
  if ((*Pos != -1) && ((X - static_cast<unsigned>(*Pos)) < 4096)) {
    for (*Size = 0; ((*Size < 18) && (Source[X + *Size] == Source[*Pos + *Size]) &&
                     ((X + *Size) < SourceSize));
         (*Size)++)
      ;
    Result = (*Size >= 3);
  }
  return Result;
}

// Dest[0] is the flag, Z is where the current command word goes and Y is the next data byte. Each
// item adds a command bit: 1 for a run or copy, 0 for a literal.
unsigned Compression(const unsigned char *Source, unsigned char *Dest, unsigned SourceSize) {
  int Hash[4096];
  unsigned Key, Size;
  int Pos;
  unsigned char Bit = 0;
  unsigned Command = 0;
  unsigned X = 0, Y = 3, Z = 1;

  for (Key = 0; Key < 4096; Key++)
    Hash[Key] = -1;
  Dest[0] = FLAG_Compress;
  // Stops early once the output would outgrow the input.
  for (; (X < SourceSize) && (Y <= SourceSize);) {
    // After 16 items, fills in the command word and reserves 2 bytes for the next one.
    if (Bit > 15) {
      Dest[Z++] = static_cast<unsigned char>((Command >> 8) & 0x00ff);
      Dest[Z] = static_cast<unsigned char>(Command & 0x00ff);
      Z = Y;
      Bit = 0;
      Y += 2;
    }
    // Counts bytes equal to Source[X], at most 4094.
    for (Size = 1; (Source[X] == Source[X + Size]) && (Size < 0x0fff) && (X + Size < SourceSize);
         Size++)
      ;
    if (Size >= 16) {
      Dest[Y++] = 0;
      Dest[Y++] = static_cast<unsigned char>(((Size - 16) >> 8) & 0x00ff);
      Dest[Y++] = static_cast<unsigned char>((Size - 16) & 0x00ff);
      Dest[Y++] = Source[X];
      X += Size;
      Command = (Command << 1) + 1;
    } else if (GetMatch(Source, X, SourceSize, Hash, &Size, &Pos)) {
      // Distance 5 and length 7 give key 0x54.
      Key = ((X - static_cast<unsigned>(Pos)) << 4) + (Size - 3);
      Dest[Y++] = static_cast<unsigned char>((Key >> 8) & 0x00ff);
      Dest[Y++] = static_cast<unsigned char>(Key & 0x00ff);
      X += Size;
      Command = (Command << 1) + 1;
    } else {
      Dest[Y++] = Source[X++];
      Command = (Command << 1);
    }
    Bit++;
  }
  // Moves the remaining bits to the top; unused items read as 0.
  Command <<= (16 - Bit);
  Dest[Z++] = static_cast<unsigned char>((Command >> 8) & 0x00ff);
  Dest[Z] = static_cast<unsigned char>(Command & 0x00ff);
  // Falls back to a stored block of 1 + SourceSize bytes; an empty block ends up as length 1.
  if (Y > SourceSize) {
    std::memmove(Dest + 1, Source, SourceSize);
    Dest[0] = FLAG_Copied;
    Y = SourceSize + 1;
  }
  return Y;
}

} // namespace

// Resets the globals, which persist between calls, before running Encode.
std::vector<std::uint8_t> EncodeLzhuf(std::span<const std::uint8_t> input) {
  TInput in{input.data(), input.data() + input.size()};
  TOutput out;
  out.bytes.reserve(input.size() / 2);
  infile = &in;
  outfile = &out;
  putbuf = 0;
  putlen = 0;
  match_position = match_length = 0;
  std::memset(text_buf, 0, sizeof text_buf);
  Encode();
  infile = nullptr;
  outfile = nullptr;
  return std::move(out.bytes);
}

// Writes at least one block, and another only after a full one, so input of exactly 32768 bytes
// ends with an empty block.
std::vector<std::uint8_t> EncodeLzrw1kh(std::span<const std::uint8_t> input) {
  // The program's buffers, with room past the end for the reads the
  // comparisons make there.
  static unsigned char Source[BufferMaxSize + 16];
  static unsigned char Dest[BufferMaxSize + 16];
  std::vector<std::uint8_t> out;
  out.reserve(input.size() + input.size() / BufferMaxSize * 2 + 8);
  std::size_t pos = 0;
  unsigned got;
  do {
    got = static_cast<unsigned>(std::min<std::size_t>(BufferMaxSize, input.size() - pos));
    std::memcpy(Source, input.data() + pos, got); // fread
    pos += got;
    const unsigned length = Compression(Source, Dest, got);
    // The length goes out low byte first.
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), Dest, Dest + length); // fwrite
  } while (got == BufferMax + 1);
  return out;
}

} // namespace classic
