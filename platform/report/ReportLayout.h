#pragma once
// The layout pass: a report's description broken into sheets of placed texts and lines, millimetres
// from each sheet's top-left corner. Nothing is painted, so the number of pages and every position are
// known (and testable) before any rendering.

#include "platform/report/Report.h"

#include <QSizeF>

#include <vector>

namespace report {

struct LaidText
{
    QRectF rect;
    QString text;
    int style;
};

struct LaidLine
{
    QLineF line;
    double width;
};

struct LaidBand
{
    QString name;
    QRectF rect;
};

struct LaidPage
{
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QSizeF size; // millimetres
    std::vector<LaidBand> bands;
    std::vector<LaidText> texts;
    std::vector<LaidLine> lines;
};

struct Layout
{
    std::vector<Style> styles;
    std::vector<LaidPage> pages;
};

// Texts keep this far off their box's left and right edges, as they would off a grid line.
constexpr double kTextInsetMm = 0.8;

// A4 in the orientation, millimetres.
QSizeF a4Size(QPageLayout::Orientation orientation);

Layout layOut(const Report &report);

} // namespace report
