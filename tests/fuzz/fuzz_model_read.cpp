// Arbitrary bytes as a survey model file: refused with a reason, or read
// into a model that passed every check and that writes back to the same
// bytes (but for the checksum at the end, which this build does not check,
// so that changed bytes reach the checks of the arrays). Whatever is read
// must be safe to walk as the engine walks it.

#include "server/engine/model_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace tavro::engine;
  const TModelStamp stamp{1, "seed"};
  std::string why;
  const auto model = ReadModelBytes(std::span<const std::uint8_t>(data, size), stamp, &why);
  if (!model) {
    if (why.empty())
      std::abort(); // a refusal always says why
    return 0;
  }
  const std::string again = ModelBytes(stamp, *model);
  const std::size_t checksum = sizeof(std::uint64_t);
  if (again.size() != size || size < checksum ||
      std::memcmp(again.data(), data, size - checksum) != 0)
    std::abort();
  // Walk the diaries and the station layout as counting does.
  std::uint64_t sum = 0;
  for (std::size_t r = 0; r < model->RespondentCount(); ++r)
    for (std::uint32_t e = model->eventStart[r]; e < model->eventStart[r + 1]; ++e)
      sum += static_cast<std::uint64_t>(model->byStation.denseOf[model->evStation[e]]);
  const TStationLayout &L = model->byStation;
  for (std::size_t b = 0; b < L.blocks.size(); ++b)
    for (std::size_t k = 0; k < L.StationCount(); ++k)
      for (std::uint32_t i = L.groupStart[L.GroupIndex(b, k, 0)];
           i < L.groupStart[L.GroupIndex(b, k, 0) + TStationLayout::kGroupsPerStation]; ++i)
        sum += model->weight[L.blocks[b].first + L.records[i].respondent] > 0;
  return sum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
