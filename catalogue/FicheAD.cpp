/*
 * Lays out the artist record window and connects its widgets to a TFicheADLogic, which owns the
 * dataset and does the saving. The property editor and the notes memo work directly on that
 * dataset, so this class copies no values itself. The buttons call Save() and Annuler() on the
 * logic, while closeEvent() goes through its close questions. m_closing is shared between the
 * closing buttons and closeEvent().
 */
#include "catalogue/FicheAD.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/DataModule.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using grid::EditColumn;

// Needs the data module to exist already. An owner that is not a widget casts to null, and the
// window then has no parent.
TFFicheAD::TFFicheAD(QObject *AOwner, int AIdAd) : TFFicheAD(*DM->PgConnection1, AIdAd, qobject_cast<QWidget *>(AOwner))
{
}

TFFicheAD::TFFicheAD(pg::PgConnection &connection, int AIdAd, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheADLogic>(connection, AIdAd))
{
    setObjectName(QStringLiteral("FFicheAD"));
    setWindowTitle(QStringLiteral("Fiche artiste"));
    // The window deletes itself once a close is accepted, so callers must not keep a plain pointer
    // to it past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *top = new QVBoxLayout(this);
    pc = new QTabWidget(this);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    vgAd = new grid::PropertyEditor(page);
    vgAd->setObjectName(QStringLiteral("vgAd"));
    const QString unused = QStringLiteral("Les champs ci-dessous ne sont pas utilisés");
    // The first member of each row is its category, empty for the three rows outside any group.
    // The second and third address lines have a blank as caption, so they read as a continuation
    // of the first.
    vgAd->setRows({{QString(), EditColumn::text(QStringLiteral("nom"), QStringLiteral("Nom"))},
                   {QString(), EditColumn::text(QStringLiteral("prenom"), QStringLiteral("Prénom"))},
                   {QString(), EditColumn::check(QStringLiteral("ensommeil"), QStringLiteral("En sommeil"))},
                   {unused, EditColumn::text(QStringLiteral("adr1"), QStringLiteral("Adresse"))},
                   {unused, EditColumn::text(QStringLiteral("adr2"), QString(u' '))},
                   {unused, EditColumn::text(QStringLiteral("adr3"), QString(u' '))},
                   {unused, EditColumn::text(QStringLiteral("tel"), QStringLiteral("Tel"))},
                   {unused, EditColumn::text(QStringLiteral("fax"), QStringLiteral("Fax"))},
                   {unused, EditColumn::text(QStringLiteral("email"), QStringLiteral("Email"))},
                   {unused, EditColumn::date(QStringLiteral("datedernierecloture"), QStringLiteral("Dernière clôture"))}});
    vgAd->setHeaderWidth(170);
    vgAd->setDataset(&m_logic->qAd);
    layout->addWidget(vgAd, 1);
    layout->addWidget(new QLabel(QStringLiteral("Notes"), page));
    auto *notes = new grid::DatasetMemo(m_logic->qAd, QStringLiteral("notes"), page);
    notes->setObjectName(QStringLiteral("notes"));
    layout->addWidget(notes, 1);
    pc->addTab(page, QStringLiteral("Généralités"));
    top->addWidget(pc, 1);

    const recordparts::RecordButtons b =
        recordparts::addRecordButtons(this, top, QString(), QStringLiteral("Enregistrer sans fermer"));
    BSave = b.save;
    BAnnuler = b.cancel;
    BOk = b.ok;
    // Saves and leaves the window open; a failure is already reported inside Save(), so its result
    // is not needed here.
    connect(BSave, &QPushButton::clicked, this, [this] { m_logic->Save(); });
    recordparts::connectCloseButtons(this, BOk, BAnnuler, m_closing, [this] { return m_logic->Save(); },
                                     [this] { m_logic->Annuler(); });
    resize(520, 560);
}

TFFicheAD::~TFFicheAD() = default;

void TFFicheAD::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window can be shown many times, for instance after being hidden; m_placed carries over
    // from one show to the next so that placement belongs to the first.
    recordparts::placeOnFirstShow(this, m_placed);
}

void TFFicheAD::closeEvent(QCloseEvent *event)
{
    grid::recordWindowClose(this, event, m_closing, [this] {
        // The artist's question is about page 0, so that tab is brought up before the box appears.
        return m_logic->closeQuery(
            grid::closeAnswersFromMessages([this](const dataset::CloseQuestion &) { pc->setCurrentIndex(0); }));
    });
}
