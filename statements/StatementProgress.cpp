/*
 * Turns the server's notice texts into changes of a TStatementProgress, and a millisecond count
 * into a clock text. A notice is matched against a fixed table of prefixes, and what follows the
 * prefix becomes a label, a bar's maximum or a bar's position. The returned effect names the part
 * that changed, which the run passes on to its display.
 */
#include "statements/StatementProgress.h"

#include "platform/text/Wtool32.h"

namespace {

void setMax(TProgressBarState &bar, int max)
{
    bar.max = max;
    bar.position = 0;
}

void setPosition(TProgressBarState &bar, int position)
{
    bar.position = position;
    bar.text = QStringLiteral("%1 / %2").arg(position).arg(bar.max);
}

} // namespace

TNoticeEffect ApplyStatementNotice(TStatementProgress &s, const QString &text)
{
    struct Prefix { const char16_t *text; TNoticeEffect effect; };
    // No prefix here is the beginning of another, so the order of the entries does not matter; a
    // new entry must keep that.
    static const Prefix prefixes[] = {
        {u"benef: ", TNoticeEffect::Benef},           {u"ctr: ", TNoticeEffect::Ctr},
        {u"status: ", TNoticeEffect::SubStatus},      {u"maxbenef: ", TNoticeEffect::Benefs},
        {u"maxctr: ", TNoticeEffect::Ctrs},           {u"maxprj: ", TNoticeEffect::Prjs},
        {u"maxventes: ", TNoticeEffect::Ventes},      {u"progressbenef: ", TNoticeEffect::Benefs},
        {u"progressctr: ", TNoticeEffect::Ctrs},      {u"progressprj: ", TNoticeEffect::Prjs},
        {u"progressvente: ", TNoticeEffect::Ventes},
    };
    for (const Prefix &p : prefixes) {
        const QStringView prefix(p.text);
        if (!text.startsWith(prefix))
            continue;
        const QString value = text.mid(prefix.size());
        const bool isMax = prefix.startsWith(u"max");
        const bool isProgress = prefix.startsWith(u"progress");
        const int n = (isMax || isProgress) ? StrToIntZero(value) : 0;
        TProgressBarState *bar = nullptr;
        switch (p.effect) {
        case TNoticeEffect::Benef: s.benef = value; return p.effect;
        case TNoticeEffect::Ctr: s.ctr = value; return p.effect;
        case TNoticeEffect::SubStatus: s.subStatus = value; return p.effect;
        case TNoticeEffect::Benefs: bar = &s.benefs; break;
        case TNoticeEffect::Ctrs: bar = &s.ctrs; break;
        case TNoticeEffect::Prjs: bar = &s.prjs; break;
        case TNoticeEffect::Ventes: bar = &s.ventes; break;
        // No table entry carries None, so bar is set whenever the code below the switch is
        // reached.
        case TNoticeEffect::None: break;
        }
        if (isMax) {
            setMax(*bar, n);
            // The beneficiary bar also drives the gauge: "maxbenef: 40" sets both maxima to 40,
            // then "progressbenef: 3" gives the text "3 / 40" and gaugeValue 3.
            if (bar == &s.benefs)
                s.gaugeMax = n;
        } else {
            setPosition(*bar, n);
            if (bar == &s.benefs)
                s.gaugeValue = n;
        }
        return p.effect;
    }
    return TNoticeEffect::None;
}

QString ElapsedText(qint64 milliseconds)
{
    // A negative duration shows 00:00:00; 90061000 ms is 90061 s, that is 25 h 1 min 1 s, shown as
    // 01:01:01.
    const qint64 seconds = qMax<qint64>(0, milliseconds / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg((seconds / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
