// Arbitrary bytes as the respondents.sav of a survey bundle: refused with a
// reason, or read into questions and respondents that hold what the import
// relies on (case numbers counting up from 1, whole answer codes of
// questions the file names, each question's together, within its value
// labels when it has any). ReadStat reads a file, so the bytes go into
// one in memory (memfd), named by its descriptor.

#include "server/surveys/bundle_files.h"
#include "server/surveys/sav_respondents.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace tavro::server;
  static const int fd = memfd_create("respondents.sav", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0)
    std::abort();
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = pwrite(fd, data + at, size - at, static_cast<off_t>(at));
    if (n <= 0)
      std::abort();
    at += static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  TIssues issues;
  TSavRespondents out;
  std::set<int> questions;
  long lastCase = 0;
  const bool read = ReadSavRespondents(
      path, "respondent", "weight", "postcode", out,
      [&](TSavRespondent &r) {
        if (questions.empty())
          for (const auto &q : out.questions)
            questions.insert(q.id);
        if (r.caseNumber <= lastCase)
          std::abort(); // cases come in order, each once
        lastCase = r.caseNumber;
        // Whole codes of the file's questions, each question's together.
        std::set<int> done;
        for (std::size_t i = 0; i < r.answers.size(); ++i) {
          const auto [q, code] = r.answers[i];
          if (!questions.count(q) || code < -32767 || code > 32767)
            std::abort();
          if (i > 0 && r.answers[i - 1].first != q && !done.insert(r.answers[i - 1].first).second)
            std::abort();
          if (done.count(q))
            std::abort();
        }
        // A case whose answers were all taken keeps to the value labels.
        if (!r.refused)
          for (const auto &[q, code] : r.answers)
            for (const auto &question : out.questions)
              if (question.id == q && !question.answers.empty()) {
                bool labelled = false;
                for (const auto &answer : question.answers)
                  labelled = labelled || answer.first == code;
                if (!labelled)
                  std::abort();
              }
      },
      issues);
  if (!read && !issues.HasErrors())
    std::abort(); // a refusal always says why
  return 0;
}
