-- Functions that need the tables of both upgrades (run in the upgrade transaction after them).

-- beneficiaires.idannuaire_main follows the main link of public.liensbenefsannuaire: the record
-- windows only set ismain, while lists and statements read idannuaire_main. A beneficiary keeps at
-- most one main link: making a link main clears the others. SECURITY DEFINER with a fixed search
-- path, since the sibling product writes the same link table.
CREATE OR REPLACE FUNCTION sync_idannuaire_main() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
DECLARE
    v_benef integer;
BEGIN
    IF TG_OP <> 'DELETE' AND NEW.ismain AND NEW.idbeneficiaire IS NOT NULL THEN
        UPDATE public.liensbenefsannuaire SET ismain = false
        WHERE idbeneficiaire = NEW.idbeneficiaire AND ismain
          AND idlienbenefannuaire <> NEW.idlienbenefannuaire;
    END IF;
    FOR v_benef IN
        SELECT DISTINCT b FROM unnest(ARRAY[
            CASE WHEN TG_OP <> 'INSERT' THEN OLD.idbeneficiaire END,
            CASE WHEN TG_OP <> 'DELETE' THEN NEW.idbeneficiaire END]) AS u(b)
        WHERE b IS NOT NULL
    LOOP
        UPDATE beneficiaires bn
        SET idannuaire_main = m.idannuaire
        FROM (SELECT (SELECT l.idannuaire FROM public.liensbenefsannuaire l
                      WHERE l.idbeneficiaire = v_benef AND l.ismain
                      ORDER BY l.idlienbenefannuaire DESC LIMIT 1) AS idannuaire) AS m
        WHERE bn.idbeneficiaire = v_benef AND bn.idannuaire_main IS DISTINCT FROM m.idannuaire;
    END LOOP;
    RETURN NULL;
END
$$;

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_trigger
                   WHERE tgrelid = 'public.liensbenefsannuaire'::regclass AND tgname = 'liensbenefsannuaire_main') THEN
        CREATE TRIGGER liensbenefsannuaire_main
            AFTER INSERT OR DELETE OR UPDATE OF ismain, idannuaire, idbeneficiaire ON public.liensbenefsannuaire
            FOR EACH ROW EXECUTE FUNCTION sync_idannuaire_main();
    END IF;
END
$$;

------------------------------------------------------------------ contract copy
-- clonecontrat(old id): copies a contract with the rows that define its terms (equivalences, tiers,
-- sales channels, category discounts, beneficiary links) and returns the new contract's id. Each row
-- is copied whole with a few fields replaced through hstore's #=, so columns added later are copied
-- without being named. The copied channels are moved onto the copied tiers. One function call is one
-- statement: a failure anywhere leaves no part of the copy.
CREATE OR REPLACE FUNCTION clonecontrat(p_oldidcontrat integer) RETURNS integer
    LANGUAGE plpgsql
AS $$
DECLARE
    v_new integer;
BEGIN
    INSERT INTO contrats SELECT (subalias).* FROM (
        SELECT t #= hstore('idcontrat', nextval(pg_get_serial_sequence('contrats','idcontrat'))::TEXT)
                 #= hstore('date_saisie', CURRENT_TIMESTAMP::TEXT)
                 #= hstore('numero', numero || '-DUP')
                 #= hstore('datedernierecloture', NULL::TEXT)
                 #= hstore('notes', NULL::TEXT)
               AS subalias
        FROM contrats t
        WHERE idcontrat = p_oldidcontrat ) sub
    RETURNING idcontrat INTO v_new;
    IF v_new IS NULL THEN
        RAISE EXCEPTION 'Le contrat % n''existe pas', p_oldidcontrat;
    END IF;

    INSERT INTO equivalences SELECT (subalias).* FROM (
        SELECT t #= hstore('idequivalence', nextval(pg_get_serial_sequence('equivalences','idequivalence'))::TEXT)
                 #= hstore('idcontrat', v_new::TEXT)
               AS subalias
        FROM equivalences t
        WHERE idcontrat = p_oldidcontrat ) sub;

    INSERT INTO paliers SELECT (subalias).* FROM (
        SELECT t #= hstore('idpalier_clonedfrom', idpalier::TEXT)
                 #= hstore('idpalier', nextval(pg_get_serial_sequence('paliers','idpalier'))::TEXT)
                 #= hstore('idcontrat', v_new::TEXT)
               AS subalias
        FROM paliers t
        WHERE idcontrat = p_oldidcontrat ) sub;

    INSERT INTO canauxvente SELECT (subalias).* FROM (
        SELECT t #= hstore('idcanalvente', nextval(pg_get_serial_sequence('canauxvente','idcanalvente'))::TEXT)
                 #= hstore('idcontrat', v_new::TEXT)
               AS subalias
        FROM canauxvente t
        WHERE idcontrat = p_oldidcontrat ) sub;

    UPDATE canauxvente cv
    SET idpalier = (SELECT idpalier FROM paliers p WHERE p.idcontrat = v_new AND cv.idpalier = p.idpalier_clonedfrom)
    WHERE cv.idpalier IS NOT NULL AND idcontrat = v_new;

    INSERT INTO lienscontratscategories SELECT (subalias).* FROM (
        SELECT t #= hstore('id', nextval(pg_get_serial_sequence('lienscontratscategories','id'))::TEXT)
                 #= hstore('idcontrat', v_new::TEXT)
               AS subalias
        FROM lienscontratscategories t
        WHERE idcontrat = p_oldidcontrat ) sub;

    INSERT INTO liencontratbenef SELECT (subalias).* FROM (
        SELECT t #= hstore('idliencontratbenef', nextval(pg_get_serial_sequence('liencontratbenef','idliencontratbenef'))::TEXT)
                 #= hstore('idcontrat', v_new::TEXT)
               AS subalias
        FROM liencontratbenef t
        WHERE idcontrat = p_oldidcontrat ) sub;

    RETURN v_new;
END
$$;
