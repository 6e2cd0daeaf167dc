// The one Simplified Chinese face each platform draws every text in, the
// window's and the print's: one font file, because each CJK font a process
// draws from keeps megabytes of it resident (faces_posix.cpp: WenQuanYi
// Micro Hei, TrueType, keeping far less resident than Noto Sans CJK;
// faces_win32.cpp: Microsoft YaHei, which every Simplified Chinese Windows
// since Vista has).
#pragma once

namespace lorvane {

struct Faces {
  const char* text;   // every text
  const char* fixed;  // its monospaced cut, where there is one
};
extern const Faces kFaces;

}  // namespace lorvane
