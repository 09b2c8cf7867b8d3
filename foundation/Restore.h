#pragma once
// Restore: the window TFRestore and the routines behind it. Replaces the content of the current
// database with a backup made by TFBackup: a custom-format archive (extension exactly "backup")
// through PostgreSQL's pg_restore, or a zip holding the plain dump "backup.sql" (any other extension)
// replayed on the program's connection.
//
// Both run as one transaction: a restore that fails leaves the database as it was and is reported
// as failed. Objects the backup does not hold (the tables tmp* and debug, schemas and extensions that
// already exist) are left in place, so dropping what the backup re-creates never fails on them.

#include "foundation/ResourceStrings.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace pg {
class PgConnection;
}

TARSEL_RESOURCESTRING(Restore, Ask_SureYouWantToRestoreDB,
                      "ATTENTION\r\nVous vous apprêtez à vider votre base actuelle pour la remplacer par le contenu "
                      "de la sauvegarde.\r\nCette action est irréversible !")
TARSEL_RESOURCESTRING(Restore, Err_BadBackupFormat,
                      "La sauvegarde ne peut pas être restaurée avec les outils disponibles (pg_restore absent)")
TARSEL_RESOURCESTRING(Restore, Msg_AlertTitle, "Restauration")
TARSEL_RESOURCESTRING(Restore, Msg_ExtractingData, "Extraction de la sauvegarde...")
TARSEL_RESOURCESTRING(Restore, Msg_RestoringBackup, "Restauration des données")
TARSEL_RESOURCESTRING(Restore, Msg_RestoringDone, "Restauration effectuée")
TARSEL_RESOURCESTRING(Restore, Msg_GrantsLeftOut,
                      "Droits non restaurés, leur rôle n'existe pas sur ce serveur :")

// Whether the file is restored as a custom-format archive: its extension is exactly "backup".
bool IsArchiveBackup(const QString &fileName);

// The table of contents of an archive ("pg_restore -l") with the entries of the schemas and
// extensions that already exist commented out.
QString FilterRestoreList(const QString &list, const QStringList &existingSchemas,
                          const QStringList &existingExtensions);

// A plain dump made ready for the replay: "ALTER ... OWNER TO ..." lines blanked, the drops of
// schemas and extensions removed and their creation made conditional.
QString PrepareDumpForReplay(const QString &dump);

// The roles a GRANT, REVOKE or ALTER DEFAULT PRIVILEGES statement of a dump names (grantees, and the
// role of "FOR ROLE"), as the server spells them; PUBLIC and the CURRENT_USER forms are left out.
// Empty for any other statement.
QStringList RolesNamedBy(const QString &statement);

// A plain dump without the privilege statements (one per line, as pg_dump writes them) that name a
// role missing from roles: each such line is blanked and appended to leftOut.
QString LeaveOutGrantsToMissingRoles(const QString &dump, const QStringList &roles, QStringList *leftOut);

// The archive's privilege entries ("ACL", "DEFAULT ACL") that name a missing role, from the script
// "pg_restore --verbose" writes for them: their TOC ids, the statements naming a missing role
// (leftOut) and the entries' other statements (kept, to be replayed after the restore).
struct TArchiveGrants
{
    QList<int> leftOutEntries;
    QStringList leftOut;
    QStringList kept;
};
TArchiveGrants ArchiveGrantsToLeaveOut(const QString &aclScript, const QStringList &roles);
// The list with the given entries commented out.
QString CommentOutListEntries(const QString &list, const QList<int> &entries);

// Puts back the session values a plain dump changes (search path, myvars.owner, myvars.schema).
void RestoreSessionSettings(pg::PgConnection &connection);

struct TRestoreResult
{
    bool ok = false;
    bool toolMissing = false;  // a ".backup" file without pg_restore: nothing was done
    QString error;             // why it failed
    QStringList statementErrors; // SQL replay: the failing statement's message
    QStringList leftOutGrants;   // privileges of roles this server lacks, not restored
};

// The restore itself (after the confirmation): the shared tables are closed (reconnecting) and
// re-opened whatever happens. status receives the status texts, idle is called while waiting.
TRestoreResult RestoreBackup(const QString &fileName, const std::function<void(const QString &)> &status = {},
                             const std::function<void(int percent)> &progress = {},
                             const std::function<void()> &idle = {});

class TFRestore : public QWidget
{
    Q_OBJECT
public:
    explicit TFRestore(QWidget *parent = nullptr);

    // Asks for confirmation, restores the file named in EBackupFile, reports the outcome.
    void BRestoreClick();
    void EBackupFilePropertiesButtonClick();

    QLabel *Label1;
    QLineEdit *EBackupFile;
    QLabel *LStatus;
    QProgressBar *pb;
    QPushButton *BRestore;
    QPlainTextEdit *m;
    TRestoreResult lastResult;
    bool lastRan = false; // the confirmation was accepted
};
