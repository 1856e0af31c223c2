#pragma once
// Selection strings (the text form of an audience and of the report's
// filters) and the XML fragments by which the analyser names stations,
// audiences and day parts.
//
// A selection string is a list of conditions, each "question,low,low,high,
// operator," (plus answer codes for operator 7) ended by "~"; or-parts are
// enclosed in "(" ")" and joined by "#"; conditions after the last ")" are
// extras that hold for every or-part. The station and day-part markers -1,
// -101 and -102 have the four fields "marker,GUID,0,0,".

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::engine {

/// A request the engine cannot answer; the message is meant for the user.
class ERequestError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class TOperator { Equal = 0, Greater, Less, GreaterEqual, LessEqual, Between, NotEqual, In };

struct TCondition {
  int question = 0;
  TOperator op = TOperator::Equal;
  long low = 0;
  long high = 0;
  std::vector<long> values; // operator In
  std::string guid;         // markers -1, -101, -102

  /// Whether a value satisfies the condition's operator.
  bool Holds(long v) const;
};

struct TOrPart {
  std::vector<TCondition> conditions; // all must hold
};

/// A selection: any of its parts must hold. No parts means no restriction.
struct TSelection {
  std::vector<TOrPart> parts;
  bool empty() const { return parts.empty(); }
};

// Pseudo-questions and markers.
constexpr int kQStation = -1;
constexpr int kQDayPart = -4;
constexpr int kQPlace = -5;
constexpr int kQSurvey = -6;
constexpr int kQDay = -7;
constexpr int kQTimeBand = -8;
constexpr int kQAudience = -9;
constexpr int kQPlatform = -11;
constexpr int kQNotStation = -101;
constexpr int kQDayPartMarker = -102;

/// Parses a selection string; `what` names it in error messages ("the
/// audience", "searchString"). Throws ERequestError when malformed.
TSelection ParseSelection(std::string_view text, const std::string &what);

/// Both selections must hold: every pair of parts joined.
TSelection Conjoin(const TSelection &a, const TSelection &b);

/// One element of an XML fragment the analyser sent, read by attribute.
struct TElement {
  std::string name;      // element name, upper case
  std::string text;      // the element's text from "<" to its end
  bool selected = false; // carries the SELECTED mark
  /// The value of an attribute, empty when missing (names without regard
  /// to letter case).
  std::string Attr(std::string_view attribute) const;
  /// The value of an attribute that may hold quotes (SELSTRING of an
  /// audience), found from the element's end: read to the quote before the
  /// next attribute (the CREATOR the service's own audience list writes
  /// after it), else to the element's last quote, so quotes inside it survive.
  std::string LastAttr(std::string_view attribute) const;
  /// The NAME of an audience, whose value may itself hold quotes: the text
  /// between NAME=" and the quote before the SELSTRING attribute.
  std::string AudienceName() const;
};

/// The elements named `element` in a fragment, in order. `what` names the
/// parameter in error messages; a fragment that is not empty but holds no
/// such element, or an element without its end, is an error.
std::vector<TElement> ReadElements(std::string_view fragment, std::string_view element,
                                   const std::string &what);

} // namespace tavro::engine
