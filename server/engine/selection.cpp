/*
 * Turns the request's selection strings into an or-of-and structure and reads attribute values
 * from element fragments. ParseSelection splits the text into "(...)" or-parts joined by "#", each
 * holding "~"-ended conditions that ParseConditions and ParseCondition read; conditions trailing
 * the last part are appended to every part. Conjoin joins two selections by crossing their parts,
 * and TCondition::Holds tests one answer value. ReadElements cuts self-closing elements out of a
 * fragment, and TElement's readers find attributes by searching an upper-cased copy, which keeps
 * the same offsets, so values come back in their original case. Every rejected input throws
 * ERequestError naming the text.
 */
#include "server/engine/selection.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tavro::engine {

namespace {

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    --b;
  return std::string(s.substr(a, b - a));
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char &c : u)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

/// The text that starts an attribute: a space, the name in upper case, "=" and a quote.
std::string AttributeKey(std::string_view attribute) {
  std::string key(1, ' ');
  key += Upper(attribute);
  key += "=\"";
  return key;
}

// Trims first and needs the whole rest consumed: " 12 " gives 12, while "12a" and a blank field
// fail.
bool ToLong(std::string_view s, long &out) {
  std::string t = Trim(s);
  if (t.empty())
    return false;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size();
}

[[noreturn]] void Bad(const std::string &what, std::string_view text, const std::string &why) {
  throw ERequestError(what + " \"" + std::string(text) + "\" is not a valid selection: " + why);
}

// A trailing blank field after the last comma is dropped, but a blank field in the middle is kept
// and then fails ToLong. Station, not-station and day-part-marker conditions take only a GUID from
// field 1.
TCondition ParseCondition(std::string_view text, const std::string &what, std::string_view whole) {
  std::vector<std::string_view> f;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) {
      if (!Trim(text.substr(at)).empty())
        f.push_back(text.substr(at));
      break;
    }
    f.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  TCondition c;
  long q = 0;
  if (f.empty() || !ToLong(f[0], q))
    Bad(what, whole,
        "the condition \"" + std::string(text) + "\" does not start with a question number");
  c.question = static_cast<int>(q);
  if (c.question == kQStation || c.question == kQNotStation || c.question == kQDayPartMarker) {
    if (f.size() < 2 || Trim(f[1]).empty())
      Bad(what, whole, "the condition \"" + std::string(text) + "\" names no GUID");
    c.guid = Trim(f[1]);
    return c;
  }
  long op = 0;
  // Fields 1, 3 and 4 are read as low, high and operator; field 2 is not read. "5,1,0,3,2" gives
  // question 5, low 1, high 3 and operator 2.
  if (f.size() < 5 || !ToLong(f[1], c.low) || !ToLong(f[3], c.high) || !ToLong(f[4], op))
    Bad(what, whole,
        "the condition \"" + std::string(text) +
            "\" needs a question, low value, low value, high value and operator, "
            "all numbers");
  if (op < 0 || op > 7)
    Bad(what, whole,
        "the condition \"" + std::string(text) + "\" has the unknown operator " +
            std::to_string(op));
  c.op = static_cast<TOperator>(op);
  // The open-ended operators reset the bound they do not test, so Greater keeps low and sets high
  // to 99, and Less sets low to 0.
  if (c.op == TOperator::Greater || c.op == TOperator::GreaterEqual)
    c.high = 99;
  if (c.op == TOperator::Less || c.op == TOperator::LessEqual)
    c.low = 0;
  // Answer codes come from field 5 on, with blanks and repeats skipped: "7,0,0,0,op,1,2,2,,3"
  // gives the values 1, 2 and 3.
  if (c.op == TOperator::In) {
    for (std::size_t k = 5; k < f.size(); ++k) {
      long v = 0;
      if (Trim(f[k]).empty())
        continue;
      if (!ToLong(f[k], v))
        Bad(what, whole, "the answer code \"" + std::string(f[k]) + "\" is not a number");
      if (std::find(c.values.begin(), c.values.end(), v) == c.values.end())
        c.values.push_back(v);
    }
  }
  return c;
}

// Each condition must be ended by "~". Blank text gives no conditions, but an empty condition
// between tildes or leftover text after the last tilde throws.
std::vector<TCondition> ParseConditions(std::string_view text, const std::string &what,
                                        std::string_view whole) {
  std::vector<TCondition> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t tilde = text.find('~', at);
    if (tilde == std::string_view::npos) {
      if (!Trim(text.substr(at)).empty())
        Bad(what, whole,
            "the condition \"" + std::string(text.substr(at)) + "\" is not ended by \"~\"");
      return out;
    }
    std::string_view one = text.substr(at, tilde - at);
    if (Trim(one).empty())
      Bad(what, whole, "it holds an empty condition");
    out.push_back(ParseCondition(one, what, whole));
    at = tilde + 1;
  }
}

} // namespace

// Less and LessEqual compare with high and the others with low; Between includes both ends. A
// value outside the listed operators falls through to false.
bool TCondition::Holds(long v) const {
  switch (op) {
  case TOperator::Equal:
    return v == low;
  case TOperator::Greater:
    return v > low;
  case TOperator::Less:
    return v < high;
  case TOperator::GreaterEqual:
    return v >= low;
  case TOperator::LessEqual:
    return v <= high;
  case TOperator::Between:
    return v >= low && v <= high;
  case TOperator::NotEqual:
    return v != low;
  case TOperator::In:
    return std::find(values.begin(), values.end(), v) != values.end();
  }
  return false;
}

// Blank text yields a selection with no parts. Text not starting with "(" forms a single or-part
// and may hold no "(", ")" or "#".
TSelection ParseSelection(std::string_view raw, const std::string &what) {
  std::string text = Trim(raw);
  TSelection sel;
  if (text.empty())
    return sel;
  if (text[0] != '(') {
    if (text.find_first_of("()#") != std::string::npos)
      Bad(what, text, "or-parts must each be enclosed in \"(\" and \")\" and joined by \"#\"");
    sel.parts.push_back({ParseConditions(text, what, text)});
    return sel;
  }
  std::size_t at = 0;
  for (;;) {
    if (at >= text.size() || text[at] != '(')
      Bad(what, text, "an or-part does not start with \"(\"");
    // The first ")" closes the part, so a nested "(" is left inside the inner text and is caught
    // there.
    std::size_t close = text.find(')', at);
    if (close == std::string::npos)
      Bad(what, text, "an or-part is not closed by \")\"");
    std::string_view inner = std::string_view(text).substr(at + 1, close - at - 1);
    if (inner.find('(') != std::string_view::npos)
      Bad(what, text, "or-parts cannot be nested");
    sel.parts.push_back({ParseConditions(inner, what, text)});
    at = close + 1;
    if (at < text.size() && text[at] == '#') {
      ++at;
      continue;
    }
    break;
  }
  // Extras after the last part hold for every part.
  std::string_view rest = std::string_view(text).substr(at);
  // Trailing extras are added to each part: "(A~)#(B~)C~" gives the parts A,C and B,C.
  if (rest.find_first_of("()#") != std::string_view::npos)
    Bad(what, text, "unexpected text after the last or-part");
  auto extras = ParseConditions(rest, what, text);
  for (auto &p : sel.parts)
    p.conditions.insert(p.conditions.end(), extras.begin(), extras.end());
  return sel;
}

// Distributes and over or: two parts in a and three in b give six parts, each with pa's conditions
// followed by pb's. An empty side returns the other unchanged.
TSelection Conjoin(const TSelection &a, const TSelection &b) {
  if (a.empty())
    return b;
  if (b.empty())
    return a;
  TSelection out;
  for (const auto &pa : a.parts)
    for (const auto &pb : b.parts) {
      TOrPart p = pa;
      p.conditions.insert(p.conditions.end(), pb.conditions.begin(), pb.conditions.end());
      out.parts.push_back(std::move(p));
    }
  return out;
}

// The key starts with a space, so a name inside another value or attribute does not match. The
// value runs to the next quote, or to the end of the text if there is none. A missing attribute
// gives an empty string.
std::string TElement::Attr(std::string_view attribute) const {
  std::string up = Upper(text);
  std::string key = AttributeKey(attribute);
  std::size_t p = up.find(key);
  if (p == std::string::npos)
    return {};
  std::size_t from = p + key.size();
  std::size_t to = text.find('"', from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string TElement::LastAttr(std::string_view attribute) const {
  std::string up = Upper(text);
  std::string key = AttributeKey(attribute);
  // Takes the last occurrence, and the value may itself contain quotes.
  std::size_t p = up.rfind(key);
  if (p == std::string::npos)
    return {};
  std::size_t from = p + key.size();
  // The value ends at the element's last quote, or at the quote before an
  // attribute that follows it: Get_DemographicList2 writes CREATOR after
  // SELSTRING, and an element sent back as listed must read the same.
  for (std::size_t q = text.find('"', from); q != std::string::npos; q = text.find('"', q + 1)) {
    std::size_t at = q + 1;
    if (at >= text.size() || !std::isspace(static_cast<unsigned char>(text[at])))
      continue;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
      ++at;
    std::size_t name = at;
    while (at < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
      ++at;
    // A quote ends the value only when it is followed by whitespace and then a name with "=\"".
    if (at > name && text.compare(at, 2, "=\"") == 0)
      return text.substr(from, q - from);
  }
  // With no such attribute after it, the value ends at the element's last quote.
  std::size_t to = text.rfind('"');
  if (to == std::string::npos || to < from)
    return text.substr(from);
  return text.substr(from, to - from);
}

// Runs from the first NAME=" to the last "\" SELSTRING=\"", so a name holding quotes stays whole.
// Without SELSTRING after it, this falls back to Attr.
std::string TElement::AudienceName() const {
  std::string up = Upper(text);
  std::size_t p = up.find(" NAME=\"");
  if (p == std::string::npos)
    return {};
  // 7 is the length of " NAME=\"".
  std::size_t from = p + 7;
  std::size_t to = up.rfind("\" SELSTRING=\"");
  if (to == std::string::npos || to < from)
    return Attr("NAME");
  return text.substr(from, to - from);
}

// Matches "<" plus the element name in any case and ends each element at the next "/>". A blank
// fragment gives no elements, but non-blank text holding none throws.
std::vector<TElement> ReadElements(std::string_view fragment, std::string_view element,
                                   const std::string &what) {
  std::vector<TElement> out;
  std::string up = Upper(fragment);
  std::string open(1, '<');
  open += Upper(element);
  std::size_t at = 0;
  for (;;) {
    std::size_t p = up.find(open, at);
    if (p == std::string::npos)
      break;
    std::size_t after = p + open.size();
    if (after < up.size() &&
        (std::isalnum(static_cast<unsigned char>(up[after])) || up[after] == '_')) {
      at = after; // a longer element name (DAYPARTGROUP when looking for DAYPART)
      continue;
    }
    std::size_t end = up.find("/>", after);
    if (end == std::string::npos)
      throw ERequestError(what + " is not a complete <" + std::string(element) + "/> element");
    TElement e;
    e.name = Upper(element);
    e.text = std::string(fragment.substr(p, end + 2 - p));
    // The text before "/>" is upper-cased and stripped of trailing blanks, so "<DAYPART ...
    // selected />" counts as selected.
    std::string tail = Upper(std::string_view(e.text).substr(0, e.text.size() - 2));
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back())))
      tail.pop_back();
    // 9 is the length of " SELECTED".
    e.selected = tail.size() >= 9 && tail.compare(tail.size() - 9, 9, " SELECTED") == 0;
    out.push_back(std::move(e));
    at = end + 2;
  }
  if (out.empty() && !Trim(fragment).empty())
    throw ERequestError(what + " holds no <" + std::string(element) + "/> element");
  return out;
}

} // namespace tavro::engine
