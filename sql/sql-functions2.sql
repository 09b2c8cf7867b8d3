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
