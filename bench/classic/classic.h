/* The classic LZHUF and LZRW1-KH programs as plain C over memory buffers:
 * the yardstick bench-codec holds the payload codec to. Used by
 * bench/bench_codec.cpp only; see lzhuf.c and lzrw1kh.c for what was
 * adapted. They keep the programs' global state, so one call at a time;
 * they check nothing and expect well-formed input. Each writes the bit
 * stream that follows the codec's 8-byte container header. */
#ifndef TAVRO_BENCH_CLASSIC_H
#define TAVRO_BENCH_CLASSIC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room `out` needs for the encoders' output of `size` input bytes. */
size_t classic_lzhuf_encode_bound(size_t size);
size_t classic_lzrw1kh_encode_bound(size_t size);

/* Encode `size` bytes into `out`; return the bytes written. */
size_t classic_lzhuf_encode(const unsigned char *in, size_t size, unsigned char *out);
size_t classic_lzrw1kh_encode(const unsigned char *in, size_t size, unsigned char *out);

/* Decode `size` bytes into `out`, which holds `textsize` bytes (the
 * original length, which the container's header carries); return the
 * bytes written. */
size_t classic_lzhuf_decode(const unsigned char *in, size_t size, unsigned char *out,
                            long textsize);
size_t classic_lzrw1kh_decode(const unsigned char *in, size_t size, unsigned char *out,
                              size_t textsize);

#ifdef __cplusplus
}
#endif

#endif
