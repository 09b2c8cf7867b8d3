-- Functions of the product schema needed by the upgrade functions and by the program
-- (run in the upgrade transaction, before upgradedb-tarsel.sql).

-- Creates a table when it is missing, otherwise adds the columns it lacks (each element of p_columns
-- is one column definition, its name first). p_key names an integer key filled from the sequence
-- p_sequence (created when missing and owned by the column, so that pg_get_serial_sequence finds
-- it for row copies); the key becomes the primary key when the table has none. Existing columns are
-- never altered. Columns are looked up before any ALTER, so an up-to-date table is not locked.
CREATE OR REPLACE FUNCTION upg_table(p_table text, p_key text, p_keytype text, p_sequence text,
                                     p_columns text[]) RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    v_rel regclass;
    v_def text;
    v_col text;
    v_keydef text;
    v_defs text[] := p_columns;
BEGIN
    IF p_key IS NOT NULL AND p_sequence IS NOT NULL AND to_regclass(p_sequence) IS NULL THEN
        EXECUTE format('CREATE SEQUENCE %s AS %s', p_sequence, p_keytype);
    END IF;
    IF p_key IS NOT NULL THEN
        v_keydef := format('%I %s NOT NULL', p_key, p_keytype);
        IF p_sequence IS NOT NULL THEN
            v_keydef := v_keydef || format(' DEFAULT nextval(%L::regclass)', p_sequence);
        END IF;
        v_defs := array_prepend(v_keydef, v_defs);
    END IF;

    v_rel := to_regclass(p_table);
    IF v_rel IS NULL THEN
        EXECUTE format('CREATE TABLE %s (%s)', p_table, array_to_string(v_defs, ', '));
        v_rel := to_regclass(p_table);
    ELSE
        FOREACH v_def IN ARRAY v_defs LOOP
            v_col := lower(substring(btrim(v_def) FROM '^"?([A-Za-z0-9_]+)'));
            IF NOT EXISTS (SELECT 1 FROM pg_attribute
                           WHERE attrelid = v_rel AND attname = v_col AND NOT attisdropped) THEN
                EXECUTE format('ALTER TABLE %s ADD COLUMN %s', v_rel, v_def);
            END IF;
        END LOOP;
    END IF;

    IF p_key IS NOT NULL THEN
        IF p_sequence IS NOT NULL THEN
            IF NOT EXISTS (SELECT 1 FROM pg_attrdef d JOIN pg_attribute a
                                ON a.attrelid = d.adrelid AND a.attnum = d.adnum
                           WHERE d.adrelid = v_rel AND a.attname = p_key) THEN
                EXECUTE format('ALTER TABLE %s ALTER COLUMN %I SET DEFAULT nextval(%L::regclass)',
                               v_rel, p_key, p_sequence);
            END IF;
            IF pg_get_serial_sequence(v_rel::text, p_key) IS NULL THEN
                EXECUTE format('ALTER SEQUENCE %s OWNED BY %s.%I', p_sequence, v_rel, p_key);
            END IF;
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = v_rel AND contype = 'p') THEN
            EXECUTE format('ALTER TABLE %s ADD PRIMARY KEY (%I)', v_rel, p_key);
        END IF;
    END IF;
END
$$;

-- Creates an index (or any object named p_name) from its definition when no relation of that name
-- exists; a CREATE INDEX IF NOT EXISTS would lock the table at every start.
CREATE OR REPLACE FUNCTION upg_index(p_name text, p_definition text) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    IF to_regclass(p_name) IS NULL THEN
        EXECUTE p_definition;
    END IF;
END
$$;

-- Adds a named constraint to a table when the table has none of that name.
CREATE OR REPLACE FUNCTION upg_constraint(p_table text, p_name text, p_definition text) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = to_regclass(p_table) AND conname = p_name) THEN
        EXECUTE format('ALTER TABLE %s ADD CONSTRAINT %I %s', to_regclass(p_table), p_name, p_definition);
    END IF;
END
$$;

-- Re-aligns the sequences owned by the columns of a table (bare name, found through the search path)
-- with the highest value stored, so that the next key follows it; an empty table starts again at 1.
-- A table without such a column, or an unknown name, is left alone. Returns the sequences set.
CREATE OR REPLACE FUNCTION fixsequence(p_table text) RETURNS integer
    LANGUAGE plpgsql
AS $$
DECLARE
    v_rel regclass := coalesce(to_regclass(quote_ident(p_table)), to_regclass(p_table));
    v_col record;
    v_seq text;
    v_max bigint;
    v_count integer := 0;
BEGIN
    IF v_rel IS NULL THEN
        RETURN 0;
    END IF;
    FOR v_col IN SELECT attname FROM pg_attribute
                 WHERE attrelid = v_rel AND attnum > 0 AND NOT attisdropped ORDER BY attnum LOOP
        v_seq := pg_get_serial_sequence(v_rel::text, v_col.attname);
        CONTINUE WHEN v_seq IS NULL;
        EXECUTE format('SELECT max(%I)::bigint FROM %s', v_col.attname, v_rel) INTO v_max;
        IF v_max IS NULL THEN
            PERFORM setval(v_seq, 1, false);
        ELSE
            PERFORM setval(v_seq, v_max, true);
        END IF;
        v_count := v_count + 1;
    END LOOP;
    RETURN v_count;
END
$$;
