#pragma once
// The progress display of a statement computation as plain state: what the server's notices set
// (labels, the four bars, the gauge), so that the run can be followed and tested without a window.
// The notices carry states, not increments: applying the latest one is always right.

#include <QString>

struct TProgressBarState
{
    int max = 0;
    int position = 0;
    QString text; // "%d / %d" once a position arrived, empty before
    bool operator==(const TProgressBarState &) const = default;
};

struct TStatementProgress
{
    QString benef;     // LAd
    QString ctr;       // LCtr
    QString subStatus; // lSubStatus
    TProgressBarState benefs, ctrs, prjs, ventes; // ProgBar, pbCtr, pbPrj, pbVentes
    int gaugeMax = 0;   // Jauge: maximum and number of major ticks
    int gaugeValue = 1; // its scale starts at 1
    bool operator==(const TStatementProgress &) const = default;
};

// What a notice changed, so that a display repaints only that (and at once for the contract).
enum class TNoticeEffect { None, Benef, Ctr, SubStatus, Benefs, Ctrs, Prjs, Ventes };

// Applies one notice text; the prefix is compared exactly, any other text changes nothing. A number
// is read as an integer ("$" hexadecimal; a text that is not a number counts 0).
TNoticeEffect ApplyStatementNotice(TStatementProgress &state, const QString &text);

// The elapsed-time display "hh:nn:ss"; hours are those of the day (25 h shows 01).
QString ElapsedText(qint64 milliseconds);
