/*
 * Gives fixed text a monospaced cut of the same family.
 */
#include "output/common/faces.h"

namespace lorvane {

const Faces kFaces = {"WenQuanYi Micro Hei", "WenQuanYi Micro Hei Mono"};

}  // namespace lorvane
