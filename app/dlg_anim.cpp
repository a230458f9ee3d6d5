/*
 * Builds the frame list the animation group plays, asks for a GIF or WebP file, and writes the
 * frames through WriteAnimation. The frame list and the delay are checked before any file dialog
 * opens. The write runs inside a TLibraryDocument::TBusy scope, and an exception from it is
 * reported in place of the result message.
 */
#include "app/dlg_anim.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <algorithm>

#include "app/dlg_common.h"
#include "app/document.h"
#include "ops/ops.h"

namespace {

QString GifFilter() { return QCoreApplication::translate("dialogs", "GIF 动画 (*.gif)"); }
QString WebpFilter() { return QCoreApplication::translate("dialogs", "WebP 动画 (*.webp)"); }

}  // namespace

std::vector<int32_t> PlayedFrames(int32_t S, int32_t N, int32_t count) {
  std::vector<int32_t> out;
  // Only the steps that land inside the library: the boxes have no limits.
  const int64_t first = std::max<int64_t>(1, -int64_t{S});
  const int64_t last = std::min<int64_t>(N, int64_t{count} - 1 - S);
  for (int64_t k = first; k <= last; ++k) out.push_back(static_cast<int32_t>(S + k));
  if (S >= 0 && S < count) out.push_back(S);
  return out;
}

void ExportAnimation(QWidget* parent, TLibraryDocument& ADoc, int32_t S, int32_t N, int32_t delayMs,
                     bool loop) {
  if (!ADoc.IsOpen() || ADoc.Busy()) return;
  TAnimOptions opt;
  opt.Frames = PlayedFrames(S, N, ADoc.Library()->ImageCount());
  if (opt.Frames.empty()) {
    ShowInfoMessage(parent, QCoreApplication::translate("dialogs", "没有可导出的图片 ！！！"));
    return;
  }
  if (delayMs <= 0) {
    ShowInfoMessage(parent, QCoreApplication::translate("dialogs", "播放速度必须大于 0 ！！！"));
    return;
  }
  QFileDialog dlg(parent, QCoreApplication::translate("dialogs", "导出动画"));
  dlg.setObjectName(QStringLiteral("AnimSaveDialog"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilters({GifFilter(), WebpFilter()});
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  std::string file = dlg.selectedFiles().constFirst().toStdString();
  // When the first call does not recognise the name, an extension taken from the selected filter
  // is appended, and the second call then sets opt.Format from it.
  if (!AnimFormatOf(file, opt.Format))
    file += dlg.selectedNameFilter() == WebpFilter() ? ".webp" : ".gif";
  AnimFormatOf(file, opt.Format);
  opt.File = file;
  opt.DelayMs = delayMs;
  opt.Loop = loop;
  TAnimResult r;
  try {
    TLibraryDocument::TBusy busy(ADoc);
    r = WriteAnimation(*ADoc.Library(), opt);
  } catch (const std::exception& e) {
    ReportCommandError(parent, e);
    return;
  }
  ShowInfoMessage(parent, std::string(r.Refused ? opsmsg::kExportFailed : opsmsg::kExportOk));
}
