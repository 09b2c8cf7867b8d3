#include "catalogue/FicheContrat.h"

#include "catalogue/DatasetTableModel.h"
#include "foundation/WindowHelpers.h"
#include "platform/messages/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

using dataset::EditableDataset;

namespace {

QLineEdit *field(QWidget *parent, EditableDataset &ds, const QString &column, bool readOnly = false)
{
    auto *e = new QLineEdit(parent);
    bindField(e, ds, column);
    e->setReadOnly(readOnly);
    return e;
}

QCheckBox *check(const QString &caption, QWidget *parent, EditableDataset &ds, const QString &column)
{
    auto *c = new QCheckBox(caption, parent);
    bindField(c, ds, column);
    return c;
}

QPlainTextEdit *memo(QWidget *parent, EditableDataset &ds, const QString &column)
{
    auto *m = new QPlainTextEdit(parent);
    bindField(m, ds, column);
    return m;
}

// Waits under the hourglass; the normal cursor comes back in every case.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TFFicheContrat::TFFicheContrat(QObject *AOwner, int AIdContrat)
    : TFFicheContrat(*DM->PgConnection1, AIdContrat, qobject_cast<QWidget *>(AOwner))
{
}

TFFicheContrat::TFFicheContrat(pg::PgConnection &connection, int AIdContrat, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheContratLogic>(connection, AIdContrat)),
      m_distributeurs(&connection, QStringLiteral("SELECT iddistributeur, nom FROM distributeurs ORDER BY nom")),
      m_typesDistributeurs(&connection, QStringLiteral("SELECT idtypedistributeur, libelle FROM typesdistributeurs")),
      m_typesSupports(&connection, QStringLiteral("SELECT idtypesupport, nom FROM typessupports ORDER BY nom")),
      m_categories(&connection, QStringLiteral("SELECT id_categoriesupport, libelle FROM categoriessupports")),
      m_societes(&connection, QStringLiteral("SELECT idsociete, nom FROM societes ORDER BY nom"))
{
    setObjectName(QStringLiteral("FFicheContrat"));
    setWindowTitle(QStringLiteral("Contrat"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    build();
    connect(&m_logic->qContrats, &EditableDataset::stateChanged, this, [this] { updateState(); });
    connect(&m_logic->qContrats, &EditableDataset::valueChanged, this, [this] { updateState(); });
    connect(&m_logic->qPaliers, &EditableDataset::currentRowChanged, this, [this] { showTierLimits(); });
    connect(&m_logic->qPaliers, &EditableDataset::rowsReset, this, [this] { showTierLimits(); });
    lgOnglets->setCurrentIndex(TFicheContratLogic::lgGeneralites);
    updateState();
    showTierLimits();
    resize(1100, 720);
}

TFFicheContrat::~TFFicheContrat() = default;

void TFFicheContrat::run(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

void TFFicheContrat::build()
{
    auto *top = new QVBoxLayout(this);
    lgOnglets = new QTabWidget(this);
    lgOnglets->setObjectName(QStringLiteral("lgOnglets"));
    top->addWidget(lgOnglets, 1);
    lgOnglets->addTab(buildGeneralites(), TFicheContratLogic::tabCaption(0));
    lgOnglets->addTab(buildCanaux(), TFicheContratLogic::tabCaption(1));
    lgOnglets->addTab(buildNotes(), TFicheContratLogic::tabCaption(2));
    lgOnglets->addTab(buildCampagnes(), TFicheContratLogic::tabCaption(3));
    lgOnglets->addTab(buildEquivalences(), TFicheContratLogic::tabCaption(4));
    lgOnglets->addTab(buildProvisions(), TFicheContratLogic::tabCaption(5));
    lgOnglets->addTab(buildSupports(), TFicheContratLogic::tabCaption(6));
    lgOnglets->addTab(buildTitres(), TFicheContratLogic::tabCaption(7));
    connect(lgOnglets, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == m_shownTab)
            return;
        bool allow = true;
        lgOngletsTabChanging(lgOnglets, index, allow);
        if (!allow) {
            const QSignalBlocker block(lgOnglets);
            lgOnglets->setCurrentIndex(m_shownTab);
            return;
        }
        m_shownTab = index;
    });

    auto *buttons = new QHBoxLayout;
    m_key = new QLabel(this);
    buttons->addWidget(m_key);
    buttons->addStretch(1);
    BSave = new QPushButton(this);
    Bannuler = new QPushButton(QStringLiteral("Annuler"), this);
    BOk = new QPushButton(QStringLiteral("Valider"), this);
    BOk->setDefault(true);
    buttons->addWidget(BSave);
    buttons->addWidget(Bannuler);
    buttons->addWidget(BOk);
    top->addLayout(buttons);
    connect(BSave, &QPushButton::clicked, this, [this] {
        m_logic->Save();
        updateState();
    });
    connect(BOk, &QPushButton::clicked, this, [this] {
        if (m_logic->Save()) {
            m_closing = true;
            close();
        }
    });
    connect(Bannuler, &QPushButton::clicked, this, [this] {
        m_logic->CancelAll();
        m_closing = true;
        close();
    });
}

QWidget *TFFicheContrat::buildGeneralites()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *grid = new QHBoxLayout(page);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Nom du contrat"), field(page, l.qContrats, QStringLiteral("numero")));
    auto *ext = field(page, l.qContrats, QStringLiteral("nomexterne"));
    ext->setToolTip(QStringLiteral("Nom à utiliser sur les décomptes si différent du nom"));
    form->addRow(QStringLiteral("Nom externe"), ext);
    auto *lettrage = field(page, l.qContrats, QStringLiteral("lettrage"));
    lettrage->setMaxLength(1);
    lettrage->setToolTip(QStringLiteral("Lettrage utilisé pour la cross-collatéralisation (indiquer * pour ne pas "
                                        "cross-collatéraliser ce contrat)"));
    form->addRow(QStringLiteral("X-collat."), lettrage);
    form->addRow(QString(), check(QStringLiteral("Actif"), page, l.qContrats, QStringLiteral("isactive")));
    auto combo = [&](const QString &caption, const QString &column, TPgQuery &lookup, int texts = 1) {
        if (!lookup.Active())
            lookup.Open();
        auto *c = new QComboBox(page);
        bindField(c, l.qContrats, column, lookup, texts);
        form->addRow(caption, c);
    };
    combo(QStringLiteral("Société"), QStringLiteral("idsociete"), m_societes);
    combo(QStringLiteral("Contrat parent"), QStringLiteral("idcontratparent"), l.qContratsParents, 2);
    combo(QStringLiteral("Artiste"), QStringLiteral("idad"), l.qArtists);
    combo(QStringLiteral("Nature"), QStringLiteral("idnaturecontrat"), l.qNaturesContrats);
    form->addRow(QStringLiteral("Territoires"), field(page, l.qContrats, QStringLiteral("territoire")));
    form->addRow(QStringLiteral("Date début"), field(page, l.qContrats, QStringLiteral("datedebut")));
    form->addRow(QStringLiteral("Date fin"), field(page, l.qContrats, QStringLiteral("datefin")));
    form->addRow(QStringLiteral("Base de redevance"), field(page, l.qContrats, QStringLiteral("baseredevance")));
    form->addRow(QStringLiteral("Abattement supp. courts"), field(page, l.qContrats, QStringLiteral("abatsupcourts")));
    form->addRow(QStringLiteral("Abattement compilation"), field(page, l.qContrats, QStringLiteral("abatcompil")));
    form->addRow(QStringLiteral("Quote part synchro"), field(page, l.qContrats, QStringLiteral("qpsynchro")));
    form->addRow(QStringLiteral("Nb mois avant libération"),
                 field(page, l.qContrats, QStringLiteral("nbmoisreintegrationreserves")));
    form->addRow(QStringLiteral("Dernière clôture"), field(page, l.qContrats, QStringLiteral("datedernierecloture"), true));
    grid->addLayout(form, 1);

    auto *right = new QVBoxLayout;
    auto *benefBox = new QGroupBox(QStringLiteral("Bénéficiaires"), page);
    auto *benefLayout = new QVBoxLayout(benefBox);
    m_benefModel = new DatasetTableModel(
        l.qLienContratBenef,
        {{QStringLiteral("idbeneficiaire"), QStringLiteral("Bénéficiaire"), lookupOf(l.qBeneficiaires), false, {}},
         {QStringLiteral("proratan"), QStringLiteral("Prorata N"), {}, false, {}},
         {QStringLiteral("proratad"), QStringLiteral("Prorata D"), {}, false, {}}},
        this);
    auto *vBeneficiaires = DatasetTableModel::makeView(m_benefModel, benefBox);
    vBeneficiaires->setObjectName(QStringLiteral("vBeneficiaires"));
    m_benefModel->setErrorRow([&ds = l.qLienContratBenef](int row) {
        return ds.value(row, QStringLiteral("proratan")).isNull() || ds.value(row, QStringLiteral("proratad")).isNull();
    });
    auto *benefBar = new QToolBar(benefBox);
    benefBar->addAction(QStringLiteral("Ajouter"), this, [this] { run([this] { m_logic->qLienContratBenef.insert(); }); });
    benefBar->addAction(QStringLiteral("Supprimer"), this, [this] {
        if (ui::Confirm(QStringLiteral("Supprimer l'enregistrement ?")))
            run([this] { m_logic->qLienContratBenef.deleteCurrent(); });
    });
    benefBar->addAction(QStringLiteral("Actualiser"), this, [this] {
        run([this] {
            m_logic->qBeneficiaires.Open();
            m_benefModel->setLookup(QStringLiteral("idbeneficiaire"), lookupOf(m_logic->qBeneficiaires));
            m_logic->qLienContratBenef.refresh();
        });
    });
    benefBar->addAction(QStringLiteral("Parts égales"), this, [this] { run([this] { m_logic->equalShares(); }); });
    benefLayout->addWidget(benefBar);
    benefLayout->addWidget(vBeneficiaires);
    right->addWidget(benefBox, 1);
    m_needContract << benefBox;

    auto *tierBox = new QGroupBox(QStringLiteral("Paliers"), page);
    auto *tierLayout = new QHBoxLayout(tierBox);
    auto *tierList = new QVBoxLayout;
    auto *tierModel = new DatasetTableModel(l.qPaliers, {{QStringLiteral("name"), QString(), {}, false, {}}}, this);
    auto *vPaliers = DatasetTableModel::makeView(tierModel, tierBox);
    vPaliers->setObjectName(QStringLiteral("vPaliers"));
    vPaliers->horizontalHeader()->hide();
    auto *tierBar = new QToolBar(tierBox);
    tierBar->addAction(QStringLiteral("Ajouter"), this, [this] { run([this] { m_logic->qPaliers.insert(); }); });
    tierBar->addAction(QStringLiteral("Supprimer"), this, [this] {
        if (m_logic->qPaliers.currentRow() >= 0 && !m_logic->qPaliers.value(QStringLiteral("isdefault")).toBool() &&
            ui::Confirm(QStringLiteral("Supprimer l'enregistrement ?")))
            run([this] { m_logic->deleteTier(); });
    });
    tierList->addWidget(tierBar);
    tierList->addWidget(vPaliers);
    tierLayout->addLayout(tierList, 1);
    auto *rates = new QGridLayout;
    rates->addWidget(new QLabel(QStringLiteral("Taux"), tierBox), 0, 1);
    rates->addWidget(new QLabel(QStringLiteral("Limites"), tierBox), 0, 2);
    for (int i = 1; i <= 10; ++i) {
        rates->addWidget(new QLabel(QString::number(i), tierBox), i, 0);
        rates->addWidget(field(tierBox, l.qPaliers, QStringLiteral("qpp%1").arg(i)), i, 1);
        if (i < 10) {
            auto *q = field(tierBox, l.qPaliers, QStringLiteral("qtep%1").arg(i));
            auto *a = field(tierBox, l.qPaliers, QStringLiteral("amountp%1").arg(i));
            m_quantityLimits << q;
            m_amountLimits << a;
            rates->addWidget(q, i, 2);
            rates->addWidget(a, i, 2);
        }
    }
    rates->addWidget(check(QStringLiteral("Apprécier sur des montants"), tierBox, l.qPaliers, QStringLiteral("assessonamounts")),
                     11, 1, 1, 2);
    rates->addWidget(new QLabel(QStringLiteral("Taux mini."), tierBox), 12, 0);
    rates->addWidget(field(tierBox, l.qContrats, QStringLiteral("tauxmini")), 12, 1);
    tierLayout->addLayout(rates, 1);
    right->addWidget(tierBox, 1);
    m_needContract << tierBox;
    connect(&l.qPaliers, &EditableDataset::valueChanged, this, [this](int, const QString &column) {
        if (column.isEmpty() || column == QLatin1String("assessonamounts"))
            showTierLimits();
    });

    grid->addLayout(right, 2);
    return page;
}

void TFFicheContrat::showTierLimits()
{
    const EditableDataset &p = m_logic->qPaliers;
    const bool amounts = p.isOpen() && p.currentRow() >= 0 && p.value(QStringLiteral("assessonamounts")).toBool();
    for (QLineEdit *e : m_quantityLimits)
        e->setVisible(!amounts);
    for (QLineEdit *e : m_amountLimits)
        e->setVisible(amounts);
}

QWidget *TFFicheContrat::buildCanaux()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QToolBar(page);
    bar->addAction(QStringLiteral("Ajouter"), this, [this] { run([this] { m_logic->fCAN.insert(); }); });
    bar->addAction(QStringLiteral("Supprimer"), this, [this] { run([this] { m_logic->deleteChannel(); }); });
    QAction *dup = bar->addAction(QStringLiteral("Dupliquer"), this, [this] { run([this] { m_logic->duplicateChannel(); }); });
    dup->setToolTip(QStringLiteral("Dupliquer le canal sélectionné"));
    layout->addWidget(bar);
    const auto col = [](const char *name, const char *caption, const QString &nullText = QString()) {
        return DatasetColumn{QString::fromLatin1(name), QString::fromUtf8(caption), {}, false, nullText};
    };
    m_canauxModel = new DatasetTableModel(
        l.fCAN,
        {col("iddistributeur", "Distributeur"), col("idpays", "Pays"), col("idtypedistributeur", "Type de distributeur"),
         col("idbaseprix", "Base prix"), col("coeff", "Coefficient"), col("coeffdenominateur", "Coeff. Dén"),
         col("idpalier", "Palier", QStringLiteral("Par défaut")), col("beneficierpaliers", "Bénéf. paliers"),
         col("franchirpaliers", "Franchir paliers"), col("gererreserves", "Réserves"), col("gerercpubs", "C.Pubs"),
         col("gerersupports", "Supports"), col("gerertitres", "Titres"), col("gererstream", "Stream"),
         col("signedesquantites", "Signe qtés"), col("baseredevance", "BaseRedevance"),
         col("tauxppdmini", "Taux PPD Min", QStringLiteral("-∞")), col("tauxppdmaxi", "Taux PPD Max", QStringLiteral("+∞")),
         col("sdrmrate_forced_fr", "Taux SDRM FR forcé"), col("sdrmrate_forced_etr", "Taux SDRM ETR forcé"),
         col("libelle", "Libellé")},
        this);
    auto *vCanaux = DatasetTableModel::makeView(m_canauxModel, page);
    vCanaux->setObjectName(QStringLiteral("vCanaux"));
    layout->addWidget(vCanaux, 1);
    return page;
}

QWidget *TFFicheContrat::buildNotes()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *cats = new QGroupBox(QStringLiteral("Abattements par catégories de supports"), page);
    auto *catLayout = new QVBoxLayout(cats);
    auto *bar = new QToolBar(cats);
    bar->addAction(QStringLiteral("Ajouter"), this, [this] { run([this] { m_logic->qLienContratCategorie.insert(); }); });
    bar->addAction(QStringLiteral("Supprimer"), this, [this] { run([this] { m_logic->qLienContratCategorie.deleteCurrent(); }); });
    catLayout->addWidget(bar);
    m_catModel = new DatasetTableModel(l.qLienContratCategorie,
                                       {{QStringLiteral("idcategoriesupport"), QStringLiteral("Catégorie de support"), {}, false, {}},
                                        {QStringLiteral("idtypedistributeur"), QStringLiteral("Type distributeur"), {}, false, {}},
                                        {QStringLiteral("abattement"), QStringLiteral("Abattement"), {}, false, {}}},
                                       this);
    catLayout->addWidget(DatasetTableModel::makeView(m_catModel, cats));
    layout->addWidget(cats, 1);
    auto *notes = new QGroupBox(QStringLiteral("Notes (jamais imprimées)"), page);
    auto *notesLayout = new QVBoxLayout(notes);
    notesLayout->addWidget(memo(notes, l.qContrats, QStringLiteral("notes")));
    layout->addWidget(notes, 1);
    return page;
}

QWidget *TFFicheContrat::buildCampagnes()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Montant de la campagne"), page), 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Abattement"), page), 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Limites"), page), 0, 5, 1, 4);
    for (int i = 1; i <= 4; ++i) {
        grid->addWidget(new QLabel(QString::number(i), page), i, 0);
        grid->addWidget(field(page, l.qContrats, QStringLiteral("cp%1montantmin").arg(i)), i, 1);
        grid->addWidget(new QLabel(QStringLiteral("à"), page), i, 2);
        grid->addWidget(field(page, l.qContrats, QStringLiteral("cp%1montantmax").arg(i)), i, 3);
        grid->addWidget(field(page, l.qContrats, QStringLiteral("cp%1abatpct").arg(i)), i, 4);
        grid->addWidget(new QLabel(QStringLiteral("Qté"), page), i, 5);
        grid->addWidget(field(page, l.qContrats, QStringLiteral("cp%1maxqte").arg(i)), i, 6);
        grid->addWidget(new QLabel(QStringLiteral("ou"), page), i, 7);
        grid->addWidget(field(page, l.qContrats, QStringLiteral("cp%1maxabatpct").arg(i)), i, 8);
        grid->addWidget(check(QStringLiteral("Sur prix tarif"), page, l.qContrats, QStringLiteral("cp%1maxabatpt").arg(i)), i, 9);
    }
    layout->addLayout(grid);
    layout->addWidget(new QLabel(QStringLiteral("Mémo contrat"), page));
    layout->addWidget(memo(page, l.qContrats, QStringLiteral("memocontrat")), 1);
    return page;
}

QWidget *TFFicheContrat::buildEquivalences()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QToolBar(page);
    QAction *add = bar->addAction(QStringLiteral("Ajouter"), this, [this] { run([this] { m_logic->fEQ.insert(); }); });
    add->setToolTip(QStringLiteral("Ajouter une équivalence pour ce contrat"));
    QAction *del = bar->addAction(QStringLiteral("Supprimer"), this, [this] { run([this] { m_logic->deleteEquivalence(); }); });
    del->setToolTip(QStringLiteral("Supprimer cette équivalence"));
    layout->addWidget(bar);
    m_eqModel = new DatasetTableModel(l.fEQ,
                                      {{QStringLiteral("idtypesupport"), QStringLiteral("Type de support"), {}, false, {}},
                                       {QStringLiteral("coeff"), QStringLiteral("Coefficient"), {}, false, {}}},
                                      this);
    layout->addWidget(DatasetTableModel::makeView(m_eqModel, page), 1);
    layout->addWidget(new QLabel(QStringLiteral("Les coefficients indiquent combien d'unités représentent 1 CD"), page));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Coefficient pour les ventes au titre par titre"),
                 field(page, l.qContrats, QStringLiteral("equivtitre")));
    form->addRow(QStringLiteral("Coefficient pour les streams"), field(page, l.qContrats, QStringLiteral("equivstream")));
    layout->addLayout(form);
    return page;
}

QWidget *TFFicheContrat::buildProvisions()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QToolBar(page);
    bar->addAction(QStringLiteral("Ajouter"), this, [this] { run([this] { m_logic->qProvisions.insert(); }); });
    bar->addAction(QStringLiteral("Supprimer"), this, [this] {
        if (ui::Confirm(QStringLiteral("Supprimer l'enregistrement ?")))
            run([this] { m_logic->qProvisions.deleteCurrent(); });
    });
    layout->addWidget(bar);
    auto *model = new DatasetTableModel(l.qProvisions,
                                        {{QStringLiteral("datecloture"), QStringLiteral("Date constitution"), {}, false, {}},
                                         {QStringLiteral("dateliberation"), QStringLiteral("Date libération"), {}, false, {}},
                                         {QStringLiteral("montant"), QStringLiteral("Montant"), {}, false, {}}},
                                        this);
    layout->addWidget(DatasetTableModel::makeView(model, page), 1);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Libellé"), field(page, l.qContrats, QStringLiteral("libelleprovisions")));
    form->addRow(QStringLiteral("Supports longs"), field(page, l.qContrats, QStringLiteral("pctretours")));
    form->addRow(QStringLiteral("Supports courts"), field(page, l.qContrats, QStringLiteral("pctretourssupcourts")));
    layout->addLayout(form);
    return page;
}

QWidget *TFFicheContrat::buildSupports()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QToolBar(page);
    QAction *attach = bar->addAction(QStringLiteral("Rattacher"), this, [this] { run([this] { m_logic->qCast.insert(); }); });
    attach->setToolTip(QStringLiteral("Rattacher un nouveau support à ce contrat"));
    QAction *detach = bar->addAction(QStringLiteral("Détacher"), this, [this] { run([this] { m_logic->detachCasting(); }); });
    detach->setToolTip(QStringLiteral("Détacher ce support de ce contrat"));
    layout->addWidget(bar);
    m_castModel = new DatasetTableModel(
        l.qCast,
        {{QStringLiteral("idsupport"), QStringLiteral("Support"), {}, false, {}},
         {QStringLiteral("proratan"), QStringLiteral("Prorata Numérateur"), {}, false, {}},
         {QStringLiteral("proratad"), QStringLiteral("Prorata Dénominateur"), {}, false, {}},
         {QStringLiteral("nbtitres"), QStringLiteral("Nb titres total"), {}, true, {}},
         {QStringLiteral("nbtitresrattaches"), QStringLiteral("Nb titres rattachés"), {}, true, {}},
         {QStringLiteral("iscompil"), QStringLiteral("Compil ?"), {}, true, {}}},
        this);
    auto *view = DatasetTableModel::makeView(m_castModel, page);
    view->setObjectName(QStringLiteral("VSupports"));
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    connect(view, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        const QVariant id = m_logic->qCast.value(i.row(), QStringLiteral("idsupport"));
        if (!id.isNull() && id.toInt() >= 1)
            run([id] { OpenRecordWindow(QStringLiteral("idsupport"), id); });
    });
    layout->addWidget(view, 1);
    return page;
}

QWidget *TFFicheContrat::buildTitres()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QToolBar(page);
    bar->addAction(QStringLiteral("Supprimer"), this, [this] {
        if (m_logic->qTitreContrat.currentRow() < 0 || !ui::Confirm(QStringLiteral("Supprimer l'enregistrement ?")))
            return;
        run([this] { m_logic->deleteTitleLinks({m_logic->qTitreContrat.key().toLongLong()}); });
    });
    bar->addAction(QStringLiteral("Actualiser"), this, [this] { run([this] { m_logic->qTitreContrat.refresh(); }); });
    QAction *fill = bar->addAction(QStringLiteral("Attribuer 100%"), this, [this] { run([this] { m_logic->fillEmptyRatios(); }); });
    fill->setToolTip(QStringLiteral("Attribuer 100% à tous les titres dont le ratio est vide"));
    layout->addWidget(bar);
    m_titresModel = new DatasetTableModel(l.qTitreContrat,
                                          {{QStringLiteral("idtitre"), QStringLiteral("Titres"), {}, true, {}},
                                           {QStringLiteral("interprete"), QStringLiteral("Interprète"), {}, true, {}},
                                           {QStringLiteral("version"), QStringLiteral("Version"), {}, true, {}},
                                           {QStringLiteral("isrc"), QStringLiteral("ISRC"), {}, true, {}},
                                           {QStringLiteral("ratio"), QStringLiteral("Ratio (%)"), {}, false, {}}},
                                          this);
    auto *view = DatasetTableModel::makeView(m_titresModel, page);
    view->setObjectName(QStringLiteral("vTitres"));
    connect(view, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        const QVariant id = m_logic->qTitreContrat.value(i.row(), QStringLiteral("idtitre"));
        run([id] { OpenRecordWindow(QStringLiteral("idtitre"), id); });
    });
    layout->addWidget(view, 1);
    return page;
}

void TFFicheContrat::refreshLookups()
{
    TFicheContratLogic &l = *m_logic;
    auto open = [](TPgQuery &q) {
        if (!q.Active())
            q.Open();
    };
    switch (lgOnglets->currentIndex()) {
    case TFicheContratLogic::lgCanauxDeVente:
        open(m_distributeurs);
        open(m_typesDistributeurs);
        m_canauxModel->setLookup(QStringLiteral("iddistributeur"), lookupOf(m_distributeurs));
        m_canauxModel->setLookup(QStringLiteral("idtypedistributeur"), lookupOf(m_typesDistributeurs));
        m_canauxModel->setLookup(QStringLiteral("idpays"), lookupOf(l.qPays));
        m_canauxModel->setLookup(QStringLiteral("idbaseprix"), lookupOf(l.qBasePrix));
        {
            QHash<qint64, QString> tiers;
            for (int i = 0; i < l.qPaliers.rowCount(); ++i)
                tiers.insert(l.qPaliers.value(i, QStringLiteral("idpalier")).toLongLong(),
                             l.qPaliers.value(i, QStringLiteral("name")).toString());
            m_canauxModel->setLookup(QStringLiteral("idpalier"), tiers);
        }
        break;
    case TFicheContratLogic::lgSupports:
        m_castModel->setLookup(QStringLiteral("idsupport"), lookupOf(l.qSup));
        break;
    case TFicheContratLogic::lgTitres:
        m_titresModel->setLookup(QStringLiteral("idtitre"), lookupOf(l.qTitres));
        break;
    case TFicheContratLogic::lgEquivalences:
        open(m_typesSupports);
        m_eqModel->setLookup(QStringLiteral("idtypesupport"), lookupOf(m_typesSupports));
        break;
    case TFicheContratLogic::lgNotes:
        open(m_categories);
        open(m_typesDistributeurs);
        m_catModel->setLookup(QStringLiteral("idcategoriesupport"), lookupOf(m_categories));
        m_catModel->setLookup(QStringLiteral("idtypedistributeur"), lookupOf(m_typesDistributeurs));
        break;
    default:
        break;
    }
}

void TFFicheContrat::lgOngletsTabChanging(QObject *Sender, int ANewTabIndex, bool &Allow)
{
    Q_UNUSED(Sender);
    WaitCursor wait;
    try {
        m_logic->tabChanging(ANewTabIndex, Allow);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return;
    }
    if (!Allow) {
        if (lgOnglets->currentIndex() != m_shownTab) {
            const QSignalBlocker block(lgOnglets);
            lgOnglets->setCurrentIndex(m_shownTab);
        }
        return;
    }
    m_shownTab = ANewTabIndex;
    run([this] { refreshLookups(); });
}

void TFFicheContrat::updateState()
{
    const bool enabled = m_logic->tabsEnabled();
    for (int i = 1; i < lgOnglets->count(); ++i)
        lgOnglets->setTabEnabled(i, enabled);
    for (QWidget *w : m_needContract)
        w->setEnabled(enabled);
    BSave->setText(m_logic->saveCaption());
    const QVariant id = m_logic->idContrat();
    m_key->setText(id.isNull() ? QString() : id.toString());
}

void TFFicheContrat::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        restoreWindowPlacement(this);
    }
}

void TFFicheContrat::closeEvent(QCloseEvent *event)
{
    recordWindowClose(this, event, m_closing, [this] {
        const bool close = m_logic->closeQuery(closeAnswersFromMessages([this](const dataset::CloseQuestion &q) {
            if (q.tab >= 0 && lgOnglets->isTabEnabled(q.tab)) {
                const QSignalBlocker block(lgOnglets);
                lgOnglets->setCurrentIndex(q.tab);
                m_shownTab = q.tab;
            }
        }));
        updateState();
        return close;
    });
}

namespace {

bool dropAccepted(const TFicheContratLogic &logic, const QMimeData *mime)
{
    if (!grid::hasGridRows(mime))
        return false;
    try {
        return logic.acceptsDrop(grid::decodeGridDrop(mime));
    } catch (const grid::GridDropError &) {
        return false; // unreadable rows are simply not accepted
    }
}

} // namespace

void TFFicheContrat::dragEnterEvent(QDragEnterEvent *event)
{
    if (dropAccepted(*m_logic, event->mimeData()))
        event->acceptProposedAction();
}

void TFFicheContrat::dragMoveEvent(QDragMoveEvent *event)
{
    if (dropAccepted(*m_logic, event->mimeData()))
        event->acceptProposedAction();
}

void TFFicheContrat::dropEvent(QDropEvent *event)
{
    const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    // The grids show the drop's rows only once it is done, also after an error.
    const QList<QWidget *> views = findChildren<QWidget *>();
    for (QWidget *v : views)
        v->setUpdatesEnabled(false);
    run([&] { m_logic->drop(grid::decodeGridDrop(event->mimeData()), ctrl); });
    for (QWidget *v : views)
        v->setUpdatesEnabled(true);
    event->acceptProposedAction();
}
