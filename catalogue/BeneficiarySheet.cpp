#include "catalogue/BeneficiarySheet.h"

#include "catalogue/SheetTexts.h"
#include "foundation/DataModule.h"
#include "platform/pg/PgConnection.h"
#include "platform/report/ReportRender.h"
#include "platform/ui/ReportPreview.h"


#include <algorithm>
#include <map>
#include <string_view>

using report::Context;

namespace {

const QString kCaption = QStringLiteral("Fiche de synthèse");

enum Styles { kText, kBold, kName, kHeading, kSection, kCell, kCellRight, kCellCenter, kSmall, kSmallRight, kBox, kFooter,
              kFooterRight, kRight, kSmallHeading, kSmallHeadingCenter, kSmallWrap, kHeadingRight };

constexpr double kWidth = 190; // between the margins

QString dayMonthYear2(const QVariant &v)
{
    return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("dd-MM-yy"));
}

QString plainDate(const QVariant &v)
{
    return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
}

QString twoDecimals(const QVariant &v)
{
    return v.isNull() ? QString() : QString::number(v.toDouble(), 'f', 2).replace(u'.', u',');
}

QString text(const QVariant &v)
{
    return v.toString();
}

report::TextFn columnText(const QString &column)
{
    return [column](const Context &c) { return c.value(column).toString(); };
}

// Texts of one band, placed at millimetres from its top-left corner.
struct BandTexts
{
    report::Band &band;

    void fixed(double x, double y, double w, double h, const QString &s, int style = kText)
    {
        band.texts.push_back({QRectF(x, y, w, h), s, {}, style});
    }
    void computed(double x, double y, double w, double h, report::TextFn fn, int style = kText)
    {
        band.texts.push_back({QRectF(x, y, w, h), QString(), std::move(fn), style});
    }
    // A label and its value in bold, in one text: the value follows the label however long it is.
    void labelled(double x, double y, double w, double h, const QString &label, report::TextFn value, int style = kText)
    {
        band.texts.push_back({QRectF(x, y, w, h), QString(),
                              [label, value = std::move(value)](const Context &c) {
                                  return report::escapeRuns(label) + QStringLiteral(" <b>") + report::escapeRuns(value(c))
                                       + QStringLiteral("</b>");
                              },
                              style, true});
    }
    void field(double x, double y, double w, double h, const QString &column, QString (*format)(const QVariant &) = text,
               int style = kText)
    {
        computed(x, y, w, h, [column, format](const Context &c) { return format(c.value(column)); }, style);
    }
    // A check box: a small frame, crossed when the column is true.
    void check(double x, double y, const QString &column)
    {
        computed(x, y + 0.5, 3.5, 3.5, [column](const Context &c) { return c.value(column).toBool() ? QStringLiteral("X") : QString(); },
                 kBox);
    }
    void frame(double x, double y, double w, double h)
    {
        band.lines.push_back({QLineF(x, y, x + w, y)});
        band.lines.push_back({QLineF(x, y + h, x + w, y + h)});
        band.lines.push_back({QLineF(x, y, x, y + h)});
        band.lines.push_back({QLineF(x + w, y, x + w, y + h)});
    }
};

QString bracketColumn(const char *pattern, int bracket)
{
    return QString::fromLatin1(pattern).arg(bracket);
}

// A campaign bracket prints nothing when its minimum amount is 0 (or unset).
bool bracketUsed(const Context &c, int bracket)
{
    return c.value(bracketColumn("cp%1montantmin", bracket)).toDouble() != 0;
}

QString bracketAmounts(const Context &c, int bracket)
{
    if (!bracketUsed(c, bracket))
        return QString();
    return sheets::GroupedAmount(c.value(bracketColumn("cp%1montantmin", bracket)).toDouble()) + QStringLiteral(" € à ")
         + sheets::GroupedAmount(c.value(bracketColumn("cp%1montantmax", bracket)).toDouble()) + QStringLiteral(" €");
}

QString bracketLimits(const Context &c, int bracket)
{
    if (!bracketUsed(c, bracket))
        return QString();
    return QStringLiteral("Qté %1  ou  %2%  %3")
        .arg(c.value(bracketColumn("cp%1maxqte", bracket)).toString(),
             sheets::NumberText(c.value(bracketColumn("cp%1maxabatpct", bracket))),
             c.value(bracketColumn("cp%1maxabatpt", bracket)).toBool() ? QStringLiteral("Prix tarif")
                                                                       : QStringLiteral("Prix facturé"));
}

// The limit printed on a tier's row: amounts for a tier assessed on amounts, quantities otherwise.
QString tierLimit(const Context &c, int row)
{
    if (row > 9)
        return QString();
    if (c.value(QStringLiteral("assessonamounts")).toBool())
        return sheets::MoneyText(c.value(QStringLiteral("amountp%1").arg(row)));
    return c.value(QStringLiteral("qtep%1").arg(row)).toString();
}

std::shared_ptr<report::Table> shared(const report::Table &t)
{
    return std::make_shared<report::Table>(t);
}

report::Band heading(const QString &name, const QString &caption, double height = 7)
{
    report::Band b;
    b.name = name;
    b.height = height;
    BandTexts{b}.fixed(0, 1.5, kWidth, 5, caption, kSection);
    return b;
}

report::Band beneficiaryBand()
{
    report::Band b;
    b.name = QStringLiteral("beneficiary");
    b.height = 48;
    BandTexts t{b};
    t.field(0, 0, 120, 7, QStringLiteral("nom"), text, kName);
    for (int i = 1; i <= 5; ++i)
        t.field(0, 3.5 + i * 4.5, 95, 4.5, QStringLiteral("adr%1").arg(i));
    t.labelled(0, 32, 77, 4.5, QStringLiteral("Prorata :"), [](const Context &c) {
        return QStringLiteral("%1 / %2").arg(sheets::NumberText(c.value(QStringLiteral("proratan"))),
                                             sheets::NumberText(c.value(QStringLiteral("proratad"))));
    });
    const std::pair<const char *, const char *> checks[] = {{"issociete", "Est une société"},
                                                            {"calcchargessociales", "Calculer cotisations sociales"},
                                                            {"calctva", "Calculer TVA"},
                                                            {"isetranger", "Réside à l'étranger"}};
    for (int i = 0; i < 4; ++i) {
        const double x = (i % 2) * 50, y = 37.5 + (i / 2) * 5;
        t.check(x, y, QString::fromLatin1(checks[i].first));
        t.fixed(x + 5, y, 44, 4.5, QString::fromUtf8(checks[i].second));
    }
    const std::pair<const char *, const char *> fields[] = {{"prelevementsource", "Retenue à la source"},
                                                            {"numsecu", "N° sécurité sociale"},
                                                            {"numerocomptable", "N° comptable"}};
    for (int i = 0; i < 3; ++i) {
        t.fixed(100, 8 + i * 4.5, 32, 4.5, QString::fromUtf8(fields[i].second));
        t.field(132, 8 + i * 4.5, 58, 4.5, QString::fromLatin1(fields[i].first), i == 0 ? sheets::NumberText : text);
    }
    t.labelled(100, 21.5, 90, 4.5, QStringLiteral("EMail :"), columnText(QStringLiteral("email")));
    return b;
}

// A list of label and value under its heading: the balances, the discounts per release category.
report::DataBand labelledValues(const report::Table &data, const QString &name, const QString &caption, const QString &label,
                                const QString &value, QString (*format)(const QVariant &))
{
    report::DataBand band;
    band.data = shared(data);
    band.header = heading(name + QStringLiteral("Heading"), caption);
    band.row.name = name;
    band.row.height = 4.5;
    BandTexts t{band.row};
    t.field(0, 0, 60, 4.5, label);
    t.field(60, 0, 25, 4.5, value, format, kRight);
    return band;
}

report::DataBand movementsBand(const BeneficiarySheetData &d)
{
    report::DataBand band;
    band.data = shared(d.movements);
    band.header = heading(QStringLiteral("movementsHeading"), QStringLiteral("Mouvements financiers"), 12);
    BandTexts h{band.header};
    constexpr double x[] = {0, 18, 36, 76, 106, kWidth};
    const char *captions[] = {"Opération", "Décompte", "Contrat", "Montant", "Libellé"};
    for (int i = 0; i < 5; ++i)
        h.fixed(x[i], 7, x[i + 1] - x[i], 5, QString::fromUtf8(captions[i]), i == 3 ? kHeadingRight : kHeading);
    band.row.name = QStringLiteral("movement");
    band.row.height = 4.5;
    BandTexts t{band.row};
    t.field(x[0], 0, x[1] - x[0], 4.5, QStringLiteral("dateope"), dayMonthYear2, kSmall);
    t.field(x[1], 0, x[2] - x[1], 4.5, QStringLiteral("dateetat"), dayMonthYear2, kSmall);
    t.field(x[2], 0, x[3] - x[2], 4.5, QStringLiteral("numero"), text, kSmall);
    t.field(x[3], 0, x[4] - x[3], 4.5, QStringLiteral("montant"), sheets::MoneyText, kSmallRight);
    t.field(x[4] + 2, 0, x[5] - x[4] - 2, 4.5, QStringLiteral("libelle"), text, kSmallWrap);
    return band;
}

// The contract's framed block and, under it, its terms and campaign brackets.
report::Band contractBand()
{
    report::Band b;
    b.name = QStringLiteral("contract");
    BandTexts t{b};
    const double top = 4;
    t.frame(0, top, kWidth, 29);
    t.labelled(2, top + 1, 81, 5, QStringLiteral("Contrat :"), columnText(QStringLiteral("numero")));
    t.labelled(85, top + 1, 57, 5, QStringLiteral("Date :"), [](const Context &c) {
        const QVariant v = c.value(QStringLiteral("datedebut"));
        // The sheet's "#ddd-mm-yyyy" is a date mark ("#d") followed by the format "dd-mm-yyyy".
        return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("dd-MM-yyyy"));
    });
    t.fixed(160, top + 1, 12, 5, QStringLiteral("Actif"));
    t.check(172, top + 1, QStringLiteral("isactive"));
    t.labelled(2, top + 6, 81, 5, QStringLiteral("Territoire :"), columnText(QStringLiteral("territoire")));
    t.labelled(85, top + 6, 103, 5, QStringLiteral("Nature :"), columnText(QStringLiteral("naturecontrat")));
    t.fixed(2, top + 11, 38, 5, QStringLiteral("Cross collatéralisation"));
    t.field(40, top + 11, 20, 5, QStringLiteral("lettrage"), text, kBold);
    t.computed(85, top + 11, 100, 5, [](const Context &c) {
        return QStringLiteral("Fin revers. : ") + plainDate(c.value(QStringLiteral("datefinreversements")));
    });
    t.fixed(2, top + 16, 14, 5, QStringLiteral("Mémo :"));
    t.field(16, top + 16.5, 172, 12, QStringLiteral("notes"), text, kSmall);

    double y = top + 31;
    t.fixed(0, y, 30, 4.5, QStringLiteral("Taux mini"));
    t.field(30, y, 20, 4.5, QStringLiteral("tauxmini"), sheets::NumberText, kBold);
    y += 5;
    t.fixed(0, y, 65, 5, QStringLiteral("Décomptes"), kSection);
    t.fixed(75, y, 65, 5, QStringLiteral("Réserves pour retour"), kSection);
    const std::pair<const char *, const char *> left[] = {{"baseredevance", "Base de redevance"},
                                                          {"abatsupcourts", "Abattement supp courts"},
                                                          {"qpsynchro", "Quote part synchro"},
                                                          {"abatcompil", "Abattement compilations"}};
    const std::pair<const char *, const char *> right[] = {{"pctretours", "Supports longs"},
                                                           {"pctretourssupcourts", "Supports courts"},
                                                           {"tauxcotisationsdrmfr", "Cotisation SDRM FR"},
                                                           {"tauxcotisationsdrmetr", "Cotisation SDRM Etr"}};
    for (int i = 0; i < 4; ++i) {
        const double row = y + 5 + i * 4.5;
        t.fixed(2, row, 45, 4.5, QString::fromUtf8(left[i].second));
        t.field(47, row, 20, 4.5, QString::fromLatin1(left[i].first), sheets::NumberText, kBold);
        t.fixed(77, row, 45, 4.5, QString::fromUtf8(right[i].second));
        t.field(122, row, 20, 4.5, QString::fromLatin1(right[i].first), sheets::NumberText, kBold);
    }
    y += 5 + 4 * 4.5 + 2;
    t.fixed(0, y, 80, 5, QStringLiteral("Campagnes publicitaires"), kSection);
    y += 5.5;
    constexpr double x[] = {0, 75, 100, kWidth};
    t.fixed(x[0], y, x[1] - x[0], 5, QStringLiteral("Montant de la campagne"), kHeading);
    t.fixed(x[1], y, x[2] - x[1], 5, QStringLiteral("Abattement"), kHeading);
    t.fixed(x[2], y, x[3] - x[2], 5, QStringLiteral("Limites"), kHeading);
    for (int bracket = 1; bracket <= 4; ++bracket) {
        const double row = y + 5 + (bracket - 1) * 4.5;
        t.computed(x[0], row, x[1] - x[0], 4.5, [bracket](const Context &c) { return bracketAmounts(c, bracket); }, kCell);
        t.field(x[1], row, x[2] - x[1], 4.5, bracketColumn("cp%1abatpct", bracket), sheets::NumberText, kCellRight);
        t.computed(x[2], row, x[3] - x[2], 4.5, [bracket](const Context &c) { return bracketLimits(c, bracket); }, kCell);
    }
    b.height = y + 5 + 4 * 4.5 + 2;
    return b;
}

report::DataBand tiersBand(const BeneficiarySheetData &d)
{
    report::DataBand band;
    band.data = shared(d.tiers);
    band.header = heading(QStringLiteral("tiersHeading"), QStringLiteral("Paliers"));
    band.row.name = QStringLiteral("tier");
    BandTexts t{band.row};
    t.field(0, 0.5, 80, 5, QStringLiteral("name"), text, kBold);
    constexpr double x[] = {0, 10, 30, 60};
    t.fixed(x[0], 5.5, x[1] - x[0], 4.5, QStringLiteral("N°"), kHeading);
    t.fixed(x[1], 5.5, x[2] - x[1], 4.5, QStringLiteral("Taux"), kHeading);
    t.fixed(x[2], 5.5, x[3] - x[2], 4.5, QStringLiteral("Limite"), kHeading);
    for (int n = 1; n <= 10; ++n) {
        const double y = 10 + (n - 1) * 4;
        t.fixed(x[0], y, x[1] - x[0], 4, QString::number(n), kCellCenter);
        t.field(x[1], y, x[2] - x[1], 4, QStringLiteral("qpp%1").arg(n), sheets::NumberText, kCellRight);
        t.computed(x[2], y, x[3] - x[2], 4, [n](const Context &c) { return tierLimit(c, n); }, kCellRight);
    }
    band.row.height = 10 + 10 * 4 + 2;
    return band;
}

report::DataBand channelsBand(const BeneficiarySheetData &d)
{
    report::DataBand band;
    band.data = shared(d.channels);
    band.header = heading(QStringLiteral("channelsHeading"), QStringLiteral("Canaux de vente"), 12);
    struct Column
    {
        const char *caption;
        const char *field;
        double width;
        bool flag;
    };
    const Column columns[] = {{"Pays", "nompays", 20, false},         {"Type distributeur", "typedistrib", 24, false},
                              {"Base prix", "nombaseprix", 22, false}, {"Coeff.", "coeff", 10, false},
                              {"BPal", "beneficierpaliers", 6.5, true}, {"FPal", "franchirpaliers", 6.5, true},
                              {"Rés", "gererreserves", 6.5, true},     {"Pub", "gerercpubs", 6.5, true},
                              {"Sup", "gerersupports", 6.5, true},     {"Tit", "gerertitres", 6.5, true},
                              {"Str", "gererstream", 6.5, true},       {"Distributeur", "nomdistrib", 26, false},
                              {"Libellé", "libelle", 24.5, false},     {"Taux PPD", nullptr, 18, false}};
    BandTexts h{band.header};
    band.row.name = QStringLiteral("channel");
    band.row.height = 4.5;
    BandTexts t{band.row};
    double x = 0;
    for (const Column &c : columns) {
        h.fixed(x, 7, c.width, 5, QString::fromUtf8(c.caption), c.flag ? kSmallHeadingCenter : kSmallHeading);
        if (c.flag)
            t.check(x + (c.width - 3.5) / 2, 0, QString::fromLatin1(c.field));
        else if (!c.field)
            t.computed(x, 0, c.width, 4.5, [](const Context &ctx) {
                const QString maxi = sheets::NumberText(ctx.value(QStringLiteral("tauxppdmaxi")));
                const QString mini = sheets::NumberText(ctx.value(QStringLiteral("tauxppdmini")));
                return maxi.isEmpty() ? mini : mini + QStringLiteral(" - ") + maxi;
            }, kSmallWrap);
        else
            t.field(x, 0, c.width, 4.5, QString::fromLatin1(c.field), std::string_view(c.field) == "coeff" ? sheets::NumberText : text,
                    kSmallWrap);
        x += c.width;
    }
    return band;
}

report::DataBand attachedBand(const BeneficiarySheetData &d)
{
    report::DataBand band;
    band.data = shared(d.attached);
    band.header.name = QStringLiteral("attachedHeading");
    band.header.height = 7;
    BandTexts h{band.header};
    h.fixed(0, 1.5, 90, 5, QStringLiteral("Titres rattachés au contrat"), kSection);
    h.fixed(95, 1.5, 95, 5, QStringLiteral("Supports rattachés au contrat"), kSection);
    band.row.name = QStringLiteral("attached");
    band.row.height = 4.5;
    BandTexts t{band.row};
    t.field(0, 0, 70, 4.5, QStringLiteral("titre"), text, kSmall);
    t.field(70, 0, 20, 4.5, QStringLiteral("ratio"), sheets::NumberText, kSmallRight);
    t.field(95, 0, 25, 4.5, QStringLiteral("ref"), text, kSmall);
    t.field(120, 0, 45, 4.5, QStringLiteral("support"), text, kSmall);
    t.computed(165, 0, 25, 4.5, [](const Context &c) {
        if (c.value(QStringLiteral("support")).isNull())
            return QString();
        return twoDecimals(c.value(QStringLiteral("proratan"))) + QStringLiteral(" / ") + twoDecimals(c.value(QStringLiteral("proratad")));
    }, kSmallRight);
    return band;
}

report::DetailLink detail(report::DataBand band, const QString &key)
{
    return {std::make_shared<report::DataBand>(std::move(band)), key, key};
}

std::vector<report::Style> styles()
{
    report::Style plain;
    plain.pointSize = 8;
    report::Style bold = plain;
    bold.bold = true;
    report::Style name;
    name.pointSize = 12;
    name.bold = true;
    report::Style headingStyle = plain;
    headingStyle.bold = true;
    headingStyle.frame = true;
    headingStyle.fill = QColor(225, 225, 225);
    report::Style section;
    section.pointSize = 9;
    section.bold = true;
    report::Style cell = plain;
    cell.frame = true;
    report::Style cellRight = cell;
    cellRight.align = Qt::AlignRight | Qt::AlignVCenter;
    report::Style cellCenter = cell;
    cellCenter.align = Qt::AlignCenter;
    report::Style small;
    small.pointSize = 7;
    report::Style smallRight = small;
    smallRight.align = Qt::AlignRight | Qt::AlignVCenter;
    report::Style box;
    box.pointSize = 6;
    box.bold = true;
    box.frame = true;
    box.align = Qt::AlignCenter;
    report::Style footer;
    footer.pointSize = 7;
    report::Style footerRight = footer;
    footerRight.align = Qt::AlignRight | Qt::AlignVCenter;
    report::Style right = plain;
    right.align = Qt::AlignRight | Qt::AlignVCenter;
    report::Style smallHeading = headingStyle;
    smallHeading.pointSize = 7;
    report::Style smallHeadingCenter = smallHeading;
    smallHeadingCenter.align = Qt::AlignCenter;
    report::Style smallWrap = small;
    smallWrap.wrap = true;
    report::Style headingRight = headingStyle;
    headingRight.align = Qt::AlignRight | Qt::AlignVCenter;
    return {plain, bold, name, headingStyle, section, cell, cellRight, cellCenter, small, smallRight, box, footer,
            footerRight, right, smallHeading, smallHeadingCenter, smallWrap, headingRight};
}

} // namespace

BeneficiarySheetData ReadBeneficiarySheet(pg::PgConnection &connection, int idbeneficiaire)
{
    const pg::PgParams id{{QStringLiteral("idbeneficiaire"), idbeneficiaire}};
    // The per-contract queries read the rows of every contract of the beneficiary at once, ordered by
    // contract first: each contract's block picks its own.
    auto read = [&](const char *sql) {
        return sheets::TableOf(connection.exec(
            QString::fromUtf8(sql).replace(QStringLiteral("$contracts"),
                                           QStringLiteral("(SELECT idcontrat FROM liencontratbenef WHERE idbeneficiaire = :idbeneficiaire)")),
            id));
    };
    BeneficiarySheetData d;
    d.beneficiary = read("SELECT * FROM beneficiaires WHERE idbeneficiaire = :idbeneficiaire");
    d.balances = read("SELECT bc.idbeneficiaire, c.numero, bc.solde FROM benefcontrats bc "
                      "LEFT JOIN contrats c ON c.idcontrat = bc.idcontrat "
                      "WHERE bc.idbeneficiaire = :idbeneficiaire ORDER BY c.numero, bc.idsoldebenef");
    d.movements = read("SELECT m.idbeneficiaire, m.dateope, m.dateetat, m.libelle, m.montant, m.tva, m.isnet, c.numero "
                       "FROM mvtsfin m LEFT JOIN contrats c ON c.idcontrat = m.idcontrat "
                       "WHERE m.idbeneficiaire = :idbeneficiaire ORDER BY m.dateope, m.idmvtfin");
    d.contracts = read("SELECT c.*, l.idbeneficiaire, n.libelle AS naturecontrat FROM liencontratbenef l "
                       "JOIN contrats c ON c.idcontrat = l.idcontrat "
                       "LEFT JOIN naturescontrats n ON n.idnaturecontrat = c.idnaturecontrat "
                       "WHERE l.idbeneficiaire = :idbeneficiaire ORDER BY c.datedebut, c.idcontrat");
    d.tiers = read("SELECT * FROM paliers WHERE idcontrat IN $contracts"
                   " ORDER BY idcontrat, isdefault DESC, idpalier");
    // Countries and country groups share the channel's idpays (groups from 10000 on).
    d.channels = read("SELECT cv.idcontrat, p.nom AS nompays, td.libelle AS typedistrib, "
                      "COALESCE(bp.libelle, '???') AS nombaseprix, cv.coeff, cv.franchirpaliers, cv.beneficierpaliers, "
                      "cv.gererreserves, cv.gerercpubs, cv.gerersupports, cv.gerertitres, cv.gererstream, "
                      "d.nom AS nomdistrib, cv.libelle, COALESCE(cv.tauxppdmini, 0) AS tauxppdmini, cv.tauxppdmaxi "
                      "FROM canauxvente cv "
                      "LEFT JOIN (SELECT idpays AS id, pays AS nom FROM pays "
                      "           UNION ALL SELECT idgroupedepays, nom || ' (Groupe)' FROM groupesdepays) p ON p.id = cv.idpays "
                      "LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = cv.idtypedistributeur "
                      "LEFT JOIN baseprix bp ON bp.idbaseprix = cv.idbaseprix "
                      "LEFT JOIN distributeurs d ON d.iddistributeur = cv.iddistributeur "
                      "WHERE cv.idcontrat IN $contracts"
                      " ORDER BY cv.idcontrat, cv.iddistributeur, nompays, cv.idtypedistributeur, "
                      "COALESCE(cv.tauxppdmini, 0), cv.idcanalvente");
    d.categories = read("SELECT l.idcontrat, cs.libelle, l.abattement FROM lienscontratscategories l "
                        "JOIN categoriessupports cs ON cs.id_categoriesupport = l.idcategoriesupport "
                        "WHERE l.idcontrat IN $contracts ORDER BY l.idcontrat, cs.libelle, l.id");
    const report::Table titles = read("SELECT tc.idcontrat, t.nom, tc.ratio FROM titrecontrat tc "
                                      "JOIN titres t ON t.idtitre = tc.idtitre "
                                      "WHERE tc.idcontrat IN $contracts ORDER BY tc.idcontrat, t.nom, tc.idtitrecontrat");
    const report::Table releases = read("SELECT ca.idcontrat, s.ref, s.nom, ca.proratan, ca.proratad, ca.nbtitres FROM castings ca "
                                        "JOIN supports s ON s.idsupport = ca.idsupport "
                                        "WHERE ca.idcontrat IN $contracts ORDER BY ca.idcontrat, s.nom, ca.idcasting");

    // Row n of a contract: its n-th title beside its n-th release.
    d.attached.columns = {QStringLiteral("idcontrat"), QStringLiteral("titre"),    QStringLiteral("ratio"),   QStringLiteral("ref"),
                          QStringLiteral("support"),   QStringLiteral("proratan"), QStringLiteral("proratad")};
    std::map<int, std::pair<std::vector<const QVariantList *>, std::vector<const QVariantList *>>> byContract;
    for (const QVariantList &r : titles.rows)
        byContract[r[0].toInt()].first.push_back(&r);
    for (const QVariantList &r : releases.rows)
        byContract[r[0].toInt()].second.push_back(&r);
    for (const auto &[idcontrat, lists] : byContract) {
        const auto &[t, s] = lists;
        for (size_t i = 0; i < std::max(t.size(), s.size()); ++i) {
            QVariantList row{idcontrat, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};
            if (i < t.size()) {
                row[1] = (*t[i])[1];
                row[2] = (*t[i])[2];
            }
            if (i < s.size()) {
                row[3] = (*s[i])[1];
                row[4] = (*s[i])[2];
                row[5] = (*s[i])[3];
                row[6] = (*s[i])[4];
            }
            d.attached.rows.push_back(std::move(row));
        }
    }
    return d;
}

report::Report BeneficiarySheetReport(const BeneficiarySheetData &d, const QDateTime &printedAt)
{
    report::Report rep;
    rep.styles = styles();
    const QString name = d.beneficiary.rows.empty() ? QString() : d.beneficiary.rows.front().value(d.beneficiary.column(QStringLiteral("nom"))).toString();

    report::DataBand contracts;
    contracts.data = shared(d.contracts);
    contracts.row = contractBand();
    const QString idcontrat = QStringLiteral("idcontrat");
    contracts.details = {detail(tiersBand(d), idcontrat), detail(channelsBand(d), idcontrat),
                         detail(labelledValues(d.categories, QStringLiteral("category"),
                                                QStringLiteral("Abattements par catégories de supports"),
                                                QStringLiteral("libelle"), QStringLiteral("abattement"), sheets::NumberText),
                                 idcontrat), detail(attachedBand(d), idcontrat)};

    report::DataBand beneficiary;
    beneficiary.data = shared(d.beneficiary);
    beneficiary.row = beneficiaryBand();
    const QString idbeneficiaire = QStringLiteral("idbeneficiaire");
    beneficiary.details = {detail(labelledValues(d.balances, QStringLiteral("balance"), QStringLiteral("Solde(s)"),
                                                  QStringLiteral("numero"), QStringLiteral("solde"), sheets::MoneyText),
                                   idbeneficiaire), detail(movementsBand(d), idbeneficiaire),
                           detail(std::move(contracts), idbeneficiaire)};

    report::Page page;
    page.body.parts.push_back(std::move(beneficiary));
    page.pageFooter.name = QStringLiteral("pageFooter");
    page.pageFooter.height = 7;
    BandTexts f{page.pageFooter};
    page.pageFooter.lines.push_back({QLineF(0, 1, kWidth, 1)});
    page.pageFooter.texts.push_back(
        {QRectF(0, 2, 160, 4.5),
         QStringLiteral("Fiche de synthèse pour <b>%1</b> - Imprimée le %2 à %3")
             .arg(report::escapeRuns(name), printedAt.date().toString(QStringLiteral("dd/MM/yyyy")),
                  printedAt.time().toString(QStringLiteral("HH:mm:ss"))),
         {}, kFooter, true});
    f.computed(160, 2, 30, 4.5, [](const Context &c) { return QStringLiteral("Page %1 / %2").arg(c.page()).arg(c.totalPages()); },
               kFooterRight);
    rep.pages.push_back(std::move(page));
    return rep;
}

report::Layout LayoutBeneficiarySheet(pg::PgConnection &connection, int idbeneficiaire, const QDateTime &printedAt)
{
    return report::layOut(BeneficiarySheetReport(ReadBeneficiarySheet(connection, idbeneficiaire), printedAt));
}

void WriteBeneficiarySheetPdf(pg::PgConnection &connection, int idbeneficiaire, const QString &path, const QDateTime &printedAt)
{
    report::writePdf(LayoutBeneficiarySheet(connection, idbeneficiaire, printedAt), path, kCaption);
}

ui::ReportPreview *ShowBeneficiarySheet(QWidget *parent, int idbeneficiaire)
{
    return ShowBeneficiarySheet(parent, *DM->PgConnection1, idbeneficiaire);
}

ui::ReportPreview *ShowBeneficiarySheet(QWidget *parent, pg::PgConnection &connection, int idbeneficiaire)
{
    return ui::showReportPreview(LayoutBeneficiarySheet(connection, idbeneficiaire), kCaption, parent);
}
