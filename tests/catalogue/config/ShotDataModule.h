#pragma once
// The data module on a screenshot program's connection, for the windows that read their settings
// through it; freed at the end of the scope.

#include "foundation/DataModule.h"
#include "platform/pg/PgConnection.h"

struct ShotDataModule
{
    explicit ShotDataModule(const pg::PgConnection &conn)
    {
        DM = new TDM();
        DM->PgConnection1->setSettings(conn.settings());
        DM->PgConnection1->open();
    }
    ~ShotDataModule()
    {
        delete DM;
        DM = nullptr;
    }
    ShotDataModule(const ShotDataModule &) = delete;
    ShotDataModule &operator=(const ShotDataModule &) = delete;
};
