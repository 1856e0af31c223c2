#pragma once
// The walk of a planner's day: the real program, under a display, driven
// through sequences a day of use brings rather than each window once (the
// smoke walk does that, app/smoke_walk.h). Keys go through the display
// server (xdotool), so the program meets them as it meets a user's: menus'
// Alt letters, shortcuts, focus. A colleague works on the same service
// meanwhile through tavro-call, a program and a session of their own.
//
// The sequences: the log-in and a bad line in the settings file; the main
// report driven by the keyboard alone; an "or" audience built, saved and
// edited; a colleague's combination ticked and chosen, deleted by the
// colleague, and a refresh; a station set loaded and cancelled; Select
// Surveys showing every survey; the TSA Station Search by name; a day part
// drawn with the keyboard alone. Each step checks what the user would see
// or what the service keeps: a wrong saved string, a stale item, a lost
// tick, focus that left the user's place, or a step that never settles ends
// the program with exit code 5 and says which step; the program ending by
// itself is told by the exit code of main().
//
// Started by main() when TAVRO_DAY_WALK is set; TAVRO_SMOKE_USER and
// TAVRO_SMOKE_PASSWORD answer the log-in, TAVRO_DAY_COLLEAGUE ("user:password")
// is the colleague, TAVRO_DAY_CALL the tavro-call program and
// TAVRO_DAY_ENDPOINT the service; TAVRO_DAY_SHOTS, when set, names a folder
// for screenshots of the main sights and of a failure. Everything runs from a timer on the GUI
// thread, which keeps running inside the modal dialogs the steps open.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QTimer;

namespace tavro {

class TfrmMain;

class TDayWalk : public QObject {
public:
  explicit TDayWalk(TfrmMain &window, QObject *parent = nullptr);

  /// Begins once the event loop runs (before the start-up, whose log-in it
  /// answers).
  void Start();
  /// 0 when every step passed, 5 when one failed, 3 when the program
  /// ended before the walk did.
  int Verdict() const;

private:
  struct TItem {
    QString what;
    std::function<void()> act;   // queued, so that a modal dialog may open
    std::function<bool()> until; // waited for
    std::function<QString()> check;
    int timeoutMs = 15000;
  };

  void script();
  void loginAndSettings();
  void reportByKeyboard();
  void orAudience();
  void colleaguesCombination();
  void loadSetAndCancel();
  void selectSurveys();
  void tsaSearch();
  void dayPartByKeyboard();
  void finish();

  void act(const QString &what, std::function<void()> act);
  void waitFor(const QString &what, std::function<bool()> until, int timeoutMs = 15000);
  void expect(const QString &what, std::function<QString()> check);
  /// Key presses through the display server, as xdotool names them.
  void keys(const QString &what, const QStringList &keys);
  void type(const QString &what, const QString &text);
  /// Tab until `objectName` has the focus (at most `most` presses).
  void tabTo(const QString &what, const QString &objectName, int most = 60);
  /// A screenshot of the screen (TAVRO_DAY_SHOTS).
  void shot(const QString &name);
  /// The report asked and shown (or refused with a message).
  void reportSettles(const QString &what);

  /// Runs tavro-call as the colleague; the answer, or "" and a failure.
  QString colleague(const QStringList &operation);

  void tick();
  void fail(const QString &why);

  TfrmMain &m_window;
  QTimer *m_timer;
  std::vector<TItem> m_items;
  size_t m_next = 0;
  qint64 m_waitStarted = -1;
  bool m_inTick = false;
  int m_verdict = 3;
  QString m_combinationGuid; // the colleague's
  QString m_combinationName;
  QString m_audienceString;
  int m_ticksBefore = 0;
};

} // namespace tavro
