#include "catalogue/FicheConfiguration.h"
#include "catalogue/ConfigTags.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

using dataset::EditableDataset;
using grid::DatasetGrid;
using grid::EditColumn;
using grid::LookupList;
using grid::PropertyEditor;
using grid::PropertyRow;
using Logic = TFicheConfigurationLogic;
using recordparts::s;

namespace {

EditColumn text(const char *column, const char *caption)
{
    return EditColumn::text(s(column), s(caption));
}
EditColumn check(const char *column, const char *caption)
{
    return EditColumn::check(s(column), s(caption));
}
EditColumn percent(const char *column, const char *caption)
{
    return EditColumn::percent(s(column), s(caption), 2, 2);
}
EditColumn rate(const char *column, const char *caption)
{
    return EditColumn::amount(s(column), s(caption), 0, 3);
}
EditColumn base(const char *column)
{
    EditColumn c = EditColumn::amount(s(column), s("Assiette"), 0, 2);
    return c;
}
EditColumn readOnly(EditColumn c)
{
    c.readOnly = true;
    return c;
}

// The four analytic categories, stored 1 to 4.
std::shared_ptr<LookupList> analyticCategories()
{
    auto list = std::make_shared<LookupList>(QStringList{s("id"), s("libelle")}, s("id"), s("libelle"));
    for (int i = 1; i <= 4; ++i)
        list->appendRow({i, QStringLiteral("Categorie %1").arg(i)});
    return list;
}

DatasetGrid *makeGrid(EditableDataset &ds, const QList<EditColumn> &columns, const QString &name, QWidget *parent)
{
    auto *g = new DatasetGrid(ds, columns, parent);
    g->setObjectName(name);
    g->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    g->view()->horizontalHeader()->setStretchLastSection(true);
    g->view()->resizeColumnsToContents();
    return g;
}

// Shows a failure of a button's action; the window stays as it was.
template <class F> void guarded(F f)
{
    try {
        f();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

} // namespace

TFConfiguration::TFConfiguration() : TFConfiguration(*DM->PgConnection1) {}

TFConfiguration::TFConfiguration(pg::PgConnection &connection, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<Logic>(connection)), m_conn(connection)
{
    setObjectName(QStringLiteral("FConfiguration"));
    setWindowTitle(QStringLiteral("Configuration"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (DM)
        m_logic->sharedListChanged = [](EditableDataset &ds) {
            guarded([&ds] {
                const QString t = ds.definition().table;
                if (t == QLatin1String("typessupports"))
                    DM->qTypesSupports.Open();
                else if (t == QLatin1String("distributeurs"))
                    DM->qDistributeurs.Open();
                else if (t == QLatin1String("societes"))
                    DM->qSocietes.Open();
                else if (t == QLatin1String("categoriessupports"))
                    DM->qCategoriesSupports.Open();
                else if (t == QLatin1String("translations"))
                    DM->qTranslations.Open();
                else if (t == QLatin1String("config"))
                    DM->fCFG.Open();
            });
        };
    m_logic->FillStatementVersions(AppDir);
    build();
    showPage(Logic::pgGeneral);
}

TFConfiguration::~TFConfiguration() = default;

QWidget *TFConfiguration::page(QWidget *content, const QString &caption)
{
    auto *box = new QGroupBox(caption);
    auto *l = new QVBoxLayout(box);
    l->addWidget(content);
    return box;
}

QWidget *TFConfiguration::buildGeneral()
{
    vgGeneral = new PropertyEditor;
    vgGeneral->setObjectName(QStringLiteral("vgGeneral"));
    const QString biem = s("Taux BIEM"), sys = s("Système"), cot = s("Cotisations et TVA"),
                  fr = s("Français résidant à l'étranger");
    vgGeneral->setRows({
        {biem, rate("tauxgsdrm", "Taux utilisé pour passer du prix de gros HT au prix de gros SDRM (parfois appelé taux BIEM)")},
        {biem, rate("tauxpdetail", "Taux utilisé pour passer du prix de gros HT au prix de détail")},
        {sys, text("prefixbackup", "Préfixe sauvegarde")},
        {sys, check("checkautoupdate", "Vérifier les mises à jour")},
        {sys, check("listmultiinstances", "Pouvoir ouvrir plusieurs fois les listes")},
        {cot, percent("deccsgi", "Taux CSG imposable")}, {cot, base("decasscsgi")},
        {cot, percent("deccsgni", "Taux CSG non imposable")}, {cot, base("decasscsgni")},
        {cot, percent("decrds", "Taux RDS")}, {cot, base("decassrds")},
        {cot, percent("decprelsoc", "Prélèvement social")}, {cot, base("decassprelsoc")},
        {cot, percent("deccapssolidarite", "CAPS - Solidarité")}, {cot, base("decasscapssolidarite")},
        {cot, percent("deccapsrsa", "CAPS - RSA")}, {cot, base("decasscapsrsa")},
        {cot, percent("tauxtva", "TVA payée")},
        {cot, percent("decpreluniquesolidarite", "Prélèvement unique de solidarité")},
        {cot, check("stmt_reverseorderforprojects", "Trier les projets dans l'ordre inverse")},
        {fr, percent("cotissalarialefretranger", "Cotisations salariales")},
        {fr, percent("cotispatronalefretranger", "Cotisations patronales")},
    });
    vgGeneral->setHeaderWidth(420);
    vgGeneral->setDataset(&m_logic->fCFG);
    return vgGeneral;
}

QWidget *TFConfiguration::buildSocietes()
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    auto *left = new QVBoxLayout;
    vSocietes = makeGrid(m_logic->qSOC, {readOnly(text("idsociete", "Id")), text("nom", "Nom")}, QStringLiteral("vSocietes"), w);
    // The post button writes the company as Valider does (a legacy clear password enciphered).
    connect(vSocietes->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this](int index, bool &done) {
        if (index == grid::nbPost) {
            done = true;
            m_logic->postSocietes();
        }
    });
    vSocietes->navigator()->setConfirmDelete(false);
    vSocietes->navigator()->setBeforeDelete([this] {
        guarded([this] { m_logic->deleteSociete(); });
        return false; // the logic has deleted it, or the user declined
    });
    left->addWidget(vSocietes);
    left->addWidget(new QLabel(s("Dimensions des images : 1292 x 281 pixels")));
    h->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    vgSocietes = new PropertyEditor;
    vgSocietes->setObjectName(QStringLiteral("vgSocietes"));
    const QString scpp = s("SCPP"), seuils = s("Seuils de règlement"), lunet = s("Lunet"), mail = s("Serveur Mail");
    QList<PropertyRow> rows{
        {QString(), readOnly(text("idsociete", "N°"))},
        {QString(), text("nom", "Nom")},
        {QString(), text("adr1", "Adr1")}, {QString(), text("adr2", "Adr2")},
        {QString(), text("cp", "CP")}, {QString(), text("ville", "Ville")},
        {scpp, EditColumn::spin(s("scpp_partyid"), s("Party ID"), 0)},
        {scpp, text("scpp_partyname", "Party name")},
        {scpp, check("scpp_islicensed", "Licensed")},
        {seuils, EditColumn::amount(s("seuildereglementlocal"), s("Bénéficiaires locaux"))},
        {seuils, EditColumn::amount(s("seuildereglementetranger"), s("Bénéficiaires étrangers"))},
        {seuils, check("seuilsurbrut", "Apprécier les seuils sur les montants bruts")},
    };
    if (m_logic->realmRowsVisible()) {
        auto realms = std::make_shared<LookupList>(QStringList{s("idRealm"), s("Name")}, s("idRealm"), s("Name"));
        for (const TConfigRealm &r : m_logic->realms().realms)
            realms->appendRow({r.idRealm, r.name});
        auto benefs = LookupList::fromResult(m_logic->vtBenefs, s("idbeneficiaire"), s("nom"));
        benefs->dropDownRows = 30;
        rows << PropertyRow{lunet, EditColumn::lookupOf(s("idrealm"), s("Royaume"), realms)}
             << PropertyRow{lunet, EditColumn::lookupOf(s("idbenefsolorealm"), s("Bénéficiaire pour royaume solo"), benefs)};
    }
    rows << PropertyRow{mail, text("smtphost", "Hôte")}
         << PropertyRow{mail, EditColumn::spin(s("smtpport"), s("Port"), 0, 65535)}
         << PropertyRow{mail, text("smtpusername", "Identifiant")}
         << PropertyRow{mail, text("smtpdebugemailaddress", "Destinataire de test")}
         << PropertyRow{mail, text("smtpbccemailaddress", "Destinataire CCI")}
         << PropertyRow{mail, text("smtpfromemailaddress", "Envoyer en tant que... nom <adresse>")}
         << PropertyRow{mail, text("smtpattachmentfile", "Fichier à joindre (FR)")}
         << PropertyRow{mail, text("smtptemplatefr", "Modèle FR")}
         << PropertyRow{mail, text("smtpattachmentfileen", "Fichier à joindre (EN)")}
         << PropertyRow{mail, text("smtptemplateen", "Modèle EN")};
    vgSocietes->setRows(rows);
    vgSocietes->setHeaderWidth(260);
    vgSocietes->setDataset(&m_logic->qSOC);
    right->addWidget(vgSocietes, 1);

    // The mail password is never read back into an editor: a masked placeholder says one is stored,
    // and only a typed password is written.
    auto *pw = new QFormLayout;
    smtpPassword = new QLineEdit;
    smtpPassword->setObjectName(QStringLiteral("smtpPassword"));
    smtpPassword->setEchoMode(QLineEdit::Password);
    connect(smtpPassword, &QLineEdit::textEdited, this,
            [this](const QString &t) { guarded([&] { m_logic->setSmtpPassword(t); }); });
    pw->addRow(s("Mot de passe"), smtpPassword);
    right->addLayout(pw);
    h->addLayout(right, 2);

    connect(&m_logic->qSOC, &EditableDataset::currentRowChanged, this, [this] { companyChanged(); });
    connect(&m_logic->qSOC, &EditableDataset::rowsReset, this, [this] { companyChanged(); });
    companyChanged();
    return w;
}

void TFConfiguration::companyChanged()
{
    if (!smtpPassword)
        return;
    smtpPassword->clear();
    smtpPassword->setPlaceholderText(m_logic->hasSmtpPassword() ? s("••••••••") : QString());
    if (vgSocietes && m_logic->realmRowsVisible())
        vgSocietes->setRowVisible(s("idbenefsolorealm"), m_logic->soloRealmRowVisible());
}

QWidget *TFConfiguration::buildDecomptes()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    auto *form = new QFormLayout;
    cbVersions = new QComboBox;
    cbVersions->setObjectName(QStringLiteral("cbVersions"));
    cbVersions->addItems(m_logic->versions);
    cbVersions->setCurrentIndex(m_logic->selectedVersion);
    connect(cbVersions, &QComboBox::currentIndexChanged, this, [this](int i) { m_logic->selectedVersion = i; });
    form->addRow(s("Versions de l'ancien calcul"), cbVersions);
    v->addLayout(form);

    vgDecomptes = new PropertyEditor;
    vgDecomptes->setObjectName(QStringLiteral("vgDecomptes"));
    const QString opts = s("Options"),
                  fr = s("Messages en français"), en = s("Messages en anglais");
    vgDecomptes->setRows({
        {opts, check("voirnetimposable", "Voir le net imposable")},
        {opts, check("hidepprsummary", "Masquer la synthèse PPR/SDRM")},
        {opts, check("hidedateonstatement", "Masquer les dates sur les décomptes")},
        {fr, text("msgdecetrangers", "Le bénéficiaire réside à l'étranger")},
        {fr, text("msgdecautres", "Autres bénéficiaires")},
        {fr, text("msgdecsocietes", "Le bénéficiaire est une société")},
        {fr, text("msgseuil", "Le seuil de règlement n'est pas atteint")},
        {fr, text("msgpolitesse", "Message de politesse imprimé sur tous les décomptes")},
        {en, text("msgdecetrangers_en", "Le bénéficiaire réside à l'étranger")},
        {en, text("msgdecautres_en", "Autres bénéficiaires")},
        {en, text("msgdecsocietes_en", "Le bénéficiaire est une société")},
        {en, text("msgseuil_en", "Le seuil de règlement n'est pas atteint")},
        {en, text("msgpolitesse_en", "Message de politesse imprimé sur tous les décomptes")},
    });
    vgDecomptes->setHeaderWidth(360);
    vgDecomptes->setDataset(&m_logic->fCFG);
    v->addWidget(new QLabel(s("Ces messages sont imprimés au bas des arrêtés de compte en fonction du statut de chaque bénéficiaire.")));
    v->addWidget(vgDecomptes, 1);
    return w;
}

void TFConfiguration::build()
{
    auto *root = new QVBoxLayout(this);
    auto *h = new QHBoxLayout;
    NB = new QListWidget;
    NB->setObjectName(QStringLiteral("NB"));
    NB->setMaximumWidth(200);
    lgPageControl = new QStackedWidget;
    lgPageControl->setObjectName(QStringLiteral("lgPageControl"));
    h->addWidget(NB);
    h->addWidget(lgPageControl, 1);
    root->addLayout(h, 1);

    Logic &l = *m_logic;
    QMap<int, QPair<QString, QWidget *>> pages;
    pages[Logic::pgGeneral] = {s("Général"), buildGeneral()};
    pages[Logic::pgSocietes] = {s("Sociétés"), buildSocietes()};
    vTypesSupports = makeGrid(l.fTS, {text("nom", "Nom"), check("supportcourt", "Support court")},
                              QStringLiteral("vTypesSupports"), this);
    vTypesSupports->model()->setNewItemRow(true);
    pages[Logic::pgTypesSupports] = {s("Types de supports"), vTypesSupports};
    pages[Logic::pgDecomptes] = {s("Décomptes"), buildDecomptes()};

    QList<EditColumn> dealerCols{readOnly(text("iddistributeur", "Id"))};
    if (DM && DM->qTypeDistributeur.Active())
        dealerCols << EditColumn::lookupOf(s("idtypedistributeur"), s("Type de distributeur"),
                                           LookupList::fromResult(DM->qTypeDistributeur.result(), s("idtypedistributeur"), s("libelle")));
    else
        dealerCols << EditColumn::spin(s("idtypedistributeur"), s("Type de distributeur"));
    dealerCols << text("nom", "Nom");
    if (DM) {
        auto filters = std::make_shared<LookupList>(QStringList{s("Filename"), s("Name")}, s("Filename"), s("Name"));
        for (const TFilterRow &f : DM->vtFiltres)
            filters->appendRow({f.Filename, f.Name});
        dealerCols << EditColumn::lookupOf(s("filterfilename"), s("Filtre"), filters);
    } else {
        dealerCols << text("filterfilename", "Filtre");
    }
    dealerCols << percent("tauxagarder", "% payé") << text("signature", "Signature")
               << text("modeleprovenance", "Modèle provenance") << check("isrcisunique", "IsrcIsUnique")
               << check("isdigital", "Digital") << check("forcestream", "ForceStream")
               << check("upcisuniversal", "UPCisUniversal")
               << EditColumn::lookupOf(s("idcategorieanalytique"), s("Catégorie analytique"), analyticCategories());
    vDistributeurs = makeGrid(l.TDistributeurs, dealerCols, QStringLiteral("vDistributeurs"), this);
    const int duplicate = vDistributeurs->navigator()->addButton(s("Dupliquer le distributeur"));
    const int refreshFilters = vDistributeurs->navigator()->addButton(s("Actualiser la liste des filtres"));
    connect(vDistributeurs->navigator(), &grid::DatasetNavigator::buttonClicked, this,
            [this, duplicate, refreshFilters](int index, bool &done) {
                if (index == duplicate) {
                    done = true;
                    guarded([this] { m_logic->duplicateDealer(); });
                } else if (index == refreshFilters) {
                    done = true;
                    guarded([] {
                        if (DM)
                            DM->RefreshFilterList();
                    });
                }
            });
    vDistributeurs->navigator()->setConfirmDelete(false);
    vDistributeurs->navigator()->setBeforeDelete([this] {
        guarded([this] { m_logic->deleteDealer(); });
        return false; // the logic has deleted it, or the user declined
    });
    pages[Logic::pgDistributeurs] = {s("Distributeurs"), vDistributeurs};

    vCategoriesSupports = makeGrid(l.qCategoriesSupports, {text("libelle", "Libellé")},
                                   QStringLiteral("vCategoriesSupports"), this);
    pages[Logic::pgCategoriesSupports] = {s("Catégories de supports"), vCategoriesSupports};

    auto *gdp = new QWidget;
    auto *gh = new QHBoxLayout(gdp);
    vGroupesDePays = makeGrid(l.TGroupesDePays, {text("nom", "Nom du groupe de pays")}, QStringLiteral("vGroupesDePays"), gdp);
    auto pays = std::make_shared<LookupList>(QStringList{s("idpays"), s("pays")}, s("idpays"), s("pays"));
    vPaysInGDP = makeGrid(l.TPaysInGDP, {EditColumn::lookupOf(s("idpays"), s("Pays"), pays)}, QStringLiteral("vPaysInGDP"), gdp);
    gh->addWidget(vGroupesDePays);
    gh->addWidget(vPaysInGDP);
    pages[Logic::pgGroupesDePays] = {s("Groupes de pays"), gdp};
    m_paysList = pays;

    VCategoriesDePrix = makeGrid(l.TCategPrix, {readOnly(text("idcatprix", "id")), text("nom", "Nom"),
                                                EditColumn::amount(s("prix"), s("Prix"))},
                                 QStringLiteral("VCategoriesDePrix"), this);
    const int exportPrices = VCategoriesDePrix->navigator()->addButton(s("Exporter la liste des catégories de prix"));
    const int importPrices = VCategoriesDePrix->navigator()->addButton(s("Importer une liste de catégories de pix"));
    connect(VCategoriesDePrix->navigator(), &grid::DatasetNavigator::buttonClicked, this,
            [this, exportPrices, importPrices](int index, bool &done) {
                if (index == exportPrices) {
                    done = true;
                    const QString file = QFileDialog::getSaveFileName(this, s("Enregistrer les catégories de prix"),
                                                                      CurrentDir, s("*.xlsx"));
                    if (file.isEmpty())
                        return;
                    guarded([&] {
                        m_logic->exportPriceCategories(file.endsWith(s(".xlsx"), Qt::CaseInsensitive) ? file : file + s(".xlsx"));
                        ui::ShowMessage(configtexts::Msg_ExportDone + s("\n") + file);
                    });
                } else if (index == importPrices) {
                    done = true;
                    const QString file = QFileDialog::getOpenFileName(this, s("Importer des catégories de prix"),
                                                                      CurrentDir, s("*.xlsx"));
                    if (file.isEmpty())
                        return;
                    guarded([&] {
                        const int n = m_logic->importPriceCategories(file);
                        ui::ShowMessage(configtexts::Msg_ImportDone + s("\n") + configtexts::Msg_CategoriesImported.arg(n));
                    });
                }
            });
    pages[Logic::pgCategoriesPrix] = {s("Catégories de prix"), VCategoriesDePrix};

    vTranslations = makeGrid(l.qTranslations, {text("language", "Lang"), text("context", "Context"),
                                               text("token", "Token"), text("translation", "Translation")},
                             QStringLiteral("vTranslations"), this);
    pages[Logic::pgTranslations] = {s("Translations"), vTranslations};

    // Pages built apart over their own logic; the window saves, cancels and asks about their datasets.
    auto *tags = new TfrmConfigTags(m_conn, this);
    m_logic->addFrameDatasets({&tags->logic().qTags, &tags->logic().qTagLinks}, tags->logic().closeQuestions(Logic::pgTags));
    pages[Logic::pgTags] = {s("Tags"), tags};
    connect(lgPageControl, &QStackedWidget::currentChanged, tags, [this, tags] {
        if (lgPageControl->currentWidget() && lgPageControl->currentWidget()->isAncestorOf(tags))
            guarded([tags] { tags->OpenFrame(); });
    });

    // Pages by index; the navigation list in its own order, each item's data the page index.
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        QWidget *p = page(it.value().second, it.value().first);
        m_pageWidgets[it.key()] = p;
        lgPageControl->addWidget(p);
    }
    for (int pg : {Logic::pgGeneral, Logic::pgSocietes, Logic::pgTypesSupports, Logic::pgDecomptes, Logic::pgDistributeurs,
                   Logic::pgCategoriesSupports, Logic::pgGroupesDePays, Logic::pgCategoriesPrix, Logic::pgTranslations,
                   Logic::pgTags}) {
        auto *item = new QListWidgetItem(pages[pg].first, NB);
        item->setData(Qt::UserRole, pg);
    }
    connect(NB, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showPage(NB->item(row)->data(Qt::UserRole).toInt());
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BAnnuler = new QPushButton(s("Annuler"));
    BOk = new QPushButton(s("Valider"));
    BOk->setDefault(true);
    BAnnuler->setShortcut(QKeySequence(Qt::Key_Escape));
    buttons->addWidget(BAnnuler);
    buttons->addWidget(BOk);
    root->addLayout(buttons);
    connect(BOk, &QPushButton::clicked, this, [this] {
        if (!m_logic->Save())
            return;
        close();
    });
    connect(BAnnuler, &QPushButton::clicked, this, [this] {
        m_logic->CancelAll();
        close();
    });
    resize(1100, 700);
}

void TFConfiguration::showPage(int pg)
{
    guarded([&] { m_logic->pageChanging(pg); });
    if (pg == Logic::pgGroupesDePays && m_paysList && m_paysList->rowCount() == 0) {
        QList<QVariantList> rows;
        for (int i = 0; i < m_logic->luPays.rowCount(); ++i)
            rows << QVariantList{m_logic->luPays.value(i, 0), m_logic->luPays.value(i, 1)};
        m_paysList->setRows(rows);
    }
    if (QWidget *w = m_pageWidgets.value(pg))
        lgPageControl->setCurrentWidget(w);
    for (int r = 0; r < NB->count(); ++r)
        if (NB->item(r)->data(Qt::UserRole).toInt() == pg && NB->currentRow() != r) {
            const QSignalBlocker block(NB);
            NB->setCurrentRow(r);
        }
}

void TFConfiguration::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    recordparts::placeOnFirstShow(this, m_placed);
}

void TFConfiguration::closeEvent(QCloseEvent *event)
{
    grid::recordWindowClose(this, event, m_closing, [this] {
        return m_logic->closeQuery(grid::closeAnswersFromMessages([this](const dataset::CloseQuestion &q) {
            if (q.tab >= 0)
                showPage(q.tab);
        }));
    });
}
