/*
 * Drives the royalty statement wizard: choose beneficiaries and a period, follow the calculation,
 * then look through the results. The pages are stacked in one window; m_current is the page
 * displayed and m_shown says which pages Back and Next may stop at. NextClick on the welcome page
 * gathers the parameters and starts m_run, whose signals feed the progress page and end in
 * onFinished or onAborted. Page changes go through showPage, which calls pageChanged to set the
 * buttons again. The summary is copied into qBenef, while the error and debug pages query the
 * database each time they are opened.
 */
#include "statements/Decomptes.h"

#include "catalogue/FicheContrat.h"
#include "foundation/AskDialogs.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"
#include "foundation/Utils_Registry.h"
#include "foundation/WindowHelpers.h"
#include "platform/error/Error.h"
#include "platform/grid/GridEditing.h"
#include "platform/grid/GridEditors.h"
#include "platform/messages/Messages.h"
#include "platform/text/Currency.h"
#include "platform/registry/Registry.h"
#include "platform/ui/WindowPlacement.h"
#include "statements/SummaryGroups.h"
#include "statements/SummaryWorkbook.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The inner join on the grouped contracts limits the list to beneficiaries with at least one
// active contract; the left joins keep those without a directory entry or an artist. openPreBenef
// copies the columns by position, so their order must follow the columns of qPreBenef after
// selection.
const char *const preBenefSql =
    "SELECT b.idbeneficiaire, COALESCE(a.wantsenglish, false) AS enanglais, b.nom, b.comment_short, "
    "       ar.nom AS nomartiste, ar.prenom AS prenomartiste, b.periodicity, c.cloturemin, c.cloturemax "
    "FROM beneficiaires b "
    "JOIN (SELECT l.idbeneficiaire, min(k.datedernierecloture) AS cloturemin, max(k.datedernierecloture) AS cloturemax "
    "      FROM liencontratbenef l JOIN contrats k ON k.idcontrat = l.idcontrat AND k.isactive IS TRUE "
    "      GROUP BY l.idbeneficiaire) c ON c.idbeneficiaire = b.idbeneficiaire "
    "LEFT JOIN public.annuaire a ON a.idannuaire = b.idannuaire_main "
    "LEFT JOIN artists ar ON ar.idad = b.idad "
    "ORDER BY upper(b.nom), b.idbeneficiaire";

// Left joins throughout, so an error stays in the list even when its contract, title or country
// cannot be found. The columns are read by name, using the field names of kErrorColumns.
const char *const errorsSql =
    "SELECT e.idvente, e.idcontrat, k.numero AS nomcontrat, d.nom AS nomdistributeur, td.libelle AS libelletd, "
    "       p.pays AS nompays, e.qte, e.montant, t.nom AS nomtitre, s.nom AS nomsupport, e.idtitre, e.idsupport, "
    "       e.typ, e.msg "
    "FROM tmperrors e "
    "LEFT JOIN contrats k ON k.idcontrat = e.idcontrat "
    "LEFT JOIN distributeurs d ON d.iddistributeur = e.iddistributeur "
    "LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = e.idtypedistributeur "
    "LEFT JOIN pays p ON p.idpays = e.idpays "
    "LEFT JOIN titres t ON t.idtitre = e.idtitre "
    "LEFT JOIN supports s ON s.idsupport = e.idsupport";

// Error grid: caption, field, shown.
struct ErrorColumn
{
    // Also the identifier that OpenErrorCell receives, so a changed caption has to be changed
    // there too.
    const char *caption;
    // Must be the name of a column that errorsSql returns.
    const char *field;
    // A hidden column is still filled, because the double-click reads its id.
    bool shown;
};
// PostponeSales reads the sale number from column 0, so idvente must stay first. The other columns
// are found by field name.
const ErrorColumn kErrorColumns[] = {
    {"N°vte", "idvente", true},          {"Contrat", "nomcontrat", true},    {"Type", "typ", true},
    {"Distributeur", "nomdistributeur", true}, {"Type distributeur", "libelletd", true}, {"Pays", "nompays", true},
    {"Qté", "qte", true},                {"Montant", "montant", true},       {"Titre", "nomtitre", true},
    {"Support", "nomsupport", true},     {"Message", "msg", true},           {"N°Ctr", "idcontrat", false},
    {"idtitre", "idtitre", false},       {"idsupport", "idsupport", false},
};

// Values other than -1 and 1 read as the threshold choice, the same as 0.
QString payText(int doWePay)
{
    switch (doWePay) {
    case -1: return QStringLiteral("Ne pas payer");
    case 1: return QStringLiteral("Payer");
    default: return QStringLiteral("Selon seuil");
    }
}

// One registry key for both the values kept per user and the window placement.
QString storageKey()
{
    return RegistryStorageRoot + QStringLiteral("\\FDecomptes");
}

const char *pageTitle(TWizardPage p)
{
    switch (p) {
    case TWizardPage::Welcome: return "Welcome";
    case TWizardPage::Progress: return "Progress";
    case TWizardPage::Summary: return "Summary";
    case TWizardPage::Actions: return "Actions";
    case TWizardPage::Progress2: return "Progress 2";
    case TWizardPage::AllDone: return "All done";
    case TWizardPage::Debug: return "Debug";
    case TWizardPage::Errors: return "Liste des erreurs recontrées";
    }
    return "";
}

QPushButton *button(const QString &caption, int width = 0)
{
    auto *b = new QPushButton(caption);
    if (width > 0)
        b->setMinimumWidth(width);
    return b;
}

QProgressBar *bar()
{
    auto *b = new QProgressBar;
    // With minimum and maximum both 0, Qt draws a moving busy bar; raising the maximum to 1
    // further down gives a still, empty one instead. The empty format hides the percentage until
    // showBar supplies a text.
    b->setRange(0, 0);
    b->setTextVisible(true);
    b->setFormat(QString());
    b->setMaximum(1);
    b->setValue(0);
    return b;
}

// Keeps the maximum at 1 or more, since 0 would turn the bar into a busy indicator, and holds the
// position inside the range: 7 of 5 is drawn as 5, and 0 of 0 as an empty bar.
void showBar(QProgressBar *b, const TProgressBarState &s)
{
    b->setMaximum(qMax(s.max, 1));
    b->setValue(qBound(0, s.position, qMax(s.max, 1)));
    b->setFormat(s.text);
}

} // namespace

TFDecomptes::TFDecomptes(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FDecomptes"));
    setWindowTitle(QStringLiteral("Décomptes de royalties"));
    // The window frees itself when closed, and the destructor then saves the values.
    setAttribute(Qt::WA_DeleteOnClose);

    // The run works on the data module's connection, the same one that the pages query.
    m_run = std::make_unique<TStatementRun>(*DM->PgConnection1, TStatementRun::Session{PgUser, PgOwner, PgSchema});
    // LStatus and LTime do not exist yet; buildProgress creates them below, before a run can be
    // started and send these signals.
    connect(m_run.get(), &TStatementRun::statusChanged, this, [this](const QString &s) { LStatus->setText(s); });
    connect(m_run.get(), &TStatementRun::elapsedChanged, this, [this](const QString &s) { LTime->setText(s); });
    connect(m_run.get(), &TStatementRun::progressChanged, this, [this](TNoticeEffect) { showProgress(); });
    connect(m_run.get(), &TStatementRun::finished, this, &TFDecomptes::onFinished);
    connect(m_run.get(), &TStatementRun::aborted, this, &TFDecomptes::onAborted);

    lTitle = new QLabel;
    QFont tf = lTitle->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 3);
    lTitle->setFont(tf);

    // showPage uses the TWizardPage value as the index in this stack, so the pages must be added
    // in the order of the enumeration: Welcome is 0, Progress 1, Summary 2, and so on. That is why
    // the empty Progress 2 page is added as well.
    m_pages = new QStackedWidget;
    m_pages->addWidget(buildWelcome());
    m_pages->addWidget(buildProgress());
    m_pages->addWidget(buildSummary());
    m_pages->addWidget(buildActions());
    auto *progress2 = new QWidget;
    m_pages->addWidget(progress2);
    auto *allDone = new QLabel(QStringLiteral("Tous les traitements sont terminés"));
    allDone->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(allDone);
    m_pages->addWidget(buildDebug());
    m_pages->addWidget(buildErrors());

    bShowErrors = button(QStringLiteral("Voir les erreurs"), 120);
    bSummaryWorkbook = button(QStringLiteral("États de synthèse"), 120);
    bDebug = button(QStringLiteral("Debug"), 28);
    bReloadCode = button(QStringLiteral("Reload code"), 28);
    bPreFlight = button(QStringLiteral("Pre-flight checks"), 120);
    bPreFlight->setEnabled(false); // the data-check frame comes with the tools
    lInfoPanel = new QLabel(QStringLiteral("<a href=\"errors\" style=\"color:red\"><b>Des erreurs ont été détectées !</b></a>"));
    bBack = button(QStringLiteral("&Précédent"));
    bNext = button(QStringLiteral("&Suivant"));
    bCancel = button(QStringLiteral("Annuler"));
    bFinish = button(QStringLiteral("Terminer"));
    // The buttons that query or write go through guarded, because an exception must not leave a
    // slot and pass through Qt's event loop.
    connect(bShowErrors, &QPushButton::clicked, this, [this] { guarded([this] { ShowErrorsClick(); }); });
    connect(lInfoPanel, &QLabel::linkActivated, this, [this] { guarded([this] { ShowErrorsClick(); }); });
    connect(bSummaryWorkbook, &QPushButton::clicked, this, [this] { guarded([this] { SummaryWorkbookClick(); }); });
    connect(bDebug, &QPushButton::clicked, this, [this] { guarded([this] { DebugClick(); }); });
    connect(bReloadCode, &QPushButton::clicked, this, [this] { guarded([this] { ReloadCodeClick(); }); });
    connect(bBack, &QPushButton::clicked, this, [this] { guarded([this] { BackClick(); }); });
    connect(bNext, &QPushButton::clicked, this, [this] { guarded([this] { NextClick(); }); });
    connect(bCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(bFinish, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(bShowErrors), static_cast<QWidget *>(bSummaryWorkbook),
                       static_cast<QWidget *>(bDebug), static_cast<QWidget *>(bReloadCode),
                       static_cast<QWidget *>(bPreFlight), static_cast<QWidget *>(lInfoPanel)})
        buttons->addWidget(w);
    buttons->addStretch();
    for (QPushButton *b : {bBack, bNext, bCancel, bFinish})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lTitle);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);

    // FormCreate: the pre-selection unticked, the statement date today, the export folder the program's.
    openPreBenef();
    // The date, path and check box fields belong to several pages, so these defaults can only be
    // set once the pages have been built.
    EDateDecompte->setDate(QDate::currentDate());
    EPdfPath->setText(AppDir);
    // Starting values for a user without stored dates; restoreValues replaces them when it finds
    // valid ones.
    EDateMin->setDate(QDate(2000, 1, 1));
    EDateMax->setDate(QDate(2015, 12, 31));
    restoreValues();
    // Called by hand because the radio buttons are connected to clicked, which setChecked does not
    // emit.
    applyModeRule();
    // The new calculator is ticked in each new window; this choice is not among the stored values.
    ckUseNewCalculator->setChecked(true);
    bReloadCode->setVisible(canReloadCode());
    // Comes last: it sets the state of the buttons and asks m_run whether it is running, so both
    // must exist.
    showPage(TWizardPage::Welcome);
}

TFDecomptes::~TFDecomptes()
{
    // The child widgets are destroyed after this body, by the base class, so their values can
    // still be read here.
    storeValues();
}

// Errors of a button end at the user; the window stays where it is.
void TFDecomptes::guarded(const std::function<void()> &action)
{
    // The exception stops here, so what the action did before failing stays as it is. An action
    // that needs to restore something does so itself and rethrows, as NextClick and PostponeSales
    // do.
    try {
        action();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

// A superuser is accepted without a query. For others the permission is read from the database; a
// failed query, a missing row or a NULL counts as no.
bool TFDecomptes::canReloadCode()
{
    if (IsSuperUser)
        return true;
    bool ok = true;
    const QVariant v = DM->SelectValue(QStringLiteral("SELECT candosql FROM permissions WHERE username = :username"),
                                       {QStringLiteral("username")}, {PgUser}, &ok);
    return ok && v.toBool();
}

// Pages -------------------------------------------------------------------------------------------

QWidget *TFDecomptes::buildWelcome()
{
    // The widgets made here get their parents when they are placed in the layouts, so the page
    // owns them in the end.
    auto *page = new QWidget;
    auto *mode = new QGroupBox(QStringLiteral("Mode de calcul"));
    rbPrintFromLastClosure = new QRadioButton(QStringLiteral("Calculer les décomptes depuis la dernière clôture"));
    rbRecalculate = new QRadioButton(QStringLiteral("Calculer un décompte sur une période quelconque"));
    rbPrintFromLastClosure->setChecked(true);
    BLastResults = button(QStringLiteral("Derniers résultats"));
    BLastResults->setToolTip(QStringLiteral("Afficher les résultats du dernier calcul"));
    auto *ml = new QGridLayout(mode);
    ml->addWidget(rbPrintFromLastClosure, 0, 0);
    ml->addWidget(rbRecalculate, 1, 0);
    ml->addWidget(BLastResults, 0, 1, Qt::AlignRight | Qt::AlignTop);
    // Both buttons are connected, since clicked is sent by the button the user pressed and not by
    // the one that loses its mark.
    connect(rbPrintFromLastClosure, &QRadioButton::clicked, this, &TFDecomptes::applyModeRule);
    connect(rbRecalculate, &QRadioButton::clicked, this, &TFDecomptes::applyModeRule);
    connect(BLastResults, &QPushButton::clicked, this, [this] { guarded([this] { LoadLastResults(); }); });

    auto *dates = new QGroupBox(QStringLiteral("Dates"));
    EDateMin = new QDateEdit;
    EDateMax = new QDateEdit;
    for (QDateEdit *e : {EDateMin, EDateMax}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    BLastQuarter = button(QStringLiteral("Dernier trimestre"));
    BLastSemester = button(QStringLiteral("Dernier semestre"));
    auto *dl = new QFormLayout(dates);
    dl->addRow(QStringLiteral("Début de période"), EDateMin);
    dl->addRow(QStringLiteral("Fin de période"), EDateMax);
    auto *shortcuts = new QHBoxLayout;
    shortcuts->addWidget(BLastQuarter);
    shortcuts->addWidget(BLastSemester);
    dl->addRow(shortcuts);
    connect(BLastQuarter, &QPushButton::clicked, this, &TFDecomptes::BLastQuarterClick);
    connect(BLastSemester, &QPushButton::clicked, this, &TFDecomptes::BLastSemesterClick);

    qPreBenef = new grid::MemoryTableModel(this);
    // selection is the one column the user can change; the others come from the query and are
    // read-only.
    qPreBenef->setEditColumns({
        grid::EditColumn::check(QStringLiteral("selection"), QStringLiteral("Sélection")),
        [] { auto c = grid::EditColumn::text("idbeneficiaire", "N°"); c.readOnly = true; return c; }(),
        [] { auto c = grid::EditColumn::check("enanglais", "En anglais"); c.readOnly = true; return c; }(),
        [] { auto c = grid::EditColumn::text("nom", "Nom du bénéficiaire"); c.readOnly = true; return c; }(),
        [] { auto c = grid::EditColumn::text("comment_short", "Commentaire (court)"); c.readOnly = true; return c; }(),
        [] { auto c = grid::EditColumn::text("nomartiste", "Nom artiste"); c.readOnly = true; return c; }(),
        [] { auto c = grid::EditColumn::text("prenomartiste", "Prénom artiste"); c.readOnly = true; return c; }(),
        [] { auto c = grid::EditColumn::text("periodicity", "Périodicité"); c.readOnly = true; return c; }(),
        [] { auto c = grid::EditColumn::date("cloturemin", "Dernière clôture (min)"); c.readOnly = true; return c; }(),
        [] { auto c = grid::EditColumn::date("cloturemax", "Dernière clôture (max)"); c.readOnly = true; return c; }(),
    });
    // selection first, then the columns of preBenefSql in the same order, because the rows are
    // filled by position.
    qPreBenef->setTableColumns({"selection", "idbeneficiaire", "enanglais", "nom", "comment_short", "nomartiste",
                                "prenomartiste", "periodicity", "cloturemin", "cloturemax"});
    VPreBenef = new grid::EditGridView;
    VPreBenef->setEditModel(qPreBenef);
    VPreBenef->setSelectionBehavior(QAbstractItemView::SelectRows);
    VPreBenef->setSelectionMode(QAbstractItemView::ExtendedSelection);
    EPreFilter = new QLineEdit;
    EPreFilter->setPlaceholderText(QStringLiteral("Filtre"));
    EPreFilter->setClearButtonEnabled(true);
    connect(EPreFilter, &QLineEdit::textChanged, this, &TFDecomptes::applyPreFilter);

    BPreAll = button(QStringLiteral("Tous"));
    BPreSelected = button(QStringLiteral("Sélection"));
    BPreNone = button(QStringLiteral("Aucun"));
    ckUseNewCalculator = new QCheckBox(QStringLiteral("Utiliser le nouveau module de calcul"));
    connect(BPreAll, &QPushButton::clicked, this, &TFDecomptes::BPreAllClick);
    connect(BPreSelected, &QPushButton::clicked, this, &TFDecomptes::BPreSelectedClick);
    connect(BPreNone, &QPushButton::clicked, this, &TFDecomptes::BPreNoneClick);
    auto *pre = new QHBoxLayout;
    pre->addWidget(BPreAll);
    pre->addWidget(BPreSelected);
    pre->addWidget(BPreNone);
    pre->addStretch();
    pre->addWidget(ckUseNewCalculator);

    auto *top = new QHBoxLayout;
    top->addWidget(mode, 1);
    top->addWidget(dates);
    auto *l = new QVBoxLayout(page);
    l->addLayout(top);
    l->addWidget(EPreFilter);
    l->addWidget(VPreBenef, 1);
    l->addLayout(pre);
    return page;
}

QWidget *TFDecomptes::buildProgress()
{
    auto *page = new QWidget;
    // The labels and bars keep their initial look until showProgress fills them from the state of
    // the run.
    LStatus = new QLabel;
    QFont big = LStatus->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    LStatus->setFont(big);
    LStatus->setAlignment(Qt::AlignCenter);
    LStatus->setWordWrap(true);
    lSubStatus = new QLabel;
    lSubStatus->setAlignment(Qt::AlignCenter);
    LAd = new QLabel(QStringLiteral("-"));
    LCtr = new QLabel(QStringLiteral("-"));
    ProgBar = bar();
    pbCtr = bar();
    pbPrj = bar();
    pbVentes = bar();
    Jauge = bar();
    Jauge->setOrientation(Qt::Vertical);
    // The gauge starts at 1, and showProgress bounds its value to the same minimum.
    Jauge->setMinimum(1);
    LTime = new QLabel(QStringLiteral("00:00:00"));
    LTime->setFont(big);
    LTime->setAlignment(Qt::AlignCenter);
    BInterrupt = button(QStringLiteral("Interrompre"));
    // Only passes the request on to the run; the window changes when the run reports that it
    // finished or aborted.
    connect(BInterrupt, &QPushButton::clicked, this, [this] { m_run->interrupt(); });

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Bénéficiaire"), LAd);
    form->addRow(QStringLiteral("Contrat"), LCtr);
    form->addRow(QStringLiteral("Progression"), ProgBar);
    form->addRow(QStringLiteral("Contrats"), pbCtr);
    form->addRow(QStringLiteral("Projets"), pbPrj);
    form->addRow(QStringLiteral("Ventes"), pbVentes);
    auto *mid = new QHBoxLayout;
    mid->addLayout(form, 1);
    mid->addWidget(Jauge);
    auto *l = new QVBoxLayout(page);
    l->addStretch();
    l->addWidget(LStatus);
    l->addWidget(lSubStatus);
    l->addLayout(mid);
    l->addWidget(LTime);
    auto *bl = new QHBoxLayout;
    bl->addStretch();
    bl->addWidget(BInterrupt);
    bl->addStretch();
    l->addLayout(bl);
    l->addStretch();
    return page;
}

QWidget *TFDecomptes::buildSummary()
{
    auto *page = new QWidget;
    qBenef = new grid::MemoryTableModel(this);
    auto ro = [](grid::EditColumn c) { c.readOnly = true; return c; };
    // The user can edit the tick and the purchase order number. The Pay ? text is read-only
    // because it mirrors dowepay and is changed through the three pay buttons.
    qBenef->setEditColumns({
        grid::EditColumn::check(QStringLiteral("checked"), QStringLiteral("Sélect.")),
        ro(grid::EditColumn::text("nomsociete", "Société")),
        ro(grid::EditColumn::text("nom", "Bénéficiaires")),
        ro(grid::EditColumn::text("comment_short", "comment_short")),
        ro(grid::EditColumn::check("enanglais", "En anglais")),
        ro(grid::EditColumn::text("email", "email")),
        grid::EditColumn::text(QStringLiteral("bondecommande"), QStringLiteral("N° bon de commande")),
        ro(grid::EditColumn::amount("brut", "Brut ctr", 2, 4)),
        ro(grid::EditColumn::amount("solde", "solde", 2, 4)),
        ro(grid::EditColumn::text("paytext", "Pay ?")),
    });
    // The columns after paytext are not displayed: they hold the ids for opening records, the pay
    // choice as a number and amounts used in the totals.
    qBenef->setTableColumns({"checked", "nomsociete", "nom", "comment_short", "enanglais", "email", "bondecommande",
                             "brut", "solde", "paytext", "idbeneficiaire", "idsociete", "dowepay", "brutp", "reserves",
                             "soldectr"});
    // A tick changes both the totals and the count on which Next depends; edits to other columns
    // affect neither.
    connect(qBenef, &grid::MemoryTableModel::valueEdited, this, [this](int, const QString &column) {
        if (column == u"checked") {
            updateNextButton();
            updateSummaryTotals();
        }
    });
    // Rows grouped by company name (always expanded), a footer per company.
    summaryGroups = new TSummaryGroupModel(qBenef, QStringLiteral("nomsociete"), this);
    VResume = new QTableView;
    VResume->setModel(summaryGroups);
    // The company name already heads each group, so repeating it on the rows would add nothing.
    VResume->setColumnHidden(qBenef->columnOf(QStringLiteral("nomsociete")), true);
    VResume->setSelectionBehavior(QAbstractItemView::SelectRows);
    VResume->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VResume->setEditTriggers(QAbstractItemView::AllEditTriggers);
    connect(summaryGroups, &TSummaryGroupModel::groupsRebuilt, this, [this] {
        // Spans are tied to row numbers, and a rebuild moves the group rows. Without clearing
        // them, an old span could cover the cells of a beneficiary.
        VResume->clearSpans();
        for (int r = 0; r < summaryGroups->rowCount(); ++r)
            if (summaryGroups->rowKind(r) == TSummaryGroupModel::GroupRow)
                VResume->setSpan(r, 0, 1, summaryGroups->columnCount());
    });
    connect(VResume, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        // Column 0 holds the tick, so a double click there must not open a record. Group and
        // footer rows have no source row and come back negative.
        const int row = i.isValid() && i.column() != 0 ? summaryGroups->sourceRow(i.row()) : -1;
        if (row >= 0)
            guarded([&] { OpenRecordWindow(QStringLiteral("idbeneficiaire"), qBenef->value(row, "idbeneficiaire")); });
    });

    BAll = button(QStringLiteral("Tous"));
    BSelected = button(QStringLiteral("Sélection"));
    BNone = button(QStringLiteral("Aucun"));
    BPayNon = button(QStringLiteral("Non"));
    BPaySeuil = button(QStringLiteral("Seuil"));
    BPayPayer = button(QStringLiteral("Payer"));
    BPreview = button(QStringLiteral("Aperçu"));
    BPreviewPdf = button(QStringLiteral("PDF"));
    BPreview->setEnabled(false); // the statement printing comes with the outputs
    BPreviewPdf->setEnabled(false);
    lTime2 = new QLabel;
    lSummaryTotals = new QLabel;
    connect(BAll, &QPushButton::clicked, this, &TFDecomptes::BAllClick);
    connect(BSelected, &QPushButton::clicked, this, &TFDecomptes::BSelectedClick);
    connect(BNone, &QPushButton::clicked, this, &TFDecomptes::BNoneClick);
    // Acts on the current row and not on the whole selection; a group or footer row is ignored.
    const auto pay = [this](int v) {
        const int row = summaryGroups->sourceRow(VResume->currentIndex().row());
        if (row >= 0)
            SetPayChoice(row, v);
    };
    connect(BPayNon, &QPushButton::clicked, this, [pay] { pay(-1); });
    connect(BPaySeuil, &QPushButton::clicked, this, [pay] { pay(0); });
    connect(BPayPayer, &QPushButton::clicked, this, [pay] { pay(1); });

    auto *options = new QGroupBox(QStringLiteral("Décompte"));
    EDateDecompte = new QDateEdit;
    EDateDecompte->setCalendarPopup(true);
    EDateDecompte->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    ESousTitre = new QLineEdit;
    ESousTitreEn = new QLineEdit;
    cbMode = new QComboBox;
    cbMode->addItems({QStringLiteral("Compact"), QStringLiteral("Détaillé"), QStringLiteral("Brouillon")});
    ckMasquerLignesATauxZero = new QCheckBox(QStringLiteral("Masquer les lignes pour lesquelles le taux est nul"));
    ckMasquerLignesATauxZero->setChecked(true);
    ckMasquerLignesARemunerationNulle = new QCheckBox(QStringLiteral("Masquer les lignes à rémunération nulle"));
    ckShowSummary = new QCheckBox(QStringLiteral("Inclure la synthèse"));
    ckShowSummary->setChecked(true);
    ckViewPeriods = new QCheckBox(QStringLiteral("Voir les périodes incluses"));
    // Not among the stored values, so it starts unticked in each new window and has to be chosen
    // again.
    ckSendEmailToRealAddress = new QCheckBox(QStringLiteral("Envoyer les emails au(x) vrai(s) destinataire(s)"));
    ckSendEmailToRealAddress->setToolTip(QStringLiteral("Send email to real address"));
    auto *ol = new QFormLayout(options);
    ol->addRow(QStringLiteral("Date du décompte"), EDateDecompte);
    ol->addRow(QStringLiteral("Sous-titre local"), ESousTitre);
    ol->addRow(QStringLiteral("Sous-titre anglais"), ESousTitreEn);
    ol->addRow(QStringLiteral("Mode"), cbMode);
    for (QCheckBox *c : {ckMasquerLignesATauxZero, ckMasquerLignesARemunerationNulle, ckShowSummary, ckViewPeriods,
                         ckSendEmailToRealAddress})
        ol->addRow(c);

    auto *sel = new QHBoxLayout;
    for (QPushButton *b : {BAll, BSelected, BNone})
        sel->addWidget(b);
    sel->addWidget(lTime2);
    sel->addStretch();
    sel->addWidget(new QLabel(QStringLiteral("Pay ?")));
    for (QPushButton *b : {BPayNon, BPaySeuil, BPayPayer, BPreview, BPreviewPdf})
        sel->addWidget(b);
    auto *left = new QVBoxLayout;
    left->addWidget(VResume, 1);
    left->addWidget(lSummaryTotals);
    left->addLayout(sel);
    auto *l = new QHBoxLayout(page);
    l->addLayout(left, 1);
    l->addWidget(options);
    return page;
}

QWidget *TFDecomptes::buildActions()
{
    auto *page = new QWidget;
    lActions = new QLabel(QStringLiteral("Les actions sur les lignes cochées (exports, clôture, envoi des e-mails, "
                                         "portail) viendront avec les sorties des décomptes."));
    lActions->setWordWrap(true);
    cbFormatsExport = new QComboBox;
    cbFormatsExport->setEnabled(false); // the export formats come with the outputs
    EPdfPath = new QLineEdit;
    // Disabled, yet it still carries the folder that restoreValues reads and storeValues writes
    // back.
    EPdfPath->setEnabled(false);
    auto *l = new QFormLayout(page);
    l->addRow(lActions);
    l->addRow(QStringLiteral("Format d'export"), cbFormatsExport);
    l->addRow(QStringLiteral("Dossier d'export"), EPdfPath);
    return page;
}

QWidget *TFDecomptes::buildDebug()
{
    auto *page = new QWidget;
    qDebugList = new QStandardItemModel(this);
    qDebugList->setHorizontalHeaderLabels({QStringLiteral("Serial"), QStringLiteral("Dt"), QStringLiteral("T")});
    qDebugFilter = new QSortFilterProxyModel(this);
    qDebugFilter->setSourceModel(qDebugList);
    // Column 2 is T, the message text; the serial number and the date are not searched.
    qDebugFilter->setFilterKeyColumn(2);
    qDebugFilter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    vDebug = new QTableView;
    vDebug->setModel(qDebugFilter);
    vDebug->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vDebug->horizontalHeader()->setStretchLastSection(true);
    EDebugSearch = new QLineEdit;
    // A fixed string, so characters such as ( or * are searched as typed and not read as a
    // pattern.
    connect(EDebugSearch, &QLineEdit::textChanged, this,
            [this](const QString &t) { qDebugFilter->setFilterFixedString(t); });
    auto *l = new QFormLayout(page);
    l->addRow(QStringLiteral("Filter"), EDebugSearch);
    l->addRow(vDebug);
    return page;
}

QWidget *TFDecomptes::buildErrors()
{
    auto *page = new QWidget;
    auto *descr = new QLabel(QStringLiteral("Vous pouvez double-cliquer sur une cellule pour ouvrir soit la vente, soit le "
                                            "contrat, soit le titre, soit le support."));
    descr->setWordWrap(true);
    qErrors = new QStandardItemModel(this);
    QStringList captions;
    // The headers follow the array, so a column number in this model is also an index into
    // kErrorColumns.
    for (const ErrorColumn &c : kErrorColumns)
        captions << QString::fromUtf8(c.caption);
    qErrors->setHorizontalHeaderLabels(captions);
    vErrors = new QTableView;
    vErrors->setModel(qErrors);
    vErrors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vErrors->setSelectionBehavior(QAbstractItemView::SelectRows);
    vErrors->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vErrors->horizontalHeader()->setStretchLastSection(true);
    vErrors->setWordWrap(false);
    // One line of text plus 6 pixels for each row, in keeping with word wrap being off.
    vErrors->verticalHeader()->setDefaultSectionSize(vErrors->fontMetrics().height() + 6);
    for (int c = 0; c < int(std::size(kErrorColumns)); ++c)
        vErrors->setColumnHidden(c, !kErrorColumns[c].shown);
    // The view shows qErrors directly, without a filter or sort in between, so its row and column
    // can be used on the model as they are.
    connect(vErrors, &QTableView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            guarded([&] { OpenErrorCell(i.row(), QString::fromUtf8(kErrorColumns[i.column()].caption)); });
    });
    vErrors->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vErrors, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu;
        QAction *a = menu.addAction(QStringLiteral("Reporter les ventes"));
        a->setToolTip(QStringLiteral("Reporter les ventes sélectionnées à une autre date"));
        // exec returns the chosen action, or null when the menu is dismissed, in which case
        // nothing happens. The menu lives on the stack, so the action still exists for the
        // comparison.
        if (menu.exec(vErrors->viewport()->mapToGlobal(p)) == a)
            guarded([this] { PostponeSales(); });
    });
    lErrorTotals = new QLabel;
    auto *l = new QVBoxLayout(page);
    l->addWidget(descr);
    l->addWidget(vErrors, 1);
    l->addWidget(lErrorTotals);
    return page;
}

QWidget *TFDecomptes::pageWidget(TWizardPage page) const
{
    return m_pages->widget(int(page));
}

// Navigation ----------------------------------------------------------------------------------------

void TFDecomptes::setShown(TWizardPage page, bool shown)
{
    // Changes the path of Back and Next only; the page on display and the buttons stay as they are
    // until showPage or pageChanged runs.
    m_shown[int(page)] = shown;
}

void TFDecomptes::showPage(TWizardPage page)
{
    // Loaded on arrival from another page and before m_current changes, so a failing query leaves
    // the wizard on the page it was on.
    if (page == TWizardPage::Errors && m_current != TWizardPage::Errors)
        openErrors();
    // Set before pageChanged, which derives the state of the buttons from it.
    m_current = page;
    m_pages->setCurrentIndex(int(page));
    lTitle->setText(QString::fromUtf8(pageTitle(page)));
    pageChanged();
}

void TFDecomptes::pageChanged()
{
    const bool summary = m_current == TWizardPage::Summary;
    // Counted again on each visit to the summary, since another run may have refilled tmperrors.
    // The error button and the red link both depend on this count.
    if (summary)
        m_errorCount = DM->SelectValue(QStringLiteral("SELECT COUNT(*) FROM tmperrors")).toInt();
    bShowErrors->setVisible(summary && m_errorCount > 0);
    lInfoPanel->setVisible(summary && m_errorCount > 0);
    bSummaryWorkbook->setVisible(summary);
    bDebug->setVisible(summary);
    bPreFlight->setVisible(m_current == TWizardPage::Welcome);
    // No way back while a calculation is under way. The state of the run is read at this moment,
    // so pageChanged has to be called again when the run starts or stops.
    bBack->setEnabled(m_current != TWizardPage::Welcome && !m_run->isRunning());
    updateNextButton();
}

void TFDecomptes::updateNextButton()
{
    // NextEnabled gives the general rule from the page and the number of ticked rows; the tests
    // below tighten or replace it for particular pages.
    bool on = NextEnabled(m_current, TStatementActions{}, summaryTickedCount());
    // With an empty list there is nobody to calculate for.
    if (m_current == TWizardPage::Welcome)
        on = on && qPreBenef->recordCount() > 0;
    // Replaces the general rule: Next opens once the run is over and the summary has been made
    // available.
    if (m_current == TWizardPage::Progress)
        on = !m_run->isRunning() && isPageShown(TWizardPage::Summary);
    // The actions run comes with the statement outputs: nothing to run from the actions page yet.
    if (m_current == TWizardPage::Actions || m_current == TWizardPage::Progress2 || m_current == TWizardPage::AllDone)
        on = false;
    bNext->setEnabled(on);
}

void TFDecomptes::BackClick()
{
    // Debug and Errors are side pages opened from the summary. Leaving one takes both off the
    // path, so that Next does not stop at them later.
    if (m_current == TWizardPage::Debug || m_current == TWizardPage::Errors) {
        setShown(TWizardPage::Debug, false);
        setShown(TWizardPage::Errors, false);
        setShown(TWizardPage::Summary, true);
        showPage(TWizardPage::Summary);
        return;
    }
    // Goes to the nearest earlier page that is on the path. After a finished run Progress is off
    // it, so Back from Summary (2) skips 1 and lands on Welcome (0).
    for (int p = int(m_current) - 1; p >= 0; --p)
        if (m_shown[p]) {
            showPage(TWizardPage(p));
            return;
        }
}

void TFDecomptes::NextClick()
{
    // The method can be called other than by a click, so it respects the disabled state as well.
    if (!bNext->isEnabled())
        return;
    if (m_current == TWizardPage::Welcome) {
        TStatementRunParams params;
        params.idBeneficiaires = ChosenBeneficiaries();
        params.forceDateDebut = rbRecalculate->isChecked();
        // Both dates are passed in either mode; forceDateDebut tells the run which mode was
        // chosen.
        params.dateMin = EDateMin->date();
        params.dateMax = EDateMax->date();
        params.useNewCalculator = ckUseNewCalculator->isChecked();
        // The progress page from the start: an error of the preparation leaves it shown.
        setShown(TWizardPage::Progress, true);
        // The earlier results leave the path, so Next cannot reach them while the new run is
        // preparing or after it has failed.
        setShown(TWizardPage::Summary, false);
        setShown(TWizardPage::Errors, false);
        LAd->setText(QStringLiteral("-"));
        LCtr->setText(QStringLiteral("-"));
        // The error rows belong to the previous run.
        qErrors->removeRows(0, qErrors->rowCount());
        const TWizardPage before = m_current;
        showPage(TWizardPage::Progress);
        bool started = false;
        try {
            // Three outcomes: an exception, a refusal (false) or a run under way. Each one sets
            // the buttons again, because showPage above did so before the run had started.
            started = m_run->start(params);
        } catch (...) {
            // Sets the buttons again from the state of the run, so the user can go back from the
            // progress page. The error then goes on to guarded, which shows it.
            pageChanged();
            throw;
        }
        // The run was not started: the progress page leaves the path and the welcome page returns
        // with the user's choices intact.
        if (!started) {
            setShown(TWizardPage::Progress, false);
            showPage(before);
            return;
        }
        showProgress();
        // isRunning can now answer true, which turns off Back and Next.
        pageChanged();
        return;
    }
    // The next page on the path; 8 is the number of pages in the stack.
    for (int p = int(m_current) + 1; p < 8; ++p)
        if (m_shown[p]) {
            showPage(TWizardPage(p));
            return;
        }
}

void TFDecomptes::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true; // shown once placed in its frame: the stored size and position apply then
        ui::TrackWindowPlacement(this, storageKey());
    }
}

void TFDecomptes::closeEvent(QCloseEvent *event)
{
    // A run still under way is cancelled and its thread joined by the run itself when it goes.
    event->accept();
}

// Welcome page -------------------------------------------------------------------------------------

void TFDecomptes::openPreBenef()
{
    const pg::PgResult r = DM->PgConnection1->exec(QString::fromLatin1(preBenefSql));
    QList<QVariantList> rows;
    for (int i = 0; i < r.rowCount(); ++i) {
        // The leading false is the selection tick, which the query does not return; the query's
        // columns follow it by position.
        QVariantList row{false};
        for (int c = 0; c < r.columnCount(); ++c)
            row << r.value(i, c);
        rows << row;
    }
    qPreBenef->setRows(rows);
    VPreBenef->resizeColumnsToContents();
    // Hidden rows are a property of the view and not of the data, so the filter has to be applied
    // again to the new rows.
    applyPreFilter();
}

void TFDecomptes::applyPreFilter()
{
    const QString text = EPreFilter->text().trimmed();
    const QStringList cols = qPreBenef->tableColumns();
    for (int row = 0; row < qPreBenef->recordCount(); ++row) {
        bool match = text.isEmpty();
        // Looks for the text anywhere in any column except the tick, which is column 0, and stops
        // at the first match. An empty filter shows all the rows.
        for (int c = 1; !match && c < cols.size(); ++c)
            match = qPreBenef->value(row, cols[c]).toString().contains(text, Qt::CaseInsensitive);
        // The row is only hidden: its tick stays, and ChosenBeneficiaries still counts it.
        VPreBenef->setRowHidden(row, !match);
    }
}

void TFDecomptes::applyModeRule()
{
    // The start date is typed in for a free period only; in the other mode the field is greyed but
    // keeps its value.
    EDateMin->setEnabled(rbRecalculate->isChecked());
}

void TFDecomptes::BLastQuarterClick()
{
    // Sets both dates, even when the mode has disabled the start date.
    const TStatementPeriod p = LastQuarter(Today());
    EDateMin->setDate(p.start);
    EDateMax->setDate(p.end);
}

void TFDecomptes::BLastSemesterClick()
{
    const TStatementPeriod p = LastSemester(Today());
    EDateMin->setDate(p.start);
    EDateMax->setDate(p.end);
}

// Ticks only the rows that the filter lets through, so several filters can be used in turn to
// build up a selection.
void TFDecomptes::BPreAllClick()
{
    // Repainting is held back until the loop is over, as each setValue could otherwise redraw the
    // grid.
    VPreBenef->setUpdatesEnabled(false);
    for (int row = 0; row < qPreBenef->recordCount(); ++row)
        if (!VPreBenef->isRowHidden(row))
            qPreBenef->setValue(row, QStringLiteral("selection"), true);
    VPreBenef->setUpdatesEnabled(true);
}

// Adds to the ticks already there; rows outside the selection are not unticked.
void TFDecomptes::BPreSelectedClick()
{
    for (const QModelIndex &i : VPreBenef->selectionModel()->selectedRows())
        qPreBenef->setValue(i.row(), QStringLiteral("selection"), true);
}

void TFDecomptes::BPreNoneClick()
{
    VPreBenef->setUpdatesEnabled(false);
    // Unlike BPreAllClick, this also clears the rows hidden by the filter, so no forgotten tick
    // slips into the calculation.
    for (int row = 0; row < qPreBenef->recordCount(); ++row)
        qPreBenef->setValue(row, QStringLiteral("selection"), false);
    VPreBenef->setUpdatesEnabled(true);
}

QList<int> TFDecomptes::ChosenBeneficiaries() const
{
    QList<int> ids;
    for (int row = 0; row < qPreBenef->recordCount(); ++row)
        if (qPreBenef->value(row, QStringLiteral("selection")).toBool())
            ids << qPreBenef->value(row, QStringLiteral("idbeneficiaire")).toInt();
    // With nothing ticked the current row stands for the choice. The list can still be empty, when
    // there is no current row either.
    if (ids.isEmpty()) {
        const QModelIndex i = VPreBenef->currentIndex();
        if (i.isValid())
            ids << qPreBenef->value(i.row(), QStringLiteral("idbeneficiaire")).toInt();
    }
    return ids;
}

// Progress page ------------------------------------------------------------------------------------

void TFDecomptes::showProgress()
{
    // Reads the run's current state, so a missed or repeated call does no harm: the next one shows
    // everything afresh.
    const TStatementProgress &p = m_run->progress();
    LAd->setText(p.benef.isEmpty() ? QStringLiteral("-") : p.benef);
    LCtr->setText(p.ctr.isEmpty() ? QStringLiteral("-") : p.ctr);
    lSubStatus->setText(p.subStatus);
    showBar(ProgBar, p.benefs);
    showBar(pbCtr, p.ctrs);
    showBar(pbPrj, p.prjs);
    showBar(pbVentes, p.ventes);
    Jauge->setMaximum(qMax(p.gaugeMax, 1));
    // With a maximum of 0 the range becomes 1 to 1 and the value 1, which keeps the gauge valid
    // before the run has given its figures.
    Jauge->setValue(qBound(1, p.gaugeValue, qMax(p.gaugeMax, 1)));
    // The status and the time also arrive by their own signals; they are set here so that the
    // first display after a start is complete.
    LStatus->setText(m_run->status());
    LTime->setText(m_run->elapsed());
}

void TFDecomptes::onFinished()
{
    // Summary joins the path and Progress leaves it, so that Back from the results goes to the
    // welcome page.
    setShown(TWizardPage::Summary, true);
    setShown(TWizardPage::Progress, false);
    // The duration is copied to the summary page because the progress page can no longer be
    // reached.
    lTime2->setText(LTime->text());
    // Filled before the page is shown, since showPage sets Next from the number of ticked rows.
    fillSummary(m_run->results().summary);
    showPage(TWizardPage::Summary);
}

void TFDecomptes::onAborted(const QString &error)
{
    // The error takes the place of the status and the page stays, so the user can read how far the
    // run went.
    LStatus->setText(error);
    pageChanged();
}

void TFDecomptes::LoadLastResults()
{
    // A run under way is rewriting the tables from which these results would be read.
    if (m_run->isRunning())
        return;
    // Read before anything in the window changes: if it throws, guarded shows the error and the
    // welcome page stays as it was.
    const TStatementResults results = LoadStatementResults(*DM->PgConnection1);
    setShown(TWizardPage::Summary, true);
    // The duration of the earlier run is not among the results, so the label is emptied instead of
    // showing an old time.
    lTime2->setText(QString());
    fillSummary(results.summary);
    showPage(TWizardPage::Summary);
}

// Summary page -------------------------------------------------------------------------------------

// Loading the results resets the ticks, the purchase order numbers and the pay choices.
void TFDecomptes::fillSummary(const pg::PgResult &r)
{
    // Each row is built in the order of the table's columns. Four of them exist only in this
    // window and receive their starting values; the others are looked up by name, so the order of
    // the query does not matter.
    const QStringList cols = qBenef->tableColumns();
    QList<QVariantList> rows;
    for (int i = 0; i < r.rowCount(); ++i) {
        QVariantList row;
        for (const QString &c : cols) {
            if (c == u"checked")
                row << false;
            else if (c == u"bondecommande")
                row << QString();
            else if (c == u"dowepay")
                row << 0;
            else if (c == u"paytext")
                row << payText(0);
            else
                row << r.value(i, r.columnIndex(c));
        }
        rows << row;
    }
    qBenef->setRows(rows);
    VResume->resizeColumnsToContents();
    // Needed because the new rows are all unticked, and the totals on screen still belong to the
    // previous ones.
    updateSummaryTotals();
}

int TFDecomptes::summaryTickedCount() const
{
    // Taken from the same totals as the line under the grid, so the Next button and the displayed
    // count agree.
    return summaryGroups->totals().ticked;
}

void TFDecomptes::updateSummaryTotals()
{
    const TSummaryTotals t = summaryGroups->totals();
    // The amount is formatted from its text, so it does not pass through a double on its way to
    // the screen.
    const auto money = [](const TCurrency &c) { return grid::formatDecimal(c.toString(), 2, 2); };
    lSummaryTotals->setText(QStringLiteral("Sélect. : %1    Brut + : %2    Réserves : %3    Solde : %4    Brut ctr : %5")
                                .arg(t.ticked)
                                .arg(money(t.brutp), money(t.reserves), money(t.soldectr), money(t.brut)));
}

void TFDecomptes::BAllClick()
{
    for (int row = 0; row < qBenef->recordCount(); ++row)
        qBenef->setValue(row, QStringLiteral("checked"), true);
    // The totals and Next are refreshed once after the loop, not for each row.
    updateSummaryTotals();
    updateNextButton();
}

void TFDecomptes::BNoneClick()
{
    for (int row = 0; row < qBenef->recordCount(); ++row)
        qBenef->setValue(row, QStringLiteral("checked"), false);
    updateSummaryTotals();
    updateNextButton();
}

void TFDecomptes::BSelectedClick()
{
    // The selection may include group and footer rows; these have no source row and are passed
    // over. Ticks already set are kept.
    for (const QModelIndex &i : VResume->selectionModel()->selectedRows()) {
        const int row = summaryGroups->sourceRow(i.row());
        if (row >= 0)
            qBenef->setValue(row, QStringLiteral("checked"), true);
    }
    updateSummaryTotals();
    updateNextButton();
}

void TFDecomptes::SetPayChoice(int summaryRow, int doWePay)
{
    // The number is the choice itself and paytext its wording on screen; both are written together
    // so that the grid never shows a choice other than the stored one.
    qBenef->setValue(summaryRow, QStringLiteral("dowepay"), doWePay);
    qBenef->setValue(summaryRow, QStringLiteral("paytext"), payText(doWePay));
}

void TFDecomptes::SummaryWorkbookClick()
{
    const QString path = SummaryWorkbookPath(*DM->PgConnection1, AppDir);
    // Written before the alert, so the path is announced only when the file was produced; an error
    // goes to guarded instead.
    WriteSummaryWorkbook(*DM->PgConnection1, path);
    if (FMain)
        FMain->Alert(QStringLiteral("États de synthèse"), path);
}

void TFDecomptes::ReloadCodeClick()
{
    DM->ReloadStatementsCode();
}

// Debug and error pages ---------------------------------------------------------------------------

void TFDecomptes::DebugClick()
{
    // Loaded before the page joins the path, so a failing query leaves the user on the summary.
    openDebug();
    setShown(TWizardPage::Debug, true);
    showPage(TWizardPage::Debug);
}

void TFDecomptes::openDebug()
{
    const pg::PgResult r = DM->PgConnection1->exec(QStringLiteral("SELECT * FROM debug ORDER BY ser;"));
    // The old rows go only after the query has succeeded.
    qDebugList->removeRows(0, qDebugList->rowCount());
    for (int i = 0; i < r.rowCount(); ++i) {
        QList<QStandardItem *> items;
        // The order must match the headers, and t must stay third because the filter searches
        // column 2.
        for (const char *c : {"ser", "dt", "t"}) {
            auto *item = new QStandardItem;
            // Stored as a value and not as text, so numbers and dates keep their type. appendRow
            // then hands the items over to the model.
            item->setData(r.value(i, r.columnIndex(QString::fromLatin1(c))), Qt::DisplayRole);
            items << item;
        }
        qDebugList->appendRow(items);
    }
}

void TFDecomptes::ShowErrorsClick()
{
    setShown(TWizardPage::Errors, true);
    showPage(TWizardPage::Errors);
}

void TFDecomptes::openErrors()
{
    const pg::PgResult r = DM->PgConnection1->exec(QString::fromLatin1(errorsSql));
    // Held back while the rows are replaced and the columns resized, so the grid is drawn once.
    vErrors->setUpdatesEnabled(false);
    qErrors->removeRows(0, qErrors->rowCount());
    TCurrency montant;
    qint64 qte = 0;
    for (int i = 0; i < r.rowCount(); ++i) {
        QList<QStandardItem *> items;
        for (const ErrorColumn &c : kErrorColumns) {
            auto *item = new QStandardItem;
            const QVariant v = r.value(i, r.columnIndex(QString::fromLatin1(c.field)));
            // Amounts are shown formatted, with up to 8 decimals; a NULL amount stays an empty
            // cell instead of reading as zero.
            if (qstrcmp(c.field, "montant") == 0 && !v.isNull())
                item->setText(grid::formatDecimal(v, 2, 8));
            else
                item->setData(v, Qt::DisplayRole);
            // The raw value, kept next to the display text for opening records and postponing
            // sales.
            item->setData(v, Qt::UserRole);
            items << item;
        }
        qErrors->appendRow(items);
        // Amounts are added as TCurrency and quantities as integers, so the totals under the grid
        // do not pick up floating-point drift. A NULL quantity adds 0.
        montant = montant + resultAmount(r.value(i, r.columnIndex(QStringLiteral("montant"))));
        qte += r.value(i, r.columnIndex(QStringLiteral("qte"))).toLongLong();
    }
    vErrors->resizeColumnsToContents();
    vErrors->setUpdatesEnabled(true);
    lErrorTotals->setText(r.rowCount() == 0 ? QStringLiteral("Aucune erreur repérée")
                                            : QStringLiteral("Montant : %1    Qté : %2    Lignes : %3")
                                                  .arg(grid::formatDecimal(montant.toString(), 2, 4))
                                                  .arg(qte)
                                                  .arg(r.rowCount()));
}

void TFDecomptes::OpenErrorCell(int row, const QString &column)
{
    // Finds a value of the clicked row by field name, in hidden columns too, so a click on Titre
    // can use idtitre. A name that is not in the table gives a null value.
    const auto key = [&](const char *field) {
        for (int c = 0; c < int(std::size(kErrorColumns)); ++c)
            if (qstrcmp(kErrorColumns[c].field, field) == 0)
                return qErrors->item(row, c)->data(Qt::UserRole);
        return QVariant();
    };
    // Captions that show a name open the record behind it, as do the matching id columns. Captions
    // without a branch here, such as Pays or Montant, do nothing.
    if (column == u"N°vte") {
        OpenRecordWindow(QStringLiteral("idvente"), key("idvente"));
    } else if (column == u"N°Ctr" || column == u"Contrat") {
        OpenRecordWindow(QStringLiteral("idcontrat"), key("idcontrat"));
    } else if (column == u"Type distributeur") {
        // The type of distributor has no window of its own: the contract's window is opened
        // instead, on its second tab.
        const QVariant id = key("idcontrat");
        if (id.isNull())
            return;
        auto *w = new TFFicheContrat(qApp, id.toInt());
        ShowChildWindow(w);
        // The tab control is checked before use. The tab handler is called before the index is
        // set, in the order of a change of tab made by the user.
        if (w->lgOnglets) {
            bool allow = true;
            w->lgOngletsTabChanging(w, 1, allow);
            w->lgOnglets->setCurrentIndex(1);
        }
    } else if (column == u"idtitre" || column == u"Titre") {
        OpenRecordWindow(QStringLiteral("idtitre"), key("idtitre"));
    } else if (column == u"idsupport" || column == u"Support") {
        OpenRecordWindow(QStringLiteral("idsupport"), key("idsupport"));
    }
}

void TFDecomptes::PostponeSales()
{
    const QModelIndexList selected = vErrors->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        ui::ShowMessage(QStringLiteral("Vous devez sélectionner au moins une ligne"));
        return;
    }
    QStringList ids;
    for (const QModelIndex &i : selected) {
        const QVariant v = qErrors->item(i.row(), 0)->data(Qt::UserRole);
        // One row without a sale number refuses the whole request, before the date is even asked
        // for, so a selection is never postponed in part.
        if (v.isNull())
            throw EConvertError(QStringLiteral("'' n'est pas une valeur entière correcte"));
        // Converting to int and back means the array text below holds nothing but whole numbers,
        // for example {12,15}.
        ids << QString::number(v.toInt());
    }
    TFAskDate dlg(this);
    dlg.setWindowTitle(QStringLiteral("Report de ventes"));
    dlg.l1->setText(QStringLiteral("Indiquez la date à laquelle vous souhaitez reporter ces ventes"));
    // Cancelling, or accepting without a date, leaves the sales unchanged.
    if (dlg.exec() != QDialog::Accepted || dlg.EDate->value().isNull())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // A single statement moves all the chosen sales to the one date, so they change together
        // or not at all.
        DM->PgConnection1->exec(QStringLiteral("UPDATE ventes SET datevente=:date WHERE idvente=ANY(:idventes::INT[])"),
                                {{QStringLiteral("date"), dlg.EDate->value()},
                                 {QStringLiteral("idventes"), QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}')}});
    } catch (...) {
        // Override cursors are stacked, so each one set must be restored once, on the error path
        // too; otherwise the wait cursor would stay on. The error then goes to guarded.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// Values kept per user -----------------------------------------------------------------------------

void TFDecomptes::restoreValues()
{
    registry::TRegistry reg(storageKey());
    // Dates are stored in ISO form, so they can be read back whatever the locale. A missing or
    // unreadable text gives an invalid date, and the default set in the constructor stays.
    const QDate dmin = QDate::fromString(reg.readString(QStringLiteral("EDateMin")), Qt::ISODate);
    const QDate dmax = QDate::fromString(reg.readString(QStringLiteral("EDateMax")), Qt::ISODate);
    if (dmin.isValid())
        EDateMin->setDate(dmin);
    if (dmax.isValid())
        EDateMax->setDate(dmax);
    // Tested for existence and not for content: a folder stored as empty is respected, while a
    // user with nothing stored keeps the program's folder.
    if (reg.valueExists(QStringLiteral("EPdfPath")))
        EPdfPath->setText(reg.readString(QStringLiteral("EPdfPath")));
    // The present state is passed as the default, so a check box without a stored value keeps the
    // setting it was built with.
    ckShowSummary->setChecked(reg.readBool(QStringLiteral("ckShowSummary"), ckShowSummary->isChecked()));
    ckMasquerLignesARemunerationNulle->setChecked(
        reg.readBool(QStringLiteral("ckMasquerLignesARemunerationNulle"), ckMasquerLignesARemunerationNulle->isChecked()));
    ckViewPeriods->setChecked(reg.readBool(QStringLiteral("ckViewPeriods"), ckViewPeriods->isChecked()));
    ESousTitre->setText(reg.readString(QStringLiteral("ESousTitre")));
    ESousTitreEn->setText(reg.readString(QStringLiteral("ESousTitreEn")));
}

void TFDecomptes::storeValues()
{
    // The names must be the same as in restoreValues. The calculation mode, the statement date and
    // the email check box are not stored, so they start from their defaults in each new window.
    registry::TRegistry reg(storageKey());
    reg.writeString(QStringLiteral("EDateMin"), EDateMin->date().toString(Qt::ISODate));
    reg.writeString(QStringLiteral("EDateMax"), EDateMax->date().toString(Qt::ISODate));
    reg.writeString(QStringLiteral("EPdfPath"), EPdfPath->text());
    reg.writeBool(QStringLiteral("ckShowSummary"), ckShowSummary->isChecked());
    reg.writeBool(QStringLiteral("ckMasquerLignesARemunerationNulle"), ckMasquerLignesARemunerationNulle->isChecked());
    reg.writeBool(QStringLiteral("ckViewPeriods"), ckViewPeriods->isChecked());
    reg.writeString(QStringLiteral("ESousTitre"), ESousTitre->text());
    reg.writeString(QStringLiteral("ESousTitreEn"), ESousTitreEn->text());
}
