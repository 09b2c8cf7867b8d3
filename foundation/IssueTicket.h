#pragma once
// brellMantis: the issue ticket window. The issue goes as JSON to the tracker's REST endpoint
// (tarsel.ini "mantis/issuesurl", ".../api/rest/issues") with the user's API token in the
// "Authorization" header. The token is the per-user value "MantisToken", stored enciphered.
//
// The body is written by MantisIssueBody, members in the tracker's expected order, on one line:
//   { "summary": "...", "description": "...", "category": { "name": "General" },
//     "project": { "name": "..." }, "severity": { "id": 50 }, "priority": { "id": 30 },
//     "view_state": { "id": 10 }, "files": [ { "name": "...", "content": "..." } ] }
// ("files" only with an existing attached file).

#include <QByteArray>
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The project name the program files its issues under.
extern const QString MantisProjectName;   // "Tarsel 8"

// The tracker's issues endpoint from the installation settings (empty: none configured).
QString MantisIssuesUrl();

// The per-user token: stored enciphered, deciphered when read.
enum class TMantisTokenState { Missing, Ok, Undecipherable };
struct TMantisToken
{
    TMantisTokenState state = TMantisTokenState::Missing;
    QString token;   // the plain token when state is Ok
};
TMantisToken ReadMantisToken();
// Stores the token enciphered (an empty token removes it). Throws ECipherError without a pass phrase.
void WriteMantisToken(const QString &token);

// The text with backslash and double quote escaped, CR, LF and TAB as \r, \n, \t, every other
// character below 32 as \u followed by four hexadecimal digits.
QString JsonEscapeText(const QString &text);
// The whole file in Base64 with CR LF after every 76 characters. Throws tarsel::Error when the file
// cannot be read.
QByteArray ReadFileAsBase64(const QString &fileName);

struct TMantisIssue
{
    QString summary;
    QString description;
    QString project;
    int severity = 50;
    int priority = 30;
    bool privateIssue = false;
    QString attachedFile;   // as entered; ignored when it names no existing file
};
// The request body, UTF-8 without byte order mark. An empty (blank) description is replaced by the summary.
QByteArray MantisIssueBody(const TMantisIssue &issue);

// Posts the body; throws net::NetError / net::HttpError (401 for a refused token), or tarsel::Error
// for an answer that is not a 2xx success.
void PostMantisIssue(const QString &url, const QString &token, const QByteArray &body);

class TFMantis : public QDialog
{
    Q_OBJECT
public:
    TFMantis(QWidget *AOwner, const QString &AUrl, const QString &AToken, const QString &AProject);

    QLineEdit *ESujet;
    QPlainTextEdit *EDescriptif;
    QComboBox *cbSeverity;
    QComboBox *cbPriority;
    QLineEdit *EPieceJointe1;
    QCheckBox *ckPrivate;
    QPushButton *BCreate;

    void BCreateClick();
    void EPieceJointe1PropertiesButtonClick();
    // The issue as the window's controls give it.
    TMantisIssue issue() const;

private:
    QString URL;
    QString Token;
    QString Project;
};
