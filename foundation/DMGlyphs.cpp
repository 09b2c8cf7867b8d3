#include "foundation/DMGlyphs.h"

TDMGlyphs *DMGlyphs = nullptr;
