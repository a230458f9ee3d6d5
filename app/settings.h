#pragma once
// The editor's settings kept between runs (QSettings under the application's
// organisation and name); every key is named here once.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace settings {

// Side of a thumbnail cell in pixels.
inline constexpr const char* kGridCellSize = "grid/cellSize";
// The viewer's "显示辅助线" and "显示偏移".
inline constexpr const char* kShowGuides = "viewer/showGuides";
inline constexpr const char* kShowOffset = "viewer/showOffset";
// The window as it was left: its geometry, the folder of the tree, the
// zoom, "透明显示" and the animation boxes.
inline constexpr const char* kWindowGeometry = "window/geometry";
inline constexpr const char* kLastFolder = "window/folder";
inline constexpr const char* kZoom = "viewer/zoom";
inline constexpr const char* kTransparent = "viewer/transparent";
inline constexpr const char* kAnimStart = "animation/start";
inline constexpr const char* kAnimFrames = "animation/frames";
inline constexpr const char* kAnimSpeed = "animation/speed";
inline constexpr const char* kAnimLoop = "animation/loop";
// The interface language chosen under "语言": "zh", "en", or "" to follow
// the system's locale.
inline constexpr const char* kLanguage = "ui/language";
// The one-time warning before trimming was turned off ("不再提示").
inline constexpr const char* kSkipFitWarning = "warnings/skipFit";

// The undo data kept per library, in bytes (the oldest entries go first).
inline constexpr const char* kUndoBudget = "undo/budgetBytes";

template <class T>
T Value(const char* key, const T& fallback) {
  return QSettings()
      .value(QString::fromLatin1(key), QVariant::fromValue(fallback))
      .template value<T>();
}
template <class T>
void SetValue(const char* key, const T& value) {
  QSettings().setValue(QString::fromLatin1(key), QVariant::fromValue(value));
}

}  // namespace settings
