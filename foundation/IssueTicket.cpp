/*
 * Collects an issue in a dialog, turns it into a JSON text and posts it to the tracker address
 * kept in the installation settings. A click on the create button reads the controls through
 * issue(), passes the result to MantisIssueBody and hands that body to PostMantisIssue. The last
 * two report failure by exception, and BCreateClick turns these into messages while the dialog
 * stays open. The API token is stored enciphered by WriteMantisToken and read back by
 * ReadMantisToken, which tells a missing token from one that cannot be deciphered.
 */
#include "foundation/IssueTicket.h"

#include "foundation/Cipher.h"
#include "foundation/InstallSettings.h"
#include "foundation/Utils_Registry.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/net/Http.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

const QString MantisProjectName = QStringLiteral("Tarsel 8");

namespace {

const char *const TokenValue = "MantisToken";

struct TIdLabel
{
    // UTF-8 bytes, which is why fillIds converts them with fromUtf8; a Latin-1 conversion would
    // garble the accented labels.
    const char *label;
    int id;
};

// The tracker's own ids.
const TIdLabel Severities[] = {
    {"Fonctionnalité", 10}, {"Simple", 20}, {"Texte", 30}, {"Cosmétique", 40},
    {"Mineur", 50}, {"Majeur", 60}, {"Critique", 70}, {"Bloquant", 80},
};
const TIdLabel Priorities[] = {
    {"Aucune", 10}, {"Basse", 20}, {"Normale", 30}, {"Élevée", 40}, {"Urgente", 50}, {"Immédiate", 60},
};

// Each entry carries its tracker id as item data, and issue() reads that data, so the position in
// the list has no meaning for the tracker. With defaultId 50 the severities select index 4,
// "Mineur". An id that is not in the table leaves the first entry selected, as Qt does when a list
// is first filled.
void fillIds(QComboBox *box, const TIdLabel *items, int count, int defaultId)
{
    for (int i = 0; i < count; ++i) {
        box->addItem(QString::fromUtf8(items[i].label), items[i].id);
        if (items[i].id == defaultId)
            box->setCurrentIndex(i);
    }
}

// Makes a complete JSON string, quotes included. Characters outside ASCII go out as plain UTF-8,
// which agrees with the charset that PostMantisIssue declares.
QByteArray jsonText(const QString &text)
{
    return '"' + JsonEscapeText(text).toUtf8() + '"';
}

} // namespace

QString MantisIssuesUrl()
{
    return InstallSetting(QStringLiteral("mantis/issuesurl"));
}

// Missing covers both an absent value and one that deciphers to an empty text. The token field is
// filled only together with Ok, so callers must test the state first.
TMantisToken ReadMantisToken()
{
    TMantisToken t;
    const QString stored = ReadUserConfigValue(QString::fromLatin1(TokenValue));
    if (stored.isEmpty())
        return t;
    bool ok = false;
    const QString plain = DecipherStoredText(stored, &ok);
    if (!ok) {
        // Never sent as it is: it would go over the network as a token that cannot be right.
        t.state = TMantisTokenState::Undecipherable;
        return t;
    }
    if (plain.isEmpty())
        return t;
    t.state = TMantisTokenState::Ok;
    t.token = plain;
    return t;
}

void WriteMantisToken(const QString &token)
{
    // An empty token is written as an empty text and not enciphered; ReadMantisToken then sees an
    // empty value and reports Missing.
    WriteUserConfigValue(QString::fromLatin1(TokenValue), token.isEmpty() ? QString() : EncipherText(token));
}

QString JsonEscapeText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 32)
                out += QLatin1String("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QByteArray ReadFileAsBase64(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw tarsel::Error(QStringLiteral("Impossible de lire la pièce jointe %1 : %2").arg(fileName, f.errorString()));
    return BytesToBase64(f.readAll());
}

// The text is joined by hand because a QJsonObject sorts its members by name and would lose the
// order written here. Texts that come from the issue must go through jsonText, otherwise a quote
// or line break in them would end the JSON string early.
QByteArray MantisIssueBody(const TMantisIssue &issue)
{
    // trimmed() serves only for the blank test; a description with content keeps its own spaces
    // and line breaks.
    const QString description = issue.description.trimmed().isEmpty() ? issue.summary : issue.description;
    QByteArray b;
    b += "{ \"summary\": " + jsonText(issue.summary);
    b += ", \"description\": " + jsonText(description);
    b += ", \"category\": { \"name\": \"General\" }";
    b += ", \"project\": { \"name\": " + jsonText(issue.project) + " }";
    b += ", \"severity\": { \"id\": " + QByteArray::number(issue.severity) + " }";
    b += ", \"priority\": { \"id\": " + QByteArray::number(issue.priority) + " }";
    b += ", \"view_state\": { \"id\": " + QByteArray(issue.privateIssue ? "50" : "10") + " }";
    // A folder or a name without a file leaves "files" out without a message. A file that exists
    // but cannot be opened makes ReadFileAsBase64 throw, so no body is produced and nothing is
    // posted.
    if (!issue.attachedFile.isEmpty() && QFileInfo(issue.attachedFile).isFile()) {
        // The Base64 text contains CR LF breaks, which may not stand unescaped in a JSON string;
        // jsonText writes them as \r\n.
        b += ", \"files\": [ { \"name\": " + jsonText(issue.attachedFile) + ", \"content\": "
             + jsonText(QString::fromLatin1(ReadFileAsBase64(issue.attachedFile))) + " } ]";
    }
    b += " }";
    return b;
}

void PostMantisIssue(const QString &url, const QString &token, const QByteArray &body)
{
    if (url.isEmpty())
        throw tarsel::Error(QStringLiteral("Aucune adresse de gestionnaire de tickets n'est configurée (tarsel.ini, [mantis] issuesurl)."));
    net::HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.caFile = InstallSetting(QStringLiteral("https/cafile"));
    r.body = body;
    r.addHeader("Content-Type", "application/json; charset=utf-8");
    r.addHeader("Authorization", token.toUtf8());
    r.timeoutMs = 5 * 60 * 1000;   // attachments on a slow line
    const net::HttpResponse resp = net::httpRequestPumping(r);
    // Redirections are not followed: only a 2xx answer means the issue exists.
    if (resp.status < 200 || resp.status > 299)
        throw tarsel::Error(QStringLiteral("Réponse inattendue du gestionnaire de tickets : HTTP %1 (%2)")
                                .arg(resp.status)
                                .arg(url));
}

TFMantis::TFMantis(QWidget *AOwner, const QString &AUrl, const QString &AToken, const QString &AProject)
    : QDialog(AOwner), URL(AUrl), Token(AToken), Project(AProject)
{
    setWindowTitle(QStringLiteral("Créer un ticket Mantis") + QLatin1String(" - ") + AProject);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    ESujet = new QLineEdit(this);
    ESujet->setMaxLength(128);
    EDescriptif = new QPlainTextEdit(this);
    cbSeverity = new QComboBox(this);
    // The ids selected here, 50 and 30 below, are also the defaults of TMantisIssue.
    fillIds(cbSeverity, Severities, int(std::size(Severities)), 50);
    cbPriority = new QComboBox(this);
    fillIds(cbPriority, Priorities, int(std::size(Priorities)), 30);
    EPieceJointe1 = new QLineEdit(this);
    QAction *browse = EPieceJointe1->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    connect(browse, &QAction::triggered, this, &TFMantis::EPieceJointe1PropertiesButtonClick);
    ckPrivate = new QCheckBox(this);
    form->addRow(QStringLiteral("Sujet"), ESujet);
    form->addRow(QStringLiteral("Descriptif"), EDescriptif);
    form->addRow(QStringLiteral("Sévérité"), cbSeverity);
    form->addRow(QStringLiteral("Priorité"), cbPriority);
    form->addRow(QStringLiteral("Fichier joint"), EPieceJointe1);
    form->addRow(QStringLiteral("Privé"), ckPrivate);
    layout->addLayout(form);
    BCreate = new QPushButton(QStringLiteral("Créer le ticket"), this);
    layout->addWidget(BCreate);
    connect(BCreate, &QPushButton::clicked, this, &TFMantis::BCreateClick);
    resize(560, 420);
    // This must follow resize, since rect() gives the size to centre. In a free area of 1920 by
    // 1040 the centres are (959, 519) and (279, 209), which puts the window at (680, 310).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMantisIssue TFMantis::issue() const
{
    TMantisIssue i;
    i.summary = ESujet->text();
    i.description = EDescriptif->toPlainText();
    i.project = Project;
    i.severity = cbSeverity->currentData().toInt();
    i.priority = cbPriority->currentData().toInt();
    i.privateIssue = ckPrivate->isChecked();
    i.attachedFile = EPieceJointe1->text();
    return i;
}

void TFMantis::EPieceJointe1PropertiesButtonClick()
{
    // A cancelled file dialog returns an empty name, and the path entered earlier then stays.
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Ajouter une pièce jointe"), EPieceJointe1->text());
    if (!name.isEmpty())
        EPieceJointe1->setText(name);
}

void TFMantis::BCreateClick()
{
    BCreate->setEnabled(false);
    // The destructor enables the button again on each way out, the early returns included. Until
    // then a second click cannot post the same issue twice.
    struct Reenable
    {
        QPushButton *b;
        ~Reenable() { b->setEnabled(true); }
    } reenable{BCreate};

    if (ESujet->text().trimmed().isEmpty()) {
        ui::ShowMessage(QStringLiteral("Le sujet ne peut pas être vide"));
        return;
    }
    // The copied subject becomes visible in the window, so after a failed attempt the user sees
    // the description that was sent.
    if (EDescriptif->toPlainText().trimmed().isEmpty())
        EDescriptif->setPlainText(ESujet->text());
    try {
        PostMantisIssue(URL, Token, MantisIssueBody(issue()));
    } catch (const net::HttpError &e) {
        QString detail;
        // A body that is not JSON gives an empty object, and the message then appears without a
        // detail.
        const QJsonObject answer = QJsonDocument::fromJson(e.body()).object();
        if (answer.value(QLatin1String("message")).isString())
            detail = QLatin1String(" : ") + answer.value(QLatin1String("message")).toString();
        if (e.status() == 401 || e.status() == 403)
            ui::ShowError(QStringLiteral("Le gestionnaire de tickets a refusé le jeton d'API (HTTP %1)%2. Le ticket n'a pas été créé.")
                              .arg(e.status()).arg(detail));
        else
            ui::ShowError(QStringLiteral("Le ticket n'a pas été créé : %1%2").arg(e.message(), detail));
        return;
    } catch (const std::exception &e) {
        ui::ShowError(QStringLiteral("Le ticket n'a pas été créé : %1").arg(tarsel::errorText(e)));
        return;
    }
    // Reached only when nothing was thrown. After a failure accept() is not called, so the entries
    // remain for another try.
    ui::ShowMessage(QStringLiteral("Ticket créé, merci !"));
    accept();
}
