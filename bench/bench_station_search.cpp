// Typing in "Station Search" on a cube of a thousand stations: the demo
// service made with --demo-stations 1000, the cube connected, loaded and
// logged in as the analyser does it, and the search offered every station
// (as "Search" beside "TSA Station" offers them), a quarter of them with
// categories.
//
//   BM_Keystroke       one change of the search text with the dialog shown:
//                      the name filter, the list's model reset and the
//                      repaint, typing "capital" and deleting it again;
//   BM_NameFilter      the name filter alone, over the same texts;
//   BM_CategoryFilter  choosing a category;
//   BM_OpenSearch      a run of the dialog up to its first paint.
//
// The dialog is shown on the offscreen platform unless QT_QPA_PLATFORM
// names another (QT_QPA_PLATFORM=xcb under Xvfb paints as a desktop does).

#include "cube/local_radio_cube.h"
#include "foundation/user_dialogs.h"
#include "service/soap/soap_service_proxy.h"
#include "service_process.h"
#include "stations/frm_station_search.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>

using namespace tavro;

namespace {

// Runs what a benchmark puts in `modal` where the dialog would wait for
// the user.
class TBenchDialogs final : public IUserDialogs {
public:
  std::function<int(QDialog &)> modal;
  void ShowMessage(const QString &text) override { qWarning("%s", qPrintable(text)); }
  int MessageDlg(const QString &text, TMsgDlgType, TMsgDlgButtons) override {
    qWarning("%s", qPrintable(text));
    return mrOk;
  }
  bool InputQuery(const QString &, const QString &, QString &) override { return false; }
  QString OpenFileName(const QString &, const QString &, const QString &) override { return {}; }
  QString SaveFileName(const QString &, const QString &, const QString &,
                       const QString &) override {
    return {};
  }
  int ExecModal(QDialog &dialog) override { return modal ? modal(dialog) : mrCancel; }
  bool OpenDocument(const QString &) override { return false; }
};

struct TThousandStations {
  QTemporaryDir config;
  std::unique_ptr<test::ServiceProcess> service;
  std::unique_ptr<TLocalRadioCube> cube;
  std::vector<TStationOffer> offers;

  TThousandStations() {
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    service = std::make_unique<test::ServiceProcess>(test::ServiceProcess::Options::WithArguments(
        {QStringLiteral("--demo-stations"), QStringLiteral("1000")}));
    if (!service->Started())
      qFatal("the demo service did not start: %s", qPrintable(service->StartError()));
    TCubeConnectOptions options;
    const QString address = service->BaseAddress();
    options.createProxy = [address](const QString &) { return CreateServiceProxy(false, address); };
    cube = std::make_unique<TLocalRadioCube>(options);
    cube->Load();
    if (!cube->Login(QStringLiteral("demo"), QStringLiteral("demo")))
      qFatal("the demo login was refused");
    static const char *const kinds[] = {"News;", "Local;Music;", "Sport;", "Newstalk;Local;"};
    int i = 0;
    for (TLocalStation *s : cube->stations) {
      if (i % 4 == 0)
        s->InitCategoryText(QLatin1String(kinds[(i / 4) % 4]));
      offers.push_back({s->DisplayName(), s});
      ++i;
    }
  }
};

TThousandStations &stations() {
  static TThousandStations s;
  return s;
}

const QStringList kTyping = {"c",       "ca",     "cap",  "capi", "capit", "capita",
                             "capital", "capita", "capi", "ca",   "c",     ""};

// Runs `measure` inside an open search dialog showing every station.
void withOpenSearch(benchmark::State &state,
                    const std::function<void(TfrmStationSearch &)> &measure) {
  TThousandStations &s = stations();
  TBenchDialogs dialogs;
  TfrmStationSearch search(dialogs);
  search.SetCube(s.cube.get());
  dialogs.modal = [&](QDialog &d) {
    d.show();
    QApplication::processEvents();
    measure(search);
    d.hide();
    return int(mrCancel);
  };
  int id = -1;
  search.SearchStation(s.offers, id);
  state.SetLabel(QStringLiteral("%1 stations").arg(s.offers.size()).toStdString());
}

void BM_Keystroke(benchmark::State &state) {
  withOpenSearch(state, [&](TfrmStationSearch &search) {
    auto *text = search.findChild<QLineEdit *>(QStringLiteral("EBSearch"));
    qsizetype next = 0;
    for (auto _ : state) {
      text->setText(kTyping[next]);
      QApplication::processEvents(); // the list repaints
      next = (next + 1) % kTyping.size();
    }
  });
}

void BM_NameFilter(benchmark::State &state) {
  TThousandStations &s = stations();
  std::vector<TSearchEntry> entries;
  for (const TStationOffer &o : s.offers)
    entries.push_back({o.text, o.station->trading, o.station->sponsorship, o.station->airtime,
                       o.station->CategoryText()});
  qsizetype next = 0;
  size_t listed = 0;
  for (auto _ : state) {
    const std::vector<int> rows = FilterByName(entries, kTyping[next], stTradingAll, saAirtimeAll);
    listed += rows.size();
    benchmark::DoNotOptimize(rows.data());
    next = (next + 1) % kTyping.size();
  }
  state.counters["listed"] = benchmark::Counter(double(listed), benchmark::Counter::kAvgIterations);
}

void BM_CategoryFilter(benchmark::State &state) {
  withOpenSearch(state, [&](TfrmStationSearch &search) {
    search.findChild<QRadioButton *>(QStringLiteral("RBCategory"))->click();
    auto *categories = search.findChild<QComboBox *>(QStringLiteral("CBCategories"));
    int next = 0;
    for (auto _ : state) {
      categories->setCurrentIndex(next);
      emit categories->activated(next);
      QApplication::processEvents();
      next = (next + 1) % categories->count();
    }
  });
}

void BM_OpenSearch(benchmark::State &state) {
  TThousandStations &s = stations();
  TBenchDialogs dialogs;
  TfrmStationSearch search(dialogs);
  search.SetCube(s.cube.get());
  dialogs.modal = [](QDialog &d) {
    d.show();
    QApplication::processEvents();
    d.hide();
    return int(mrCancel);
  };
  for (auto _ : state) {
    int id = -1;
    search.SearchStation(s.offers, id);
  }
  state.SetLabel(QStringLiteral("%1 stations").arg(s.offers.size()).toStdString());
}

} // namespace

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CategoryFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSearch)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stations().cube.reset();
  stations().service.reset();
  return 0;
}
