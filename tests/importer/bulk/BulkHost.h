/*
 * Begin creates a fresh load for each import, and Row and End forward to it, so Begin must come
 * first: load is null until then. The connection is held by reference and must outlive the host.
 */
#pragma once
#include "foundation/Maintenance.h"
#include "platform/pg/PgConnection.h"

#include <QObject>

#include <memory>

// A host with the main window's three methods, storing through the same load.
class BulkHost : public QObject
{
    Q_OBJECT
public:
    explicit BulkHost(pg::PgConnection &c) : conn(c) {}
    Q_INVOKABLE void BulkImportBegin(QObject *, const QString &f, const QString &t)
    {
        load = std::make_unique<maintenance::TBulkImportLoad>(conn);
        load->begin(f, t);
    }
    Q_INVOKABLE void BulkImportRow(QObject *, int n, const QString &json) { load->addRow(n, json); }
    Q_INVOKABLE bool BulkImportEnd(QObject *, bool success) { return load->end(success); }
    pg::PgConnection &conn;
    std::unique_ptr<maintenance::TBulkImportLoad> load;
};

