#pragma once
// "导出动画...": writes the run the animation group plays as an animated GIF
// or WebP file.
#include <cstdint>
#include <vector>

class QWidget;
class TLibraryDocument;

// The images the player shows, in its order: S + 1, ..., S + N, then S (only
// S when N <= 0), leaving out those outside a library of `count` images.
std::vector<int32_t> PlayedFrames(int32_t S, int32_t N, int32_t count);

// Asks for the file (a save dialog named "AnimSaveDialog"; its filter picks
// GIF or WebP) and writes the frames with `delayMs` per frame, looping or
// played once. Messages: success, or why nothing was written.
void ExportAnimation(QWidget* parent, TLibraryDocument& ADoc, int32_t S, int32_t N, int32_t delayMs,
                     bool loop);
