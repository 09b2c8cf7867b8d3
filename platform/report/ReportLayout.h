#pragma once
// The layout pass: a report's description broken into sheets of placed texts, lines and pictures, millimetres
// from each sheet's top-left corner. Nothing is painted, so the number of pages and every position are
// known (and testable) before any rendering.

#include "platform/report/Report.h"

#include <QImage>
#include <QSizeF>

#include <memory>

#include <vector>

namespace report {

// A piece of a text with bold runs: one run's part on one line, placed in millimetres from the sheet's
// corner, `baseline` the height of its letters' base line.
struct LaidRun
{
    QString text;
    bool bold;
    QRectF rect;
    double baseline;
};

struct LaidText
{
    QRectF rect;
    QString text; // a text with bold runs: its characters without the markup
    int style;
    std::vector<LaidRun> runs; // empty for a text without bold runs
};

// A picture at the size it prints; the image is shared with every page that prints it.
struct LaidPicture
{
    QRectF rect;
    std::shared_ptr<const QImage> image;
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
    std::vector<LaidPicture> pictures;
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
