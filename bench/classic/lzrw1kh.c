/* LZRW1/KH: Kurt Haenen's variant of Ross Williams' LZRW1 (public
 * domain), as bench-codec's yardstick for the payload codec's "Fast"
 * method. Written for this bench from the published program, with its
 * structure, names and types: Compression() with GetMatch() (one
 * 4096-entry hash table per 32768-byte block, runs of 16 or more equal
 * bytes as run items), Decompression(), and the main loops that read a
 * block, code it and write its 16-bit length and its bytes. What differs,
 * and only for reading from and writing to memory: the main loops' fread
 * and fwrite are memcpy from and to memory buffers (into and out of the
 * program's own block buffers, as fread and fwrite fill and empty them),
 * the block length is written low byte first (as fwrite of the 16-bit
 * word does on the PCs the program was written for), and main(), its
 * argument handling and messages are left out.
 * Compiled as C with -O3 (bench/CMakeLists.txt). */

#include "bench/classic/classic.h"

#include <string.h>

#define FLAG_Copied	0x80
#define FLAG_Compress	0x40
#define TRUE		1
#define FALSE		0

typedef unsigned char	BYTE;
typedef unsigned short	WORD;

#define BufferMaxSize	32768
#define BufferMax	(BufferMaxSize - 1)

static int GetMatch(BYTE *Source, WORD X, WORD SourceSize, int *Hash, WORD *Size, int *Pos)
{
	int HashValue = (int)((40543L * ((((Source[X] << 4) ^ Source[X + 1]) << 4) ^
			       Source[X + 2]) >> 4) & 0xfff);
	int Result = FALSE;

	*Pos = Hash[HashValue];
	Hash[HashValue] = X;
	if ((*Pos != -1) && ((X - *Pos) < 4096)) {
		for (*Size = 0; ((*Size < 18) && (Source[X + *Size] == Source[*Pos + *Size]) &&
				 ((X + *Size) < SourceSize)); (*Size)++)
			;
		Result = (*Size >= 3);
	}
	return Result;
}

static WORD Compression(BYTE *Source, BYTE *Dest, WORD SourceSize)
{
	int Hash[4096];
	WORD Key, Size;
	int Pos;
	BYTE Bit = 0;
	WORD Command = 0;
	WORD X = 0, Y = 3, Z = 1;

	for (Key = 0; Key < 4096; Key++)
		Hash[Key] = -1;
	Dest[0] = FLAG_Compress;
	for (; (X < SourceSize) && (Y <= SourceSize);) {
		if (Bit > 15) {
			Dest[Z++] = (BYTE)((Command >> 8) & 0x00ff);
			Dest[Z] = (BYTE)(Command & 0x00ff);
			Z = Y;
			Bit = 0;
			Y += 2;
		}
		for (Size = 1; (Source[X] == Source[X + Size]) && (Size < 0x0fff) &&
			       (X + Size < SourceSize); Size++)
			;
		if (Size >= 16) {
			Dest[Y++] = 0;
			Dest[Y++] = (BYTE)(((Size - 16) >> 8) & 0x00ff);
			Dest[Y++] = (BYTE)((Size - 16) & 0x00ff);
			Dest[Y++] = Source[X];
			X += Size;
			Command = (WORD)((Command << 1) + 1);
		} else if (GetMatch(Source, X, SourceSize, Hash, &Size, &Pos)) {
			Key = (WORD)(((X - Pos) << 4) + (Size - 3));
			Dest[Y++] = (BYTE)((Key >> 8) & 0x00ff);
			Dest[Y++] = (BYTE)(Key & 0x00ff);
			X += Size;
			Command = (WORD)((Command << 1) + 1);
		} else {
			Dest[Y++] = Source[X++];
			Command = (WORD)(Command << 1);
		}
		Bit++;
	}
	Command = (WORD)(Command << (16 - Bit));
	Dest[Z++] = (BYTE)((Command >> 8) & 0x00ff);
	Dest[Z] = (BYTE)(Command & 0x00ff);
	if (Y > SourceSize) {
		memmove(Dest + 1, Source, SourceSize);
		Dest[0] = FLAG_Copied;
		Y = (WORD)(SourceSize + 1);
	}
	return Y;
}

static WORD Decompression(BYTE *Source, BYTE *Dest, WORD SourceSize)
{
	WORD X = 3;
	WORD Y = 0;
	WORD Pos, Size, K;
	WORD Command = (WORD)((Source[1] << 8) + Source[2]);
	BYTE Bit = 16;

	if (Source[0] == FLAG_Copied) {
		for (Y = 1; Y < SourceSize; Y++)
			Dest[Y - 1] = Source[Y];
		Y--;
	} else {
		for (; X < SourceSize;) {
			if (Bit == 0) {
				Command = (WORD)(Source[X++] << 8);
				Command = (WORD)(Command + Source[X++]);
				Bit = 16;
			}
			if (Command & 0x8000) {
				Pos = (WORD)(Source[X++] << 4);
				Pos = (WORD)(Pos + (Source[X] >> 4));
				if (Pos) {
					Size = (WORD)((Source[X++] & 0x0f) + 3);
					for (K = 0; K < Size; K++)
						Dest[Y + K] = Dest[Y - Pos + K];
					Y = (WORD)(Y + Size);
				} else {
					Size = (WORD)(Source[X++] << 8);
					Size = (WORD)(Size + Source[X++] + 16);
					for (K = 0; K < Size; K++)
						Dest[Y + K] = Source[X];
					X++;
					Y = (WORD)(Y + Size);
				}
			} else {
				Dest[Y++] = Source[X++];
			}
			Command = (WORD)(Command << 1);
			Bit--;
		}
	}
	return Y;
}

/* The program's block buffers, with room past the end for the reads the
 * comparisons make there. */
static BYTE Source[BufferMaxSize + 16];
static BYTE Dest[BufferMaxSize + 16];

size_t classic_lzrw1kh_encode_bound(size_t size)
{
	return size + (size / BufferMaxSize + 1) * 3 + 16;
}

size_t classic_lzrw1kh_encode(const unsigned char *in, size_t size, unsigned char *out)
{
	size_t pos = 0, put = 0;
	WORD got, length;

	do {
		got = (WORD)(size - pos < BufferMaxSize ? size - pos : BufferMaxSize);
		memcpy(Source, in + pos, got);		/* fread */
		pos += got;
		length = Compression(Source, Dest, got);
		out[put++] = (BYTE)(length & 0xff);	/* fwrite(&length, 2, 1, ...) */
		out[put++] = (BYTE)(length >> 8);
		memcpy(out + put, Dest, length);	/* fwrite */
		put += length;
	} while (got == BufferMax + 1);
	return put;
}

size_t classic_lzrw1kh_decode(const unsigned char *in, size_t size, unsigned char *out,
                              size_t textsize)
{
	size_t pos = 0, put = 0;
	WORD length, n;

	for (;;) {
		if (size - pos < 2)			/* fread of the length */
			break;
		length = (WORD)(in[pos] | in[pos + 1] << 8);
		pos += 2;
		if (size - pos < length)
			break;
		memcpy(Source, in + pos, length);	/* fread of the block */
		pos += length;
		n = length < 2 ? 0 : Decompression(Source, Dest, length);
		if (n > textsize - put)
			n = (WORD)(textsize - put);
		memcpy(out + put, Dest, n);		/* fwrite */
		put += n;
		if (n < BufferMaxSize)
			break;
	}
	return put;
}
