/*
 * Reads and writes a survey model as one binary file. The file holds a header (magic, byte-order
 * marker, layout signature, then the stamp's generation and token), every array of
 * TSurveyModel::VisitArrays prefixed by its length in bytes, the answer columns in question order,
 * an end marker, and a checksum of everything before that checksum. Reading goes through a
 * TSource, which refuses any read past its size and feeds each byte it returns to the running
 * checksum. Every refusal is an ERefused that the public readers turn into nullptr and a reason;
 * the structural checks run last, after the checksum matches. Writing goes to a ".part" file that
 * is synced and then renamed over the path.
 */
#include "server/engine/model_file.h"

#include "server/engine/store_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace tavro::engine {

namespace {

// Version 2 ends with the checksum of everything before it; version 3 counts
// all radio's week once per segment and lists the respondents who share one
// (station_layout.h), so a file of version 2 is built again.
constexpr char kMagic[8] = {'T', 'A', 'V', 'R', 'M', 'D', 'L', '3'};
// Written in the writer's own byte order, so a reader whose byte order differs sees other bytes
// and refuses the file.
constexpr std::uint32_t kByteOrder = 0x01020304;
// Follows the last answer column; on reading, exactly the 8-byte checksum must remain after it.
constexpr char kEnd[4] = {'E', 'N', 'D', '.'};

// The sizes of the records written as they are: a build that lays them out
// otherwise refuses the file instead of misreading it.
constexpr std::uint32_t kLayoutSignature =
    (sizeof(TStationRecord) << 24) | (sizeof(TStationLayout::TBlock) << 16) |
    (sizeof(TStationLayout::kBlockRespondents) << 8) | static_cast<std::uint32_t>(kSegments);

// Carries the reason a file is refused; the public readers catch it and never let it escape.
class ERefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// XXH64 (Yann Collet's xxHash, 64 bits, seed 0), fed in pieces of any
// size: a checksum at memory speed, so that checking a file costs its
// reading little. It tells a file whose contents changed from the one
// written; it is no signature against someone who can write the file.
class TChecksum {
public:
  // Any partly filled buffer is topped up first, whole 32-byte stripes are then mixed straight
  // from the input, and the remainder is buffered. Example: 40 bytes from empty mix one stripe and
  // buffer 8; then 30 more bytes put 24 into the buffer, mix it, and buffer the last 6.
  void Update(const void *data, std::size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    m_total += size;
    if (m_buffered > 0) {
      const std::size_t take = std::min(size, sizeof m_buffer - m_buffered);
      std::memcpy(m_buffer + m_buffered, p, take);
      m_buffered += take;
      p += take;
      size -= take;
      if (m_buffered < sizeof m_buffer)
        return;
      stripe(m_buffer);
      m_buffered = 0;
    }
    for (; size >= sizeof m_buffer; p += sizeof m_buffer, size -= sizeof m_buffer)
      stripe(p);
    std::memcpy(m_buffer, p, size);
    m_buffered = size;
  }

  // Leaves the state unchanged, so it can be taken mid-stream. Below 32 bytes in total the four
  // lanes never ran, and the hash starts from a constant instead. The buffered tail is folded as
  // 8-byte words, then at most one 4-byte word, then single bytes; 13 buffered bytes give one of
  // each.
  std::uint64_t Digest() const {
    std::uint64_t h;
    if (m_total >= sizeof m_buffer) {
      h = rotl(m_v[0], 1) + rotl(m_v[1], 7) + rotl(m_v[2], 12) + rotl(m_v[3], 18);
      for (const std::uint64_t v : m_v)
        h = (h ^ mixRound(0, v)) * kPrime1 + kPrime4;
    } else {
      h = kPrime5;
    }
    h += m_total;
    std::size_t i = 0;
    for (; i + 8 <= m_buffered; i += 8)
      h = rotl(h ^ mixRound(0, load64(m_buffer + i)), 27) * kPrime1 + kPrime4;
    if (i + 4 <= m_buffered) {
      std::uint32_t v;
      std::memcpy(&v, m_buffer + i, 4);
      h = rotl(h ^ (std::uint64_t(v) * kPrime1), 23) * kPrime2 + kPrime3;
      i += 4;
    }
    for (; i < m_buffered; ++i)
      h = rotl(h ^ (m_buffer[i] * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
  }

private:
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
  static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
  static constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
  static constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

  static std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
  static std::uint64_t load64(const unsigned char *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static std::uint64_t mixRound(std::uint64_t acc, std::uint64_t input) {
    return rotl(acc + input * kPrime2, 31) * kPrime1;
  }
  void stripe(const unsigned char *p) {
    for (std::size_t k = 0; k < 4; ++k)
      m_v[k] = mixRound(m_v[k], load64(p + 8 * k));
  }

  // The lanes' starting values for seed 0.
  std::uint64_t m_v[4] = {kPrime1 + kPrime2, kPrime2, 0, 0ULL - kPrime1};
  unsigned char m_buffer[32] = {};
  std::size_t m_buffered = 0;
  std::uint64_t m_total = 0;
};

// Where the bytes come from: a file read in pieces, or memory.
class TSource {
public:
  // m_left is the number of bytes not yet read from the file or memory.
  explicit TSource(std::uint64_t size) : m_left(size) {}
  virtual ~TSource() = default;
  TSource(const TSource &) = delete;
  TSource &operator=(const TSource &) = delete;

  /// Reads `n` bytes; they count in the checksum unless `checked` is false
  /// (the checksum's own).
  void Read(void *to, std::uint64_t n, bool checked = true) {
    // Checked before fetch, so no source is ever asked for bytes beyond its size; the memory
    // source has no bounds check of its own and relies on this.
    if (n > m_left)
      throw ERefused("it ends too early");
    if (n == 0)
      return; // an empty array has no storage to read into
    fetch(static_cast<char *>(to), n);
    if (checked)
      m_checksum.Update(to, static_cast<std::size_t>(n));
    m_left -= n;
  }
  /// The checksum of what was read so far.
  std::uint64_t Checksum() const { return m_checksum.Digest(); }
  // Reads the value's bytes as they lie, in the machine's byte order, as Header and Write put
  // them.
  template <class T>
  T Value() {
    T v{};
    Read(&v, sizeof v);
    return v;
  }
  // The prefix counts bytes, not elements: 12 bytes of int32 give 3 elements, and 10 bytes are
  // refused.
  template <class T>
  void Array(std::vector<T> &v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto bytes = Value<std::uint64_t>();
    // Checked before anything is allocated.
    if (bytes > m_left || bytes % sizeof(T) != 0)
      throw ERefused("an array's length does not fit the file");
    v.resize(static_cast<std::size_t>(bytes / sizeof(T)));
    Read(v.data(), bytes);
  }
  // Reading leaves exactly 8 here, the checksum, once the end marker is read.
  std::uint64_t Left() const { return m_left; }

private:
  virtual void fetch(char *to, std::uint64_t n) = 0;
  std::uint64_t m_left;
  TChecksum m_checksum;
};

class TFileSource final : public TSource {
public:
  TFileSource(int fd, std::uint64_t size) : TSource(size), m_fd(fd) {}

private:
  // Reads at most 1 GiB per call and loops, since a read may return fewer bytes than asked; an
  // interrupted read is retried, and 0 means the file is shorter than fstat said.
  void fetch(char *to, std::uint64_t n) override {
    while (n > 0) {
      const ssize_t got =
          ::read(m_fd, to, static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30)));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        throw ERefused(got < 0 ? std::string("it cannot be read: ") + std::strerror(errno)
                               : std::string("it ends too early"));
      to += got;
      n -= static_cast<std::uint64_t>(got);
    }
  }
  int m_fd;
};

// Copies from the span at m_at; the bounds come from Read's check against the remaining size.
class TMemorySource final : public TSource {
public:
  explicit TMemorySource(std::span<const std::uint8_t> bytes)
      : TSource(bytes.size()), m_bytes(bytes) {}

private:
  void fetch(char *to, std::uint64_t n) override {
    std::memcpy(to, m_bytes.data() + m_at, static_cast<std::size_t>(n));
    m_at += static_cast<std::size_t>(n);
  }
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// ---------------------------------------------------------------------------
// Checks of what the engine indexes with

template <class T>
bool Ascending(const std::vector<T> &v) {
  // Allows equal neighbours, so an offset list may repeat a value for an empty range.
  return std::is_sorted(v.begin(), v.end());
}

// Offsets into an array of `count` elements: `entries` + 1 of them, from 0,
// never falling, ending at `count`.
template <class T>
void CheckOffsets(const std::vector<T> &o, std::size_t entries, std::size_t count,
                  const char *what) {
  // The size test comes first and guarantees at least one element before front and back are read.
  // Example: 3 entries over 10 elements accept {0,4,4,10} and refuse {0,5,3,10}.
  if (o.size() != entries + 1 || o.front() != 0 || o.back() != count || !Ascending(o))
    throw ERefused(std::string("its ") + what + " do not fit");
}

// The number of respondents is the number of weights; everything else must fit it.
void CheckRespondents(const TSurveyModel &m) {
  const std::size_t R = m.weight.size();
  const std::size_t S = m.surveyIds.size();
  // Survey ids strictly ascending, at most 255 surveys.
  if (S > 255 || std::adjacent_find(m.surveyIds.begin(), m.surveyIds.end(),
                                    [](int a, int b) { return a >= b; }) != m.surveyIds.end())
    throw ERefused("its surveys are not in order");
  // With no surveys there can be no respondents.
  if (m.surveyFirst.size() != S + 1 || (S == 0 && R != 0))
    throw ERefused("its surveys do not fit its respondents");
  CheckOffsets(m.surveyFirst, S, R, "surveys' respondents");
  if (m.respondentId.size() != R || m.surveyIndex.size() != R || m.postcode.size() != R)
    throw ERefused("its respondent columns differ in length");
  // Each respondent in survey s's range must carry s as its survey index.
  for (std::size_t s = 0; s < S; ++s)
    for (std::size_t r = m.surveyFirst[s]; r < m.surveyFirst[s + 1]; ++r)
      if (m.surveyIndex[r] != s)
        throw ERefused("a respondent's survey does not fit");
  const std::size_t E = m.evStation.size();
  CheckOffsets(m.eventStart, R, E, "diary offsets");
  if (m.evDay.size() != E || m.evFirst.size() != E || m.evLast.size() != E ||
      m.evPlace.size() != E || m.evPlatform.size() != E)
    throw ERefused("its diary columns differ in length");
  // Each diary record: a day below kDays and a segment range first..last inside the week.
  for (std::size_t e = 0; e < E; ++e)
    if (m.evDay[e] >= kDays || m.evFirst[e] > m.evLast[e] || m.evLast[e] >= kSegments)
      throw ERefused("a diary record lies outside the broadcast week");
  // A single-valued column has one answer per respondent and no multi part; a multi-valued one has
  // offsets per respondent into its answers.
  for (const auto &[q, c] : m.AnswerColumns()) {
    if (!c.IsMulti()) {
      if (c.single.size() != R || !c.multi.empty())
        throw ERefused("an answer column does not fit");
    } else {
      if (!c.single.empty())
        throw ERefused("an answer column does not fit");
      CheckOffsets(c.multiStart, R, c.multi.size(), "answer offsets");
    }
  }
}

void CheckLayout(const TSurveyModel &m) {
  const TStationLayout &L = m.byStation;
  const std::size_t S = L.stationOf.size();
  // One entry per 16-bit station number, so any evStation value can index it.
  if (L.denseOf.size() != 65536)
    throw ERefused("its station numbers do not fit");
  // stationOf and denseOf must be each other's inverse for every dense index; the next loop bounds
  // all other entries to -1..S-1.
  for (std::size_t k = 0; k < S; ++k)
    if (L.denseOf[L.stationOf[k]] != static_cast<std::int32_t>(k))
      throw ERefused("its station numbers do not fit");
  for (std::size_t s = 0; s < L.denseOf.size(); ++s)
    if (L.denseOf[s] < -1 || L.denseOf[s] >= static_cast<std::int32_t>(S))
      throw ERefused("its station numbers do not fit");
  for (std::uint16_t st : m.evStation)
    if (L.denseOf[st] < 0)
      throw ERefused("a diary record's station has no number");
  // Each block holds 1..kBlockRespondents respondents of one survey within that survey's range;
  // the sum is widened so that first + count cannot wrap.
  for (const TStationLayout::TBlock &b : L.blocks)
    if (b.survey < 0 || static_cast<std::size_t>(b.survey) >= m.surveyIds.size() || b.count == 0 ||
        b.count > TStationLayout::kBlockRespondents ||
        b.first < m.surveyFirst[static_cast<std::size_t>(b.survey)] ||
        std::uint64_t(b.first) + b.count > m.surveyFirst[static_cast<std::size_t>(b.survey) + 1])
      throw ERefused("a block of respondents does not fit");
  // One group range per block, station and group, all together covering the records exactly.
  CheckOffsets(L.groupStart, L.blocks.size() * S * TStationLayout::kGroupsPerStation,
               L.records.size(), "record groups");
  if (L.place.size() != L.records.size() || L.platform.size() != L.records.size())
    throw ERefused("its record columns differ in length");
  CheckOffsets(L.listenerStart, L.blocks.size() * S, L.listener.size(), "listener offsets");
  if (L.listenerQh.size() != L.listener.size() || L.listenerDays.size() != L.listener.size())
    throw ERefused("its listener columns differ in length");
  if (L.weekQh.size() != m.weight.size() || L.weekDays.size() != m.weight.size())
    throw ERefused("its week sums do not fit its respondents");
  if (L.sharingDays.size() != L.sharing.size() ||
      !std::is_sorted(L.sharing.begin(), L.sharing.end()) ||
      (!L.sharing.empty() && L.sharing.back() >= m.weight.size()))
    throw ERefused("its respondents who share a segment do not fit");
  // Respondents inside records and listener lists are relative to their block, so they must be
  // below its count; segments run from first up to end, non-empty and inside the week, and
  // listener days are a bit mask of kDays bits.
  for (std::size_t b = 0; b < L.blocks.size(); ++b) {
    const std::uint32_t count = L.blocks[b].count;
    for (std::size_t k = 0; k < S; ++k) {
      const std::size_t g0 = L.GroupIndex(b, k, 0);
      for (std::uint32_t i = L.groupStart[g0];
           i < L.groupStart[g0 + TStationLayout::kGroupsPerStation]; ++i) {
        const TStationRecord &rec = L.records[i];
        if (rec.respondent >= count || rec.first >= rec.end || rec.end > kSegments)
          throw ERefused("a record does not fit its block");
      }
      for (std::uint32_t i = L.listenerStart[b * S + k]; i < L.listenerStart[b * S + k + 1]; ++i)
        if (L.listener[i] >= count || L.listenerDays[i] >= (1u << kDays))
          throw ERefused("a listener does not fit its block");
    }
  }
}

// ---------------------------------------------------------------------------

std::string Header(const TModelStamp &stamp) {
  // Machine-order bytes, matched field by field by Read.
  std::string h(kMagic, sizeof kMagic);
  auto put = [&h](const auto &v) { h.append(reinterpret_cast<const char *>(&v), sizeof v); };
  put(kByteOrder);
  put(kLayoutSignature);
  put(stamp.generation);
  put(static_cast<std::uint32_t>(stamp.token.size()));
  h += stamp.token;
  return h;
}

// The header and stamp are checked before anything is allocated, so a file of other waves costs
// little; the arrays follow in VisitArrays order, the same order Write uses.
std::shared_ptr<const TSurveyModel> Read(TSource &in, const TModelStamp &stamp) {
  char magic[sizeof kMagic];
  in.Read(magic, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
    throw ERefused("it is no survey model file of this version");
  if (in.Value<std::uint32_t>() != kByteOrder || in.Value<std::uint32_t>() != kLayoutSignature)
    throw ERefused("it was written by another kind of machine or build");
  TModelStamp found;
  found.generation = in.Value<std::int64_t>();
  const auto tokenLength = in.Value<std::uint32_t>();
  // The length is capped before the resize.
  if (tokenLength > 256)
    throw ERefused("its survey token does not fit");
  found.token.resize(tokenLength);
  in.Read(found.token.data(), tokenLength);
  if (!(found == stamp))
    throw ERefused("it holds other survey waves");

  auto m = std::make_shared<TSurveyModel>();
  TSurveyModel::VisitArrays(*m, [&in](auto &v) { in.Array(v); });
  const auto columns = in.Value<std::uint32_t>();
  for (std::uint32_t k = 0; k < columns; ++k) {
    const auto q = in.Value<std::int32_t>();
    // Each question may appear once.
    if (m->AnswerColumns().count(q))
      throw ERefused("a question's answers come twice");
    TAnswerColumn &c = m->AnswerColumnOf(q);
    in.Array(c.single);
    in.Array(c.multiStart);
    in.Array(c.multi);
  }
  char end[sizeof kEnd];
  in.Read(end, sizeof end);
  // Trailing bytes after the checksum are refused as well as missing ones.
  if (std::memcmp(end, kEnd, sizeof kEnd) != 0 || in.Left() != sizeof(std::uint64_t))
    throw ERefused("it does not end where it should");
  // Whole and in shape, but what it holds must be what was written too.
  const std::uint64_t sum = in.Checksum();
  std::uint64_t written = 0;
  // Read unchecked, so the checksum does not feed itself.
  in.Read(&written, sizeof written, false);
  // (The fuzzer's build reads on, so that its changes reach the checks
  // below.)
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  if (written != sum)
    throw ERefused("its contents are not what was written (the checksum differs)");
#else
  (void)sum;
#endif
  // The structural checks index the arrays by their own offsets, so they run only on a model
  // already whole.
  CheckRespondents(*m);
  CheckLayout(*m);
  return m;
}

// Each piece goes through put, which feeds the checksum and the sink; only the final checksum
// bypasses the checksum, as Read reads it unchecked.
template <class Sink>
void Write(const TModelStamp &stamp, const TSurveyModel &m, Sink &&sink) {
  TChecksum checksum;
  auto put = [&](const void *p, std::size_t n) {
    checksum.Update(p, n);
    sink(p, n);
  };
  const std::string header = Header(stamp);
  put(header.data(), header.size());
  auto array = [&put](const auto &v) {
    // An empty array writes only its zero length, matching Read's early return on zero bytes.
    const auto bytes = static_cast<std::uint64_t>(v.size() * sizeof(v[0]));
    put(&bytes, sizeof bytes);
    if (bytes > 0)
      put(v.data(), static_cast<std::size_t>(bytes));
  };
  TSurveyModel::VisitArrays(m, array);
  // Questions in order, so that the same model always gives the same bytes.
  std::vector<int> questions;
  for (const auto &[q, c] : m.AnswerColumns())
    questions.push_back(q);
  std::sort(questions.begin(), questions.end());
  const auto columns = static_cast<std::uint32_t>(questions.size());
  put(&columns, sizeof columns);
  for (int q : questions) {
    const auto id = static_cast<std::int32_t>(q);
    put(&id, sizeof id);
    const TAnswerColumn &c = m.AnswerColumns().at(q);
    array(c.single);
    array(c.multiStart);
    array(c.multi);
  }
  put(kEnd, sizeof kEnd);
  const std::uint64_t sum = checksum.Digest();
  sink(&sum, sizeof sum);
}

} // namespace

// A plausible but huge array length can still fail allocation; that failure becomes a reason like
// any refusal.
std::shared_ptr<const TSurveyModel> ReadModelBytes(std::span<const std::uint8_t> bytes,
                                                   const TModelStamp &stamp, std::string *why) {
  try {
    TMemorySource in(bytes);
    return Read(in, stamp);
  } catch (const ERefused &e) {
    if (why)
      *why = e.what();
  } catch (const std::bad_alloc &) {
    if (why)
      *why = "it does not fit in memory";
  }
  return nullptr;
}

std::shared_ptr<const TSurveyModel> ReadModelFile(const std::string &path, const TModelStamp &stamp,
                                                  std::string *why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gives an empty reason, which tells it apart from a file that exists and
    // fails.
    if (why)
      *why = errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    return nullptr;
  }
  std::shared_ptr<const TSurveyModel> m;
  try {
    struct stat st {};
    // The file's size comes from st_size, which is only taken for a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
      throw ERefused("it is no regular file");
    TFileSource in(fd, static_cast<std::uint64_t>(st.st_size));
    m = Read(in, stamp);
  } catch (const ERefused &e) {
    if (why)
      *why = e.what();
  } catch (const std::bad_alloc &) {
    if (why)
      *why = "it does not fit in memory";
  }
  ::close(fd);
  // Reached after success or a caught refusal alike, with the descriptor closed.
  return m;
}

// Gives the same bytes that WriteModelFile puts in a file.
std::string ModelBytes(const TModelStamp &stamp, const TSurveyModel &model) {
  std::string out;
  Write(stamp, model,
        [&out](const void *p, std::size_t n) { out.append(static_cast<const char *>(p), n); });
  return out;
}

void WriteModelFile(const std::string &path, const TModelStamp &stamp, const TSurveyModel &model) {
  // The model goes to a ".part" file first; the path itself changes only through the rename once
  // everything is written and synced.
  const std::string temporary = path + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EDataError("the survey model file " + temporary +
                     " cannot be made: " + std::strerror(errno));
  std::string failure;
  // Buffered, so that the small pieces between the arrays do not each cost
  // a call.
  std::string buffer;
  // Once a write fails, the remaining pieces are discarded instead of written, so Write runs to
  // its end and the failure is reported afterwards.
  auto flush = [&] {
    std::size_t at = 0;
    while (failure.empty() && at < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + at, buffer.size() - at);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        failure = std::strerror(errno);
      else
        at += static_cast<std::size_t>(n);
    }
    buffer.clear();
  };
  Write(stamp, model, [&](const void *p, std::size_t n) {
    buffer.append(static_cast<const char *>(p), n);
    // Flushed at 4 MiB, so the buffer holds at most one large array plus what came before.
    if (buffer.size() >= (std::size_t(4) << 20))
      flush();
  });
  flush();
  // Synced before the rename, so the name never points at data still only in memory.
  if (failure.empty() && ::fsync(fd) != 0)
    failure = std::strerror(errno);
  ::close(fd);
  if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
    failure = std::strerror(errno);
  // On any failure the ".part" file is removed and the path is left as it was.
  if (!failure.empty()) {
    ::unlink(temporary.c_str());
    throw EDataError("the survey model file " + path + " cannot be written: " + failure);
  }
}

} // namespace tavro::engine
