// Feeds arbitrary bytes to the report file reader, against a small cube
// whose objects the handles may find. A refusal (EReportFileError) is the
// expected answer to most inputs; crashes, sanitizer reports and any other
// error are findings. A file the reader accepts must be written back to
// bytes that read as the same definition.

#include "report/tavro_report.h"

#include <cstddef>
#include <cstdint>

namespace {

tavro::TLocalRadioCube &cube() {
  static tavro::TLocalRadioCube *c = [] {
    auto *made = new tavro::TLocalRadioCube(tavro::TCubeConnection{});
    for (int i = 0; i < 3; ++i) {
      made->stations.Add(std::make_unique<tavro::TLocalStation>());
      made->audiences.Add();
      made->dayPartGroups.Add();
      made->questions.Add()->ID = i - 1;
    }
    return made;
  }();
  return *c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  tavro::TTavroReport report;
  try {
    report.ReadBytes(bytes, cube(), QStringLiteral("fuzz.rep"));
  } catch (const tavro::EReportFileError &) {
    if (report.FileBytes() != tavro::TTavroReport().FileBytes())
      __builtin_trap(); // a refused file changed the definition
    return 0;
  }
  tavro::TTavroReport again;
  again.ReadBytes(report.FileBytes(), cube(), QStringLiteral("again.rep"));
  if (again.FileBytes() != report.FileBytes())
    __builtin_trap();
  return 0;
}
