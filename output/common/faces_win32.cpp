/*
 * Uses one face for both members, fixed text included.
 */
#include "output/common/faces.h"

namespace lorvane {

const Faces kFaces = {"Microsoft YaHei", "Microsoft YaHei"};

}  // namespace lorvane
