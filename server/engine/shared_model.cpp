#include "server/engine/shared_model.h"

#include "server/engine/sqlite_read.h"

#include <mutex>

namespace tavro::engine {

std::shared_ptr<const TSurveyModel> SharedModel(const std::string &dbPath) {
  static std::mutex mutex;
  static std::shared_ptr<const TSurveyModel> model;
  std::lock_guard<std::mutex> lock(mutex);
  if (!model) {
    TReadDb db(dbPath);
    model = TSurveyModel::Load(db.Handle());
  }
  return model;
}

} // namespace tavro::engine
