#include "catalogue/FicheAD.h"

#include "catalogue/DatasetTableModel.h"
#include "foundation/DataModule.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TFFicheAD::TFFicheAD(QObject *AOwner, int AIdAd) : TFFicheAD(*DM->PgConnection1, AIdAd, qobject_cast<QWidget *>(AOwner))
{
}

TFFicheAD::TFFicheAD(pg::PgConnection &connection, int AIdAd, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheADLogic>(connection, AIdAd))
{
    setObjectName(QStringLiteral("FFicheAD"));
    setWindowTitle(QStringLiteral("Fiche artiste"));
    setAttribute(Qt::WA_DeleteOnClose);
    dataset::EditableDataset &ad = m_logic->qAd;
    auto *top = new QVBoxLayout(this);
    pc = new QTabWidget(this);
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    auto line = [&](const QString &caption, const QString &column) {
        auto *e = new QLineEdit(page);
        bindField(e, ad, column);
        form->addRow(caption, e);
    };
    line(QStringLiteral("Nom"), QStringLiteral("nom"));
    line(QStringLiteral("Prénom"), QStringLiteral("prenom"));
    auto *sommeil = new QCheckBox(QStringLiteral("En sommeil"), page);
    bindField(sommeil, ad, QStringLiteral("ensommeil"));
    form->addRow(QString(), sommeil);
    auto *sep = new QLabel(QStringLiteral("Les champs ci-dessous ne sont pas utilisés"), page);
    sep->setStyleSheet(QStringLiteral("QLabel { border-bottom: 1px solid palette(mid); padding-top: 8px; }"));
    form->addRow(sep);
    line(QStringLiteral("Adresse"), QStringLiteral("adr1"));
    line(QString(), QStringLiteral("adr2"));
    line(QString(), QStringLiteral("adr3"));
    line(QStringLiteral("Tel"), QStringLiteral("tel"));
    line(QStringLiteral("Fax"), QStringLiteral("fax"));
    line(QStringLiteral("Email"), QStringLiteral("email"));
    auto *notes = new QPlainTextEdit(page);
    bindField(notes, ad, QStringLiteral("notes"));
    form->addRow(QStringLiteral("Notes"), notes);
    line(QStringLiteral("Dernière clôture"), QStringLiteral("datedernierecloture"));
    pc->addTab(page, QStringLiteral("Généralités"));
    top->addWidget(pc, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BSave = new QPushButton(QStringLiteral("Enregistrer sans fermer"), this);
    BAnnuler = new QPushButton(QStringLiteral("Annuler"), this);
    BOk = new QPushButton(QStringLiteral("Valider"), this);
    BOk->setDefault(true);
    buttons->addWidget(BSave);
    buttons->addWidget(BAnnuler);
    buttons->addWidget(BOk);
    top->addLayout(buttons);
    connect(BSave, &QPushButton::clicked, this, [this] { m_logic->Save(); });
    connect(BOk, &QPushButton::clicked, this, [this] {
        if (m_logic->Save()) {
            m_closing = true;
            close();
        }
    });
    connect(BAnnuler, &QPushButton::clicked, this, [this] {
        m_logic->Annuler();
        m_closing = true;
        close();
    });
    resize(520, 560);
}

TFFicheAD::~TFFicheAD() = default;

void TFFicheAD::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        restoreWindowPlacement(this);
    }
}

void TFFicheAD::closeEvent(QCloseEvent *event)
{
    recordWindowClose(this, event, m_closing, [this] {
        return m_logic->closeQuery(
            closeAnswersFromMessages([this](const dataset::CloseQuestion &) { pc->setCurrentIndex(0); }));
    });
}
