// tarsel-salesimport --db CONNINFO --filter F --dealer ID --date YYYY-MM-DD [options] FILE...
//
// The sales import without its window, exactly as the wizard runs it: the session lock and a new
// staging table, the pre-import of the files through the filter, the dealer's adjustments, the rates
// of the currencies found, the validation into ventes. Prints the summary block and the new idimport
// values. For tests and benchmarks.
//
// Exit status: 0 imported, 1 any failure (the message on the error output), 2 wrong usage.

#include "app/ToolSupport.h"
#include "imports/SalesImport.h"
#include "platform/error/Error.h"
#include "platform/pg/PgConnection.h"

#include <QFileInfo>
#include <QHash>
#include <QTextStream>

namespace {

// Parses the command line into plain variables, checks them together, then drives one TSalesImport
// object over one connection. Wrong usage returns before the database is contacted. The dealer's
// row is read first, since it fills the adjustments that the options do not replace. The import
// calls keep a fixed order: PreImport, ListCurrencies, StoreRates, Summary, ValidateImport.
// Failures are thrown, so that a single handler prints the collected messages and the error.
const char *const kSynopsis =
    "tarsel-salesimport --db CONNINFO --filter F --dealer ID --date YYYY-MM-DD [--merge] [--cv AMOUNT]\n"
    "                          [--kept PCT] [--stream] [--rate CUR=RATE]... FILE...";
const char *const kDetails =
    "Imports distributors' sales files into ventes as the sales import wizard does.\n"
    "\n"
    "  --db CONNINFO      libpq connection string of the database\n"
    "  --filter F         the import filter file (its base name is recorded as the filter's name)\n"
    "  --dealer ID        the dealer (iddistributeur); its source template, kept % and stream flag apply\n"
    "  --date YYYY-MM-DD  the sale date\n"
    "  --merge            one import for all the files instead of one per file\n"
    "  --cv AMOUNT        with --merge: the counter-value in euros the amounts are scaled to\n"
    "  --kept PCT         the percentage kept, in place of the dealer's\n"
    "  --stream           mark every line as a streaming sale, in place of the dealer's setting\n"
    "  --rate CUR=RATE    the rate of a currency found in the files (required for each one)\n"
    "  --help, -h         this usage\n"
    "\n"
    "Exit status: 0 imported, 1 any failure, 2 wrong usage.\n";

bool ReadNumber(const QString &text, double &out)
{
    bool ok = false;
    out = text.toDouble(&ok);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Printed by the handler at the end of main, so a successful run does not show them. Declared
    // before app because the callback refers to the list.
    QStringList messages;
    TToolApp app(argc, argv, [&](const QString &text) { messages << text; });
    const QStringList args = app.arguments();
    if (ToolHelpAsked(args))
        return ToolHelp(kSynopsis, kDetails);

    QString conninfo, filter, date;
    int dealer = 0;
    bool merge = false, stream = false;
    std::optional<double> cv, kept;
    QHash<QString, QString> rates; // exact decimal text, as given
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        QString v;
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again. Whatever follows is taken, even a text starting with two dashes; it fails
        // when nothing follows.
        const auto value = [&]() {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        double d = 0;
        bool ok = true;
        if (a == QLatin1String("--db")) {
            ok = value() && (conninfo = v, true);
        } else if (a == QLatin1String("--filter")) {
            ok = value() && (filter = v, true);
        } else if (a == QLatin1String("--dealer")) {
            // toInt writes its outcome to ok and the comma operator then yields it, so abc or 12x
            // is refused.
            ok = value() && (dealer = v.toInt(&ok), ok);
        } else if (a == QLatin1String("--date")) {
            ok = value() && (date = v, true);
        } else if (a == QLatin1String("--merge")) {
            merge = true;
        } else if (a == QLatin1String("--stream")) {
            stream = true;
        } else if (a == QLatin1String("--cv")) {
            ok = value() && ReadNumber(v, d) && (cv = d, true);
        } else if (a == QLatin1String("--kept")) {
            ok = value() && ReadNumber(v, d) && (kept = d, true);
        } else if (a == QLatin1String("--rate")) {
            // The number is parsed as a check, but the text is stored: USD=1.0850 gives the key
            // USD and the value 1.0850 with its last zero. The split is at the first equals sign,
            // so USD=1=2 leaves 1=2 and fails. A currency given twice keeps its last rate.
            ok = value() && v.contains(u'=') && ReadNumber(v.section(u'=', 1), d)
                 && (rates.insert(v.section(u'=', 0, 0).trimmed(), v.section(u'=', 1).trimmed()), true);
        } else if (a.startsWith(QLatin1String("--"))) {
            ok = false;
        } else {
            files << a;
        }
        if (!ok)
            return ToolUsage(kSynopsis);
    }
    const QDate saleDate = QDate::fromString(date, Qt::ISODate);
    // dealer starts at 0, so a missing --dealer fails here too. A missing date, or an impossible
    // one such as 30 February, gives an invalid QDate.
    if (conninfo.isEmpty() || filter.isEmpty() || dealer <= 0 || !saleDate.isValid() || files.isEmpty()
        || (cv && !merge))
        return ToolUsage(kSynopsis);

    QTextStream out(stdout), err(stderr);
    try {
        pg::PgSettings settings = pg::PgSettings::fromConninfo(conninfo);
        // Lets the unqualified table name below be found, unless the connection string brings a
        // search path of its own.
        if (settings.searchPath.isEmpty())
            settings.searchPath = QStringLiteral("tarsel,public");
        settings.applicationName = QStringLiteral("tarsel-salesimport");
        pg::PgConnection conn(settings);
        conn.open();

        // Null columns get defaults here: template *, 100 percent, no stream. The fourth column is
        // true when the signature holds something other than spaces: a blank one is trimmed to an
        // empty text, which nullif turns into null.
        const pg::PgResult d = conn.exec(
            QStringLiteral("SELECT coalesce(modeleprovenance, '*'), coalesce(tauxagarder, 100), coalesce(forcestream, false), "
                           "nullif(btrim(signature), '') IS NOT NULL FROM distributeurs WHERE iddistributeur = :id"),
            {{QStringLiteral("id"), dealer}});
        if (d.rowCount() == 0)
            throw ESalesImportError(QStringLiteral("Distributeur %1 inconnu").arg(dealer));
        if (!d.value(0, 3).toBool())
            throw ESalesImportError(QStringLiteral("Le distributeur %1 n'a pas de signature : il ne peut pas importer de ventes")
                                        .arg(dealer));
        TSalesAdjustments adjust;
        adjust.sourceTemplate = d.text(0, 0);
        adjust.keptPercent = kept ? *kept : d.value(0, 1).toDouble();
        // --stream can turn the flag on; without it the dealer's setting still counts, and no
        // option turns it off.
        adjust.forceStream = stream || d.value(0, 2).toBool();

        TSalesImportOptions options;
        options.iddistributeur = dealer;
        options.saleDate = saleDate;
        options.filterFile = filter;
        // Drops what follows the last dot: dir/a.b.c gives a.b.
        options.filterName = QFileInfo(filter).completeBaseName();

        TSalesImport sales(conn);
        const impProcessResultStatus r = sales.PreImport(files, options, adjust);
        if (r != prsOk)
            throw ESalesImportError(QStringLiteral("Pré-import : %1\n%2")
                                        .arg(impProcessResultStatusName(r), sales.journal().join(u'\n')));

        QList<TSalesCurrency> currencies = sales.ListCurrencies();
        for (TSalesCurrency &c : currencies) {
            if (c.Currency.isEmpty())
                continue;
            // The match is exact, case included. The first currency without a rate ends the run
            // before StoreRates and ValidateImport are called.
            if (!rates.contains(c.Currency))
                throw ESalesImportError(QStringLiteral("Aucun taux donné pour la devise %1 (--rate %1=TAUX)").arg(c.Currency));
            c.NewRate = rates.value(c.Currency);
        }
        if (!currencies.isEmpty())
            sales.StoreRates(currencies);

        const TSalesSummary s = sales.Summary();
        out << "Nb. lignes \"titre\"\t" << s.titleLines << '\n'
            << "Nb. lignes \"support\"\t" << s.releaseLines << '\n'
            << "Nb. lignes stream\t" << s.streamLines << '\n'
            << "Nb lignes synchro\t" << s.syncLines << '\n'
            << "Nb ISRC uniques\t" << s.uniqueIsrc << '\n'
            << "Nb UPC uniques\t" << s.uniqueUpc << '\n'
            << "Total montants\t" << QString::number(s.totalAmount, 'f', 2) << '\n'
            << "Total quantités\t" << s.totalUnits << '\n';

        const QList<int> ids = sales.ValidateImport(merge, cv, 0);
        QStringList idText;
        for (int id : ids)
            idText << QString::number(id);
        out << "idimport\t" << idText.join(u' ') << '\n';
        return 0;
    } catch (const std::exception &e) {
        // The summary may still be in the buffer when ValidateImport throws; flushing first puts
        // it ahead of the messages.
        out.flush();
        for (const QString &m : messages)
            err << m << '\n';
        err << tarsel::errorText(e) << Qt::endl;
        return 1;
    }
}
