#pragma once
// Resource strings: the program's messages, questions, progress texts and list captions, compiled in
// French and translated at run time under the key "@" + unit + "." + identifier.
//
// Declaring them (in any header or source of any unit, at global scope):
//
//     #include "foundation/ResourceStrings.h"
//     TARSEL_RESOURCESTRING(DataModule, err_ConnectionFailed, "La connexion au serveur PostgreSQL a échoué : %s");
//
// declares `inline const TResourceString resstr::DataModule::err_ConnectionFailed`, registered once
// per program. Use it where the text is shown:
//
//     ui::ShowError(resstr::DataModule::err_ConnectionFailed.format(msg));   // text() / QString(rs)
//
// Reading gives the French text until TranslateResourceStrings (foundation/LangConsts.h) has run,
// then the text of the interface language. Reads are thread-safe (background tasks may read
// progress texts while the user interface switches language).
// The unit name is the name of the original unit (it is part of the key the language files use);
// the identifier keeps its case. Keep the French text UTF-8 in the source.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <type_traits>
#include <vector>

// Fills the format markers of text in order with args: "%s", "%d", "%u", "%x", "%g", "%e" take the
// argument's text; "%.Nf" (also "%.Nn", "%.Nm") the argument read as a number with N decimals;
// "%%" is a percent sign. A marker without argument is left as it is.
QString FormatText(const QString &text, const QStringList &args);

class TResourceString
{
public:
    TResourceString(const char *unit, const char *identifier, const char *frenchUtf8);
    TResourceString(const TResourceString &) = delete;
    TResourceString &operator=(const TResourceString &) = delete;

    // The current text (French until translated).
    QString text() const;
    operator QString() const { return text(); }
    // The texts keep the original's format markers ("%s", "%d", "%.2f"): format() fills them in
    // order, as FormatText does.
    template <class... A> QString format(const A &...args) const
    {
        return FormatText(text(), QStringList{formatArg(args)...});
    }

    QString unit() const { return m_unit; }
    QString identifier() const { return m_identifier; }
    QString key() const { return QLatin1Char('@') + m_unit + QLatin1Char('.') + m_identifier; }
    // The French text compiled into the program.
    QString french() const { return m_french; }

    // Replaces the current text (the language manager's registration of a translated text).
    void setText(const QString &text) const;

private:
    // Any integer width (qsizetype, size_t, long) and floating type, besides text and QVariant.
    template <class T> static QString formatArg(const T &v)
    {
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
            return QString::number(static_cast<std::conditional_t<std::is_signed_v<T>, qlonglong, qulonglong>>(v));
        else if constexpr (std::is_floating_point_v<T>)
            return QVariant(static_cast<double>(v)).toString();
        else if constexpr (std::is_constructible_v<QString, const T &>)
            return QString(v);
        else
            return QVariant::fromValue(v).toString();
    }

    QString m_unit;
    QString m_identifier;
    QString m_french;
    mutable QString m_text; // guarded by the registry's lock
    int m_unitOrder;   // position of the unit in the processing order
    int m_sequence;    // declaration order within the program
    friend std::vector<const TResourceString *> RegisteredResourceStrings();
};

// Every registered resource string in the processing order: the units in their fixed order first,
// then any other unit by name, each unit's strings in declaration order.
std::vector<const TResourceString *> RegisteredResourceStrings();
// The registered string of a key ("@Unit.identifier"), or nullptr.
const TResourceString *FindResourceString(const QString &key);
// The fixed processing order of the units.
const QStringList &ResourceStringUnitOrder();

#define TARSEL_RESOURCESTRING(Unit, Identifier, French)                                           \
    namespace resstr::Unit {                                                                      \
    inline const TResourceString Identifier{#Unit, #Identifier, French};                          \
    }

// Strings shared by several units (unit GlobalResourceStrings): button captions, and the caption
// ("_short") and hint ("_long") of list fields that have no resource strings of their own.
TARSEL_RESOURCESTRING(GlobalResourceStrings, button_create, "Créer")
TARSEL_RESOURCESTRING(GlobalResourceStrings, button_SaveWithoutClosing, "Enregistrer sans fermer")
TARSEL_RESOURCESTRING(GlobalResourceStrings, idimport_long, "N° d'import")
TARSEL_RESOURCESTRING(GlobalResourceStrings, idimport_short, "IdImport")
TARSEL_RESOURCESTRING(GlobalResourceStrings, idtypesupport_long, "idTypeSupport")
TARSEL_RESOURCESTRING(GlobalResourceStrings, idtypesupport_short, "idTypeSupport")
TARSEL_RESOURCESTRING(GlobalResourceStrings, libellenaturecontrat_long, "Nature de contrat")
TARSEL_RESOURCESTRING(GlobalResourceStrings, libellenaturecontrat_short, "Nature contrat")
TARSEL_RESOURCESTRING(GlobalResourceStrings, nomad_long, "Nom de l'artiste")
TARSEL_RESOURCESTRING(GlobalResourceStrings, nomad_short, "Nom artiste")
TARSEL_RESOURCESTRING(GlobalResourceStrings, nomprojet_long, "Nom du projet")
TARSEL_RESOURCESTRING(GlobalResourceStrings, nomprojet_short, "Nom projet")
TARSEL_RESOURCESTRING(GlobalResourceStrings, nomsociete_long, "Nom de la société")
TARSEL_RESOURCESTRING(GlobalResourceStrings, nomsociete_short, "Société")
