// The presentation: the details dialog and its keyword grid, slides of
// both embed types and of a chart without a grid, templates used and
// refused, saving, the HTML style's pictures, "Preview" and "Complete
// Presentation".

#include "output/chart_panel.h"
#include "output/frm_presentation_pack.h"
#include "output/output_files.h"
#include "output/pptx_document.h"
#include "output/presentation.h"
#include "output/presentation_pack.h"
#include "output/report_printer.h"
#include "output_test_support.h"
#include "qt_gtest_printers.h"
#include "scoped_config_dir.h"
#include "screenshots.h"
#include "scripted_dialogs.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>
#include <utility>

using namespace tavro;
using namespace tavro::test;

namespace {

// Reads column 0 of every grid row and puts an empty string where a row has no item, so blank rows
// still count in the list and its size.
QStringList keywordColumn(const TFormPresentationPack &dialog) {
  QStringList keys;
  const QTableWidget *grid = dialog.KeywordGrid();
  for (int row = 0; row < grid->rowCount(); ++row)
    keys << (grid->item(row, 0) ? grid->item(row, 0)->text() : QString());
  return keys;
}

// Each test gets its own config folder and temporary folder. TMPDIR and XDG_DATA_HOME point into
// that folder, so picture folders and user templates are created there. A bar chart of the station
// table is also on screen before the test body runs.
class PresentationTest : public testing::Test {
protected:
  void SetUp() override {
    // Asserting in SetUp stops the test before anything is written outside the temporary folder.
    ASSERT_TRUE(m_config.IsValid());
    ASSERT_TRUE(m_dir.isValid());
    // The old values are kept so that TearDown can restore them for later tests in the same
    // process.
    m_oldTemp = qgetenv("TMPDIR");
    m_oldData = qgetenv("XDG_DATA_HOME");
    qputenv("TMPDIR", m_dir.filePath(QStringLiteral("tmp")).toUtf8());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
    // Only tmp is made here; the template test creates the folder under data itself with mkpath.
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    // The chart is sized and shown so that its view has a real viewport, which the native-chart
    // test compares against after drawing pictures.
    chart.resize(900, 500);
    chart.show();
    chart.ShowChart(BuildChartData(table, TChartKind::Bar));
  }
  void TearDown() override {
    qputenv("TMPDIR", m_oldTemp);
    qputenv("XDG_DATA_HOME", m_oldData);
  }

  QString file(const QString &name) const { return m_dir.filePath(name); }
  // With TAVRO_SCREENSHOT_DIR set, the dialog as it shows, for looking at.
  static void screenshot(QDialog &dialog, const QString &name) { KeepScreenshot(dialog, name, 0); }
  QString pictureFolder() const {
    // The trailing slash lets file names be appended directly, as in the names x1.bmp and
    // PRPACK1.HTM used below.
    return m_dir.filePath(QStringLiteral("tmp/tavro-%1/").arg(getuid()));
  }

  // The details dialog answered as the user would.
  void answerDetails(std::function<void(TFormPresentationPack &)> fill) {
    // The handler is keyed by the dialog's class name. It runs fill on the dialog and then reports
    // Accepted, as if OK had been pressed.
    dialogs.OnModal(QStringLiteral("tavro::TFormPresentationPack"),
                    [fill = std::move(fill)](QDialog &d) {
                      fill(static_cast<TFormPresentationPack &>(d));
                      return int(QDialog::Accepted);
                    });
  }

  // EXPECT rather than ASSERT, so the object is still returned and checked when ReadPptx reports
  // an error or lists problems.
  QJsonObject readBack(const QString &path) {
    QString error;
    QJsonObject read = ReadPptx(path, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(read.value(QStringLiteral("problems")).toArray().isEmpty());
    return read;
  }

  ScopedConfigDir m_config;
  QTemporaryDir m_dir;
  QByteArray m_oldTemp, m_oldData;
  ScriptedDialogs dialogs;
  // Members are built in declaration order, so dialogs, printer and table all exist before chart,
  // which takes dialogs and printer in its constructor.
  TReportPrinter printer;
  TResultTable table = StationTable();
  TChartPanel chart{dialogs, printer};
};

} // namespace

TEST_F(PresentationTest, KeywordGridFillsItsEmptyRowsThenGrows) {
  TFormPresentationPack dialog(dialogs);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Presentation Pack details"));
  // Rows 1 to 9 of the grid below its heading row.
  EXPECT_EQ(keywordColumn(dialog), (QStringList{"%COMPANY%", "%CONTACT%", "%BRAND%", "%TITLE%",
                                                "%YOURNAME%", "", "", "", ""}));
  // There is one queued answer per NewKeywordClick below. Each non-empty answer is trimmed,
  // upper-cased and wrapped in percent signs: "agency" gives "%AGENCY%" and " Phone " gives
  // "%PHONE%". QString() is an empty answer and std::nullopt a cancelled one.
  dialogs.AnswerInput({QStringLiteral("agency"), QStringLiteral(" Phone "), QStringLiteral("a"),
                       QStringLiteral("b"), QStringLiteral("fifth"), QString(), std::nullopt});
  // The first four keywords fill the four empty rows, at indices 5 to 8, without adding rows.
  for (int i = 0; i < 4; ++i)
    dialog.NewKeywordClick();
  EXPECT_EQ(keywordColumn(dialog).mid(5), (QStringList{"%AGENCY%", "%PHONE%", "%A%", "%B%"}))
      << "rows 6 to 9";
  // No empty row is left, so the fifth keyword adds a row and the count goes from 9 to 10.
  dialog.NewKeywordClick();
  EXPECT_EQ(dialog.KeywordGrid()->rowCount(), 10) << "an eleventh row, row 10";
  EXPECT_EQ(keywordColumn(dialog).last(), QStringLiteral("%FIFTH%"));
  dialog.NewKeywordClick(); // an empty answer
  dialog.NewKeywordClick(); // cancelled
  // Neither the empty answer nor the cancelled one adds a row.
  EXPECT_EQ(dialog.KeywordGrid()->rowCount(), 10);
  dialog.KeywordGrid()->item(0, 1)->setText(QStringLiteral("QEL"));
  // Keywords() joins each row's two cells with "=". All 10 rows are included, even rows whose
  // value is still empty.
  EXPECT_EQ(dialog.Keywords().first(), QStringLiteral("%COMPANY%=QEL"));
  EXPECT_EQ(dialog.Keywords().size(), 10);
  screenshot(dialog, QStringLiteral("presentation-details-powerpoint"));
  dialog.setStyle(TFormPresentationPack::StyleHtml);
  screenshot(dialog, QStringLiteral("presentation-details-html"));
  // The completion dialog is built only for its screenshot, with an empty string and 0 as
  // arguments.
  TFormPresentationComplete complete(dialogs, QString(), 0);
  screenshot(complete, QStringLiteral("presentation-complete"));
}

TEST_F(PresentationTest, CancellingTheDetailsLeavesNoPresentation) {
  TQELPresentation presentation(dialogs, nullptr);
  // No answer is scripted for the details dialog, so it is shown once (see modalShown) but
  // configuring fails and nothing starts.
  EXPECT_FALSE(presentation.ConfigurePresentation());
  EXPECT_EQ(dialogs.modalShown,
            std::vector<QString>{QStringLiteral("tavro::TFormPresentationPack")});
  EXPECT_FALSE(presentation.configured);
  EXPECT_FALSE(presentation.ProgramStarted());
}

TEST_F(PresentationTest, NativeChartsFromTheGridAndPicturesWithoutOne) {
  TQELPresentation presentation(dialogs, nullptr);
  // Set before configuring so the test can check how the dialog shows it: EmbedMSGraph appears as
  // EmbedCharts.
  presentation.embedType = TQELPresentation::EmbedMSGraph;
  answerDetails([](TFormPresentationPack &d) {
    EXPECT_EQ(d.EmbedType(), TFormPresentationPack::EmbedCharts) << "as the window set it";
    EXPECT_EQ(d.style(), TFormPresentationPack::StylePowerpoint);
  });
  ASSERT_TRUE(presentation.ConfigurePresentation());
  EXPECT_TRUE(presentation.ProgramStarted());
  // With no template the slide is 960 x 540 points. At 12700 EMU per point that is the 12192000
  // width that the template test replaces.
  EXPECT_EQ(presentation.slideWidth, 960);
  EXPECT_EQ(presentation.slideHeight, 540);

  presentation.AddBarChartSlide(chart, &table);
  // The pie slide is taken from whatever the panel shows, so the chart is switched to a pie first.
  chart.ShowChart(BuildChartData(table, TChartKind::Pie));
  presentation.AddPieChartSlide(chart, &table);
  // The preference chart: no grid, so a picture even with "Use MSGraph".
  presentation.AddBarChartSlide(chart, nullptr);
  EXPECT_EQ(presentation.SlideCount(), 3);
  EXPECT_TRUE(presentation.HasUnsavedSlides());

  // Saving: cancelled, then written where the user says.
  EXPECT_FALSE(presentation.FinishPresentation());
  EXPECT_TRUE(presentation.HasUnsavedSlides());
  const QString path = file(QStringLiteral("charts.pptx"));
  dialogs.AnswerFileNames({path});
  EXPECT_TRUE(presentation.FinishPresentation());
  EXPECT_FALSE(presentation.HasUnsavedSlides());
  EXPECT_EQ(presentation.SavedPath(), path);

  const QJsonArray slides = readBack(path).value(QStringLiteral("slides")).toArray();
  ASSERT_EQ(slides.size(), 3);
  const auto charts = [&](int s) {
    return slides.at(s).toObject().value(QStringLiteral("charts")).toArray();
  };
  EXPECT_EQ(charts(0).at(0).toObject().value(QStringLiteral("type")).toString(),
            QStringLiteral("bar3DChart"));
  // The station table has three measure columns (Reach, Reach %, Hours), so the pie slide holds
  // three charts.
  EXPECT_EQ(charts(1).size(), 3) << "a pie per column";
  EXPECT_TRUE(charts(2).isEmpty());
  const QJsonArray pictures = slides.at(2).toObject().value(QStringLiteral("pictures")).toArray();
  ASSERT_EQ(pictures.size(), 1);
  // Drawn for its place (480 x 270 points of a 960 x 540 slide) at 96
  // pixels an inch, twice over, and filling that place.
  EXPECT_EQ(pictures.at(0).toObject().value(QStringLiteral("pixels")).toArray(),
            (QJsonArray{1280, 720}));
  EXPECT_EQ(pictures.at(0).toObject().value(QStringLiteral("frame")).toArray(),
            (QJsonArray{240 * 12700, 135 * 12700, 480 * 12700, 270 * 12700}));
  // Drawing the picture at 1280 x 720 must not leave the on-screen chart resized away from its
  // viewport.
  EXPECT_EQ(chart.Chart()->size().toSize(), chart.View()->viewport()->size())
      << "the chart on the screen keeps its size";
  EXPECT_EQ(slides.at(0).toObject().value(QStringLiteral("title")).toArray(),
            (QJsonArray{"Reach, Reach %, Hours by Station"}));
}

TEST_F(PresentationTest, BitmapsWhenTheUserSaysSo) {
  TQELPresentation presentation(dialogs, nullptr);
  presentation.embedType = TQELPresentation::EmbedMSGraph;
  // The user's choice in the dialog replaces the EmbedMSGraph value set before configuring.
  answerDetails(
      [](TFormPresentationPack &d) { d.SetEmbedType(TFormPresentationPack::EmbedBitmaps); });
  ASSERT_TRUE(presentation.ConfigurePresentation());
  EXPECT_EQ(presentation.embedType, TQELPresentation::EmbedBitmaps);
  // The queued answer is used by FootnoteClick. The footnote then travels with the next slide
  // added from the panel.
  dialogs.AnswerInput({QStringLiteral("Source: TAVRO demo")});
  chart.FootnoteClick();
  presentation.AddLineChartSlide(chart, &table);
  const QString path = file(QStringLiteral("bitmaps.pptx"));
  dialogs.AnswerFileNames({path});
  ASSERT_TRUE(presentation.FinishPresentation());
  const QJsonObject slide =
      readBack(path).value(QStringLiteral("slides")).toArray().at(0).toObject();
  // With bitmaps the slide holds no native chart, only the single picture.
  EXPECT_TRUE(slide.value(QStringLiteral("charts")).toArray().isEmpty());
  EXPECT_EQ(slide.value(QStringLiteral("pictures")).toArray().size(), 1);
  EXPECT_EQ(slide.value(QStringLiteral("footnote")).toObject().value(QStringLiteral("text")),
            QStringLiteral("Source: TAVRO demo"));
}

TEST_F(PresentationTest, TemplatesAreListedUsedOrRefused) {
  // A usable template (4:3) and a broken one in the user's folder.
  const QString folder = UserTemplateFolder();
  // UserTemplateFolder lies under the temporary folder because XDG_DATA_HOME was pointed there in
  // SetUp.
  ASSERT_TRUE(folder.startsWith(m_dir.path()));
  ASSERT_TRUE(QDir().mkpath(folder));
  // The template starts from a new document's package, and only the slide width in
  // presentation.xml is changed.
  TOpcPackage design = TPptxDocument::New().Package();
  QByteArray xml = design.Part(QStringLiteral("/ppt/presentation.xml"));
  // 9144000 EMU / 12700 = 720 points, giving 4:3 against the 540-point height; this is the width
  // checked on the Square presentation.
  xml.replace("cx=\"12192000\"", "cx=\"9144000\"");
  design.SetPart(QStringLiteral("/ppt/presentation.xml"), xml);
  WriteFileWhole(folder + QStringLiteral("/Square.design.potx"), design.ToBytes());
  // Listing does not open the files, so this file still appears in the list.
  WriteFileWhole(folder + QStringLiteral("/Broken.potx"), "not a package");

  {
    TFormPresentationPack dialog(dialogs);
    EXPECT_EQ(dialog.TemplateDirectory(), folder) << "the folder that holds templates";
    QStringList names;
    for (int i = 0; i < dialog.TemplateList()->count(); ++i)
      names << dialog.TemplateList()->itemText(i);
    // "- None -" is listed first, and Square.design.potx is shown as just "Square".
    EXPECT_EQ(names, (QStringList{"- None -", "Broken", "Square"}));
  }

  // Each template gets a new presentation whose details dialog selects the template by its shown
  // name.
  const auto start = [&](const QString &name) {
    auto presentation = std::make_unique<TQELPresentation>(dialogs, nullptr);
    answerDetails([name](TFormPresentationPack &d) {
      d.TemplateList()->setCurrentIndex(d.TemplateList()->findText(name));
    });
    EXPECT_TRUE(presentation->ConfigurePresentation()) << name.toStdString();
    return presentation;
  };
  auto square = start(QStringLiteral("Square"));
  EXPECT_EQ(square->slideWidth, 720);
  EXPECT_EQ(square->TemplatePath(), folder + QStringLiteral("/Square.design.potx"));
  EXPECT_TRUE(dialogs.messages.empty());

  auto broken = start(QStringLiteral("Broken"));
  // A refused template is reported once as an error, yet ConfigurePresentation still returned true
  // inside start.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(
      QStringLiteral("PowerPoint cannot apply this template\n")));
  EXPECT_EQ(dialogs.messages[0].type, TMsgDlgType::Error);
  // The presentation goes on without it.
  EXPECT_TRUE(broken->ProgramStarted());
  // Without the template the presentation falls back to the 960-point default and keeps no
  // template path.
  EXPECT_EQ(broken->slideWidth, 960);
  EXPECT_TRUE(broken->TemplatePath().isEmpty());
  broken->AddBarChartSlide(chart, &table);
  EXPECT_EQ(broken->SlideCount(), 1);
}

TEST_F(PresentationTest, HtmlStyleSavesPicturesOnlyAfterPreview) {
  // Without "Preview": no picture folder, so no pictures.
  TQELPresentation plain(dialogs, nullptr);
  answerDetails([](TFormPresentationPack &d) { d.setStyle(TFormPresentationPack::StyleHtml); });
  ASSERT_TRUE(plain.ConfigurePresentation());
  EXPECT_EQ(plain.style, TQELPresentation::StyleHtml);
  // In the HTML style, configuring does not start the program, and adding a slide draws no picture
  // when there has been no preview.
  EXPECT_FALSE(plain.ProgramStarted());
  plain.AddBarChartSlide(chart, &table);
  EXPECT_EQ(plain.pictureCounter, 0);
  EXPECT_FALSE(QFileInfo::exists(pictureFolder() + QStringLiteral("x1.bmp")));

  // With "Preview": the header page opened with its keywords filled in,
  // then one bitmap per chart.
  const QString pages = file(QStringLiteral("pages"));
  QDir().mkpath(pages);
  // The header page uses two keywords. Only %COMPANY% is given a value, so %BRAND% becomes empty
  // in the copy.
  WriteFileWhole(pages + QStringLiteral("/PRPACK1.HTM"),
                 "<html><body><h1>%COMPANY%</h1><p>%BRAND%</p></body></html>");
  TQELPresentation previewed(dialogs, nullptr);
  answerDetails([&](TFormPresentationPack &d) {
    d.setStyle(TFormPresentationPack::StyleHtml);
    // The field is reached by object name; the folder it names is where the preview looks for
    // PRPACK1.HTM.
    d.findChild<QLineEdit *>(QStringLiteral("EditTemplateDir"))->setText(pages);
    d.KeywordGrid()->item(0, 1)->setText(QStringLiteral("QEL Media"));
    // Preview runs inside the handler, before the dialog is accepted, because that is where the
    // picture folder gets set.
    d.PreviewClick();
  });
  ASSERT_TRUE(previewed.ConfigurePresentation());
  EXPECT_EQ(previewed.pictureFolder, pictureFolder());
  ASSERT_EQ(dialogs.openedDocuments.size(), 1u);
  const QString header = pictureFolder() + QStringLiteral("PRPACK1.HTM");
  // The opened document is the filled-in copy in the picture folder, not the page in the pages
  // folder.
  EXPECT_EQ(dialogs.openedDocuments[0], QUrl::fromLocalFile(header).toString());
  QFile page(header);
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  EXPECT_EQ(page.readAll(), QByteArray("<html><body><h1>QEL Media</h1><p></p></body></html>"));
  EXPECT_TRUE(previewed.keywords.contains(QStringLiteral("%COMPANY%=QEL Media")));

  previewed.AddBarChartSlide(chart, &table);
  previewed.AddPieChartSlide(chart, &table);
  EXPECT_EQ(previewed.pictureCounter, 2);
  // Pictures are numbered from 1 by pictureCounter, one per slide added after the preview.
  for (const char *name : {"x1.bmp", "x2.bmp"}) {
    const QImage bitmap(pictureFolder() + QLatin1String(name), "BMP");
    EXPECT_FALSE(bitmap.isNull()) << name;
    // Pixel (1, 1) sits in the background rather than on a bar or a slice, so it shows the
    // background colour.
    EXPECT_EQ(bitmap.pixelColor(1, 1).rgb(), qRgb(255, 255, 255)) << "white background";
  }

  // Closing: "Complete Presentation", whose "Mail" opens a new mail.
  dialogs.OnModal(QStringLiteral("tavro::TFormPresentationComplete"), [](QDialog &d) {
    auto &complete = static_cast<TFormPresentationComplete &>(d);
    EXPECT_EQ(complete.windowTitle(), QStringLiteral("Complete Presentation"));
    complete.SetEmailAddress(QStringLiteral("planner@example.com"));
    complete.MailClick();
    EXPECT_TRUE(
        complete.findChild<QPushButton *>(QStringLiteral("btnPreviewPresentation"))->isEnabled());
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(previewed.FinishPresentation());
  EXPECT_EQ(dialogs.openedDocuments.back(), QStringLiteral("mailto:planner@example.com"));
  EXPECT_FALSE(plain.FinishPresentation()) << "completion dialog cancelled";

  // A missing header page is said, not ignored.
  TFormPresentationPack dialog(dialogs);
  dialog.findChild<QLineEdit *>(QStringLiteral("EditTemplateDir"))->setText(file("none"));
  const size_t before = dialogs.messages.size();
  dialog.PreviewClick();
  ASSERT_EQ(dialogs.messages.size(), before + 1);
  EXPECT_TRUE(dialogs.messages.back().text.contains(QLatin1String("PRPACK1.HTM")));
}
