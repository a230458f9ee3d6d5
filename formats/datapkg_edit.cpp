// Package libraries: creating, appending records, offsets in place, the
// password, and closing an editing bracket (index and header written back,
// or the whole file rebuilt beside the package and swapped in).
#include <QByteArray>
#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "core/codec.h"
#include "formats/datapkg.h"

using namespace pkgformat;

void TWMPackageImages::CreateNewFile(const std::string& FileName, const std::string& APass) {
  CreateNewFileOf(DataPackageFormat, FileName, APass);
}

void TWMPackageImages::CreateNewFileOf(const TPackageFormat& format, const std::string& FileName,
                                       const std::string& APass) {
  TPackHeader h;
  h.Title = Utf8ToGbk(format.NewTitle);
  h.ImageCount = 0;
  h.IndexOffSet = static_cast<int32_t>(format.HeaderBlockSize);
  h.XVersion = 0;
  if (!APass.empty()) {
    h.XVersion = 1;
    h.Password = CutPassword(PasswordToGbk(APass));
  }
  TFileStream s(FileName, TFileStream::fmCreate);
  WriteHeader(format, s, h);
  Wipe(h.Password);
}

// ---- appending ----

int32_t TWMPackageImages::AppendRecord(const TPackImageInfo& info,
                                       const std::vector<uint8_t>& data) {
  const int64_t pos = FDataHeader.IndexOffSet;
  const int64_t end = pos + InfoBlockSize(FFormat, FDataHeader.XVersion) + int64_t(data.size());
  // Positions are int32 in the index and the header.
  if (end > INT32_MAX) throw SelvaneError(FFileName + ": the package cannot grow beyond 2 GiB");
  // New records go where the stored index lies. Inside the edit the bytes
  // over the old index wait for the commit, so the file keeps its index
  // should the edit never be closed.
  Edit();
  WriteImageInfo(FFormat, *m_FileStream, pos, FDataHeader.XVersion, info);
  if (!data.empty()) m_FileStream->Write(data.data(), data.size());
  // The append point moves only once the whole record is in the file.
  FDataHeader.IndexOffSet = static_cast<int32_t>(m_FileStream->Position());
  return static_cast<int32_t>(pos);
}

namespace {

// A record made ready for a package: its image-info record (enveloped at the
// append, which needs the library's version) and its data, or the error that
// refuses the picture.
struct TPackPrepared final : TPreparedPicture {
  bool Store = false;  // false: no record, the entry is 0
  TPackImageInfo Info;
  std::vector<uint8_t> Data;
  std::exception_ptr Error;
};

}  // namespace

void TWMPackageImages::MakeRecord(const TGraphic* Graphic, int32_t X, int32_t Y,
                                  TGraphicType AGraphicType, TPreparedPicture& out) const {
  auto& p = static_cast<TPackPrepared&>(out);
  TPackImageInfo& info = p.Info;
  std::vector<uint8_t>& data = p.Data;
  info.px = ToInt16(X);
  info.py = ToInt16(Y);
  if (Graphic == nullptr || Graphic->Empty()) {
    if (X == 0 && Y == 0) return;  // nothing to keep: no record
    info.BitCount = 16;
    info.GraphicType = gtDIB;
    p.Store = true;
    return;
  }
  if (Graphic->Width() > 0xFFFF || Graphic->Height() > 0xFFFF)
    throw SelvaneError(FFileName + ": a picture of " + std::to_string(Graphic->Width()) + " x " +
                       std::to_string(Graphic->Height()) +
                       " pixels does not fit in a package (65535 at most)");
  info.nWidth = static_cast<uint16_t>(Graphic->Width());
  info.nHeight = static_cast<uint16_t>(Graphic->Height());
  if (auto* dib = dynamic_cast<const TDib*>(Graphic)) {
    int32_t n = 0;
    CompressBufZ(dib->Bits(), static_cast<int32_t>(dib->BitsSize()), data, n);
    data.resize(static_cast<size_t>(n));
    info.BitCount = static_cast<uint8_t>(dib->BitCount());
    // Raw rows marked as a PNG file could never be decoded.
    info.GraphicType = AGraphicType == gtRealPng ? gtDIB : AGraphicType;
  } else if (auto* png = dynamic_cast<const TPngPicture*>(Graphic)) {
    const QByteArray bytes = png->SavePng();
    data.assign(bytes.begin(), bytes.end());
    info.BitCount = 32;
    info.GraphicType = gtRealPng;  // the data is a PNG file whatever the caller said
  } else {
    return;  // no other picture class is stored
  }
  info.nSize = static_cast<uint32_t>(data.size());
  p.Store = true;
}

std::unique_ptr<TPreparedPicture> TWMPackageImages::PreparePicture(
    std::unique_ptr<TGraphic> Graphic, int32_t X, int32_t Y, TGraphicType AGraphicType) const {
  auto p = std::make_unique<TPackPrepared>();
  p->X = X;
  p->Y = Y;
  p->Kind = AGraphicType;
  try {
    MakeRecord(Graphic.get(), X, Y, AGraphicType, *p);
  } catch (...) {
    p->Error = std::current_exception();
  }
  return p;
}

int32_t TWMPackageImages::StorePrepared(TPreparedPicture& P) {
  auto* p = dynamic_cast<TPackPrepared*>(&P);
  if (!p) throw SelvaneError("A picture prepared for another library cannot be stored here");
  if (p->Error) std::rethrow_exception(p->Error);
  if (!p->Store) return 0;
  return AppendRecord(p->Info, p->Data);
}

int32_t TWMPackageImages::StoreGraphic(TGraphic* Graphic, int32_t X, int32_t Y,
                                       TGraphicType AGraphicType) {
  TPackPrepared p;
  MakeRecord(Graphic, X, Y, AGraphicType, p);
  return StorePrepared(p);
}

bool TWMPackageImages::Add(TGraphic* Graphic, int32_t X, int32_t Y, TGraphicType AGraphicType) {
  if (!CanWrite() || !m_FileStream) return false;
  MaterializeIndex();
  CheckRoomForOneMore();
  const int32_t entry = StoreGraphic(Graphic, X, Y, AGraphicType);
  m_IndexList.push_back(entry);
  ++FDataHeader.ImageCount;
  return true;
}

bool TWMPackageImages::AddPrepared(TPreparedPicture& P) {
  if (!CanWrite() || !m_FileStream) return false;
  MaterializeIndex();
  CheckRoomForOneMore();
  const int32_t entry = StorePrepared(P);
  m_IndexList.push_back(entry);
  ++FDataHeader.ImageCount;
  return true;
}

bool TWMPackageImages::Insert(int32_t Index, TGraphic* Graphic, int32_t X, int32_t Y,
                              TGraphicType AGraphicType) {
  TPackPrepared p;
  try {
    MakeRecord(Graphic, X, Y, AGraphicType, p);
  } catch (...) {
    p.Error = std::current_exception();
  }
  return InsertPrepared(Index, p);
}

bool TWMPackageImages::InsertPrepared(int32_t Index, TPreparedPicture& P) {
  if (!CanWrite() || !m_FileStream) return false;
  MaterializeIndex();
  if (Index < 0 || static_cast<size_t>(Index) > m_IndexList.size()) ThrowIndexOutOfRange(Index);
  CheckRoomForOneMore();
  const int32_t entry = StorePrepared(P);
  m_IndexList.insert(m_IndexList.begin() + Index, entry);
  ++FDataHeader.ImageCount;
  return true;
}

bool TWMPackageImages::Replace(int32_t Index, TGraphic* Graphic, int32_t X, int32_t Y,
                               TGraphicType AGraphicType) {
  TPackPrepared p;
  try {
    MakeRecord(Graphic, X, Y, AGraphicType, p);
  } catch (...) {
    p.Error = std::current_exception();
  }
  return ReplacePrepared(Index, p);
}

bool TWMPackageImages::ReplacePrepared(int32_t Index, TPreparedPicture& P) {
  if (!CanWrite() || !m_FileStream) return false;
  MaterializeIndex();
  if (Index < 0 || static_cast<size_t>(Index) >= m_IndexList.size()) ThrowIndexOutOfRange(Index);
  m_IndexList[Index] = StorePrepared(P);
  m_boNeedRebuild = true;  // the old record is no longer reached
  return true;
}

bool TWMPackageImages::Delete(int32_t StartIdx, int32_t EndIdx) {
  return CanWrite() && TWMImages::Delete(StartIdx, EndIdx);
}

bool TWMPackageImages::Fill(int32_t StartIdx, int32_t EndIdx) {
  return CanWrite() && TWMImages::Fill(StartIdx, EndIdx);
}

bool TWMPackageImages::FillMiniClient(int32_t StartIdx, int32_t EndIdx) {
  return CanWrite() && TWMImages::FillMiniClient(StartIdx, EndIdx);
}

// ---- changes in place ----

void TWMPackageImages::SetPos(int32_t index, int32_t px, int32_t py) {
  if (!CanWrite() || !m_FileStream) return;
  const int32_t pos = EntryForEdit(index);
  if (pos < 1) return;  // no record; position 0 is the header
  if (!RecordWhole(pos)) ThrowDamagedRecord(index, pos);
  TPackImageInfo info = ReadImageInfoAt(pos);
  info.px = ToInt16(px);
  info.py = ToInt16(py);
  WriteInPlace([&] { WriteImageInfo(FFormat, *m_FileStream, pos, FDataHeader.XVersion, info); });
}

void TWMPackageImages::SetGraphicType(int32_t Index, TGraphicType Value) {
  if (!CanWrite() || !m_FileStream) return;
  const int32_t pos = EntryForEdit(Index);
  if (pos < 1) return;
  if (!RecordWhole(pos)) ThrowDamagedRecord(Index, pos);
  TPackImageInfo info = ReadImageInfoAt(pos);
  info.GraphicType = Value;
  WriteInPlace([&] { WriteImageInfo(FFormat, *m_FileStream, pos, FDataHeader.XVersion, info); });
}

void TWMPackageImages::ChangePassword(const std::string& New) {
  if (!CanWrite() || !m_FileStream) return;
  std::string gbk = PasswordToGbk(New);
  if (gbk == FDataHeader.Password) {
    Wipe(gbk);
    return;
  }
  std::string old = std::move(FPassWord);
  FPassWord = gbk;
  // Adding or removing the password changes how every block is stored.
  if (gbk.empty() || FDataHeader.Password.empty()) m_boNeedRebuild = true;
  FDataHeader.Password = CutPassword(gbk);
  Wipe(gbk);
  try {
    BeginUpdate();
    EndUpdate();
  } catch (...) {
    // The file kept its old password; a later rebuild must not write the new one.
    Wipe(FPassWord);
    FPassWord = std::move(old);
    throw;
  }
  Wipe(old);
}

// ---- closing the bracket ----

void TWMPackageImages::BeginUpdate() { TWMImages::BeginUpdate(); }

void TWMPackageImages::EndUpdate() {
  FInBracket = false;
  // A read-only file refused every edit, so nothing is pending.
  if (!m_FileStream || m_FileStream->ReadOnly() || !CanWrite()) return;
  MaterializeIndex();
  try {
    if (m_boNeedRebuild)
      Rebuild();
    else
      WritePlain();
    CommitEdit();
  } catch (...) {
    DropEdit();
    // The in-memory state may no longer match the file: take it from disk.
    try {
      Reopen();
    } catch (...) {
    }
    throw;
  }
  Reopen();
}

void TWMPackageImages::Reopen() {
  m_boNeedRebuild = false;
  FDisableCheck = true;
  Finalize();
  Initialize();
}

void TWMPackageImages::WritePlain() {
  FDataHeader.ImageCount = static_cast<int32_t>(m_IndexList.size());
  // Records, index and header reach the file together at the commit.
  Edit();
  WriteIndex(*m_FileStream, FDataHeader.IndexOffSet, m_IndexList);
  WriteHeader(FFormat, *m_FileStream, FDataHeader);
}

void TWMPackageImages::Rebuild() {
  TPackHeader nh;
  nh.Title = FDataHeader.Title.substr(0, FFormat.TitleMax);
  nh.ImageCount = FDataHeader.ImageCount;
  nh.IndexOffSet = FDataHeader.IndexOffSet;
  nh.XVersion = FPassWord.empty() ? 0 : 1;
  nh.Password = CutPassword(FPassWord);
  const uint16_t oldVersion = FDataHeader.XVersion;

  // The rebuilt package is written beside the library and takes its place
  // at the commit.
  TAtomicEdit& edit = Edit();
  TTempFile tmp(FFileName);
  auto outFile = std::make_unique<TFileStream>(tmp.Path(), TFileStream::fmCreate);
  try {
    TFileStream& out = *outFile;
    WriteHeader(FFormat, out, nh);
    std::vector<int32_t> index = m_IndexList;
    // Bytes of the old file still to be copied as they are: the records of
    // a plain package, whose blocks come out the same, gather into long runs
    // that the kernel copies in a few calls instead of one per record.
    int64_t runFrom = 0, runLength = 0;
    auto copyRun = [&] {
      if (runLength > 0) out.CopyFrom(*m_FileStream, runFrom, static_cast<uint64_t>(runLength));
      runLength = 0;
    };
    auto addToRun = [&](int64_t from, int64_t length) {
      if (runLength > 0 && runFrom + runLength != from) copyRun();
      if (runLength == 0) runFrom = from;
      runLength += length;
    };
    const bool plain = oldVersion == 0 && nh.XVersion == 0;
    std::vector<uint8_t> stored;
    for (int32_t& entry : index) {
      if (entry <= 0) continue;
      const int64_t at = out.Position() + runLength;
      const TPackImageInfo info = ReadImageInfo(FFormat, *m_FileStream, entry, oldVersion);
      const int64_t dataPos = m_FileStream->Position();
      // A change of version re-stores every block.
      const std::vector<uint8_t> block = ImageInfoBlock(FFormat, nh.XVersion, info);
      if (at + int64_t(block.size()) + int64_t(info.nSize) > INT32_MAX)
        throw SelvaneError(FFileName + ": the package cannot grow beyond 2 GiB");
      bool same = false;
      if (plain && dataPos - entry == int64_t(block.size())) {
        stored.resize(block.size());
        m_FileStream->Seek(entry);
        m_FileStream->ReadExact(stored.data(), stored.size());
        same = stored == block;
      }
      if (same) {
        addToRun(entry, int64_t(block.size()) + int64_t(info.nSize));
      } else {
        copyRun();
        out.Seek(at);
        if (!block.empty()) out.Write(block.data(), block.size());
        addToRun(dataPos, int64_t(info.nSize));
      }
      entry = static_cast<int32_t>(at);
    }
    copyRun();
    nh.IndexOffSet = static_cast<int32_t>(out.Position());
    WriteIndex(out, nh.IndexOffSet, index);
    nh.ImageCount = static_cast<int32_t>(index.size());
    WriteHeader(FFormat, out, nh);
    outFile.reset();  // the commit syncs it before it takes the library's place
  } catch (...) {
    Wipe(nh.Password);
    throw;
  }
  Wipe(nh.Password);
  edit.ReplaceFile(FFileName, tmp.Release());
}
