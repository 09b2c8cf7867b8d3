/*
 * Passes each code request of the imports straight to the TCodes object given at construction,
 * arguments and results unchanged, so the rules for codes stay in TCodes.
 */
#include "imports/ui/CodeRegistry.h"

int TCodeRegistry::AddCodesForTitre(int idtitre, int idimport, const QString &signature, const QString &titre,
                                    const QString &artiste, const QString &codes)
{
    return m_codes.AddCodesForTitre(idtitre, idimport, signature, titre, artiste, codes);
}

int TCodeRegistry::AddCodesForSupport(int idsupport, int idimport, const QString &signature, const QString &titre,
                                      const QString &artiste, const QString &codes)
{
    return m_codes.AddCodesForSupport(idsupport, idimport, signature, titre, artiste, codes);
}

// These four forward one call each: pairing a sync with its unsync is left to the caller.
void TCodeRegistry::SyncCodesForTitles() { m_codes.SyncCodesForTitles(); }
void TCodeRegistry::UnsyncCodesForTitles() { m_codes.UnsyncCodesForTitles(); }
void TCodeRegistry::SyncCodesForReleases() { m_codes.SyncCodesForReleases(); }
void TCodeRegistry::UnsyncCodesForReleases() { m_codes.UnsyncCodesForReleases(); }
