/*
 * Collects the program's resource strings in one process-wide registry and fills the format
 * markers of their texts. Each string enters itself from its constructor, which records the
 * position of its unit and a running sequence number; the sorted listing is built from these on
 * request. The registry's mutex guards the list, the key index and the counter, while a separate
 * read-write lock guards the replaceable texts, so looking up a string does not wait for a change
 * of text.
 */
#include "foundation/ResourceStrings.h"

#include <QHash>
#include <QReadWriteLock>

#include <algorithm>
#include <mutex>

namespace {

struct Registry
{
    std::mutex listLock;
    std::vector<const TResourceString *> list;
    QHash<QString, const TResourceString *> byKey;
    int nextSequence = 0;
    QReadWriteLock textLock;
};

Registry &registry()
{
    static Registry r; // function-local: resource strings register during static initialisation
    return r;
}

} // namespace

const QStringList &ResourceStringUnitOrder()
{
    static const QStringList order = {
        QStringLiteral("brellPgConnect"), QStringLiteral("brellUpgradeApp"), QStringLiteral("DataModule"),
        QStringLiteral("Decomptes"), QStringLiteral("FicheAd"), QStringLiteral("FicheBeneficiaire"),
        QStringLiteral("FicheContrat"), QStringLiteral("FicheProjet"), QStringLiteral("FicheSupport"),
        QStringLiteral("FicheTitre"), QStringLiteral("frameSmartList"), QStringLiteral("GlobalResourceStrings"),
        QStringLiteral("ImportTitresBelieve"), QStringLiteral("ImportVentes"), QStringLiteral("ListeTitres"),
        QStringLiteral("ListTemplatesEditor"), QStringLiteral("Main"), QStringLiteral("Restore"),
        QStringLiteral("slh_ad"), QStringLiteral("slh_beneficiaires"), QStringLiteral("slh_contrats"),
        QStringLiteral("slh_projets"), QStringLiteral("slh_supports"), QStringLiteral("slh_titres"),
        QStringLiteral("slh_ventes"),
    };
    return order;
}

TResourceString::TResourceString(const char *unit, const char *identifier, const char *frenchUtf8)
    : m_unit(QString::fromLatin1(unit)), m_identifier(QString::fromLatin1(identifier)),
      m_french(QString::fromUtf8(frenchUtf8)), m_text(m_french)
{
    const qsizetype pos = ResourceStringUnitOrder().indexOf(m_unit);
    // A unit missing from the fixed order gets the position after the last one, 25 with the
    // present list, so its strings sort behind the known units 0 to 24.
    m_unitOrder = pos < 0 ? int(ResourceStringUnitOrder().size()) : int(pos);
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.listLock);
    m_sequence = r.nextSequence++;
    r.list.push_back(this);
    // A second string with the same key replaces the first in this index, while the list keeps
    // both.
    r.byKey.insert(key(), this);
}

QString TResourceString::text() const
{
    QReadLocker g(&registry().textLock);
    return m_text;
}

void TResourceString::setText(const QString &text) const
{
    QWriteLocker g(&registry().textLock);
    m_text = text;
}

std::vector<const TResourceString *> RegisteredResourceStrings()
{
    Registry &r = registry();
    std::vector<const TResourceString *> v;
    {
        // Only the copy needs the lock; the sort works on the local vector.
        std::lock_guard<std::mutex> g(r.listLock);
        v = r.list;
    }
    std::stable_sort(v.begin(), v.end(), [](const TResourceString *a, const TResourceString *b) {
        if (a->m_unitOrder != b->m_unitOrder)
            return a->m_unitOrder < b->m_unitOrder;
        // Unlisted units share one position, so their names separate them before the sequence
        // does.
        if (a->m_unit != b->m_unit)
            return a->m_unit < b->m_unit;
        return a->m_sequence < b->m_sequence;
    });
    return v;
}

const TResourceString *FindResourceString(const QString &key)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.listLock);
    return r.byKey.value(key, nullptr);
}

QString FormatText(const QString &text, const QStringList &args)
{
    QString out;
    qsizetype next = 0;
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        if (text[i] != u'%' || i + 1 >= len) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < len && (text[j] == u'-' || text[j] == u'.' || text[j] == u':' || text[j].isDigit()))
            ++j;
        // Without a known conversion letter or a remaining argument only the percent sign is
        // copied here; the loop then copies the rest, so the marker stays whole.
        if (j >= len || !QStringView(u"sdduxXfgenmp").contains(text[j].toLower()) || next >= args.size()) {
            out += text[i];
            continue;
        }
        const QString spec = text.mid(i + 1, j - i - 1);
        const QChar conv = text[j].toLower();
        const qsizetype dot = spec.indexOf(u'.');
        if (dot >= 0 && (conv == u'f' || conv == u'n' || conv == u'm')) {
            bool ok = false;
            const double d = args[next].toDouble(&ok);
            // "%.2f" gives the spec ".2", so "3.14159" becomes "3.14"; text that is no number goes
            // in unchanged.
            out += ok ? QString::number(d, 'f', spec.mid(dot + 1).toInt()) : args[next];
        } else {
            out += args[next];
        }
        ++next;
        i = j;
    }
    return out;
}
