/*
 * Builds the editing window for table rules: a dataset ordered by idrule feeds one grid, whose
 * lookup columns offer labels for the stored keys. The constructor opens the dataset, gathers the
 * lookup lists, then builds the grid on both. The dealer and dealer type lists come from the data
 * module when it holds them open, otherwise from queries on the window's own connection. Column
 * fitting waits for the show event.
 */
#include "catalogue/ListeRegles.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/DataModule.h"
#include "platform/grid/DatasetGrid.h"

#include <QVBoxLayout>

using grid::EditColumn;
using grid::LookupList;
using recordparts::s;

namespace {

dataset::DatasetDef rulesDef()
{
    dataset::DatasetDef d;
    d.table = QStringLiteral("rules");
    d.key = QStringLiteral("idrule");
    d.orderBy = {QStringLiteral("idrule")};
    return d;
}

// A lookup of the data module's list when it is open, else of the same rows read here.
std::shared_ptr<LookupList> listOf(pg::PgConnection &conn, const TPgQuery *shared, const QString &sql,
                                   const QString &key, const QString &display)
{
    // An open shared query is reused as it stands and sql is not run; a null or inactive one makes
    // sql run on conn. Both results must therefore carry the key and display columns under the
    // same names.
    const pg::PgResult r = shared && shared->Active() ? shared->result() : conn.exec(sql);
    auto list = LookupList::fromResult(r, key, display);
    list->dropDownRows = 30;
    return list;
}

} // namespace

std::shared_ptr<LookupList> RuleTargetTypes()
{
    auto list = std::make_shared<LookupList>(QStringList{s("targettype"), s("libelle")}, s("targettype"), s("libelle"));
    list->appendRow({s("G"), s("Global")});
    list->appendRow({s("C"), s("Contrat")});
    return list;
}

// DM is dereferenced here, so the data module must exist before this constructor runs; the one
// below accepts a null DM.
TFRegles::TFRegles() : TFRegles(*DM->PgConnection1) {}

TFRegles::TFRegles(pg::PgConnection &connection, QWidget *parent) : QWidget(parent), qRules(connection, rulesDef())
{
    setObjectName(QStringLiteral("FRegles"));
    setWindowTitle(s("Règles spéciales"));
    // Closing deletes the object, so it must be created with new, and pointers to it must not be
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    qRules.open();

    // Key and display are the same column, so the list shows the very text that is its key, such
    // as CodeClient.
    auto salesFields = std::make_shared<LookupList>(QStringList{s("salesfield")}, s("salesfield"), s("salesfield"));
    salesFields->appendRow({s("CodeClient")});
    salesFields->appendRow({s("idTypeDistributeur")});
    const auto dealers = listOf(connection, DM ? &DM->qDistributeurs : nullptr,
                                s("SELECT iddistributeur, nom FROM distributeurs ORDER BY nom"), s("iddistributeur"), s("nom"));
    const auto dealerTypes =
        listOf(connection, DM ? &DM->qTypeDistributeur : nullptr,
               s("SELECT idtypedistributeur, libelle FROM typesdistributeurs ORDER BY libelle"), s("idtypedistributeur"),
               s("libelle"));

    auto *root = new QVBoxLayout(this);
    vRules = recordparts::makeGrid(qRules,
                                   {recordparts::readOnly(EditColumn::spin(s("idrule"), s("N°"))),
                                    EditColumn::text(s("libelle"), s("Libellé")),
                                    EditColumn::lookupOf(s("iddistributeur"), s("Distributeur"), dealers),
                                    EditColumn::lookupOf(s("targettype"), s("Type de cible"), RuleTargetTypes()),
                                    EditColumn::spin(s("targetid"), s("Cible")),
                                    EditColumn::lookupOf(s("salesfield"), s("Champ de vente"), salesFields),
                                    EditColumn::text(s("valuestr"), s("Valeur chaîne")),
                                    EditColumn::spin(s("valueint"), s("Valeur ent.")),
                                    EditColumn::lookupOf(s("idtypedistributeur"), s("Type de distributeur"), dealerTypes)},
                                   QStringLiteral("vRules"), this);
    recordparts::hideButtons(vRules, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit});
    root->addWidget(vRules);
    resize(1000, 500);
}

TFRegles::~TFRegles() = default;

void TFRegles::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (recordparts::placeOnFirstShow(this, m_placed))
        recordparts::fitColumns(vRules);
}
