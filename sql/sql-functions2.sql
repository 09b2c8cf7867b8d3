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

------------------------------------------------------------------ sales road

-- The session advisory lock that allows one sales import at a time per database (the staging table
-- tmpventes is shared: the preview reads it on a connection of its own). The statements use (54105, 1).
CREATE OR REPLACE FUNCTION sales_import_lock_key(OUT k1 integer, OUT k2 integer)
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT 54104, 1
$$;

-- Whether this session holds the sales import lock (a reconnection loses it).
CREATE OR REPLACE FUNCTION sales_import_lock_held() RETURNS boolean
    LANGUAGE sql STABLE
AS $$
    SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_locks l, sales_import_lock_key() k
                   WHERE l.locktype = 'advisory' AND l.database = (SELECT oid FROM pg_catalog.pg_database
                                                                   WHERE datname = current_database())
                     AND l.classid = k.k1::oid AND l.objid = k.k2::oid AND l.objsubid = 2
                     AND l.pid = pg_backend_pid() AND l.granted)
$$;

-- The schema of the sales tables: the one these functions live in (functions are never looked up in
-- the temporary schema, so a temporary table named ventes or tmpventes cannot stand in for them).
CREATE OR REPLACE FUNCTION sales_import_schema() RETURNS text
    LANGUAGE sql STABLE
AS $$
    SELECT n.nspname::text FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
    WHERE p.oid = 'sales_import_schema()'::regprocedure
$$;

-- Starts a sales import: takes the lock (refused, naming the holder's login, when another session
-- holds it), then drops and re-creates tmpventes as a copy of ventes whose idvente is its own serial
-- numbered from 1. Runs as the schema owner so that importing users need no role switch; the new table
-- gets the privileges ventes has. Names are qualified by the schema of ventes, never by a temporary one.
-- The indexes come after the bulk load (sales_import_index_staging): building them once over the loaded
-- rows costs far less than keeping ten of them up to date row by row. Half of each page is left free:
-- the adjustments rewrite every line without touching an indexed column, so each new version stays in
-- its page and no index is written.
CREATE OR REPLACE FUNCTION sales_import_begin() RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
DECLARE
    k record;
    v_holder text;
    v_schema text;
    v_acl record;
    v_seq text;
BEGIN
    SELECT * INTO k FROM sales_import_lock_key();
    IF NOT sales_import_lock_held() AND NOT pg_try_advisory_lock(k.k1, k.k2) THEN
        SELECT a.usename INTO v_holder
        FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid
        WHERE l.locktype = 'advisory' AND l.classid = k.k1::oid AND l.objid = k.k2::oid AND l.objsubid = 2
          AND l.granted AND l.database = (SELECT oid FROM pg_catalog.pg_database WHERE datname = current_database())
        LIMIT 1;
        RAISE EXCEPTION 'Un import de ventes est déjà en cours (utilisateur %) : un seul import de ventes à la fois est possible.',
            coalesce(v_holder, '?')
            USING ERRCODE = '55P03';
    END IF;
    v_schema := sales_import_schema();
    EXECUTE format('DROP TABLE IF EXISTS %I.tmpventes', v_schema);
    EXECUTE format('CREATE TABLE %I.tmpventes (LIKE %I.ventes INCLUDING ALL EXCLUDING INDEXES) WITH (fillfactor = 50)',
                   v_schema, v_schema);
    EXECUTE format('ALTER TABLE %I.tmpventes DROP idvente', v_schema);
    EXECUTE format('ALTER TABLE %I.tmpventes ADD idvente serial', v_schema);
    FOR v_acl IN
        SELECT a.grantee, a.privilege_type
        FROM pg_catalog.pg_class c, aclexplode(c.relacl) a
        WHERE c.oid = format('%I.ventes', v_schema)::regclass AND a.grantee <> c.relowner
    LOOP
        EXECUTE format('GRANT %s ON %I.tmpventes TO %s', v_acl.privilege_type, v_schema,
                       CASE WHEN v_acl.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(v_acl.grantee)) END);
    END LOOP;
    v_seq := pg_get_serial_sequence(format('%I.ventes', v_schema), 'idvente');
    IF v_seq IS NOT NULL THEN
        FOR v_acl IN
            SELECT a.grantee, a.privilege_type
            FROM pg_catalog.pg_class c, aclexplode(c.relacl) a
            WHERE c.oid = v_seq::regclass AND a.grantee <> c.relowner
        LOOP
            EXECUTE format('GRANT %s ON SEQUENCE %s TO %s', v_acl.privilege_type,
                           pg_get_serial_sequence(format('%I.tmpventes', v_schema), 'idvente'),
                           CASE WHEN v_acl.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(v_acl.grantee)) END);
        END LOOP;
    END IF;
END
$$;

-- Gives tmpventes, once loaded, the indexes of ventes (those a dropped idvente would not have taken
-- with it) and its primary key on its own idvente. Refused unless this session holds the lock.
CREATE OR REPLACE FUNCTION sales_import_index_staging() RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
DECLARE
    v_schema text := sales_import_schema();
    v_ventes regclass;
    v_idvente smallint;
    v_index record;
    v_def text;
BEGIN
    IF NOT sales_import_lock_held() THEN
        RAISE EXCEPTION 'Le verrou de l''import de ventes a été perdu (reconnexion ?) : recommencez le pré-import.'
            USING ERRCODE = '55P03';
    END IF;
    v_ventes := format('%I.ventes', v_schema)::regclass;
    SELECT attnum INTO v_idvente FROM pg_catalog.pg_attribute
    WHERE attrelid = v_ventes AND attname = 'idvente' AND NOT attisdropped;
    FOR v_index IN
        SELECT i.indexrelid, i.indisunique
        FROM pg_catalog.pg_index i
        WHERE i.indrelid = v_ventes AND NOT i.indisprimary
          AND NOT (coalesce(v_idvente, 0) = ANY (i.indkey::smallint[]))
          AND coalesce(pg_catalog.pg_get_expr(i.indexprs, i.indrelid), '') !~ '\midvente\M'
          AND coalesce(pg_catalog.pg_get_expr(i.indpred, i.indrelid), '') !~ '\midvente\M'
        ORDER BY i.indexrelid
    LOOP
        -- "CREATE [UNIQUE] INDEX name ON table USING method (...) [WHERE ...]": the part from the method on.
        v_def := pg_catalog.pg_get_indexdef(v_index.indexrelid);
        EXECUTE format('CREATE %sINDEX ON %I.tmpventes USING %s',
                       CASE WHEN v_index.indisunique THEN 'UNIQUE ' ELSE '' END, v_schema,
                       substr(v_def, strpos(v_def, ' USING ') + 7));
    END LOOP;
    EXECUTE format('ALTER TABLE %I.tmpventes ADD PRIMARY KEY (idvente)', v_schema);
END
$$;

-- Drops the staging table at the end of a validation; refused unless this session still holds the
-- lock (the table may be another workstation's by now).
CREATE OR REPLACE FUNCTION sales_import_drop_staging() RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT
AS $$
BEGIN
    IF NOT sales_import_lock_held() THEN
        RAISE EXCEPTION 'Le verrou de l''import de ventes a été perdu (reconnexion ?) : recommencez le pré-import.'
            USING ERRCODE = '55P03';
    END IF;
    EXECUTE format('DROP TABLE IF EXISTS %I.tmpventes', sales_import_schema());
END
$$;

-- Ends a sales import (validated, restarted or abandoned): releases the lock when this session holds
-- it (sales_import_begin never takes it twice, so one release frees it).
CREATE OR REPLACE FUNCTION sales_import_end() RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    k record;
BEGIN
    IF sales_import_lock_held() THEN
        SELECT * INTO k FROM sales_import_lock_key();
        PERFORM pg_advisory_unlock(k.k1, k.k2);
    END IF;
END
$$;

-- Refreshes saved_amount, saved_amount_original and saved_status ("a/b/c": distinct unmatched
-- country texts, release groups and title groups) of every import. Rows are locked in idimport order
-- and only changed rows are written, so two workstations refreshing at once neither deadlock nor
-- rewrite every row. Set-returning with exactly one row (the number of imports changed), so that it
-- can stand in a lateral join.
CREATE OR REPLACE FUNCTION calculateimports() RETURNS SETOF integer
    LANGUAGE plpgsql VOLATILE
AS $$
DECLARE
    v_changed integer;
BEGIN
    WITH totals AS (
        SELECT idimport, sum(montant) AS amount, sum(originalamount) AS amount_original
        FROM ventes WHERE idimport IS NOT NULL GROUP BY idimport),
    territories AS (
        SELECT idimport, count(*) AS n
        FROM (SELECT DISTINCT idimport, coalesce(country_text, '') FROM ventes
              WHERE idimport IS NOT NULL AND idpays IS NULL) d GROUP BY idimport),
    releases AS (
        SELECT idimport, count(*) AS n
        FROM (SELECT DISTINCT idimport, upc, rcode1, title, artists FROM ventes
              WHERE idimport IS NOT NULL AND tors = 'S' AND idsupport IS NULL) d GROUP BY idimport),
    titles AS (
        SELECT idimport, count(*) AS n
        FROM (SELECT DISTINCT idimport, isrc, tcode1, title, artists FROM ventes
              WHERE idimport IS NOT NULL AND tors = 'T' AND idtitre IS NULL) d GROUP BY idimport),
    fresh AS (
        SELECT i.idimport, coalesce(t.amount, 0) AS amount, coalesce(t.amount_original, 0) AS amount_original,
               format('%s/%s/%s', coalesce(te.n, 0), coalesce(r.n, 0), coalesce(ti.n, 0)) AS status
        FROM imports i
        LEFT JOIN totals t ON t.idimport = i.idimport
        LEFT JOIN territories te ON te.idimport = i.idimport
        LEFT JOIN releases r ON r.idimport = i.idimport
        LEFT JOIN titles ti ON ti.idimport = i.idimport),
    changed AS (
        SELECT i.idimport, f.amount, f.amount_original, f.status
        FROM imports i JOIN fresh f ON f.idimport = i.idimport
        WHERE (i.saved_amount, i.saved_amount_original, i.saved_status)
              IS DISTINCT FROM (f.amount, f.amount_original, f.status)
        ORDER BY i.idimport
        FOR UPDATE OF i)
    UPDATE imports i
    SET saved_amount = c.amount, saved_amount_original = c.amount_original, saved_status = c.status
    FROM changed c
    WHERE i.idimport = c.idimport;
    GET DIAGNOSTICS v_changed = ROW_COUNT;
    RETURN NEXT v_changed;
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
