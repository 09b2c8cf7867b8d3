/*
 * Adapts a TCodes object to the ICodeRegistry interface, so import logic written against that
 * interface can register codes without knowing TCodes.
 */
#pragma once
// The data module's code registration (foundation's TCodes) as the imports' logic asks for it.

#include "foundation/Codes.h"
#include "imports/CatalogueImport.h"

class TCodeRegistry : public ICodeRegistry
{
public:
    explicit TCodeRegistry(TCodes &codes) : m_codes(codes) {}
    int AddCodesForTitre(int idtitre, int idimport, const QString &signature, const QString &titre,
                         const QString &artiste, const QString &codes) override;
    int AddCodesForSupport(int idsupport, int idimport, const QString &signature, const QString &titre,
                           const QString &artiste, const QString &codes) override;
    void SyncCodesForTitles() override;
    void UnsyncCodesForTitles() override;
    void SyncCodesForReleases() override;
    void UnsyncCodesForReleases() override;

private:
    // Held by reference and not owned: the TCodes object must outlive this adapter.
    TCodes &m_codes;
};
