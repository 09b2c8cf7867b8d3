/*
 * Builds the projets catalogue, with idprojet first because MakeSLTable takes the first name as
 * the key.
 */
#include "catalogue/slh_projets.h"

std::unique_ptr<TSLTable> CreateSLTable_Projets()
{
    return MakeSLTable("projets", {"idprojet", "ref", "nom", "interprete", "duree", "anneeorigine", "datesortie", "label",
                                   "territoires", "notes", "idgenremusical", "gererpaliers", "created"});
}
