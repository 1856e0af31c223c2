#pragma once
// A small cube without a service for the audience tests: a few questions
// with answers, two stations and a day part.

#include "cube/local_radio_cube.h"
#include "scoped_config_dir.h"

#include <memory>

namespace tavro::test {

struct AudienceCube {
  // Settings go to a fresh folder (the cube's station list writes the
  // station categories when it goes, so the folder outlives the cube).
  ScopedConfigDir config;
  TLocalRadioCube cube{TCubeConnection{}};
  TLocalTAVROQuestion *age = nullptr;      // 6 "AGE", no answers
  TLocalTAVROQuestion *sex = nullptr;      // 2 "SEX": 1 Male, 2 Female
  TLocalTAVROQuestion *region = nullptr;   // 12 "REGION": 3 North, 5 South, 7 Wales
  TLocalTAVROQuestion *place = nullptr;    // -5 "Where Listened"
  TLocalTAVROQuestion *platform = nullptr; // -11 "Platform"
  TLocalTAVROQuestion *income = nullptr;   // 20 "INCOME", one answer: 1 Any

  AudienceCube() {
    age = question(6, "AGE", {});
    sex = question(2, "SEX", {{"Male", 1}, {"Female", 2}});
    region = question(12, "REGION", {{"North", 3}, {"South", 5}, {"Wales", 7}});
    place = question(-5, "Where Listened",
                     {{"At Home", 1}, {"At Work/Elsewhere", 8}, {"In Car/Van/Lorry", 2}});
    platform = question(-11, "Platform", {{"AM/FM", 1}, {"DAB", 2}, {"Any Digital", 7}});
    income = question(20, "INCOME", {{"Any", 1}});
    // A second question 12: lookups take the first.
    question(12, "REGION (copy)", {{"North", 3}});

    auto s = std::make_unique<TLocalStation>();
    s->GUID = QStringLiteral("{S-1}");
    s->ID = 1;
    s->name = QStringLiteral("Radio One");
    cube.stations.Add(std::move(s));
    auto g = std::make_unique<TLocalDayPartGroup>();
    auto *d = g->dayParts.Add();
    d->GUID = QStringLiteral("{D-1}");
    d->name = QStringLiteral("Breakfast");
    cube.dayPartGroups.Add(std::move(g));
  }

  TLocalQuestionAnswer *Answer(TLocalTAVROQuestion *q, int code) const {
    for (auto *a : q->answers)
      if (a->code == code)
        return a;
    return nullptr;
  }

private:
  TLocalTAVROQuestion *question(int id, const char *name,
                                std::initializer_list<std::pair<const char *, int>> answers) {
    auto q = std::make_unique<TLocalTAVROQuestion>();
    q->ID = id;
    q->name = QString::fromLatin1(name);
    for (const auto &[n, code] : answers)
      q->answers.Add(std::make_unique<TLocalQuestionAnswer>(QString::fromLatin1(n), code));
    return cube.questions.Add(std::move(q));
  }
};

} // namespace tavro::test
