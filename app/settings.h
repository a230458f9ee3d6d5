#pragma once
// The editor's settings kept between runs (QSettings under the application's
// organisation and name); every key is named here once.
#include <QSettings>
#include <QString>
#include <QVariant>

namespace settings {

// Side of a thumbnail cell in pixels.
inline constexpr const char* kGridCellSize = "grid/cellSize";
// The one-time warning before trimming was turned off ("不再提示").
inline constexpr const char* kSkipFitWarning = "warnings/skipFit";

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
