#pragma once
// DMGlyphs: the shared image lists of buttons, menus and grids (16 and 24 pixels).

#include <QIcon>
#include <QList>

class TDMGlyphs
{
public:
    QList<QIcon> ilGeneral; // 16 by 16
    QList<QIcon> ilLarge;   // 24 by 24
};

extern TDMGlyphs *DMGlyphs;
