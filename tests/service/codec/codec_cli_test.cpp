// tavro-codec end to end: files in, files out, exit codes and messages.

#include "codec_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace codec_test;
namespace fs = std::filesystem;

namespace {

// exitCode is the tool's own exit status when the shell exited normally and -1 otherwise, for
// example when it was killed by a signal; out and err hold everything the tool wrote to stdout and
// stderr.
struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};

// Each test gets its own scratch directory, named from the process id and the test name, so
// concurrent test binaries and separate tests never share files; run() drives the real executable
// through the shell and captures its output there.
class CodecCli : public testing::Test {
protected:
  void SetUp() override {
    // The build names the tool's path; TAVRO_BIN_DIR, when set, wins
    // (for running the tests against an installed tree).
    const char *binDir = std::getenv("TAVRO_BIN_DIR");
    tool_ = binDir != nullptr ? fs::path(binDir) / "tavro-codec" : fs::path(TAVRO_CODEC_TOOL);
    // Stops the test here when the tool is missing, instead of letting every run() fail with the
    // shell's "command not found" status.
    ASSERT_TRUE(fs::exists(tool_)) << tool_;
    dir_ =
        fs::temp_directory_path() / ("tavro-codec-cli-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run with the same pid and test name, so checks such as
    // "out.xml does not exist" can't pass or fail because of stale files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  void TearDown() override {
    // dir_ stays empty when the ASSERT in SetUp returned before it was assigned; the check skips
    // remove_all in that case.
    if (!dir_.empty())
      fs::remove_all(dir_);
  }

  fs::path file(const std::string &name) const { return dir_ / name; }

  // Truncates any existing file; write errors are not checked here and would show up later as
  // unexpected tool output.
  static void write(const fs::path &path, const Bytes &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  }

  // A file that cannot be opened yields no characters, so a missing output reads as empty Bytes
  // rather than throwing.
  static Bytes read(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // Single quotes keep spaces in the temporary directory path or test names from splitting shell
  // words.
  static std::string quote(const std::string &s) { return "'" + s + "'"; }

  // Arguments are pasted into the command unquoted, so callers quote each path themselves;
  // stdout.txt and stderr.txt are overwritten by every call.
  RunResult run(const std::string &arguments) const {
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    const std::string command = quote(tool_.string()) + " " + arguments + " >" +
                                quote(out.string()) + " 2>" + quote(err.string());
    // On POSIX, std::system returns a wait status, which is why WIFEXITED and WEXITSTATUS decode
    // it below.
    const int status = std::system(command.c_str());
    const Bytes o = read(out);
    const Bytes e = read(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
            std::string(e.begin(), e.end())};
  }

  fs::path tool_;
  fs::path dir_;
};

// The tool's output must be byte-identical to the in-process Tlzrw1 with the same mode and
// threshold, not merely decode back to the input; the case with no options pins the tool's
// defaults to Good and 40.
TEST_F(CodecCli, EncodeThenDecodeGivesTheInputBack) {
  const Bytes input = QuestionListXml(120000);
  write(file("plain.xml"), input);
  const struct {
    const char *options;
    tavro::TCompressMode mode;
    int threshold;
  } cases[] = {
      {"", tavro::TCompressMode::Good, 40},
      {"--mode fast", tavro::TCompressMode::Fast, 40},
      {"--mode=good", tavro::TCompressMode::Good, 40},
      {"--mode auto --threshold 30", tavro::TCompressMode::Auto, 30},
  };
  for (const auto &c : cases) {
    const RunResult encoded =
        run(std::string("encode ") + c.options + " " + quote(file("plain.xml").string()) + " " +
            quote(file("packed.bin").string()));
    // ASSERT ends the test at the first failing option, so later checks never compare against a
    // packed.bin left by the previous case.
    ASSERT_EQ(encoded.exitCode, 0) << c.options << encoded.err;
    tavro::Tlzrw1 codec;
    codec.CompressMode = c.mode;
    codec.Threshold = c.threshold;
    EXPECT_TRUE(read(file("packed.bin")) == codec.Compress(input)) << c.options;

    const RunResult decoded = run("decode " + quote(file("packed.bin").string()) + " " +
                                  quote(file("again.xml").string()));
    ASSERT_EQ(decoded.exitCode, 0) << c.options << decoded.err;
    EXPECT_TRUE(read(file("again.xml")) == input) << c.options;
  }
}

TEST_F(CodecCli, CorruptInputExitsWithOneAndTheCodecMessageAndWritesNothing) {
  Bytes packed = Compress(QuestionListXml(5000), tavro::TCompressMode::Good);
  // Good mode selects LZHUF, so the expected text is LZHUF's size-mismatch message rather than the
  // LZRW1/KH one.
  packed[4] ^= 1; // size field off by one
  write(file("bad.bin"), packed);
  const RunResult result =
      run("decode " + quote(file("bad.bin").string()) + " " + quote(file("out.xml").string()));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(
      result.err.find("Lzrw1 (LZH decompression) : Original and compressed sizes do not match !"),
      std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(file("out.xml")));
  // No temporary file left behind either.
  for (const auto &entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find("out.xml"), std::string::npos) << entry.path();
}

TEST_F(CodecCli, FailedDecodeLeavesAnExistingOutputUntouched) {
  write(file("out.xml"), BytesOf("previous"));
  // Eight bytes make a complete header with an unknown tag, so the failure is the header message
  // rather than a read error.
  write(file("bad.bin"), BytesOf("ABCDEFGH"));
  const RunResult result =
      run("decode " + quote(file("bad.bin").string()) + " " + quote(file("out.xml").string()));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Lzrw1 decompression : input stream contains no valid header !"),
            std::string::npos);
  EXPECT_TRUE(read(file("out.xml")) == BytesOf("previous"));
}

TEST_F(CodecCli, UnreadableAndUnwritableFilesAreNamed) {
  const RunResult missing =
      run("decode " + quote(file("missing.bin").string()) + " " + quote(file("out.xml").string()));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("missing.bin"), std::string::npos) << missing.err;

  write(file("plain.txt"), BytesOf("text"));
  const RunResult unwritable = run("encode " + quote(file("plain.txt").string()) + " " +
                                   quote(file("no-such-dir/out.bin").string()));
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("no-such-dir"), std::string::npos) << unwritable.err;
}

// Covers no arguments, an unknown command, a missing output path, a bad mode value, a non-numeric
// threshold, an option without its value, an option decode does not take, and advise without a
// file; each must exit 2 and print usage to stderr.
TEST_F(CodecCli, WrongCommandLinesExitWithTwoAndUsage) {
  write(file("in.bin"), BytesOf("x"));
  const std::string in = quote(file("in.bin").string());
  const std::vector<std::string> commandLines = {
      "",
      "unpack a b",
      "decode " + in,
      "encode --mode best " + in + " out",
      "encode --threshold ten " + in + " out",
      "encode --mode",
      "decode --level 3 " + in + " out",
      "advise",
  };
  for (const std::string &arguments : commandLines) {
    const RunResult result = run(arguments);
    EXPECT_EQ(result.exitCode, 2) << arguments;
    EXPECT_NE(result.err.find("usage: tavro-codec"), std::string::npos)
        << arguments << ": " << result.err;
  }
}

// Like the other programs, the tool says its version.
TEST_F(CodecCli, VersionIsPrinted) {
  const RunResult result = run("--version");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // rfind with position 0 succeeds only for a match at the start, so this checks that the output
  // begins with "tavro-codec ".
  EXPECT_EQ(result.out.rfind("tavro-codec ", 0), 0u) << result.out;
  EXPECT_NE(result.out.find_first_of("0123456789"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.back(), '\n');
}

TEST_F(CodecCli, AdvisePrintsTheRecommendation) {
  write(file("small.xml"), QuestionListXml(1000));
  const RunResult result = run("advise " + quote(file("small.xml").string()));
  EXPECT_EQ(result.exitCode, 0);
  // The exact stdout is compared, including the double space and the trailing newline.
  EXPECT_EQ(result.out, "Lzrw1 recommends GOOD compression :  small file !!\n");
}

} // namespace
