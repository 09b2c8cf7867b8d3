/*
 * Builds the window for one directory entry, with pages for general data, bank details, linked
 * actors and linked beneficiaries. All editors on the first two pages share the dataset qAnnuaire
 * of the logic object, so an edit in one is an edit of the same record. Signals from that dataset
 * drive updateState() for the buttons and the key label, and applyVisibility() for fields that
 * depend on the kind of entry. The link pages are read-only grids over two further datasets.
 * Saving, cancelling, detaching an actor and the close questions are all left to the logic.
 */
#include "catalogue/FicheAnnuaire.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/DataModule.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

using dataset::EditableDataset;
using grid::DatasetGrid;
using grid::EditColumn;
using grid::PropertyEditor;
using recordparts::readOnly;
using recordparts::run;
using recordparts::s;

namespace {

EditColumn percent(const char *column, const char *caption)
{
    return EditColumn::percent(s(column), s(caption));
}

// A caption above a memo of the entry, in a widget of their own so that both show or hide together.
QWidget *captionedMemo(EditableDataset &ds, const char *column, const char *caption, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(s(caption), w));
    auto *memo = new grid::DatasetMemo(ds, s(column), w);
    memo->setObjectName(s(column));
    layout->addWidget(memo, 1);
    return w;
}

// As high as its rows (and category rows), so that the memos below take the rest of the page.
PropertyEditor *propertyEditor(EditableDataset &ds, const QList<grid::PropertyRow> &rows, const QString &name,
                               QWidget *parent, int headerWidth = 200)
{
    // Rows and dataset are given before the height is computed, since the row height is measured
    // on the view's first row. Every category is expanded because the height counts all rows as
    // visible.
    auto *pe = new PropertyEditor(parent);
    pe->setObjectName(name);
    pe->setRows(rows);
    pe->setHeaderWidth(headerWidth);
    pe->setDataset(&ds);
    pe->view()->expandAll();
    // Each distinct category adds one heading line. vgNoms has 9 rows in 2 categories, so 11
    // lines; vgBanque has 3 rows without a category, so 3. With a row height of 20 and a frame of
    // 1, vgNoms becomes 11 * 20 + 2 + 4 = 226 pixels high. The height is worked out once here, for
    // the full set of rows.
    QSet<QString> categories;
    for (const grid::PropertyRow &r : rows)
        if (!r.category.isEmpty())
            categories.insert(r.category);
    const int lines = int(rows.size() + categories.size());
    pe->setFixedHeight(lines * pe->view()->sizeHintForRow(0) + 2 * pe->view()->frameWidth() + 4);
    return pe;
}

} // namespace

// Uses the data module's connection, so the module must exist first. An owner that is not a widget
// leaves the window without a parent.
TFFicheAnnuaire::TFFicheAnnuaire(QObject *AOwner, qint64 AIdannuaire, bool AIsQuorel, bool AIsTarsel)
    : TFFicheAnnuaire(*DM->PgConnection1, AIdannuaire, AIsQuorel, AIsTarsel, qobject_cast<QWidget *>(AOwner))
{
}

TFFicheAnnuaire::TFFicheAnnuaire(pg::PgConnection &connection, qint64 AIdannuaire, bool AIsQuorel, bool AIsTarsel,
                                 QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheAnnuaireLogic>(connection, AIdannuaire, AIsQuorel, AIsTarsel))
{
    setObjectName(QStringLiteral("FFicheAnnuaire"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(s("Fiche annuaire"));
    // The widgets must exist before the connections below, because both updateState() and
    // applyVisibility() dereference them without a null check.
    build();
    EditableDataset &a = m_logic->qAnnuaire;
    connect(&a, &EditableDataset::stateChanged, this, [this] { updateState(); });
    connect(&a, &EditableDataset::rowsReset, this, [this] { updateState(); });
    // These two columns decide which fields apply, so the layout follows as soon as one of them is
    // edited, before any save.
    connect(&a, &EditableDataset::valueChanged, this, [this](int, const QString &column) {
        if (column == s("isforeign") || column == s("iscompany"))
            applyVisibility();
    });
    // The li constants serve as tab indexes and must therefore match the order of the addTab()
    // calls in build(). Hiding a tab does not shift the indexes of the others, so both calls and
    // the one below stay correct in any combination.
    lgPageControl->setTabVisible(TFicheAnnuaireLogic::liActeursLies, m_logic->IsQuorel);
    lgPageControl->setTabVisible(TFicheAnnuaireLogic::liBenefsLies, m_logic->IsTarsel);
    lgPageControl->setCurrentIndex(TFicheAnnuaireLogic::liGeneralites);
    // Signals the dataset emitted while the logic was being constructed came before the
    // connections, so the state is read once by hand.
    updateState();
    resize(900, 640);
}

TFFicheAnnuaire::~TFFicheAnnuaire() = default;

void TFFicheAnnuaire::build()
{
    auto *top = new QVBoxLayout(this);
    lgPageControl = new QTabWidget(this);
    lgPageControl->setObjectName(QStringLiteral("lgPageControl"));
    lgPageControl->addTab(buildGeneralites(), s("Généralités"));
    lgPageControl->addTab(buildBanque(), s("Informations bancaires"));
    // buildLinks() sets vActeurs and vBeneficiaires through its reference parameter. Both are null
    // until then, and the navigator connection at the end of this method depends on vActeurs.
    lgPageControl->addTab(buildLinks(m_logic->qLiensActeursAnnuaire, vActeurs, QStringLiteral("vActeurs"), true),
                          s("Acteurs liés"));
    lgPageControl->addTab(buildLinks(m_logic->qLiensBeneficiairesAnnuaire, vBeneficiaires, QStringLiteral("vBeneficiaires"), false),
                          s("Bénéficiaires liés"));
    top->addWidget(lgPageControl, 1);

    auto *bottom = new QHBoxLayout;
    m_key = new QLabel(this);
    m_key->setObjectName(QStringLiteral("lIdAnnuaire"));
    bottom->addWidget(m_key);
    bottom->addStretch(1);
    // The two buttons sit in a widget of their own so that updateState() can hide them together
    // while the key label beside them stays.
    lgValidationButtons = new QWidget(this);
    lgValidationButtons->setObjectName(QStringLiteral("lgValidationButtons"));
    auto *buttons = new QHBoxLayout(lgValidationButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    BCancel = new QPushButton(s("Annuler"), lgValidationButtons);
    BOk = new QPushButton(s("Enregistrer"), lgValidationButtons);
    BOk->setDefault(true);
    buttons->addWidget(BCancel);
    buttons->addWidget(BOk);
    bottom->addWidget(lgValidationButtons);
    top->addLayout(bottom);
    // m_closing goes to the buttons here and to the close handler in closeEvent(), which lets the
    // handler tell a close started by a button from one started by the window frame.
    recordparts::connectCloseButtons(this, BOk, BCancel, m_closing, [this] { return m_logic->Save(); },
                                     [this] { m_logic->Cancel(); });

    // Actor links: the question and the detach, in place of the grid's own delete.
    connect(vActeurs->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this](int b, bool &done) {
        // Other navigator buttons keep their usual behaviour. For delete, done is set before the
        // detach starts, so the press counts as handled even if detachActor() ends without
        // removing a link.
        if (b != grid::nbDelete)
            return;
        done = true;
        run([this] { m_logic->detachActor(); });
    });
}

QWidget *TFFicheAnnuaire::buildGeneralites()
{
    EditableDataset &a = m_logic->qAnnuaire;
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);

    auto *left = new QVBoxLayout;
    const QString noms = s("Noms");
    const QString coord = s("Coordonnées");
    vgNoms = propertyEditor(a,
                            {{noms, EditColumn::text(s("fullname"), s("Nom complet"))},
                             {noms, EditColumn::text(s("postalrecipient"), s("Destinataire postal"))},
                             {noms, EditColumn::text(s("lastname"), s("Nom de famille"))},
                             {noms, EditColumn::text(s("firstname"), s("Prénom"))},
                             {coord, EditColumn::text(s("tel1"), s("Tél 1"))},
                             {coord, EditColumn::text(s("tel2"), s("Tél 2"))},
                             {coord, EditColumn::text(s("tel3"), s("Tél 3"))},
                             {coord, EditColumn::text(s("email"), s("E-mail"))},
                             {coord, EditColumn::check(s("disablenotifications"), s("Notifications désactivées"))}},
                            QStringLiteral("vgNoms"), page);
    left->addWidget(vgNoms);
    // Both memos have stretch 1 and the editor above has a fixed height, so they share the
    // remaining height equally.
    left->addWidget(captionedMemo(a, "address", "Adresse", page), 1);
    left->addWidget(captionedMemo(a, "notes", "Notes", page), 1);
    layout->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    const QString calculs = s("Calculs");
    // applyVisibility() finds rows of this editor by column name. Renaming or moving one of the
    // last five columns means changing that method too.
    vgCalculs = propertyEditor(a,
                               {{calculs, EditColumn::check(s("wantsenglish"), s("Décomptes en anglais"))},
                                {calculs, EditColumn::check(s("isforeign"), s("Réside à l'étranger"))},
                                {calculs, EditColumn::check(s("iscompany"), s("Est une société"))},
                                {QString(), EditColumn::text(s("intracommunityvatnumber"), s("N° TVA intracommunautaire"))},
                                {QString(), EditColumn::text(s("socialsecuritynumber"), s("N° sécurité sociale"))},
                                {QString(), EditColumn::check(s("dispenseretenuetva"), s("Dispense de retenue de TVA"))},
                                {QString(), EditColumn::check(s("dispenseprecompteagessa"), s("Dispense de précompte AGESSA"))},
                                {QString(), EditColumn::check(s("assujettitvamaster"), s("Assujetti à la TVA sur droits Master"))}},
                               QStringLiteral("vgCalculs"), page, 270);
    right->addWidget(vgCalculs);

    // The line and the three percentages are wrapped in one widget, so a single setVisible() on
    // liRetenues covers the whole block. vgRetenues needs no member for this reason; its parent
    // widget owns it.
    liRetenues = new QWidget(page);
    liRetenues->setObjectName(QStringLiteral("liRetenues"));
    auto *retenues = new QVBoxLayout(liRetenues);
    retenues->setContentsMargins(0, 0, 0, 0);
    auto *separator = new QFrame(liRetenues);
    separator->setFrameShape(QFrame::HLine);
    retenues->addWidget(separator);
    auto *vgRetenues = propertyEditor(a,
                                      {{QString(), percent("withholdingtax", "Retenue à la source")},
                                       {QString(), percent("withholdingtaxperf", "Retenue à la source DEP")},
                                       {QString(), percent("withholdingtaxmechperf", "Retenue à la source DRM")}},
                                      QStringLiteral("vgRetenues"), liRetenues, 270);
    retenues->addWidget(vgRetenues);
    right->addWidget(liRetenues);

    // What is kept is the wrapper holding caption and memo, not the memo itself, so hiding it
    // leaves no stray caption.
    liLegalDescription = captionedMemo(a, "legaldescription", "Description légale", page);
    right->addWidget(liLegalDescription, 1);
    layout->addLayout(right, 1);
    return page;
}

QWidget *TFFicheAnnuaire::buildBanque()
{
    EditableDataset &a = m_logic->qAnnuaire;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bank = new QGroupBox(s("Établissement bancaire"), page);
    auto *bankLayout = new QVBoxLayout(bank);
    vgBanque = propertyEditor(a,
                              {{QString(), EditColumn::text(s("bank_name"), s("Nom"))},
                               {QString(), EditColumn::text(s("bic"), s("BIC / SWIFT"))},
                               {QString(), EditColumn::text(s("bank_routingnumber"), s("N° routage"))}},
                              QStringLiteral("vgBanque"), bank);
    bankLayout->addWidget(vgBanque);
    bankLayout->addWidget(captionedMemo(a, "bank_address", "Adresse", bank), 1);
    layout->addWidget(bank, 1);

    auto *account = new QGroupBox(s("Compte"), page);
    auto *accountLayout = new QVBoxLayout(account);
    vgCompte = propertyEditor(a,
                              {{QString(), EditColumn::text(s("bank_beneficiary"), s("Bénéficiaire"))},
                               {QString(), EditColumn::text(s("iban"), s("IBAN"))},
                               {QString(), EditColumn::text(s("bank_accountnumber"), s("Numéro de compte"))}},
                              QStringLiteral("vgCompte"), account);
    accountLayout->addWidget(vgCompte);
    // Added without a stretch factor, so the account box stays at its natural height while the
    // bank box, with its address memo, takes extra space.
    layout->addWidget(account);
    layout->addStretch(1);
    return page;
}

QWidget *TFFicheAnnuaire::buildLinks(EditableDataset &ds, DatasetGrid *&g, const QString &name, bool detach)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // g is a reference to the caller's member, so this assignment is what fills vActeurs or
    // vBeneficiaires. Both columns are read-only: a link is shown here, never edited in place.
    g = recordparts::makeGrid(ds, {readOnly(EditColumn::text(s("nom"), s("Nom"))), readOnly(EditColumn::check(s("ismain"), s("Principal")))},
                              name, page);
    // Without this the narrow check column would stretch across the rest of the page; the name
    // gets a fixed 400 pixels instead.
    g->view()->horizontalHeader()->setStretchLastSection(false);
    g->view()->setColumnWidth(0, 400);
    // Links cannot be added or edited from either page. Delete remains for actors, where build()
    // redirects it to detachActor(), and is hidden for beneficiaries, which have no such handler.
    recordparts::hideButtons(g, {grid::nbInsert, grid::nbEdit, grid::nbPost, grid::nbCancel});
    if (!detach)
        recordparts::hideButtons(g, {grid::nbDelete});
    layout->addWidget(g, 1);
    return page;
}

void TFFicheAnnuaire::applyVisibility()
{
    // The rules live in the logic; this method just maps its four answers to widgets. Hiding a
    // field does not touch its value: a VAT number already entered stays in the dataset when its
    // row disappears.
    const TFicheAnnuaireLogic::Visibility v = m_logic->visibility();
    liRetenues->setVisible(v.withholdingTax);
    vgCalculs->setRowVisible(s("intracommunityvatnumber"), v.vatNumber);
    liLegalDescription->setVisible(v.legalDescription);
    // These four rows share one answer and so appear or vanish together.
    for (const char *c : {"socialsecuritynumber", "dispenseretenuetva", "dispenseprecompteagessa", "assujettitvamaster"})
        vgCalculs->setRowVisible(s(c), v.personGroup);
}

void TFFicheAnnuaire::updateState()
{
    // Runs on state changes and on row resets, so the buttons follow the logic's answer as the
    // record is edited, saved or cancelled.
    lgValidationButtons->setVisible(m_logic->buttonsVisible());
    const QVariant id = m_logic->idAnnuaire();
    // An entry without an id yet gives a Null here, shown as an empty label.
    m_key->setText(id.isNull() ? QString() : id.toString());
}

void TFFicheAnnuaire::closeEvent(QCloseEvent *event)
{
    // No function for showing a tab is passed, so the question appears over whichever page is
    // open. A false result keeps the window, and the pending edits, in place.
    grid::recordWindowClose(this, event, m_closing, [this] {
        return m_logic->closeQuery(grid::closeAnswersFromMessages());
    });
}
