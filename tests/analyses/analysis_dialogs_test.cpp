// The further analyses through the main window against the demo service:
// each dialog opened by its menu item or tool button, driven as a user
// would, and what it shows or writes compared with what the service
// answers when asked directly.

#include "analyses/analysis_rules.h"
#include "analyses/analysis_widgets.h"
#include "analyses/frm_data_pump.h"
#include "analyses/frm_preference_analysis.h"
#include "analyses/frm_respondent_extract.h"
#include "analyses/frm_switching_analysis.h"
#include "analyses/pump_workbook.h"
#include "foundation/cp1252.h"
#include "foundation/file_history.h"
#include "main_window_fixture.h"
#include "output/chart_panel.h"
#include "output/frm_presentation_pack.h"
#include "output/output_files.h"
#include "output/presentation.h"
#include "output/workbook_export.h"
#include "output_test_support.h"
#include "stations/postcode_rules.h"
#include "widgets/combo_lists.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include <cmath>

using namespace tavro;
using namespace tavro::test;

namespace {

// A file that cannot be opened reads as an empty array rather than raising an error.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The user's choice in a list of a dialog, as the user makes it.
void chooseIn(QDialog &d, const char *name, int index) {
  auto *list = d.findChild<QComboBox *>(QLatin1String(name));
  ASSERT_NE(list, nullptr) << name;
  ASSERT_LT(index, list->count()) << name;
  list->setCurrentIndex(index);
  // setCurrentIndex alone does not emit activated, the signal a user's pick sends, so it is
  // emitted by hand for the dialog's handlers.
  emit list->activated(index);
}

// The main-window fixture with a temporary folder for the files the tests write, and XDG_DATA_HOME
// pointed into it for each test.
class AnalysisDialogsTest : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(m_files.isValid());
    // Saved so TearDown can put it back; on platforms that honour XDG_DATA_HOME, the data the run
    // keeps goes to the temporary folder.
    m_oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_files.filePath(QStringLiteral("data")).toUtf8());
  }
  void TearDown() override {
    // The base fixture is torn down first, so it still runs with XDG_DATA_HOME pointing at the
    // temporary folder.
    MainWindowTest::TearDown();
    qputenv("XDG_DATA_HOME", m_oldData);
  }
  // The cube's service, asked directly for the answers the dialogs should show.
  IQELTavroWS &service() { return main->Cube()->Service(); }
  // An ASSERT failure here returns from this helper alone, so each test also checks that its
  // dialog handler ran.
  void trigger(const char *action) {
    auto *a = main->findChild<QAction *>(QLatin1String(action));
    ASSERT_NE(a, nullptr) << action;
    ASSERT_TRUE(a->isEnabled()) << action;
    a->trigger();
  }
  // Paths inside the temporary folder, which QTemporaryDir removes with the fixture.
  QString file(const char *name) const { return m_files.filePath(QLatin1String(name)); }

  QTemporaryDir m_files;
  QByteArray m_oldData;
};

// ------------------------------------------------------- diary extract

TEST_F(AnalysisDialogsTest, DiaryExtractWritesTheServiceAnswerAsCsv) {
  bool ran = false;
  // The inner lambda, called at once, returns void as gtest's ASSERT macros need; a failed ASSERT
  // leaves it early while the outer lambda still returns a dialog result.
  dialogs.OnModal(QStringLiteral("tavro::TFrmRespondentExtract"), [&](QDialog &d) {
    [&] {
      ran = true;
      auto &extract = static_cast<TFrmRespondentExtract &>(d);
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Diary Extract"));
      auto *audience = d.findChild<QComboBox *>(QStringLiteral("CBAudience"));
      EXPECT_EQ(audience->currentText(), QStringLiteral("Adults 15+"));

      // No audience: a message before any call, no file.
      audience->setCurrentIndex(-1);
      EXPECT_TRUE(extract.Button1Click().isEmpty());
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("audience")));
      EXPECT_TRUE(dialogs.openedDocuments.empty());
      // The audience is put back before the next extract, so later requests have a demographic to
      // send.
      audience->setCurrentIndex(audience->findText(QStringLiteral("Adults 15+")));

      // Defaults send no stations; "Yearly" and "Weekend".
      d.findChild<TRadioGroup *>(QStringLiteral("RGPeriod"))->Click(2);
      d.findChild<TRadioGroup *>(QStringLiteral("RGDays"))->Click(1);
      const TDiaryArguments a = DiaryArguments(extract.Choices());
      EXPECT_TRUE(a.sSelectStation.isEmpty());
      EXPECT_TRUE(a.sTSAStation.isEmpty());
      EXPECT_EQ(a.numSurveys, 4);
      EXPECT_EQ(a.fDays, -1);
      const QString first = extract.Button1Click();
      ASSERT_FALSE(first.isEmpty()) << dialogs.MessageTexts().join('\n').toStdString();
      // The service is asked with the same arguments the dialog sends, so the written file can be
      // compared with what DiaryCsvBytes makes of that answer.
      const QString answer = service().getDiaries(
          a.surveyID, a.sSelectStation, a.sSelectDemographic, a.sTSAStation, a.numSurveys, a.fWhere,
          a.fPlatform, a.fDays, a.fStartBand, a.fEndBand);
      EXPECT_GT(TextLines(answer).size(), 1);
      const QByteArray written = readFile(first);
      EXPECT_EQ(written, DiaryCsvBytes(answer));
      // The pattern finds a line feed after any character but a carriage return, so a bare LF line
      // end anywhere after the first character is caught.
      EXPECT_FALSE(QRegularExpression(QStringLiteral("[^\r]\n"))
                       .match(QString::fromLatin1(written))
                       .hasMatch());
      // The extract's name is a unique ".tmp" name with ".csv" appended, and the ".tmp" file must
      // stay beside it; chopped(4) drops the ".csv".
      EXPECT_TRUE(first.endsWith(QStringLiteral(".tmp.csv"))) << first.toStdString();
      EXPECT_TRUE(QFileInfo::exists(first.chopped(4))) << "the unique .tmp beside it";
      ASSERT_EQ(dialogs.openedDocuments.size(), 1u);
      // The one document asked to open is the extract itself, given as a file URL.
      EXPECT_EQ(QUrl(dialogs.openedDocuments[0]).toLocalFile(), first);

      // A station chosen sends its element; a second extract is another file,
      // and with no program for ".csv" files the path is shown.
      chooseIn(d, "CBListensTo", 1);
      EXPECT_TRUE(DiaryArguments(extract.Choices())
                      .sSelectStation.startsWith(QStringLiteral("<STATION INDUSTRYCODE=")));
      // With documentsOpen off, opening the second extract does not succeed, so a second message
      // must name its path in native separators.
      dialogs.documentsOpen = false;
      const QString second = extract.Button1Click();
      ASSERT_FALSE(second.isEmpty());
      EXPECT_NE(second, first);
      ASSERT_EQ(dialogs.messages.size(), 2u);
      EXPECT_TRUE(dialogs.messages[1].text.contains(QDir::toNativeSeparators(second)));

      // "Save As...": the last extract, byte for byte, where the user says;
      // the file dialog opens where ".csv" files were saved last.
      auto *saveAs = d.findChild<QPushButton *>(QStringLiteral("PBSaveAs"));
      ASSERT_NE(saveAs, nullptr);
      EXPECT_TRUE(saveAs->isEnabled());
      const QString kept = file("extracts/kept.csv");
      QDir().mkpath(QFileInfo(kept).absolutePath());
      // The name the next file dialog answers with; an empty list further down answers as a
      // cancel.
      dialogs.AnswerFileNames({kept});
      saveAs->click();
      EXPECT_EQ(readFile(kept), readFile(second));
      ASSERT_FALSE(dialogs.fileRequests.empty());
      // The data folder is new for each test, so no earlier ".csv" save is known and the request
      // carries no directory.
      EXPECT_TRUE(dialogs.fileRequests.back().directory.isEmpty());
      EXPECT_EQ(FileKindOfFilter(dialogs.fileRequests.back().filter), QStringLiteral("csv"));
      EXPECT_TRUE(d.findChild<QLabel *>(QStringLiteral("lblLastFile"))
                      ->text()
                      .contains(QDir::toNativeSeparators(kept)));
      // Cancelled: nothing written, nothing said.
      const size_t said = dialogs.messages.size();
      dialogs.AnswerFileNames({});
      saveAs->click();
      EXPECT_EQ(dialogs.messages.size(), said);

      // The Postcode column names postcodes as the survey does (the
      // answers of the cube's postcode question), not by number.
      const QStringList lines = TextLines(FromCp1252(readFile(second)));
      // The header line's comma-separated names locate the Postcode column; indexOf gives -1 when
      // it is not there, which the ASSERT rejects.
      const int column = int(lines.value(0).split(',').indexOf(QStringLiteral("Postcode")));
      ASSERT_GE(column, 0) << lines.value(0).toStdString();
      QSet<QString> postcodes;
      const TLocalTAVROQuestion *question = PostcodeQuestion(main->Cube()->questions);
      ASSERT_NE(question, nullptr);
      for (const TLocalQuestionAnswer *a : question->answers)
        postcodes.insert(a->name);
      ASSERT_GT(lines.size(), 1);
      // Only up to the first 50 data lines are checked; mid stops at the end when there are fewer.
      for (const QString &line : lines.mid(1, 50)) {
        const QString postcode = line.split(',').value(column);
        EXPECT_TRUE(postcodes.contains(postcode)) << line.toStdString();
      }
      screenshotOf(d, QStringLiteral("diary-extract"));
    }();
    // The handler's return is the dialog's result; Rejected ends it as a cancel would.
    return int(QDialog::Rejected);
  });
  // The handler runs only if this action opens the dialog, which ran then proves.
  trigger("ExportRespondentsAction");
  EXPECT_TRUE(ran);
}

// ---------------------------------------------------------- preference

TEST_F(AnalysisDialogsTest, PreferenceAnalysisChartsTheServiceAnswer) {
  bool ran = false;
  // Whenever the presentation pack dialog comes up, as adding a chart to a presentation may ask
  // for it, charts are chosen and the dialog accepted.
  dialogs.OnModal(QStringLiteral("tavro::TFormPresentationPack"), [](QDialog &d) {
    static_cast<TFormPresentationPack &>(d).SetEmbedType(TFormPresentationPack::EmbedCharts);
    return int(QDialog::Accepted);
  });
  dialogs.OnModal(QStringLiteral("tavro::TfrmPreferenceAnalysis"), [&](QDialog &d) {
    [&] {
      ran = true;
      auto &pref = static_cast<TfrmPreferenceAnalysis &>(d);
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Preference Analysis"));
      // The values of the first bar set of the chart's first series, or none when the chart has no
      // bar series.
      auto bars = [&] {
        QList<double> values;
        auto *series = qobject_cast<QBarSeries *>(pref.ChartPanel().Chart()->series().value(0));
        if (series && !series->barSets().isEmpty())
          for (int i = 0; i < series->barSets()[0]->count(); ++i)
            values << series->barSets()[0]->at(i);
        return values;
      };
      // The same bars rebuilt from the service's direct answer for the dialog's current request
      // arguments, with pct and position passed to PreferenceBars as given.
      auto expected = [&](bool pct, int position) {
        const QList<int> a = pref.RequestArguments();
        const TPreferenceChart chart = PreferenceBars(
            service().preferenceReport1(a[0], a[1], a[2], a[3], a[4], a[5], a[6]), pct, position);
        QList<double> values;
        for (const TPreferenceBar &b : chart.bars)
          values << b.value;
        return values;
      };

      // The first drawing, on opening: "Reach", at most 21 bars.
      EXPECT_TRUE(pref.Problem().isEmpty()) << pref.Problem().toStdString();
      QList<int> a = pref.RequestArguments();
      EXPECT_EQ(a[3], 1);
      // a[4] later holds the chosen first-preference station's ID, so -1 here stands for no
      // station chosen.
      EXPECT_EQ(a[4], -1);
      EXPECT_EQ(a[5], -1);
      EXPECT_EQ(a[6], 0);
      const QList<double> reach = bars();
      ASSERT_GE(reach.size(), 2);
      EXPECT_LE(reach.size(), 21);
      EXPECT_EQ(reach, expected(false, 20));

      // "Reach %" and "# Stations" 1: two bars.
      d.findChild<TRadioGroup *>(QStringLiteral("RGMeasures"))->Click(1);
      // Changing the measure redraws at once, and the chart must match the percentage bars for the
      // same arguments.
      EXPECT_EQ(bars(), expected(true, 20));
      EXPECT_LE(bars().value(0), 100);
      d.findChild<QSpinBox *>(QStringLiteral("EBRowcount"))->setValue(1);
      EXPECT_EQ(bars().size(), 2);

      // A first-preference station moves the type on; entry 1 sends -1.
      auto *primary = d.findChild<QComboBox *>(QStringLiteral("CBPrimary"));
      ASSERT_GE(primary->count(), 3);
      chooseIn(d, "CBPrimary", 2);
      a = pref.RequestArguments();
      EXPECT_EQ(a[3], 2);
      EXPECT_EQ(a[4], Chosen<TLocalStation>(primary)->ID);
      chooseIn(d, "CBPrimary", 1);
      EXPECT_EQ(pref.RequestArguments()[4], -1);
      chooseIn(d, "CBSecondary", 2);
      EXPECT_EQ(pref.RequestArguments()[3], 3);
      EXPECT_TRUE(pref.Problem().isEmpty()) << pref.Problem().toStdString();

      // A national TSA station offers every station but the first.
      auto *tsa = d.findChild<QComboBox *>(QStringLiteral("CBTSAStation"));
      // The first TSA entry whose object is a national station; entries whose object is not a
      // station fail the dynamic_cast and are passed over.
      int national = -1;
      for (int i = 0; i < tsa->count() && national < 0; ++i)
        if (auto *s = dynamic_cast<TLocalStation *>(EntryObject(tsa, i)); s && s->national)
          national = i;
      ASSERT_GE(national, 0);
      chooseIn(d, "CBTSAStation", national);
      // After a national TSA choice the primary list holds the same entries as the TSA list, with
      // nothing chosen.
      EXPECT_EQ(primary->count(), tsa->count());
      EXPECT_EQ(primary->currentIndex(), -1);
      EXPECT_EQ(primary->itemText(1), tsa->itemText(1));

      // "Show Stations" says what each choice charts: the third leaves the
      // commercial stations out (the public broadcaster's and any other
      // non-commercial station stay), so it is named for that.
      auto *show = d.findChild<TRadioGroup *>(QStringLiteral("RGStationShow"));
      auto caption = [&](int i) {
        return d.findChild<QRadioButton *>(QStringLiteral("RGStationShow_%1").arg(i))->text();
      };
      EXPECT_EQ(caption(1), QStringLiteral("Commercial Only"));
      EXPECT_EQ(caption(2), QStringLiteral("Non-commercial Only"));
      // All bars for the current arguments, with 999 passed to PreferenceBars, each label mapped
      // back to the cube's station of that name.
      auto chartedStations = [&] {
        QList<const TLocalStation *> charted;
        const QList<int> args = pref.RequestArguments();
        for (const TPreferenceBar &b :
             PreferenceBars(service().preferenceReport1(args[0], args[1], args[2], args[3], args[4],
                                                        args[5], args[6]),
                            false, 999)
                 .bars)
          for (const TLocalStation *s : main->Cube()->stations)
            if (s->name == b.label)
              charted << s;
        return charted;
      };
      // Both preference choices go back to entry 0 before the show filter is checked.
      chooseIn(d, "CBPrimary", 0);
      chooseIn(d, "CBSecondary", 0);
      // Position 1 must chart only commercial stations and position 2 only non-commercial ones,
      // and neither chart may be empty.
      for (int i : {1, 2}) {
        show->Click(i);
        const QList<const TLocalStation *> charted = chartedStations();
        EXPECT_FALSE(charted.isEmpty()) << caption(i).toStdString();
        for (const TLocalStation *s : charted)
          EXPECT_EQ(s->commercial, i == 1)
              << caption(i).toStdString() << ": " << s->name.toStdString();
      }
      show->Click(0);

      // "Add to Presentation": a slide of this chart.
      d.findChild<TRadioGroup *>(QStringLiteral("RGMeasures"))->Click(0);
      d.findChild<QSpinBox *>(QStringLiteral("EBRowcount"))->setValue(20);
      screenshotOf(d, QStringLiteral("preference-analysis"));
      pref.ChartPanel().AddButton()->click();
    }();
    return int(QDialog::Rejected);
  });
  trigger("PreferenceReportButtonAction");
  EXPECT_TRUE(ran);
  // The chart added must have made one slide; the messages shown are printed when no presentation
  // exists.
  ASSERT_NE(main->Presentation(), nullptr) << dialogs.MessageTexts().join('\n').toStdString();
  EXPECT_EQ(main->Presentation()->SlideCount(), 1);
}

// ----------------------------------------------------------- switching

// The lines the page's table cells are laid out in: figures and hours on
// one line each, headings broken between words only.
void expectTableCellsWhole(QTextDocument &page) {
  // Asking for the size forces the layout, so each block's layout holds its lines before they are
  // counted.
  page.documentLayout()->documentSize(); // laid out
  QList<QTextTable *> tables;
  for (QTextFrame *f : page.rootFrame()->childFrames())
    if (auto *t = qobject_cast<QTextTable *>(f))
      tables << t;
  ASSERT_EQ(tables.size(), 1);
  QTextTable &table = *tables[0];
  ASSERT_GT(table.rows(), 2);
  for (int r = 0; r < table.rows(); ++r)
    for (int c = 0; c < table.columns(); ++c) {
      const QTextTableCell cell = table.cellAt(r, c);
      const QTextBlock block = page.findBlock(cell.firstPosition());
      const QTextLayout *layout = block.layout();
      ASSERT_NE(layout, nullptr);
      const QString text = block.text();
      // Rows after the heading must keep each cell on one line; non-empty cells past the first
      // column hold figures and must align right.
      if (r > 0) {
        EXPECT_EQ(layout->lineCount(), 1) << r << "," << c << " " << text.toStdString();
        if (c > 0 && !text.isEmpty()) {
          EXPECT_TRUE(block.blockFormat().alignment() & Qt::AlignRight) << "figures line up right";
        }
        continue;
      }
      // Each line after the first must start just after a space, so "Total Hours" may break as
      // "Total " and "Hours" but never inside a word.
      for (int l = 1; l < layout->lineCount(); ++l) {
        const int at = layout->lineAt(l).textStart();
        EXPECT_TRUE(at > 0 && text.at(at - 1).isSpace())
            << "heading broken inside a word: " << text.left(at).toStdString() << "/"
            << text.mid(at).toStdString();
      }
    }
}

TEST_F(AnalysisDialogsTest, SwitchingAnalysisShowsTheFilledTemplate) {
  bool ran = false;
  // With the template file removed, the dialog must write the default template, checked after the
  // first report.
  QFile::remove(TfrmSwitchingAnalysis1::TemplatePath());
  // The user's decimal places for Reach, which every figure here counts.
  TMyIniFile{AnalyserSettingsStore}.WriteString(QStringLiteral("Configuration"),
                                                QStringLiteral("ReachPlaces"), QStringLiteral("1"));
  dialogs.OnModal(QStringLiteral("tavro::TfrmSwitchingAnalysis1"), [&](QDialog &d) {
    [&] {
      ran = true;
      auto &switching = static_cast<TfrmSwitchingAnalysis1 &>(d);
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Switching Analysis"));
      // No report on opening: the page says what to choose.
      EXPECT_TRUE(switching.Browser().toPlainText().startsWith(QStringLiteral("Choose a Survey")))
          << switching.Browser().toPlainText().toStdString();
      auto *stations = d.findChild<QListWidget *>(QStringLiteral("CKLBStations"));
      ASSERT_GE(stations->count(), 2);
      EXPECT_EQ(switching.ReportingStations(), QString());

      // Four ticks (each asks again) and "Sunday".
      ASSERT_GE(stations->count(), 4);
      for (int i = 0; i < 4; ++i)
        stations->item(i)->setCheckState(Qt::Checked);
      const QString reporting = switching.ReportingStations();
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^(\\d+,){4}$")).match(reporting).hasMatch())
          << reporting.toStdString();
      // Entry 6 of cbDay, Sunday, goes to the service as 7.
      chooseIn(d, "cbDay", 6);
      const auto *survey = Chosen<TLocalSurvey>(d.findChild<QComboBox *>("cbSurvey"));
      const auto *station = Chosen<TLocalStation>(d.findChild<QComboBox *>("cbStation"));
      const auto *demo = Chosen<TLocalDemographic>(d.findChild<QComboBox *>("cbDemo"));
      const QString answer =
          service().switchingReport1(survey->ID, station->ID, demo->ID, 7, reporting);
      // The page written must be the default template filled with the answer's rows at the user's
      // one decimal place, in CP1252.
      const QByteArray page = readFile(TfrmSwitchingAnalysis1::PagePath());
      EXPECT_EQ(page, ToCp1252(SwitchingPage(QString::fromLatin1(SwitchingTemplateDefault),
                                             SwitchingRows(answer, 1))));
      EXPECT_TRUE(page.startsWith("<table border=1>\r\n<tr><td>"));
      EXPECT_EQ(readFile(TfrmSwitchingAnalysis1::TemplatePath()),
                QByteArray(SwitchingTemplateDefault));
      // The answer's first field of its first line, which the browser must show.
      const QString firstCell =
          answer.section(QLatin1Char('\t'), 0, 0).section('\n', 0, 0).trimmed();
      EXPECT_TRUE(switching.Browser().toPlainText().contains(firstCell)) << firstCell.toStdString();

      // Every figure with one decimal, as the user asked; the hours whole.
      const QStringList answerLines = TextLines(answer);
      ASSERT_GT(answerLines.size(), 2);
      // A figure: an optional minus, digits and the locale's group separator, then the locale's
      // decimal point and exactly one digit; "1,234.5" matches in an English locale.
      const QRegularExpression oneDecimal(
          QStringLiteral("^-?[\\d%1]+\\%2\\d$")
              .arg(QLocale().groupSeparator(), QLocale().decimalPoint()));
      // As it opens on a 1366x768 screen, neither figures nor hours break
      // across lines.
      d.show();
      // Waits up to two seconds for the shown browser to lay its page out wider than 300 pixels
      // before the width and line checks.
      WaitFor([&] { return switching.Browser().document()->textWidth() > 300; }, 2000);
      EXPECT_LT(switching.Browser().document()->textWidth(), 1366 - 260);
      expectTableCellsWhole(*switching.Browser().document());

      // "Copy to Clipboard": the page as HTML, its table as TAB-separated
      // text with the figures as shown.
      switching.Button1Click();
      const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
      ASSERT_NE(copied, nullptr);
      EXPECT_TRUE(copied->hasHtml());
      // The HTML copied is the page file decoded from CP1252, so it must match the file exactly.
      EXPECT_EQ(copied->html(), FromCp1252(page));
      const QStringList copiedLines = TextLines(copied->text());
      ASSERT_EQ(copiedLines.size(), answerLines.size());
      EXPECT_EQ(copiedLines[0], answerLines[0]);
      EXPECT_FALSE(copied->text().contains(QLatin1Char('<')));
      // Each data row keeps the answer's cell count and its hour; each figure shows one decimal
      // and lies within 0.05 of the sent value, the most that rounding to one place can move it.
      for (qsizetype r = 1; r < copiedLines.size(); ++r) {
        const QStringList cells = copiedLines[r].split(QLatin1Char('\t'));
        const QStringList sent = answerLines[r].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), sent.size()) << copiedLines[r].toStdString();
        EXPECT_EQ(cells[0], sent[0]) << "the hour";
        for (qsizetype c = 1; c < cells.size(); ++c) {
          EXPECT_TRUE(oneDecimal.match(cells[c]).hasMatch()) << cells[c].toStdString();
          EXPECT_NEAR(QLocale().toDouble(cells[c]), sent[c].toDouble(), 0.05)
              << cells[c].toStdString();
        }
      }

      // The user's template is used and kept.
      const QByteArray mine = "<h1>Mine</h1>\r\n<table><%tablecontents%></table>\r\n";
      {
        QFile t(TfrmSwitchingAnalysis1::TemplatePath());
        EXPECT_TRUE(t.open(QIODevice::WriteOnly));
        t.write(mine);
      }
      screenshotOf(d, QStringLiteral("switching-analysis"));
      chooseIn(d, "cbStation", 1); // asks with the old ticks, then refills the list
      EXPECT_TRUE(readFile(TfrmSwitchingAnalysis1::PagePath()).startsWith("<h1>Mine</h1>\r\n"));
      EXPECT_EQ(readFile(TfrmSwitchingAnalysis1::TemplatePath()), mine);
      EXPECT_EQ(switching.ReportingStations(), QString())
          << "nothing ticked after a station change";
    }();
    return int(QDialog::Rejected);
  });
  trigger("SwitchingAnalysis1");
  EXPECT_TRUE(ran);
  // No message may have been shown during the whole run.
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('\n').toStdString();
}

// ------------------------------------------------------------ data pump

TEST_F(AnalysisDialogsTest, DataPumpIsHiddenUnlessTheSettingsShowIt) {
  // Without the ShowDataPump setting the menu action stays hidden.
  EXPECT_FALSE(main->findChild<QAction *>(QStringLiteral("DataPumpAction"))->isVisible());
}

// The data pump tests run with ShowDataPump written before the base SetUp, so the main window it
// builds shows the pump's action.
class DataPumpTest : public AnalysisDialogsTest {
protected:
  // "Export", then the wait for its end: true when it ran to its end.
  static bool exportToEnd(TfrmDataPump &pump) {
    // Stays unset until ExportEnded arrives; a wait that runs out leaves it unset, which counts as
    // not complete.
    std::optional<bool> ended;
    const QMetaObject::Connection heard = QObject::connect(
        &pump, &TfrmDataPump::ExportEnded, [&ended](bool complete) { ended = complete; });
    pump.pbExportClick();
    WaitFor([&] { return ended.has_value(); }, 120000);
    // The connection is dropped so a later export does not write into this call's finished local.
    QObject::disconnect(heard);
    return ended.value_or(false);
  }

protected:
  void SetUp() override {
    {
      // Inside its own block, so the store object ends before the base SetUp runs.
      TMyIniFile store{AnalyserSettingsStore};
      store.WriteString(DefaultsSection, QStringLiteral("ShowDataPump"), QStringLiteral("1"));
    }
    AnalysisDialogsTest::SetUp();
  }
  static void tick(QDialog &d, const char *list, std::initializer_list<int> rows) {
    auto *l = d.findChild<QListWidget *>(QLatin1String(list));
    for (int r : rows)
      l->item(r)->setCheckState(Qt::Checked);
  }
  // The table the pump should write for the dialog's ticks, asked of the
  // service directly.
  QString expectedTable(QDialog &d, const TPumpSelections &s, int stations) {
    auto *list = d.findChild<QListWidget *>(QStringLiteral("lbStations"));
    QStringList surveys;
    auto *surveyList = d.findChild<QListWidget *>(QStringLiteral("lbSurveys"));
    for (int i = 0; i < surveyList->count(); ++i)
      if (surveyList->item(i)->checkState() == Qt::Checked)
        surveys << surveyList->item(i)->text();
    // Starts with the header lines for the ticked survey names and the measures, then appends one
    // block per ticked station.
    QString table = PumpHeaderLines(surveys, s.measures);
    const auto *adults =
        Chosen<TLocalDemographic>(d.findChild<QComboBox *>(QStringLiteral("CBIndexAudience")));
    // Ticked rows in list order are paired with s.stations in order, and stations limits how many,
    // so the table of a cancelled export can be rebuilt for the stations done.
    int done = 0;
    for (int i = 0; i < list->count() && done < stations; ++i) {
      if (list->item(i)->checkState() != Qt::Checked)
        continue;
      ++done;
      const int id = s.stations[done - 1];
      table +=
          PumpStationBlock(list->item(i)->text(),
                           service().getData_V1(PumpRequest(id, s.surveys, s.audiences, s.measures,
                                                            0, adults ? adults->ID : 0))) +
          QStringLiteral("\r\n");
    }
    return table;
  }
  // The data sheet as openpyxl reads it, compared cell by cell with the
  // table: numbers as numbers, the figures (from row 3) rounded to their
  // column's places and shown with that many, as the grid shows them.
  static void expectSheetHolds(const QJsonObject &sheet, const QString &table,
                               const QMap<int, int> &places) {
    const QJsonObject cells = sheet.value("cells").toObject();
    const QList<QStringList> rows = TabTableRows(table);
    int count = 0, figures = 0;
    for (int r = 0; r < rows.size(); ++r)
      for (int c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c].isEmpty())
          continue;
        ++count;
        // Cells are keyed by A1-style names: table row r and column c become ColumnName(c)
        // followed by r+1.
        const QJsonObject cell = cells.value(ColumnName(c) + QString::number(r + 1)).toObject();
        if (cell.value("type").toString() != "n") {
          // A cell read as text must match the table text exactly.
          EXPECT_EQ(cell.value("value").toString(), rows[r][c]) << r << "," << c;
          continue;
        }
        const double value = cell.value("value").toDouble();
        // The first two rows, and columns without set places, compare as plain numbers.
        if (r < 2 || !places.contains(c)) {
          EXPECT_DOUBLE_EQ(value, rows[r][c].toDouble()) << r << "," << c;
          continue;
        }
        ++figures;
        // Example: places 1 turns 12.34 into round(123.4)/10 = 12.3, and the cell's format must
        // show one place.
        const double scale = std::pow(10.0, places[c]);
        EXPECT_DOUBLE_EQ(value, std::round(rows[r][c].toDouble() * scale) / scale)
            << r << "," << c << " " << rows[r][c].toStdString();
        EXPECT_EQ(cell.value("format").toString(), NumberFormatCode(places[c])) << r << "," << c;
      }
    // The sheet holds no cells beyond the table's non-empty ones, and at least one figure was
    // checked.
    EXPECT_EQ(cells.size(), count);
    EXPECT_GT(figures, 0);
  }
};

TEST_F(DataPumpTest, ExportsWorkbooksAndTextAndRestoresTicks) {
  bool ran = false;
  // Legacy sets: two stations, one audience (set IDs, comma-separated).
  const TLocalRadioCube &cube = *main->Cube();
  // Stations 0 and 2 of the cube form the "Pair" set, stored as two IDs joined by a comma before
  // the dialog opens.
  const QList<int> pair = {cube.stations.Items(0)->ID, cube.stations.Items(2)->ID};
  const int oneAudience = cube.audiences.Items(0)->ID;
  {
    TMyIniFile sets{QELAnalyserStore};
    sets.WriteString(QStringLiteral("StationSets"), QStringLiteral("Pair"),
                     QStringLiteral("%1,%2").arg(pair[0]).arg(pair[1]));
    sets.WriteString(QStringLiteral("AudienceSets"), QStringLiteral("One"),
                     QString::number(oneAudience));
  }
  const QString book = file("out/pump.xlsx");
  const QString text = file("pump.txt");
  dialogs.OnModal(QStringLiteral("tavro::TfrmDataPump"), [&](QDialog &d) {
    [&] {
      ran = true;
      auto &pump = static_cast<TfrmDataPump &>(d);
      EXPECT_EQ(d.windowTitle(), QStringLiteral("TAVRO Data Pump"));
      auto *exportButton = d.findChild<QPushButton *>(QStringLiteral("pbExport"));
      // Export stays disabled until a target file is chosen.
      EXPECT_FALSE(exportButton->isEnabled());

      // A legacy set lists and ticks its members; "- None -" lists all again.
      auto *stationList = d.findChild<QListWidget *>(QStringLiteral("lbStations"));
      const int allStations = stationList->count();
      // Entry 1 of each set list is the stored set, entry 0 "- None -".
      chooseIn(d, "lbStationSets", 1);
      chooseIn(d, "lbAudienceSets", 1);
      QList<int> ticked = pump.Selections().stations;
      std::sort(ticked.begin(), ticked.end());
      QList<int> wanted = pair;
      std::sort(wanted.begin(), wanted.end());
      EXPECT_EQ(ticked, wanted);
      EXPECT_EQ(pump.Selections().audiences, QList<int>({oneAudience}));
      EXPECT_EQ(stationList->count(), 2);
      chooseIn(d, "lbStationSets", 0);
      chooseIn(d, "lbAudienceSets", 0);
      EXPECT_EQ(stationList->count(), allStations);
      // Going back to "- None -" also clears every tick, leaving empty selections.
      EXPECT_EQ(pump.Selections(), TPumpSelections{});

      // Nothing ticked: the four messages, measures first.
      dialogs.AnswerFileNames({book});
      d.findChild<QPushButton *>(QStringLiteral("Button4"))->click();
      EXPECT_TRUE(exportButton->isEnabled());
      // With nothing ticked the export ends incomplete with the messages PumpEmptyCategoryMessages
      // makes of empty selections, and writes no workbook.
      EXPECT_FALSE(exportToEnd(pump));
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0].text, PumpEmptyCategoryMessages({}).trimmed());
      EXPECT_FALSE(QFileInfo::exists(book));

      // Two stations, two audiences, two surveys, three measures: Reach with
      // the user's 1 place, Reach % with 2 (the default), Population with 0.
      tick(d, "lbStations", {0, 2});
      tick(d, "lbDemos", {0, 1});
      tick(d, "lbSurveys", {0, 1});
      // Measure rows 0, 1 and 10 are Reach, Reach % and Population, as the exportparams sheet
      // names them.
      tick(d, "CKMeasures", {0, 1, 10});
      {
        TMyIniFile store{AnalyserSettingsStore};
        store.WriteString(QStringLiteral("Configuration"), QStringLiteral("ReachPlaces"), "1");
        store.WriteString(QStringLiteral("Configuration"), QStringLiteral("PopPlaces"), "0");
      }
      // From column 2 the places repeat every three columns in measure order: Reach 1, Reach % 2,
      // Population 0.
      const QMap<int, int> places = {{2, 1}, {3, 2}, {4, 0}, {5, 1}, {6, 2}, {7, 0}};
      const TPumpSelections s = pump.Selections();
      const size_t said = dialogs.messages.size();
      // The end message is answered with "open folder", which must open the workbook's folder.
      dialogs.AnswerMessages({mrOpenFolder});
      ASSERT_TRUE(exportToEnd(pump)) << dialogs.MessageTexts().join('\n').toStdString();
      // The end says where the workbook is, and offers its folder.
      ASSERT_EQ(dialogs.messages.size(), said + 1);
      EXPECT_TRUE(dialogs.messages.back().text.contains(ShownPath(book)))
          << dialogs.messages.back().text.toStdString();
      ASSERT_FALSE(dialogs.openedDocuments.empty());
      EXPECT_EQ(QUrl(dialogs.openedDocuments.back()).toLocalFile(), QFileInfo(book).absolutePath());
      const QString table = expectedTable(d, s, 2);
      EXPECT_GT(TextLines(table).size(), 4);
      QString error;
      const QJsonArray sheets = ReadXlsx(book, &error);
      ASSERT_FALSE(sheets.isEmpty()) << error.toStdString();
      for (const auto &sheet : sheets) {
        const QJsonObject o = sheet.toObject();
        if (o.value("name").toString() == "data") {
          expectSheetHolds(o, table, places);
        } else {
          // A1 as a re-run reads it; B1 says so; the selections by name
          // under a heading row.
          EXPECT_EQ(o.value("name").toString(), "exportparams");
          const QJsonObject cells = o.value("cells").toObject();
          auto text = [&](const char *ref) {
            return cells.value(QLatin1String(ref)).toObject().value("value").toString();
          };
          // A1 must hold the text PumpParametersText makes of the selections, which choosing the
          // workbook again reads back.
          EXPECT_EQ(text("A1"), PumpParametersText(s));
          EXPECT_TRUE(text("B1").contains(QStringLiteral("A1"))) << text("B1").toStdString();
          EXPECT_EQ(QStringList({text("A3"), text("B3"), text("C3"), text("D3")}),
                    QStringList({"Stations", "Audiences", "Measures", "Surveys"}));
          EXPECT_EQ(QStringList({text("C4"), text("C5"), text("C6"), text("C7")}),
                    QStringList({"Reach", "Reach %", "Population", ""}));
          auto *surveyList = d.findChild<QListWidget *>(QStringLiteral("lbSurveys"));
          EXPECT_EQ(text("D4"), surveyList->item(0)->text());
          EXPECT_EQ(text("A4"),
                    d.findChild<QListWidget *>(QStringLiteral("lbStations"))->item(0)->text());
        }
      }
      // Exactly the data and exportparams sheets.
      EXPECT_EQ(sheets.size(), 2);

      // Choosing the workbook again restores its ticks.
      pump.SetSelections({});
      dialogs.AnswerFileNames({book});
      d.findChild<QPushButton *>(QStringLiteral("Button4"))->click();
      EXPECT_EQ(pump.Selections(), s);

      // A text target gets the same table, byte for byte.
      pump.SetTarget(text);
      ASSERT_TRUE(exportToEnd(pump));
      EXPECT_EQ(readFile(text), ToCp1252(table));

      // Cancelled after the first station: the workbook holds that station.
      tick(d, "lbStations", {4});
      const QString cancelled = file("cancelled.xlsx");
      pump.SetTarget(cancelled);
      pump.onStationDone = [&](int, int) { pump.Cancel(); };
      EXPECT_FALSE(exportToEnd(pump));
      ASSERT_FALSE(dialogs.messages.empty());
      EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("after 1 of 3 stations")))
          << dialogs.messages.back().text.toStdString();
      const QJsonArray partial = ReadXlsx(cancelled, &error);
      ASSERT_FALSE(partial.isEmpty()) << error.toStdString();
      for (const auto &sheet : partial)
        if (sheet.toObject().value("name").toString() == "data")
          expectSheetHolds(sheet.toObject(), expectedTable(d, pump.Selections(), 1), places);
      // The hook is cleared so no later export is cancelled.
      pump.onStationDone = nullptr;

      screenshotOf(d, QStringLiteral("data-pump"));
      d.reject(); // closing writes the ticks
    }();
    return int(QDialog::Rejected);
  });
  QAction *action = main->findChild<QAction *>(QStringLiteral("DataPumpAction"));
  EXPECT_TRUE(action->isVisible());
  trigger("DataPumpAction");
  EXPECT_TRUE(ran);
  TMyIniFile store{QELAnalyserStore};
  // After closing, the store holds the three ticked station IDs and the two ticked audience IDs,
  // each followed by a comma.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^(\\d+,){3}$"))
          .match(store.ReadString(QStringLiteral("DataPump"), QStringLiteral("Stations"), {}))
          .hasMatch());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^(\\d+,){2}$"))
                  .match(store.ReadString(QStringLiteral("DataPump"), QStringLiteral("Demos"), {}))
                  .hasMatch());
}

} // namespace
