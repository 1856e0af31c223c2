// The entities of the cube and the lists that hold them.
//
// Entities are plain objects with public fields, filled from the service's
// answers (see TLocalRadioCube's loaders). A list owns its items: clearing
// or destroying the list destroys them. Every entity is a TLocalCubeObject
// and carries a handle for report files.
//
// Texts from the service are kept as they came (single-byte texts on the
// wire); only the station name is entity-decoded on load.
#pragma once

#include "cube/cube_object.h"
#include "service/soap/qeltavrows.h"

#include <QString>

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace tavro {

// An ordered list that owns its items. Positions count from 0; a position
// outside the list raises ECubeError.
template <class T>
class TLocalOwningList {
public:
  TLocalOwningList() = default;
  TLocalOwningList(const TLocalOwningList &) = delete;
  TLocalOwningList &operator=(const TLocalOwningList &) = delete;

  int Count() const { return int(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }
  T *Items(int index) const;
  T *First() const { return m_items.empty() ? nullptr : m_items.front().get(); }
  T *Last() const { return m_items.empty() ? nullptr : m_items.back().get(); }
  // Position of the item, -1 when it is not in the list.
  int IndexOf(const T *item) const;

  // Appends and answers the item, now owned by the list.
  T *Add(std::unique_ptr<T> item);
  T *Add() { return Add(std::make_unique<T>()); }

  class const_iterator {
  public:
    using Base = typename std::vector<std::unique_ptr<T>>::const_iterator;
    using iterator_category = std::forward_iterator_tag;
    using value_type = T *;
    using difference_type = std::ptrdiff_t;
    using pointer = T *const *;
    using reference = T *;
    explicit const_iterator(Base it) : m_it(it) {}
    T *operator*() const { return m_it->get(); }
    const_iterator &operator++() {
      ++m_it;
      return *this;
    }
    bool operator==(const const_iterator &o) const { return m_it == o.m_it; }
    bool operator!=(const const_iterator &o) const { return m_it != o.m_it; }

  private:
    Base m_it;
  };
  const_iterator begin() const { return const_iterator(m_items.begin()); }
  const_iterator end() const { return const_iterator(m_items.end()); }

protected:
  void clearItems() { m_items.clear(); }
  void deleteItem(int index);
  void checkIndex(int index) const;

  std::vector<std::unique_ptr<T>> m_items;
};

// Lists whose items may be removed: Clear destroys all items, Delete the
// one at a position.
template <class T>
class TLocalClearableList : public TLocalOwningList<T> {
public:
  void Clear() { this->clearItems(); }
  void Delete(int index) { this->deleteItem(index); }
};

// ---------------------------------------------------------------- questions

class TLocalQuestionAnswer : public TLocalCubeObject {
public:
  TLocalQuestionAnswer() = default;
  TLocalQuestionAnswer(QString name, int code) : name(std::move(name)), code(code) {}

  QString name; // NAME
  int code = 0; // ID
};

class TLocalQuestionAnswerList : public TLocalClearableList<TLocalQuestionAnswer> {
public:
  // Ascending by code; answers with equal codes keep their order.
  void SortByCode();
};

class TLocalTAVROQuestion : public TLocalCubeObject {
public:
  QString name;
  int ID = 0;
  QString shortName; // SHORTNAME; filled only in the question groups' copies
  TLocalQuestionAnswerList answers;

  // Whether the result table shows a totals row for this question: store
  // "QELAnalyser.ini", section "TOTALS", key = the name; default true.
  bool TotalsEnabled() const;
  void SetTotalsEnabled(bool enabled) const;
};

class TLocalTAVROQuestionList : public TLocalClearableList<TLocalTAVROQuestion> {
public:
  // The last question with this ID, or none.
  TLocalTAVROQuestion *LastWithID(int id) const;
  // The first question with this ID, or none.
  TLocalTAVROQuestion *FindByID(int id) const;
};

// Questions with a negative ID stand for a dimension of the report.
enum TDimensionQuestion : int {
  DimStations = -1,
  DimDayParts = -4, // answers: the day-part groups (name, ID)
  DimWhereListened = -5,
  DimSurveys = -6,
  DimDayOfWeek = -7,
  DimTimeBands = -8,
  DimAudiences = -9, // answers: the audiences (name, ID)
  DimPlatform = -11, // the cube adds the answer 7 "Any Digital"
};

class TLocalQuestionSubGroup : public TLocalCubeObject {
public:
  TLocalTAVROQuestionList questions; // copies, separate from the cube's questions
  QString name;
};

class TLocalQuestionSubGroupList : public TLocalClearableList<TLocalQuestionSubGroup> {};

class TLocalQuestionGroup : public TLocalCubeObject {
public:
  int ID = 0;
  TLocalQuestionSubGroupList subGroups;
  QString name;
};

class TLocalQuestionGroupList : public TLocalClearableList<TLocalQuestionGroup> {};

// ----------------------------------------------------------------- stations

class TLocalStation : public TLocalCubeObject {
public:
  QString GUID;
  int ID = 0;                               // station number, 0 to 9998
  QString name;                             // trimmed and entity-decoded
  QString competitorsText;                  // the service's competitor answer, once fetched
  bool commercial = false;                  // ISCOMMERCIAL
  bool national = false;                    // ISNATIONAL: its competitors are all stations
  std::vector<TLocalStation *> competitors; // not owned
  QString makeUpString;                     // COMBIMAKEUPSTRING; non-empty for a combination
  int periodicity = 0;                      // 1 quarterly, 2 half-yearly, 4 yearly; 0 unknown
  QString industryCode;
  QString fingerprint;
  int trading = 0; // 1 for a trading station
  int sponsorship = 0;
  int airtime = 0;
  bool noLongerReporting = false;
  QString creator;     // GUID of the creating user
  bool ticked = false; // tick of the stations selector, kept across refills

  // The user's categories for the station. Setting them writes them to
  // the "stationcategories.ini" store at once (section "Categories", key
  // = industry code), so that nothing is lost if the program stops.
  const QString &CategoryText() const { return m_categoryText; }
  void SetCategoryText(const QString &text);
  // Sets the text as read from the store, without writing it back.
  void InitCategoryText(const QString &text) { m_categoryText = text; }

  // The name followed by " (T)" for a trading station, else " (R)".
  QString DisplayName() const;

  // <STATION INDUSTRYCODE=".." GUID=".." COMBIMAKEUPSTRING=".." NAME=".."
  // PERIODICITY=".."/>, values as they are.
  QString XmlFragment() const;

private:
  QString m_categoryText;
};

// The stations in service order, with a table from station number to
// position. Loads only append stations; Remove takes out one the service
// has deleted.
class TLocalStationList : public TLocalOwningList<TLocalStation> {
public:
  static constexpr int MaxStationID = 9998;

  TLocalStationList();
  // Writes every station's categories to the "stationcategories.ini"
  // store; for stations sharing an industry code the later one wins.
  ~TLocalStationList();

  // How many "bad id" messages are shown one by one; later bad IDs are
  // gathered for ReportBadIDs.
  static constexpr int BadIDMessagesShown = 3;

  // Appends the station. An ID outside 0 to 9998 shows "bad id" (the
  // first few times; then the ID is kept for ReportBadIDs); such a
  // station is appended all the same but cannot be found by ID.
  TLocalStation *Add(std::unique_ptr<TLocalStation> station);
  // Shows one message listing the bad IDs gathered since the last report,
  // if any (a hostile list would otherwise open a box per station).
  void ReportBadIDs();

  // The station with this number, or none: for a number never added,
  // and for a number outside 0 to 9998 (which also shows the number
  // followed by " index out of range in station list").
  TLocalStation *StationByID(int id) const;

  // Removes and destroys the station (one the service no longer has); the
  // others keep their numbers. Answers false when it is not in the list.
  bool Remove(const TLocalStation *station);

  // Writes the categories as the destructor does; errors of the store
  // are raised.
  void WriteCategories() const;

private:
  std::vector<int> m_idTable; // station number -> position, -1 when none
  int m_badIDsShown = 0;
  std::vector<int> m_badIDsGathered;
};

// A combination station being built or edited; not kept in the cube.
class TCombiStation {
public:
  void AddIncludedStation(TLocalStation *station) { included.push_back(station); }
  void AddExcludedStation(TLocalStation *station) { excluded.push_back(station); }
  int IncludedCount() const { return int(included.size()); }
  int ExcludedCount() const { return int(excluded.size()); }
  TLocalStation *IncludedStation(int index) const { return included.at(size_t(index)); }
  TLocalStation *ExcludedStation(int index) const { return excluded.at(size_t(index)); }
  void Clear() {
    included.clear();
    excluded.clear();
  }

  // Each included station's ID followed by ","; then "-" and the ID of
  // each excluded station: included 12, 34 and excluded 56, 78 give
  // "12,34,-56-78".
  QString StationString() const;

  std::vector<TLocalStation *> included; // not owned
  std::vector<TLocalStation *> excluded; // not owned
  QString name;
  QString makeUpString; // station string of the combination being edited
  int stationID = -1;   // -1: to be stored as a new station
  QString GUID;         // of the combination being edited
};

// ---------------------------------------------------------------- audiences

class TLocalDemographic : public TLocalCubeObject {
public:
  int ID = 0;
  QString GUID;
  QString name;
  QString selectionString; // SELSTRING; never empty in the cube
  int owner = 0;           // -1: a standard audience of no user
  QString creator;
  bool ticked = false; // tick of the audiences selector

  // <DEMOGRAPHIC GUID=".." NAME=".." SELSTRING=".."/>
  QString XmlFragment() const;
};

class TLocalDemographicList : public TLocalClearableList<TLocalDemographic> {
public:
  TLocalDemographic *FindByGUID(const QString &guid) const;
};

// ---------------------------------------------------------------- day parts

class TLocalDayPart : public TLocalCubeObject {
public:
  QString GUID;
  int positionInGroup = -1; // cache of TLocalDayPartGroup::PositionOf
  int ID = 0;
  // Monday start, Monday end, Tuesday start, ..., Sunday end; -1: none.
  std::array<int, 14> segments{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  QString name;

  // Day 0 = Monday ... 6 = Sunday. A day outside 0-6 shows a message and
  // answers -1.
  int StartBand(int day) const;
  int EndBand(int day) const;
  // Clock times (fractions of a day) of the start of the start segment,
  // of the start of the end segment, and of the end of the end segment;
  // -1 for a day without time.
  double StartTime(int day) const;
  double EndTime(int day) const;
  double EndBoundary(int day) const;

  // Identifies day parts of equal times: seven "1"/"0" flags, Monday to
  // Sunday, "1" where the day's end time differs from its start time;
  // then the times of Tuesday, of Sunday and of Monday, each
  // "start-end" in the user's long time format cut to five characters,
  // all joined by ",".
  QString Key() const;

  // The segments in the service's form.
  TDayPartSegments Segments() const;
  void SetSegments(const TDayPartSegments &s);

  // <DAYPART ID=".." NAME=".." MONDAYSTART=".." ... SUNDAYEND=".." GUID=".."/>
  QString XmlFragment() const;
};

// "MONDAYSTART", "MONDAYEND", ..., "SUNDAYEND" for segment index 0-13.
const char *DayPartSegmentAttribute(int index);

class TLocalDayPartList : public TLocalClearableList<TLocalDayPart> {
public:
  // Replaces the order by `order`, which must hold the same items.
  void Reorder(const std::vector<TLocalDayPart *> &order);
  // Removes and destroys every day part with this ID; answers how many.
  int DeleteAllWithID(int id);
};

class TLocalDayPartGroup : public TLocalCubeObject {
public:
  QString GUID;
  TLocalDayPartList dayParts;
  QString name;
  int ID = 0;
  int userID = 0;
  bool permanent = false;
  // CREATOR: "0" for a standard group, the user's own GUID for theirs, the
  // owner's for a colleague's; empty from a service that does not say.
  QString creator;

  // The day part's position as the data request sends it: its cached
  // position when set; else its position in this group, or when it is not
  // in the group the position of the last day part of equal Key (-1 when
  // none). The answer is cached in the day part.
  int PositionOf(TLocalDayPart *dayPart) const;

  // "<DAYPARTGROUP>", each day part's fragment ("/>" of the one at
  // `selected` replaced by " SELECTED/>"), "</DAYPARTGROUP>".
  QString XmlFragment(int selected) const;
};

class TLocalDayPartGroupList : public TLocalClearableList<TLocalDayPartGroup> {
public:
  TLocalDayPartGroup *FindByGUID(const QString &guid) const;
  TLocalDayPartGroup *FindByID(int id) const;
};

// ------------------------------------------------------ time bands, surveys

class TLocalTimeBand : public TLocalCubeObject {
public:
  int ID = 0;
  int start = 0;
  int duration = 0;
  double factor = 0;
  QString name;
};

class TLocalTimeBandList : public TLocalOwningList<TLocalTimeBand> {};

class TLocalSurvey : public TLocalCubeObject {
public:
  int ID = 0;
  QString name;
  QString ident;
};

class TLocalSurveyList : public TLocalOwningList<TLocalSurvey> {
public:
  TLocalSurvey *FindByID(int id) const;
};

// ------------------------------------------------------ template definitions

void RaiseListIndexError(int index, int count);

template <class T>
T *TLocalOwningList<T>::Items(int index) const {
  checkIndex(index);
  return m_items[size_t(index)].get();
}

template <class T>
int TLocalOwningList<T>::IndexOf(const T *item) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].get() == item)
      return int(i);
  return -1;
}

template <class T>
T *TLocalOwningList<T>::Add(std::unique_ptr<T> item) {
  m_items.push_back(std::move(item));
  return m_items.back().get();
}

template <class T>
void TLocalOwningList<T>::deleteItem(int index) {
  checkIndex(index);
  m_items.erase(m_items.begin() + index);
}

template <class T>
void TLocalOwningList<T>::checkIndex(int index) const {
  if (index < 0 || size_t(index) >= m_items.size())
    RaiseListIndexError(index, int(m_items.size()));
}

} // namespace tavro
