/*
 * Puts a window over TFicheConfigurationLogic: build() makes the pages, the navigation list and
 * the buttons, and showPage() does the switching. Dataset values pass through grids, property
 * editors and memos bound to the logic's datasets; the other values, such as the user folder, the
 * secrets and the scheduler overrides, are copied into the logic as they are typed. showPage()
 * first lets the logic prepare a page, then fills the lists that depend on what was read. Button
 * actions that may throw run in guarded(). Valider saves and Annuler cancels before closing, and
 * closeEvent() handles what is still pending.
 */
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
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPixmap>
#include <QToolButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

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
// All base columns share one caption, so a base is recognized only by the rate row just before it
// in buildGeneral(); the two must stay together.
EditColumn base(const char *column)
{
    EditColumn c = EditColumn::amount(s(column), s("Assiette"), 0, 2);
    c.minimum = 1; // a share of the income, in percent
    c.maximum = 100;
    return c;
}
// This helper and the next two take the column by value and return the changed copy, so they can
// be nested, as in skipped(readOnly(text(...))).
EditColumn readOnly(EditColumn c)
{
    c.readOnly = true;
    return c;
}
EditColumn skipped(EditColumn c)
{
    c.skipped = true;
    return c;
}
EditColumn limited(EditColumn c, int maxLength)
{
    c.maxLength = maxLength;
    return c;
}

// The four analytic categories, stored 1 to 4.
std::shared_ptr<LookupList> analyticCategories()
{
    auto list = std::make_shared<LookupList>(QStringList{s("id"), s("libelle")}, s("id"), s("libelle"));
    // The number is both the key and the end of the caption, so a stored 3 reads "Categorie 3".
    // Each call builds a separate list.
    for (int i = 1; i <= 4; ++i)
        list->appendRow({i, QStringLiteral("Categorie %1").arg(i)});
    return list;
}

// Columns are sized here to the rows already loaded, which may be none; showPage() fits them again
// when the page is first displayed. The user can drag the widths, and the last column takes up the
// remaining space.
DatasetGrid *makeGrid(EditableDataset &ds, const QList<EditColumn> &columns, const QString &name, QWidget *parent)
{
    auto *g = new DatasetGrid(ds, columns, parent);
    g->setObjectName(name);
    g->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    g->view()->horizontalHeader()->setStretchLastSection(true);
    g->view()->resizeColumnsToContents();
    return g;
}

// What a secret's edit shows when one is stored.
QString storedMask(bool stored)
{
    // The mask has a fixed length, so it does not tell how long the stored secret is.
    return stored ? s("••••••••") : QString();
}

// A secret's edit: masked, never filled from the stored value; a placeholder says one is stored and
// what the user types is handed to typed.
QLineEdit *secretEdit(const QString &name, bool stored, std::function<void(const QString &)> typed)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    // The mask is a placeholder and not the text of the edit, so it cannot be taken for a typed
    // value and saved.
    e->setPlaceholderText(storedMask(stored));
    // textEdited is emitted for the user's typing but not for clear() or setText().
    // companyChanged() relies on this to empty the field without handing an empty password to the
    // logic.
    QObject::connect(e, &QLineEdit::textEdited, e, std::move(typed));
    return e;
}

// A company picture: its thumbnail; Backspace clears it.
class PictureBox : public QLabel
{
public:
    explicit PictureBox(std::function<void()> clear) : m_clear(std::move(clear))
    {
        // A QLabel takes no keyboard focus by default; without this policy Backspace would never
        // reach keyPressEvent().
        setFocusPolicy(Qt::StrongFocus);
        setFrameShape(QFrame::StyledPanel);
        setAlignment(Qt::AlignCenter);
        // 1292 / 5 = 258.4 and 281 / 5 = 56.2, cut to whole pixels. showPictures() scales to this
        // size.
        setFixedSize(258, 56); // a fifth of the statements' 1292 x 281
    }

protected:
    // Other keys go to the base class so that the usual handling by the parents and the focus
    // chain still works.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Backspace)
            m_clear();
        else
            QLabel::keyPressEvent(e);
    }

private:
    std::function<void()> m_clear;
};

// Shows a failure of a button's action; the window stays as it was.
template <class F> void guarded(F f)
{
    // Only exceptions derived from std::exception are caught. Control then returns to the caller,
    // whose next lines run after a failure too, so nothing placed after a guarded() call may
    // assume that the action succeeded.
    try {
        f();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

} // namespace

// Dereferences the global data module, so DM must exist before this constructor is used. The other
// constructor takes its connection as a parameter and works without DM.
TFConfiguration::TFConfiguration() : TFConfiguration(*DM->PgConnection1) {}

// The logic must exist and have its statement versions before build(), because the editors take
// their first values from it. showPage() comes last since it needs the finished pages.
TFConfiguration::TFConfiguration(pg::PgConnection &connection, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<Logic>(connection)), m_conn(connection)
{
    setObjectName(QStringLiteral("FConfiguration"));
    setWindowTitle(QStringLiteral("Configuration"));
    // The window deletes itself when closed, so it must be created with new, and pointers to it
    // end with the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The data module has its own datasets on some of the tables edited here; this callback
    // reopens the matching one. Without DM there is nothing to reopen and the callback stays
    // unset.
    if (DM)
        m_logic->sharedListChanged = [](EditableDataset &ds) {
            // Capturing ds by reference is enough because guarded() runs the function at once and
            // does not keep it.
            guarded([&ds] {
                // The match is made on the table name, so a table without a branch below is simply
                // passed over. A list newly shared with the data module needs a branch here.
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
                else if (t == QLatin1String("typesdistributeurs"))
                    DM->qTypeDistributeur.Open();
                else if (t == QLatin1String("labels"))
                    DM->qLabels.Open();
            });
        };
    // buildDecomptes() copies the versions into its combo box only once, so they have to be filled
    // before build().
    m_logic->FillStatementVersions(AppDir);
    build();
    // The first page goes through the same path as later ones, so the logic prepares it as well.
    showPage(Logic::pgGeneral);
}

TFConfiguration::~TFConfiguration() = default;

// The layout makes the content a child of the box. What the stacked widget holds is therefore the
// box, and code that looks for the content has to search inside it.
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
    // The first text of each row names its category. Rates that apply to a share of the income are
    // followed directly by their base row.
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
    // The same fCFG dataset also feeds the statement options, the statement messages and the
    // special categories, so a change on one of those pages is pending for all of them.
    vgGeneral->setDataset(&m_logic->fCFG);

    // The two values of "Système" kept outside table config: per workstation and per user.
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(vgGeneral, 1);
    auto *box = new QGroupBox(sys);
    auto *form = new QFormLayout(box);
    auto *dir = new QHBoxLayout;
    EUserDir = new QLineEdit(m_logic->userDir);
    EUserDir->setObjectName(QStringLiteral("EUserDir"));
    // textChanged is used here, and not textEdited, because a folder chosen with the button
    // arrives through setText(), which textEdited does not report.
    connect(EUserDir, &QLineEdit::textChanged, this, [this](const QString &t) { m_logic->userDir = t; });
    auto *browse = new QToolButton;
    browse->setText(s("…"));
    connect(browse, &QToolButton::clicked, this, [this] {
        // The dialog returns an empty string when cancelled, and the old folder then stays. Qt
        // gives paths with forward slashes, hence the conversion to the platform's separators.
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), EUserDir->text());
        if (!chosen.isEmpty())
            EUserDir->setText(QDir::toNativeSeparators(chosen));
    });
    dir->addWidget(EUserDir, 1);
    dir->addWidget(browse);
    form->addRow(s("Dossier utilisateur"), dir);
    // The logic is asked only whether a token is stored, so the value itself never reaches the
    // edit.
    EMantisToken = secretEdit(QStringLiteral("EMantisToken"), m_logic->mantisToken.isStored(),
                              [this](const QString &t) { m_logic->mantisToken.type(t); });
    form->addRow(s("Mantis token"), EMantisToken);
    v->addWidget(box);
    return w;
}

// The grid on the left, the property editor, the pictures and the templates all work on qSOC, so
// the row chosen in the grid decides which company the whole page edits. The password field is
// bound to no column and is kept in step by companyChanged().
QWidget *TFConfiguration::buildSocietes()
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    auto *left = new QVBoxLayout;
    vSocietes = makeGrid(m_logic->qSOC, {readOnly(text("idsociete", "Id")), limited(text("nom", "Nom"), 20)}, QStringLiteral("vSocietes"), w);
    // deleteSociete() asks its own question; with the navigator's confirmation left on, the user
    // would be asked twice. The callback returns false whatever happens, so the navigator does not
    // delete a second row.
    vSocietes->navigator()->setConfirmDelete(false);
    vSocietes->navigator()->setBeforeDelete([this] {
        guarded([this] { m_logic->deleteSociete(); });
        return false; // the logic has deleted it, or the user declined
    });
    vSocietes->setMaximumWidth(220);
    left->addWidget(vSocietes);
    left->addWidget(new QLabel(s("Dimensions des images : 1292 x 281 pixels")));
    h->addLayout(left, 0);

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
    // The two realm rows and their lists are built only when the logic allows them.
    // companyChanged() repeats this test before touching the solo row, which otherwise does not
    // exist.
    if (m_logic->realmRowsVisible()) {
        auto realms = std::make_shared<LookupList>(QStringList{s("idRealm"), s("Name")}, s("idRealm"), s("Name"));
        for (const TConfigRealm &r : m_logic->realms().realms)
            realms->appendRow({r.idRealm, r.name});
        auto benefs = LookupList::fromResult(m_logic->vtBenefs, s("idbeneficiaire"), s("nom"));
        benefs->dropDownRows = 30;
        rows << PropertyRow{lunet, EditColumn::lookupOf(s("idrealm"), s("Royaume"), realms)}
             << PropertyRow{lunet, EditColumn::lookupOf(s("idbenefsolorealm"), s("Bénéficiaire pour royaume solo"), benefs)};
    }
    // The mail rows are added after the optional block so that they come last in both cases. The
    // password is not among them because it has its own field below.
    rows << PropertyRow{mail, text("smtphost", "Hôte")}
         << PropertyRow{mail, EditColumn::spin(s("smtpport"), s("Port"), 0, 65535)}
         << PropertyRow{mail, text("smtpusername", "Identifiant")}
         << PropertyRow{mail, text("smtpdebugemailaddress", "Destinataire de test")}
         << PropertyRow{mail, text("smtpbccemailaddress", "Destinataire CCI")}
         << PropertyRow{mail, text("smtpfromemailaddress", "Envoyer en tant que... nom <adresse>")}
         << PropertyRow{mail, text("smtpattachmentfile", "Fichier à joindre (FR)")}
         << PropertyRow{mail, text("smtpattachmentfileen", "Fichier à joindre (EN)")};
    vgSocietes->setRows(rows);
    vgSocietes->setHeaderWidth(200);
    vgSocietes->setDataset(&m_logic->qSOC);
    right->addWidget(vgSocietes, 1);

    // The mail password is never read back into an editor; its placeholder follows the company.
    auto *pw = new QFormLayout;
    // Built as not stored, since the mask depends on the company; companyChanged() sets it at the
    // end of this method. Each keystroke hands over the whole text typed so far, so the last call
    // carries the complete password.
    smtpPassword = secretEdit(QStringLiteral("smtpPassword"), false,
                              [this](const QString &t) { guarded([&] { m_logic->setSmtpPassword(t); }); });
    pw->addRow(s("Mot de passe"), smtpPassword);
    right->addLayout(pw);
    h->addLayout(right, 3);

    auto *third = new QVBoxLayout;
    third->addWidget(companyPictures());
    third->addWidget(companyTemplates(), 1);
    h->addLayout(third, 2);

    connect(&m_logic->qSOC, &EditableDataset::currentRowChanged, this, [this] { companyChanged(); });
    // A re-read can put another company under the same row number, so following the current row
    // alone would not be enough.
    connect(&m_logic->qSOC, &EditableDataset::rowsReset, this, [this] { companyChanged(); });
    // The signals report only later changes; this call sets up the company that is already
    // current. It needs the password field, the property editor and the pictures, so it stays
    // after them.
    companyChanged();
    return w;
}

// Makes one caption, thumbnail and button for each picture column. The thumbnails are filled by
// showPictures(), not here.
QWidget *TFConfiguration::companyPictures()
{
    auto *box = new QGroupBox(s("Images"));
    auto *g = new QGridLayout(box);
    int row = 0;
    for (auto [column, caption] : {std::pair{"imgtop", "Image en-tête"}, std::pair{"imgbottom", "Image bas de page"}}) {
        const QString col = s(column);
        // Backspace in the thumbnail clears the column it stands for. The column name is captured
        // by value because the function outlives this loop.
        auto *pic = new PictureBox([this, col] { guarded([&] { m_logic->clearCompanyPicture(col); }); });
        // The object name is the column name, and showPictures() reads the column through it;
        // renaming the widget would break the display.
        pic->setObjectName(col);
        (col == QLatin1String("imgtop") ? imgtop : imgbottom) = pic;
        auto *button = new QToolButton;
        button->setText(s("…"));
        button->setObjectName(col + QStringLiteral("Button"));
        connect(button, &QToolButton::clicked, this, [this, col] { choosePicture(col); });
        // Each picture takes two grid rows, the caption above the thumbnail: rows 0 and 1 for the
        // first, 2 and 3 for the second.
        g->addWidget(new QLabel(s(caption)), row, 0, 1, 2);
        g->addWidget(pic, row + 1, 0);
        g->addWidget(button, row + 1, 1, Qt::AlignTop);
        row += 2;
    }
    // Pictures are decoded again only when an img column changed or when no column is named, which
    // is taken to concern the whole row. Typing in the other fields costs nothing.
    connect(&m_logic->qSOC, &EditableDataset::valueChanged, this, [this](int, const QString &c) {
        if (c.isEmpty() || c.startsWith(QLatin1String("img")))
            showPictures();
    });
    return box;
}

QWidget *TFConfiguration::companyTemplates()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    // Each tuple pairs an attachment column with the template memo of the same language.
    for (auto [file, fileCaption, memo, memoCaption] :
         {std::tuple{"smtpattachmentfile", "Fichier à joindre (FR)", "smtptemplatefr", "Modèle FR"},
          std::tuple{"smtpattachmentfileen", "Fichier à joindre (EN)", "smtptemplateen", "Modèle EN"}}) {
        auto *box = new QGroupBox(s(memoCaption));
        auto *bv = new QVBoxLayout(box);
        auto *attach = new QPushButton(s(fileCaption) + s("…"));
        const QString fileColumn = s(file);
        attach->setObjectName(fileColumn + QStringLiteral("Button"));
        // The path is written to the same column that the property editor shows as a text row, so
        // it can be typed there or chosen here.
        connect(attach, &QPushButton::clicked, this, [this, fileColumn] { chooseAttachment(fileColumn); });
        bv->addWidget(attach, 0, Qt::AlignLeft);
        auto *m = new grid::DatasetMemo(m_logic->qSOC, s(memo));
        m->setObjectName(s(memo));
        // Without wrapping, a line of the template shows as one line, and long ones are reached
        // with the horizontal scroll bar.
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Gives room for about five lines. Multiplying before the integer division keeps the half:
        // a spacing of 17 pixels gives 170 / 2 = 85.
        m->setMinimumHeight(m->fontMetrics().lineSpacing() * 10 / 2);
        bv->addWidget(m, 1);
        v->addWidget(box, 1);
    }
    return w;
}

void TFConfiguration::choosePicture(const QString &column)
{
    // Without a current company there is no row to receive the picture, so the dialog is not even
    // opened.
    if (m_logic->qSOC.currentRow() < 0)
        return;
    // The first filter is the one selected when the dialog opens. Bitmaps are listed only under
    // their own filter.
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), QString(),
        s("Tous (*.jpg *.jpeg *.png);;Portable Network Graphics (*.png);;Fichier image JPEG (*.jpg);;"
          "Fichier image JPEG (*.jpeg);;Bitmaps (*.bmp)"));
    if (!file.isEmpty())
        guarded([&] { m_logic->loadCompanyPicture(column, file); });
}

void TFConfiguration::chooseAttachment(const QString &column)
{
    if (m_logic->qSOC.currentRow() < 0)
        return;
    // The dialog starts in the folder that the logic gives for this column, so the two languages
    // can have different ones.
    const QString file = QFileDialog::getOpenFileName(this, s("Fichier à joindre"), m_logic->attachmentFolder(column));
    if (!file.isEmpty())
        guarded([&] { m_logic->setAttachment(column, file); });
}

// Brings the parts of the page that are bound to no column in line with the current company: the
// password field, the solo realm row and the thumbnails.
void TFConfiguration::companyChanged()
{
    if (!smtpPassword)
        return;
    // Removes what was typed for the previous company. clear() does not emit textEdited, so the
    // password of the new company is left alone.
    smtpPassword->clear();
    smtpPassword->setPlaceholderText(storedMask(m_logic->hasSmtpPassword()));
    // Whether the solo row applies depends on the current company, so it is decided again at each
    // change.
    if (vgSocietes && m_logic->realmRowsVisible())
        vgSocietes->setRowVisible(s("idbenefsolorealm"), m_logic->soloRealmRowVisible());
    showPictures();
}

void TFConfiguration::showPictures()
{
    for (QLabel *pic : {imgtop, imgbottom}) {
        if (!pic)
            continue;
        // The pixmap stays null when there is no company, no stored picture or data that cannot be
        // decoded, and the box is then blank in all three cases.
        QPixmap p;
        if (m_logic->qSOC.currentRow() >= 0)
            p.loadFromData(m_logic->qSOC.value(pic->objectName()).toByteArray());
        // Qt warns when a null pixmap is scaled, hence the test. The proportions are kept: a
        // picture of 1292 x 281 in a box of 258 x 56 becomes 257 x 56.
        pic->setPixmap(p.isNull() ? QPixmap() : p.scaled(pic->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

QWidget *TFConfiguration::buildDecomptes()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    auto *form = new QFormLayout;
    cbVersions = new QComboBox;
    cbVersions->setObjectName(QStringLiteral("cbVersions"));
    cbVersions->addItems(m_logic->versions);
    // Filling the combo box already selects its first item. The index is therefore restored before
    // the connection below is made; connected earlier, the handler would overwrite selectedVersion
    // with 0.
    cbVersions->setCurrentIndex(m_logic->selectedVersion);
    connect(cbVersions, &QComboBox::currentIndexChanged, this, [this](int i) { m_logic->selectedVersion = i; });
    form->addRow(s("Versions de l'ancien calcul"), cbVersions);
    v->addLayout(form);

    vgDecomptes = new PropertyEditor;
    vgDecomptes->setObjectName(QStringLiteral("vgDecomptes"));
    const QString opts = s("Options");
    vgDecomptes->setRows({
        {opts, check("voirnetimposable", "Voir le net imposable")},
        {opts, check("hidepprsummary", "Masquer la synthèse PPR/SDRM")},
        {opts, check("hidedateonstatement", "Masquer les dates sur les décomptes")},
    });
    vgDecomptes->setHeaderWidth(360);
    vgDecomptes->setDataset(&m_logic->fCFG);
    vgDecomptes->setMaximumHeight(110);
    v->addWidget(vgDecomptes);

    auto *messages = new QGroupBox(
        s("Ces messages sont imprimés au bas des arrêtés de compte en fonction du statut de chaque bénéficiaire."));
    auto *g = new QGridLayout(messages);
    g->addWidget(new QLabel(s("Messages en français")), 0, 0);
    g->addWidget(new QLabel(s("Messages en anglais")), 0, 1);
    // Row 0 holds the two language headings.
    int row = 1;
    for (auto [column, caption] : {std::pair{"msgdecetrangers", "Le bénéficiaire réside à l'étranger"},
                                   std::pair{"msgdecautres", "Autres bénéficiaires"},
                                   std::pair{"msgdecsocietes", "Le bénéficiaire est une société"},
                                   std::pair{"msgseuil", "Le seuil de règlement n'est pas atteint"},
                                   std::pair{"msgpolitesse", "Message de politesse imprimé sur tous les décomptes"}}) {
        // The English text is in the column of the French one with _en added, so msgseuil pairs
        // with msgseuil_en. lang also serves as the grid column, French on the left. A new message
        // needs both columns in the table.
        for (int lang = 0; lang < 2; ++lang) {
            const QString col = s(column) + (lang ? QStringLiteral("_en") : QString());
            auto *m = new grid::DatasetMemo(m_logic->fCFG, col);
            m->setObjectName(col);
            auto *cell = new QVBoxLayout;
            cell->setSpacing(1);
            cell->addWidget(new QLabel(s(caption)));
            cell->addWidget(m, 1);
            g->addLayout(cell, row, lang);
        }
        ++row;
    }
    v->addWidget(messages, 1);
    return w;
}

QWidget *TFConfiguration::buildTypesDistributeurs()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    vTypesDistributeurs = makeGrid(m_logic->qTypeDistributeur,
                                   {readOnly(EditColumn::spin(s("idtypedistributeur"), s("idtypedistributeur"))),
                                    readOnly(text("libelle", "Libellé")), check("isphysical", "Physique"),
                                    check("isdigital", "Numérique"),
                                    EditColumn::lookupOf(s("idcategorieanalytique"), s("Catégorie analytique"), analyticCategories()),
                                    check("ignorequantities", "Ignorer quantités")},
                                   QStringLiteral("vTypesDistributeurs"), w);
    // The rows of this table are a given set: with no insert or delete button and a read-only
    // name, only their attributes can be changed here.
    recordparts::hideButtons(vTypesDistributeurs, {grid::nbInsert, grid::nbDelete, grid::nbEdit});
    v->addWidget(vTypesDistributeurs, 1);
    auto *box = new QGroupBox(s("Catégories analytiques spéciales"));
    auto *bl = new QVBoxLayout(box);
    auto *special = new PropertyEditor;
    special->setObjectName(QStringLiteral("vgCategoriesSpeciales"));
    // These two categories belong to the configuration row and not to a distributor type, so they
    // are edited through fCFG beside the grid.
    special->setRows({{QString(), EditColumn::lookupOf(s("idcategorieanalytique_stream"), s("Catégorie pour le streaming"),
                                                       analyticCategories())},
                      {QString(), EditColumn::lookupOf(s("idcategorieanalytique_synchro"), s("Catégorie pour les synchros"),
                                                       analyticCategories())}});
    special->setHeaderWidth(260);
    special->setDataset(&m_logic->fCFG);
    special->setMaximumHeight(70);
    bl->addWidget(special);
    v->addWidget(box);
    return w;
}

QWidget *TFConfiguration::buildTaskScheduler()
{
    auto *box = new QGroupBox(s("Surcharges"));
    auto *form = new QFormLayout(box);
    // The rows come from the logic's list, so an override added there appears without a change
    // here.
    for (const TSchedulerOverride &o : Logic::schedulerOverrides()) {
        QLineEdit *e = nullptr;
        if (o.secret) {
            // The logic holds a single overridePassword, so every entry marked as secret reads and
            // writes that same value.
            e = secretEdit(o.token, m_logic->overridePassword.isStored(),
                           [this](const QString &t) { m_logic->overridePassword.type(t); });
        } else {
            e = new QLineEdit(m_logic->overrideValues.value(o.token));
            e->setObjectName(o.token);
            // The token is copied because the connection outlives the loop variable.
            const QString token = o.token;
            connect(e, &QLineEdit::textChanged, this, [this, token](const QString &t) { m_logic->overrideValues[token] = t; });
        }
        vOverloads[o.token] = e;
        form->addRow(o.caption, e);
    }
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->addWidget(box);
    v->addStretch(1);
    return w;
}

QWidget *TFConfiguration::buildLunet()
{
    auto *w = new QWidget;
    auto *form = new QFormLayout(w);
    EEMail = new QLineEdit(m_logic->apiEmail);
    EEMail->setObjectName(QStringLiteral("EEMail"));
    connect(EEMail, &QLineEdit::textChanged, this, [this](const QString &t) { m_logic->apiEmail = t; });
    form->addRow(s("Adresse email de votre compte Velorin/Lunet"), EEMail);
    // As with the other secrets, the field starts empty and the logic receives only what is typed.
    EPassword = secretEdit(QStringLiteral("EPassword"), m_logic->apiPassword.isStored(),
                           [this](const QString &t) { m_logic->apiPassword.type(t); });
    form->addRow(s("Mot de passe"), EPassword);
    return w;
}

// Builds each page once, collects them by page index, then fills the stack and the navigation list
// from that map. Grids may have no rows yet at this point, since pages are read when first shown.
// The connections that call showPage() are made after the pages exist.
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
    vTypesSupports = makeGrid(l.fTS, {limited(text("nom", "Nom"), 20), check("supportcourt", "Support court")},
                              QStringLiteral("vTypesSupports"), this);
    vTypesSupports->model()->setNewItemRow(true);
    pages[Logic::pgTypesSupports] = {s("Types de supports"), vTypesSupports};
    pages[Logic::pgDecomptes] = {s("Décomptes"), buildDecomptes()};

    QList<EditColumn> dealerCols{readOnly(text("iddistributeur", "Id"))};
    // With the data module's types at hand the column offers their names; otherwise the number
    // itself is edited. Both forms write the same idtypedistributeur column.
    if (DM && DM->qTypeDistributeur.Active())
        dealerCols << EditColumn::lookupOf(s("idtypedistributeur"), s("Type de distributeur"),
                                           LookupList::fromResult(DM->qTypeDistributeur.result(), s("idtypedistributeur"), s("libelle")));
    else
        dealerCols << EditColumn::spin(s("idtypedistributeur"), s("Type de distributeur"));
    dealerCols << text("nom", "Nom");
    // The filter column follows the same rule: a list of names when DM exists, plain text when it
    // does not. What is stored is the file name in either case.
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
    vDistributeurs->navigator()->setRecordCountVisible(true);
    // addButton() returns the index that buttonClicked reports, which is how the handler tells the
    // added buttons apart from each other and from the built-in ones.
    const int duplicate = vDistributeurs->navigator()->addButton(s("Dupliquer le distributeur"));
    const int refreshFilters = vDistributeurs->navigator()->addButton(s("Actualiser la liste des filtres"));
    connect(vDistributeurs->navigator(), &grid::DatasetNavigator::buttonClicked, this,
            [this, duplicate, refreshFilters](int index, bool &done) {
                if (index == duplicate) {
                    // Marked as handled before the action runs, so it holds even when the action
                    // fails.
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
    // Works like the deletion of a company: the logic asks and deletes, and the navigator is told
    // not to.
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
    // Starts empty. The column and m_paysList share this one object, so the rows that showPage()
    // puts in it when the page is displayed reach the editor.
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
                    // An empty name means that the dialog was cancelled; done is already set, so
                    // nothing more happens.
                    if (file.isEmpty())
                        return;
                    guarded([&] {
                        // The extension is added only when missing, whatever its case: "prix"
                        // becomes "prix.xlsx" and "PRIX.XLSX" stays as typed.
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
                        // A failure leaves through guarded() before the message, so the count is
                        // shown only for an import that went to its end.
                        const int n = m_logic->importPriceCategories(file);
                        ui::ShowMessage(configtexts::Msg_ImportDone + s("\n") +
                                        configtexts::Msg_CategoriesImported.arg(n));
                    });
                }
            });
    pages[Logic::pgCategoriesPrix] = {s("Catégories de prix"), VCategoriesDePrix};

    vTranslations = makeGrid(l.qTranslations, {text("language", "Lang"), text("context", "Context"),
                                               text("token", "Token"), text("translation", "Translation")},
                             QStringLiteral("vTranslations"), this);
    pages[Logic::pgTranslations] = {s("Translations"), vTranslations};

    vCurrencies = makeGrid(l.qCurrencies, {readOnly(text("idcurrencyrate", "idCurrencyRate")), text("currency", "Currency"),
                                           text("description", "Description"), EditColumn::amount(s("rate"), s("Rate"), 0, 10)},
                           QStringLiteral("vCurrencies"), this);
    recordparts::hideButtons(vCurrencies, {grid::nbEdit});
    vCurrencies->navigator()->setRecordCountVisible(true);
    pages[Logic::pgDevises] = {s("Devises"), vCurrencies};

    // Only the importance can be edited; the countries themselves are read only and can be neither
    // added nor removed here.
    vPays = makeGrid(l.qPays, {readOnly(text("idpays", "IdPays")), skipped(readOnly(text("pays", "Pays"))),
                               skipped(readOnly(text("code2l", "Code"))), EditColumn::spin(s("highlightweight"), s("Importance"))},
                     QStringLiteral("vPays"), this);
    recordparts::hideButtons(vPays, {grid::nbInsert, grid::nbDelete, grid::nbEdit});
    pages[Logic::pgPays] = {s("Pays"), vPays};

    // The only column is both key and display, so the permission row stores the user name itself.
    // The list is empty until showPage() fills it.
    m_usersList = std::make_shared<LookupList>(QStringList{s("usename")}, s("usename"), s("usename"));
    m_usersList->dropDownRows = 20;
    vPermissions = makeGrid(l.qPermissions, {readOnly(text("idpermission", "N°")),
                                             EditColumn::lookupOf(s("username"), s("Utilisateur"), m_usersList),
                                             check("candobackups", "Backup"), check("candosql", "SQL"),
                                             check("canemptydb", "Vider base")},
                            QStringLiteral("vPermissions"), this);
    recordparts::hideButtons(vPermissions, {grid::nbEdit});
    pages[Logic::pgPermissions] = {s("Permissions"), vPermissions};

    pages[Logic::pgTypesDistributeurs] = {s("Types de distributeurs"), buildTypesDistributeurs()};
    pages[Logic::pgTaskScheduler] = {s("Task scheduler"), buildTaskScheduler()};
    pages[Logic::pgLunet] = {s("Lunet"), buildLunet()};

    vLabels = makeGrid(l.qLabels, {readOnly(text("idlabel", "idlabel")), text("name", "Nom"), text("scpp_labelid", "SCPP Label ID")},
                       QStringLiteral("vLabels"), this);
    recordparts::hideButtons(vLabels, {grid::nbEdit});
    vLabels->navigator()->setRecordCountVisible(true);
    pages[Logic::pgLabels] = {s("Labels"), vLabels};

    // Pages built apart over their own logic; the window saves, cancels and asks about their datasets.
    auto *tags = new TfrmConfigTags(m_conn, this);
    // The tags page has a logic of its own. Registering its datasets and questions here makes
    // Save(), CancelAll() and the close questions of this window cover them too.
    m_logic->addFrameDatasets({&tags->logic().qTags, &tags->logic().qTagLinks}, tags->logic().closeQuestions(Logic::pgTags));
    pages[Logic::pgTags] = {s("Tags"), tags};
    // The tags are read when their page comes to the front. The stack's current widget is the box
    // made by page(), hence the ancestor test and not a comparison with tags.
    connect(lgPageControl, &QStackedWidget::currentChanged, tags, [this, tags] {
        if (lgPageControl->currentWidget() && lgPageControl->currentWidget()->isAncestorOf(tags))
            guarded([tags] { tags->OpenFrame(); });
    });

    // Pages by index; the navigation list in its own order, each item's data the page index.
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        // QMap runs through its keys in ascending order, so the boxes enter the stack by page
        // index. showPage() finds them through m_pageWidgets and does not depend on their
        // position.
        QWidget *p = page(it.value().second, it.value().first);
        m_pageWidgets[it.key()] = p;
        lgPageControl->addWidget(p);
    }
    // A new page must be entered both in the map above and in this list. An index missing from the
    // map would give an item without a caption, because operator[] creates an empty entry.
    for (int pg : {Logic::pgGeneral, Logic::pgSocietes, Logic::pgTypesSupports, Logic::pgDecomptes,
                   Logic::pgDistributeurs, Logic::pgCategoriesSupports, Logic::pgGroupesDePays, Logic::pgCategoriesPrix,
                   Logic::pgTranslations, Logic::pgLabels, Logic::pgDevises, Logic::pgPays, Logic::pgPermissions,
                   Logic::pgTypesDistributeurs, Logic::pgTags, Logic::pgTaskScheduler, Logic::pgLunet}) {
        auto *item = new QListWidgetItem(pages[pg].first, NB);
        item->setData(Qt::UserRole, pg);
        // The item is hidden, not left out, and showPage() makes the same test for calls that do
        // not come from the list.
        item->setHidden(pg == Logic::pgPermissions && !l.permissionsAllowed());
    }
    // The row number is not the page index because the list has its own order, so the index is
    // read from the item. The row is -1 when no item is current.
    connect(NB, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showPage(NB->item(row)->data(Qt::UserRole).toInt());
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BAnnuler = new QPushButton(s("Annuler"));
    BOk = new QPushButton(s("Valider"));
    BOk->setDefault(true);
    // A plain QWidget does not react to Escape as a QDialog does, so the shortcut supplies it.
    BAnnuler->setShortcut(QKeySequence(Qt::Key_Escape));
    buttons->addWidget(BAnnuler);
    buttons->addWidget(BOk);
    root->addLayout(buttons);
    connect(BOk, &QPushButton::clicked, this, [this] {
        // A refused save keeps the window open with the values still in the editors.
        if (!m_logic->Save())
            return;
        close();
    });
    connect(BAnnuler, &QPushButton::clicked, this, [this] {
        // Pending changes are dropped before close(), so that closeEvent() does not ask about
        // changes the user has just given up.
        m_logic->CancelAll();
        close();
    });
    resize(1100, 700);
}

// Switches to a page from the navigation list, from the constructor or from a close question. The
// order matters: the logic prepares the page, the lists are filled from what it read, the page is
// shown, and the navigation list is brought in line.
void TFConfiguration::showPage(int pg)
{
    if (pg == Logic::pgPermissions && !m_logic->permissionsAllowed())
        return;
    // A failure is shown in a box, yet the switch goes on and the page appears with what could be
    // read.
    guarded([&] { m_logic->pageChanging(pg); });
    // The row count serves as the mark that the list has been filled. A list that stayed empty is
    // tried again at the next display.
    if (pg == Logic::pgPermissions && m_usersList->rowCount() == 0) {
        QList<QVariantList> rows;
        for (int i = 0; i < m_logic->qUsersSameOwner.rowCount(); ++i)
            rows << QVariantList{m_logic->qUsersSameOwner.value(i, 0)};
        m_usersList->setRows(rows);
    }
    if (pg == Logic::pgGroupesDePays && m_paysList && m_paysList->rowCount() == 0) {
        QList<QVariantList> rows;
        // Column 0 gives the key and column 1 the name, in the order of the list's own columns
        // idpays and pays.
        for (int i = 0; i < m_logic->luPays.rowCount(); ++i)
            rows << QVariantList{m_logic->luPays.value(i, 0), m_logic->luPays.value(i, 1)};
        m_paysList->setRows(rows);
    }
    // An index without a page gives a null pointer, and the stack then keeps its current page.
    if (QWidget *w = m_pageWidgets.value(pg)) {
        lgPageControl->setCurrentWidget(w);
        // Fitting once per page keeps the widths that the user sets afterwards.
        if (!m_fitted.contains(pg)) { // the rows of some pages are read on their first display
            m_fitted.insert(pg);
            for (DatasetGrid *g : w->findChildren<DatasetGrid *>())
                recordparts::fitColumns(g);
        }
    }
    for (int r = 0; r < NB->count(); ++r)
        if (NB->item(r)->data(Qt::UserRole).toInt() == pg && NB->currentRow() != r) {
            // Without the block, selecting the item would emit currentRowChanged and run
            // showPage() a second time, including the preparation by the logic.
            const QSignalBlocker block(NB);
            NB->setCurrentRow(r);
        }
}

// A widget can be shown several times; m_placed keeps between the calls whether the placing has
// been done.
void TFConfiguration::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    recordparts::placeOnFirstShow(this, m_placed);
}

// The buttons and the title bar all end here. Before a question is asked, the page it concerns is
// brought to the front so that the user sees what the question is about; a negative tab means that
// no page belongs to it. The result of closeQuery() is passed on to recordWindowClose().
void TFConfiguration::closeEvent(QCloseEvent *event)
{
    grid::recordWindowClose(this, event, m_closing, [this] {
        return m_logic->closeQuery(grid::closeAnswersFromMessages([this](const dataset::CloseQuestion &q) {
            if (q.tab >= 0)
                showPage(q.tab);
        }));
    });
}
