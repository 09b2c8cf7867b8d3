/*
 * Runs statements on the query of the global DMQ and turns database errors into message boxes.
 * Each helper binds its parameters with DMBindParams in the wider variant form, then executes or
 * opens q; GetValueP builds on OpenRequeteP. InitQuickQueries must run first, since it creates DMQ
 * and gives q its connection.
 */
#include "foundation/DMQ.h"

#include "platform/error/Error.h"
#include "platform/messages/Messages.h"

#include <typeinfo>

TDMQ *DMQ = nullptr;

void InitQuickQueries(pg::PgConnection *connection)
{
    delete DMQ;
    DMQ = new TDMQ();
    DMQ->q.setConnection(connection);
}

bool TDMQ::ExecRequeteP(const QString &sql, const QStringList &names, const QVariantList &values)
{
    // Bound outside the try: a parameter that cannot be bound raises to the caller without a
    // message here.
    const pg::PgParams params = DMBindParams(sql, names, values, true);
    q.SQL = sql;
    try {
        q.ExecSQL(params);
        return true;
    } catch (const pg::PgError &e) {
        if (e.kind() == pg::PgError::Kind::Sql)
            ui::ShowError(QStringLiteral("Erreur SQL (%1) : %2 \r\n%3\r\n%4")
                              .arg(e.sqlState(), e.message(), e.detail(), sql));
        else
            ui::ShowError(QStringLiteral("Erreur SQL : %1 (code %2)\r\n%3")
                              .arg(e.message())
                              .arg(int(e.kind()))
                              .arg(sql));
        return false;
    } catch (const std::exception &e) {
        // Not a database error, so the type name is shown too and the exception goes on to the
        // caller.
        ui::ShowError(QStringLiteral("Erreur SQL (%1) : %2 \r\n%3")
                          .arg(QString::fromLatin1(typeid(e).name()), sql, tarsel::errorText(e)));
        throw;
    }
}

bool TDMQ::OpenRequeteP(const QString &sql, const QStringList &names, const QVariantList &values)
{
    const pg::PgParams params = DMBindParams(sql, names, values, true);
    q.SQL = sql;
    try {
        q.Open(params);
        return true;
    } catch (const std::exception &e) {
        q.Close();
        ui::ShowError(QStringLiteral("Erreur SQL\r\n%1\r\n%2").arg(sql, tarsel::errorText(e)));
        return false;
    }
}

QVariant TDMQ::GetValueP(const QString &sql, const QStringList &names, const QVariantList &values, bool *ok)
{
    const bool opened = OpenRequeteP(sql, names, values);
    if (ok)
        *ok = opened;
    // q stays open after a success, so its other fields remain readable.
    return opened ? q.Field(0) : QVariant();
}
