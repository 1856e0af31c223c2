#pragma once

// Texts of the codec's errors. The first group is what users and support
// staff know from the service; keep them byte for byte.

namespace tavro::codec_detail::msg {

inline constexpr char ReadError[] = "Lzrw1 : Error reading from input stream !";
inline constexpr char LzhReadError[] = "Lzrw1 : Error reading from input stream ! (LZH)";
inline constexpr char WriteError[] = "Lzrw1 : Error writing to output stream !";
inline constexpr char NoHeader[] = "Lzrw1 decompression : input stream contains no valid header !";
inline constexpr char KhSizeMismatch[] =
    "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !";
inline constexpr char LzhSizeMismatch[] =
    "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !";
inline constexpr char NoBufferMemory[] =
    "Lzrw1 (de)compression : Failed to get memory for I/O buffers !";
inline constexpr char NoLzhTables[] = "LZH : Cannot get memory for dictionary tables";
inline constexpr char NoHashTable[] = "LZRW1KH : no memory for HASH table";

// Our own additions for data the format cannot express.
//
// A size field above Tlzrw1::MaxDecodedSize. (A negative size field can
// never match the output and gets the size message of its method.)
inline constexpr char SizeTooLarge[] =
    "Lzrw1 decompression : uncompressed size exceeds the limit of 256 MiB !";
// LZRW1/KH block content that no encoder produces:
inline constexpr char KhCopyBeforeBlock[] =
    "Lzrw1 (decompression LZRW1/KH) : Copy item reaches before the start of its block !";
inline constexpr char KhBlockTooLong[] =
    "Lzrw1 (decompression LZRW1/KH) : Block decodes to more than 32768 bytes !";
inline constexpr char KhItemCut[] = "Lzrw1 (decompression LZRW1/KH) : Block ends inside an item !";
// Encoder input the container cannot describe.
inline constexpr char InputTooLarge[] = "Lzrw1 compression : input larger than 2 GiB !";

} // namespace tavro::codec_detail::msg
