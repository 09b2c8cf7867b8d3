-- The audit trail: schema audit, the list of audited tables and the row triggers that log every
-- change (run in the upgrade transaction; addaudittrailsupport() creates the tables).
-- Bulk recomputations switch logging off for their session with
--   set_config('myvars.skipaudit', 'TRUE', false)   and back with 'FALSE'.

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = 'audit') THEN
        CREATE SCHEMA audit;
    END IF;
END
$$;

CREATE OR REPLACE FUNCTION audit.skipped() RETURNS boolean
    LANGUAGE sql STABLE
AS $$
    SELECT upper(coalesce(current_setting('myvars.skipaudit', true), '')) IN ('TRUE', 'T', 'ON', '1', 'YES', 'OUI')
$$;

-- One row per changed row (action I, U, D) or per truncation (T). row_data is the row before the
-- change (after it for an insert); changed_fields the new values of the fields an update changed.
CREATE OR REPLACE FUNCTION audit.if_modified_func() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public
AS $$
DECLARE
    v_row public.hstore;
    v_changed public.hstore;
BEGIN
    IF audit.skipped() THEN
        RETURN NULL;
    END IF;
    IF TG_LEVEL = 'STATEMENT' THEN
        INSERT INTO audit.logged_actions (schema_name, table_name, relid, action, statement_only)
        VALUES (TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_RELID, 'T', true);
        RETURN NULL;
    END IF;
    IF TG_OP = 'UPDATE' THEN
        v_row := public.hstore(OLD.*);
        v_changed := public.hstore(NEW.*) - v_row;
        IF v_changed = ''::public.hstore THEN
            RETURN NULL; -- nothing changed
        END IF;
    ELSIF TG_OP = 'DELETE' THEN
        v_row := public.hstore(OLD.*);
    ELSE
        v_row := public.hstore(NEW.*);
    END IF;
    INSERT INTO audit.logged_actions (schema_name, table_name, relid, action, row_data, changed_fields, statement_only)
    VALUES (TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_RELID, substring(TG_OP, 1, 1), v_row, v_changed, false);
    RETURN NULL;
END
$$;

-- Puts a table under the audit trail (a bare name is found through the search path) and records
-- its bare name in audit.tableslist; calling it again on an audited table changes nothing.
CREATE OR REPLACE FUNCTION audit.audit_table(p_table regclass) RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    v_name text;
    v_schema text;
BEGIN
    SELECT c.relname, n.nspname INTO v_name, v_schema
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = p_table;
    IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = p_table AND tgname = 'audit_trigger_row') THEN
        EXECUTE format('CREATE TRIGGER audit_trigger_row AFTER INSERT OR UPDATE OR DELETE ON %s '
                       'FOR EACH ROW EXECUTE FUNCTION audit.if_modified_func()', p_table);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = p_table AND tgname = 'audit_trigger_stm') THEN
        EXECUTE format('CREATE TRIGGER audit_trigger_stm AFTER TRUNCATE ON %s '
                       'FOR EACH STATEMENT EXECUTE FUNCTION audit.if_modified_func()', p_table);
    END IF;
    INSERT INTO audit.tableslist (auditedtable, schemaname)
    SELECT v_name, v_schema
    WHERE NOT EXISTS (SELECT 1 FROM audit.tableslist WHERE auditedtable = v_name);
END
$$;

CREATE OR REPLACE FUNCTION addaudittrailsupport() RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    v_table record;
BEGIN
    PERFORM upg_table('audit.tableslist', NULL, NULL, NULL, ARRAY[
        'auditedtable text NOT NULL', 'schemaname text', 'added timestamptz DEFAULT now()']);
    PERFORM upg_index('audit.tableslist_auditedtable_key',
                      'CREATE UNIQUE INDEX tableslist_auditedtable_key ON audit.tableslist (auditedtable)');
    PERFORM upg_table('audit.logged_actions', 'event_id', 'bigint', 'audit.logged_actions_event_id_seq', ARRAY[
        'schema_name text NOT NULL', 'table_name text NOT NULL', 'relid oid NOT NULL',
        'session_user_name text DEFAULT session_user', 'current_user_name text DEFAULT current_user',
        'action_tstamp timestamptz NOT NULL DEFAULT now()',
        'transaction_id bigint DEFAULT txid_current()',
        'application_name text DEFAULT current_setting(''application_name'')',
        'client_addr inet DEFAULT inet_client_addr()',
        'action char(1) NOT NULL', 'row_data public.hstore', 'changed_fields public.hstore',
        'statement_only boolean NOT NULL DEFAULT false']);
    PERFORM upg_constraint('audit.logged_actions', 'logged_actions_action_check',
                           'CHECK (action IN (''I'', ''U'', ''D'', ''T''))');
    PERFORM upg_index('audit.logged_actions_table',
                      'CREATE INDEX logged_actions_table ON audit.logged_actions (table_name, action_tstamp)');
    -- a listed table that was dropped and created again gets its triggers back
    FOR v_table IN
        SELECT to_regclass(format('%I.%I', coalesce(schemaname, current_schema()), auditedtable)) AS rel
        FROM audit.tableslist
    LOOP
        IF v_table.rel IS NOT NULL
           AND NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = v_table.rel AND tgname = 'audit_trigger_row') THEN
            PERFORM audit.audit_table(v_table.rel);
        END IF;
    END LOOP;
END
$$;
