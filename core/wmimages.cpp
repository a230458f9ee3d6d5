/*
 * Implements the base image library: the opening checks, the edit brackets over a TAtomicEdit, the
 * index-only edits and a picture cache keyed by image index. Every picture lookup goes through
 * Lookup. It either serves a cached slot or has the kind decode the record position taken from
 * m_IndexList. It then charges the picture's bytes, marks the entry used, sweeps entries past the
 * lifetime and trims the cache to the byte budget. Cache entries live in m_BmpArr, ordered by last
 * use in FLive or FParked, oldest first. Touch, Forget and Uncache keep the map, both lists and
 * FCacheBytes in step.
 */
#include "core/wmimages.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace {
// Pictures unused for longer than this are dropped by the next decode.
constexpr uint32_t kCacheLifetimeMs = 5000;
}  // namespace

// Steady-clock milliseconds cut to 32 bits, so the value wraps about every 49.7 days; ages are
// taken by unsigned subtraction.
uint32_t SystemTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TWMImages::TWMImages() = default;

// The call is qualified, so the base Finalize runs here whatever a kind overrides.
TWMImages::~TWMImages() { TWMImages::Finalize(); }

// The shorter forms read through the full one, so a kind overrides just that.
void TWMImages::DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight) {
  // The offsets the caller did not ask for are read into locals and dropped.
  int32_t px = 0, py = 0;
  DoGetImgSize(position, AWidth, AHeight, px, py);
}
void TWMImages::DoGetImgSize(int32_t position, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                             int32_t& py) {
  // gtDIB is only a start value; a kind's six-argument form sets it.
  TGraphicType kind = gtDIB;
  DoGetImgSize(position, AWidth, AHeight, px, py, kind);
}
// The base reads nothing and leaves every output as the caller passed it, so a kind must override
// this form.
void TWMImages::DoGetImgSize(int32_t, int32_t&, int32_t&, int32_t&, int32_t&, TGraphicType&) {}

void TWMImages::Initialize() {
  if (FFileName.empty()) throw SelvaneError("FileName not assigned..");
  if (!FileExists(FFileName)) throw SelvaneError("File not found:" + FFileName);
}

void TWMImages::Finalize() {
  // An open edit is rolled back before the stream it tracks is reset.
  DropEdit();
  m_IndexList.clear();
  // Clearing the flag with the index lets the next MaterializeIndex size it again.
  FIndexComplete = false;
  ReleaseCache();
  m_FileStream.reset();
}

TAtomicEdit& TWMImages::Edit() {
  // Only the first call of a bracket creates the edit; later calls return the same one.
  if (!FEdit) {
    if (!m_FileStream) throw SelvaneError("Cannot change " + FFileName + ": it is not open");
    auto edit = std::make_unique<TAtomicEdit>(FFileName);
    edit->Track(*m_FileStream);
    FEdit = std::move(edit);
    // Runs once the edit exists, so entries that name no record the file can hold are zeroed
    // before this edit appends anything.
    DropDanglingEntries();
  }
  return *FEdit;
}

void TWMImages::CommitEdit() {
  if (!FEdit) return;
  // FEdit is moved out before Commit, so it is null even when Commit throws, and the next Edit
  // starts afresh.
  std::unique_ptr<TAtomicEdit> edit = std::move(FEdit);
  edit->Commit();
}

void TWMImages::DropEdit() {
  if (!FEdit) return;
  std::unique_ptr<TAtomicEdit> edit = std::move(FEdit);
  // Rollback errors are swallowed, so DropEdit never throws; Finalize and the error path of
  // WriteInPlace rely on that.
  try {
    edit->Rollback();
  } catch (...) {
  }
}

void TWMImages::WriteInPlace(const std::function<void()>& write) {
  // Decided before Edit() sets FEdit. Inside a bracket, or with an edit already open, the write
  // joins that edit and its errors pass up without a rollback.
  const bool alone = !FInBracket && !FEdit;
  Edit();
  if (!alone) {
    write();
    return;
  }
  try {
    write();
  } catch (...) {
    // Alone, a failing write rolls back its own edit before rethrowing.
    DropEdit();
    throw;
  }
  CommitEdit();
}

void TWMImages::RecoverEdit(const std::vector<std::string>& files) {
  // Reset first, so a library without a name reports no interrupted edit.
  FInterruptedEdit = false;
  if (FFileName.empty()) return;
  const TRecovery r = RecoverInterruptedEdit(FFileName, files);
  FInterruptedEdit = r == TRecovery::Blocked;
}

void ThrowIndexOutOfRange(int64_t index) {
  throw SelvaneError("Argument out of range (index " + std::to_string(index) + ")");
}

void TWMImages::ThrowDamagedRecord(int32_t index, int32_t position) const {
  throw SelvaneDamagedRecord(FFileName + ": image " + std::to_string(index) +
                             " is damaged (its record at position " + std::to_string(position) +
                             " does not lie whole inside the file); it was left unchanged");
}

void TWMImages::CheckWritable() const {
  // With no stream open, the check passes.
  if (m_FileStream && m_FileStream->ReadOnly())
    throw SelvaneError("Cannot change " + FFileName + ": the file is read-only");
}

// The map is sparse, so allocating only empties it.
void TWMImages::AllocateCache() { ReleaseCache(); }
void TWMImages::ReleaseCache() {
  m_BmpArr.clear();
  FLive.clear();
  FParked.clear();
  FCacheBytes = 0;
}

namespace {
size_t SizeOf(const std::shared_ptr<TGraphic>& g) { return g ? g->MemorySize() : 0; }
}  // namespace

// Marks an entry used at `now`: it moves to the young end of the use order.
void TWMImages::Touch(int32_t index, TBmpImage& e, uint32_t now) {
  e.dwLatestTime = now;
  if (e.UseList)
    FLive.splice(FLive.end(), *e.UseList, e.Use);
  else
    e.Use = FLive.insert(FLive.end(), index);
  e.UseList = &FLive;
}

// Removes an entry from the cache; its pictures must already be released.
void TWMImages::Forget(std::unordered_map<int32_t, TBmpImage>::iterator it) {
  TBmpImage& e = it->second;
  if (e.UseList) e.UseList->erase(e.Use);
  m_BmpArr.erase(it);
}

void TWMImages::Uncache(TBmpImage& e) {
  // The clamp keeps the unsigned count from wrapping below zero.
  FCacheBytes -= std::min(FCacheBytes, SizeOf(e.DIB) + SizeOf(e.MirrorXDIB));
  e.DIB.reset();
  e.MirrorXDIB.reset();
}

void TWMImages::TrimToBudget() {
  if (FCacheBytes <= FCacheBudget) return;
  // Least recently used first, down to three quarters of the budget, so that
  // the next decodes do not each free one picture.
  const size_t goal = FCacheBudget / 4 * 3;
  // Parked entries go before FLive ones because they are older. Example: a budget of 256 MiB gives
  // a goal of 192 MiB, so at 260 MiB entries are freed until at most 192 MiB remain.
  while (FCacheBytes > goal && !(FParked.empty() && FLive.empty())) {
    auto it = m_BmpArr.find(FParked.empty() ? FLive.front() : FParked.front());
    Uncache(it->second);
    Forget(it);
  }
}

// A null source makes Tick fall back to SystemTickCount.
void TWMImages::SetTickSource(TTickSource src) { FTick = std::move(src); }

// The base Add refuses every picture by returning false.
bool TWMImages::Add(TGraphic*, int32_t, int32_t, TGraphicType) { return false; }

std::unique_ptr<TPreparedPicture> TWMImages::PreparePicture(std::unique_ptr<TGraphic> Graphic,
                                                            int32_t X, int32_t Y,
                                                            TGraphicType AGraphicType) const {
  // Nothing is encoded here: the picture is kept as it is and stored by the *Prepared call.
  auto p = std::make_unique<TPreparedPicture>();
  p->Graphic = std::move(Graphic);
  p->X = X;
  p->Y = Y;
  p->Kind = AGraphicType;
  return p;
}
// P keeps ownership of the graphic; Add receives only a raw pointer.
bool TWMImages::AddPrepared(TPreparedPicture& P) { return Add(P.Graphic.get(), P.X, P.Y, P.Kind); }
bool TWMImages::InsertPrepared(int32_t Index, TPreparedPicture& P) {
  return Insert(Index, P.Graphic.get(), P.X, P.Y, P.Kind);
}
bool TWMImages::ReplacePrepared(int32_t Index, TPreparedPicture& P) {
  return Replace(Index, P.Graphic.get(), P.X, P.Y, P.Kind);
}
bool TWMImages::Insert(int32_t, TGraphic*, int32_t, int32_t, TGraphicType) { return false; }
bool TWMImages::Replace(int32_t, TGraphic*, int32_t, int32_t, TGraphicType) { return false; }

// ---- index-only edits ----

namespace {
// The range is inclusive. Example: with 10 entries, 3..9 is usable, but 3..10, 5..4 and -1..2 are
// not.
bool RangeUsable(const std::vector<int32_t>& list, int32_t StartIdx, int32_t EndIdx) {
  const auto n = static_cast<int64_t>(list.size());
  return n > 0 && EndIdx >= StartIdx && StartIdx >= 0 && EndIdx < n;
}
}  // namespace

bool TWMImages::Delete(int32_t StartIdx, int32_t EndIdx) {
  // The range is checked against all ImageCount entries, even when the file held a short index.
  MaterializeIndex();
  if (!RangeUsable(m_IndexList, StartIdx, EndIdx)) return false;
  // The range check comes first: a bad range returns false even on a read-only file, while a valid
  // one throws there.
  CheckWritable();
  // EndIdx + 1 because the range is inclusive; later entries shift down.
  m_IndexList.erase(m_IndexList.begin() + StartIdx, m_IndexList.begin() + EndIdx + 1);
  m_boNeedRebuild = true;
  return true;
}

bool TWMImages::Fill(int32_t StartIdx, int32_t EndIdx) {
  MaterializeIndex();
  if (!RangeUsable(m_IndexList, StartIdx, EndIdx)) return false;
  CheckWritable();
  // Lookups read positions below 1 as no record, so 0 and the -1 of FillMiniClient both read as
  // empty images.
  std::fill(m_IndexList.begin() + StartIdx, m_IndexList.begin() + EndIdx + 1, 0);
  m_boNeedRebuild = true;
  return true;
}

bool TWMImages::FillMiniClient(int32_t StartIdx, int32_t EndIdx) {
  MaterializeIndex();
  if (!RangeUsable(m_IndexList, StartIdx, EndIdx)) return false;
  CheckWritable();
  std::fill(m_IndexList.begin() + StartIdx, m_IndexList.begin() + EndIdx + 1, -1);
  m_boNeedRebuild = true;
  return true;
}

// ---- lookups ----

// Shared body of the three picture lookups. `mirror` selects the cache slot;
// `decode` fills the slot from a record position.
template <class Fn>
std::shared_ptr<TGraphic> TWMImages::Lookup(int32_t Index, bool mirror, Fn decode) {
  // The bound is FImageCount, not IndexBound, so images added inside an open bracket are not
  // looked up.
  if (Index < 0 || Index >= FImageCount) return nullptr;
  if (auto it = m_BmpArr.find(Index); it != m_BmpArr.end()) {
    auto& slot = mirror ? it->second.MirrorXDIB : it->second.DIB;
    // An entry may hold only the other slot; it then falls through to a decode.
    if (slot) {
      Touch(Index, it->second, Tick());
      return slot;
    }
  }
  if (static_cast<size_t>(Index) >= m_IndexList.size()) return nullptr;
  const int32_t position = m_IndexList[Index];
  if (position < 1) return nullptr;

  // try_emplace reuses an entry that holds the other slot, or makes an empty one.
  const auto at = m_BmpArr.try_emplace(Index).first;
  TBmpImage& entry = at->second;
  auto& slot = mirror ? entry.MirrorXDIB : entry.DIB;
  try {
    decode(position, slot);
  } catch (...) {
    // A new entry left without a picture is removed; one that holds the other slot keeps it.
    if (!entry.DIB && !entry.MirrorXDIB) Forget(at);
    throw;
  }
  // Copied before Forget can destroy the entry that slot belongs to.
  std::shared_ptr<TGraphic> result = slot;
  FCacheBytes += SizeOf(result);
  // One clock reading serves the entry and the sweep.
  const uint32_t now = Tick();
  if (!result && !entry.DIB && !entry.MirrorXDIB)
    Forget(at);
  else
    Touch(Index, entry, now);
  // The sweep follows Touch, so the entry just used is the youngest and is kept.
  SweepOld(now);
  // Trimming may drop the entry just decoded; the caller still holds it through result.
  TrimToBudget();
  return result;
}

namespace {
std::shared_ptr<const TDib> AsDib(const std::shared_ptr<TGraphic>& g) {
  if (!g) return nullptr;
  auto dib = std::dynamic_pointer_cast<const TDib>(std::shared_ptr<const TGraphic>(g));
  // A null picture passes through as null; any non-TDib picture throws.
  if (!dib) throw SelvaneError("Invalid class typecast");
  return dib;
}
}  // namespace

std::shared_ptr<const TDib> TWMImages::GetImageBitmap(int32_t Index) {
  return AsDib(Lookup(Index, false, [this](int32_t pos, std::shared_ptr<TGraphic>& slot) {
    LoadBmpImage(pos, slot);
  }));
}

std::shared_ptr<const TDib> TWMImages::GetImageMirrorXBitmap(int32_t Index) {
  return AsDib(Lookup(Index, true, [this](int32_t pos, std::shared_ptr<TGraphic>& slot) {
    LoadBmpImage(pos, slot);
    // The flip happens once at decode and the result is cached, so later mirror lookups do not
    // flip it again.
    if (auto* dib = dynamic_cast<TDib*>(slot.get())) dib->MirrorHorizontal();
  }));
}

std::shared_ptr<const TGraphic> TWMImages::GetGraphic(int32_t Index) {
  // Checked here as well, because GetGraphicType runs before Lookup's own check.
  if (Index < 0 || Index >= FImageCount) return nullptr;
  // GetGraphic shares the DIB slot with GetImageBitmap, so whichever decodes first fills it for
  // both.
  const TGraphicType kind = GetGraphicType(Index);
  return Lookup(Index, false, [this, kind](int32_t pos, std::shared_ptr<TGraphic>& slot) {
    if (kind == gtRealPng)
      LoadGraphicImage(pos, slot);
    else
      LoadBmpImage(pos, slot);
  });
}

namespace {
// A picture decoded already (cached, or by a kind without a raw form).
class TDecodedPicture final : public TRawPicture {
 public:
  explicit TDecodedPicture(std::shared_ptr<const TGraphic> g) : FGraphic(std::move(g)) {}
  std::shared_ptr<const TGraphic> Decode() const override { return FGraphic; }
  bool Decoded() const override { return true; }

 private:
  std::shared_ptr<const TGraphic> FGraphic;
};
}  // namespace

std::unique_ptr<TRawPicture> TWMImages::ReadRawGraphic(int32_t Index) {
  if (Index < 0 || Index >= FImageCount) return nullptr;
  // A cached unmirrored picture is handed over without reading the file.
  if (auto it = m_BmpArr.find(Index); it != m_BmpArr.end() && it->second.DIB)
    return std::make_unique<TDecodedPicture>(it->second.DIB);
  const int32_t position = IndexEntry(Index);
  if (position < 1) return nullptr;
  bool handled = false;
  // When handled stays false, the kind has no raw form and the picture is decoded now through
  // GetGraphic.
  std::unique_ptr<TRawPicture> raw = ReadRawRecord(position, handled);
  if (handled) return raw;
  return std::make_unique<TDecodedPicture>(GetGraphic(Index));
}

std::unique_ptr<TRawPicture> TWMImages::ReadRawImage(int32_t Index, TRawPicture::TFacts& facts,
                                                     bool withEnd) {
  std::unique_ptr<TRawPicture> raw = ReadRawGraphic(Index);
  // Facts read along with the record are used as they are, with no second read.
  if (raw && raw->Facts) {
    facts = *raw->Facts;
    return raw;
  }
  // DataEnd stays -1 unless withEnd is set and the image has a record.
  facts = {};
  GetImgSize(Index, facts.Width, facts.Height, facts.X, facts.Y, facts.Kind);
  const int32_t position = IndexEntry(Index);
  if (withEnd && position > 0) facts.DataEnd = RecordDataEnd(position);
  return raw;
}

void TWMImages::FreeOldBmps() { SweepOld(Tick()); }

// Frees the pictures unused for longer than the lifetime. An entry holding
// only a mirrored picture is kept; it moves aside so that later sweeps stop at
// the first young entry instead of passing it again.
void TWMImages::SweepOld(uint32_t now) {
  while (!FLive.empty()) {
    auto it = m_BmpArr.find(FLive.front());
    TBmpImage& e = it->second;
    // Example: now = 100 and dwLatestTime = 0xFFFFFF00 give an age of 356.
    const uint32_t age = now - e.dwLatestTime;  // wraps correctly
    // FLive runs oldest first, so the first young entry ends the sweep.
    if (age <= kCacheLifetimeMs) break;
    if (e.DIB) {
      // Releases the mirrored picture too, then the entry.
      Uncache(e);
      Forget(it);
    } else {
      // The age is left as it is; a later lookup's Touch splices the entry back into FLive.
      FParked.splice(FParked.end(), FLive, e.Use);
      e.UseList = &FParked;
    }
  }
}

// Only the unmirrored picture goes; the entry stays while it still holds a mirrored one.
void TWMImages::FreeBitmap(int32_t index) {
  if (index < 0 || index >= FImageCount) return;
  auto it = m_BmpArr.find(index);
  if (it == m_BmpArr.end()) return;
  FCacheBytes -= std::min(FCacheBytes, SizeOf(it->second.DIB));
  it->second.DIB.reset();
  if (!it->second.MirrorXDIB) Forget(it);
}

// ---- sizes and offsets ----

// An image beyond the end of a short index has no record: it reports an empty
// image like an entry below 1 instead of failing.
bool TWMImages::GetImgSize(int32_t index, int32_t& AWidth, int32_t& AHeight) {
  // False only outside 0..FImageCount-1; entries below 1 report a zero size and return true.
  if (index < 0 || index >= FImageCount) return false;
  const int32_t pos = IndexEntry(index);
  if (pos < 1) {
    AWidth = AHeight = 0;
    return true;
  }
  DoGetImgSize(pos, AWidth, AHeight);
  return true;
}

bool TWMImages::GetImgSize(int32_t index, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                           int32_t& py) {
  if (index < 0 || index >= FImageCount) return false;
  const int32_t pos = IndexEntry(index);
  if (pos < 1) {
    AWidth = AHeight = px = py = 0;
    return true;
  }
  DoGetImgSize(pos, AWidth, AHeight, px, py);
  return true;
}

bool TWMImages::GetImgSize(int32_t index, int32_t& AWidth, int32_t& AHeight, int32_t& px,
                           int32_t& py, TGraphicType& AGraphicType) {
  if (index < 0 || index >= FImageCount) return false;
  const int32_t pos = IndexEntry(index);
  if (pos < 1) {
    AWidth = AHeight = px = py = 0;
    // An empty image reports gtDIB as its kind.
    AGraphicType = gtDIB;
    return true;
  }
  DoGetImgSize(pos, AWidth, AHeight, px, py, AGraphicType);
  return true;
}
