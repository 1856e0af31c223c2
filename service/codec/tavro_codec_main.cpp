// tavro-codec: decode and encode service payload containers from the
// command line.
//
//   tavro-codec decode IN OUT
//   tavro-codec encode [--mode good|fast|auto] [--threshold N] IN OUT
//   tavro-codec advise [--threshold N] IN
//   tavro-codec --version
//
// Exit status: 0 on success, 1 when a file cannot be read or written or the
// codec fails (its message goes to stderr), 2 for a wrong command line.
// OUT is written to a temporary file next to it and renamed at the end, so
// a failed run never leaves a partial OUT behind.

#include "service/codec/tlzrw1.h"
#include "tavro_build_info.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr const char *Program = "tavro-codec";

// Thrown only for command-line mistakes; main catches it, prints the message and then the usage
// text, and returns 2.
struct UsageError {
  std::string what;
};

struct FileError {
  std::string what;
};

void printUsage(std::ostream &os) {
  os << "usage: " << Program << " decode IN OUT\n"
     << "       " << Program << " encode [--mode good|fast|auto] [--threshold N] IN OUT\n"
     << "       " << Program << " advise [--threshold N] IN\n"
     << "       " << Program << " --version\n";
}

// Reads in 64 KiB pieces until a read comes back short; a short read means either end of file or
// an error, and ferror after the loop tells them apart.
std::vector<std::uint8_t> readFile(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    throw FileError{"cannot open '" + path + "' for reading: " + std::strerror(errno)};
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
    data.insert(data.end(), chunk, chunk + n);
    if (n < sizeof chunk)
      break;
  }
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which may change it, so the message names the read's own error.
  const int error = errno;
  std::fclose(f);
  if (failed)
    throw FileError{"cannot read '" + path + "': " + std::strerror(error)};
  return data;
}

// Builds a sibling name such as "out.bin.tmp0000abcd" from one random_device draw, so the later
// rename stays within the same directory.
std::string temporaryNameFor(const std::string &path) {
  std::random_device random;
  // ".tmp", eight hex digits and the terminating NUL take 13 bytes, which fits in 16.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(random()));
  return path + suffix;
}

void writeFileAtomically(const std::string &path, const std::vector<std::uint8_t> &data) {
  const std::string temporary = temporaryNameFor(path);
  std::FILE *f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr)
    throw FileError{"cannot create '" + temporary + "': " + std::strerror(errno)};
  // The call is written before "&& ok" in each step so fflush and fclose still run after a failed
  // fwrite and the file is always closed.
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fflush(f) == 0 && ok;
  // Captured before fclose so the reported error comes from the write or flush rather than from
  // closing.
  const int error = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    // Removing the temporary file on failure keeps half-written files from piling up next to OUT.
    std::remove(temporary.c_str());
    throw FileError{"cannot write '" + temporary + "': " + std::strerror(error)};
  }
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing, so the cleanup below
  // can run; an existing OUT is replaced.
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::remove(temporary.c_str());
    throw FileError{"cannot replace '" + path + "': " + ec.message()};
  }
}

// Only the first byte is checked: 0x57 with at least 4 bytes means LZRW1/KH, and anything else,
// including input shorter than 4 bytes, is reported as LZHUF.
const char *methodName(const std::vector<std::uint8_t> &container) {
  if (container.size() >= 4 && container[0] == 0x57)
    return "LZRW1/KH";
  return "LZHUF";
}

// The whole text must parse as an int, so "50x", an empty value and out-of-range numbers are all
// rejected, while a leading minus such as "-5" is accepted.
int parseThreshold(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    throw UsageError{"invalid threshold '" + std::string(text) + "'"};
  return value;
}

tavro::TCompressMode parseMode(std::string_view text) {
  if (text == "good")
    return tavro::TCompressMode::Good;
  if (text == "fast")
    return tavro::TCompressMode::Fast;
  if (text == "auto")
    return tavro::TCompressMode::Auto;
  throw UsageError{"invalid mode '" + std::string(text) + "'"};
}

// Splits the arguments after the command into options and file names.
// Accepts "--mode fast" as well as "--mode=fast".
std::vector<std::string> parseOptions(const std::vector<std::string> &args, tavro::Tlzrw1 &codec,
                                      bool modeAllowed) {
  // Options and file names may be mixed in any order, and any argument not starting with "--"
  // counts as a file, even a lone "-"; when modeAllowed is false, --mode is reported as an unknown
  // option.
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      files.push_back(args[i]);
      continue;
    }
    std::string name(arg);
    std::string value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else {
      if (i + 1 >= args.size())
        throw UsageError{"option " + name + " needs a value"};
      // The next argument is taken as the value even when it begins with "--".
      value = args[++i];
    }
    if (name == "--threshold")
      codec.Threshold = parseThreshold(value);
    else if (name == "--mode" && modeAllowed)
      codec.CompressMode = parseMode(value);
    else
      throw UsageError{"unknown option " + name};
  }
  return files;
}

// argv excludes the program name; every failure leaves through an exception that main turns into
// an exit status, so each branch only returns 0.
int run(const std::vector<std::string> &argv) {
  if (argv.empty())
    throw UsageError{"missing command"};
  const std::string &command = argv[0];
  const std::vector<std::string> rest(argv.begin() + 1, argv.end());
  tavro::Tlzrw1 codec;

  if (command == "decode") {
    const std::vector<std::string> files = parseOptions(rest, codec, false);
    if (files.size() != 2)
      throw UsageError{"decode needs IN and OUT"};
    const std::vector<std::uint8_t> input = readFile(files[0]);
    // decode names the method from the input container's header, since that is the format being
    // read.
    const std::vector<std::uint8_t> output = codec.Decompress(input);
    writeFileAtomically(files[1], output);
    std::cout << files[0] << ": " << methodName(input) << ", " << input.size() << " -> "
              << output.size() << " bytes\n";
    return 0;
  }
  if (command == "encode") {
    const std::vector<std::string> files = parseOptions(rest, codec, true);
    if (files.size() != 2)
      throw UsageError{"encode needs IN and OUT"};
    const std::vector<std::uint8_t> input = readFile(files[0]);
    const std::vector<std::uint8_t> output = codec.Compress(input);
    writeFileAtomically(files[1], output);
    // encode names the method from the output header because auto mode picks the method only
    // inside Compress.
    std::cout << files[0] << ": " << methodName(output) << ", " << input.size() << " -> "
              << output.size() << " bytes\n";
    return 0;
  }
  if (command == "advise") {
    const std::vector<std::string> files = parseOptions(rest, codec, false);
    if (files.size() != 1)
      throw UsageError{"advise needs IN"};
    std::string report;
    // Advise fills the report text; --threshold sets the percentage it compares against.
    codec.Advise(readFile(files[0]), &report);
    std::cout << report << '\n';
    return 0;
  }
  if (command == "--version") {
    std::cout << Program << " " << tavro::build::VersionLine << '\n';
    return 0;
  }
  // These are recognised only in the command position; after a command they would be taken as
  // unknown options or file names.
  if (command == "-h" || command == "--help" || command == "help") {
    printUsage(std::cout);
    return 0;
  }
  throw UsageError{"unknown command '" + command + "'"};
}

} // namespace

// The handlers are tried in order, so codec errors and any other standard exception both end with
// exit status 1 and a one-line message.
int main(int argc, char **argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError &e) {
    std::cerr << Program << ": " << e.what << '\n';
    printUsage(std::cerr);
    return 2;
  } catch (const FileError &e) {
    std::cerr << Program << ": " << e.what << '\n';
    return 1;
  } catch (const tavro::ECodecError &e) {
    std::cerr << Program << ": " << e.what() << '\n';
    return 1;
  } catch (const std::exception &e) {
    std::cerr << Program << ": " << e.what() << '\n';
    return 1;
  }
}
