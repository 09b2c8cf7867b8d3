-- Common functions, run at every start before the upgrade transaction (autocommit).
-- Every statement here must be safe to run again: CREATE OR REPLACE, guarded creations.
-- The product schema is the first schema of myvars.schema ("tarsel,public" by default); the session's
-- search path starts with it, so unqualified objects land there once it exists.

DO $$
DECLARE
    v_schema text := nullif(btrim(split_part(coalesce(current_setting('myvars.schema', true), ''), ',', 1)), '');
BEGIN
    v_schema := coalesce(v_schema, 'tarsel');
    -- CREATE SCHEMA IF NOT EXISTS still asks for the CREATE right on the database: test first.
    IF NOT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = v_schema) THEN
        EXECUTE format('CREATE SCHEMA %I', v_schema);
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'hstore') THEN
        CREATE EXTENSION hstore WITH SCHEMA public;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'unaccent') THEN
        CREATE EXTENSION unaccent WITH SCHEMA public;
    END IF;
END
$$;

-- Keeps the ASCII characters of a text (country texts are folded as lower(onlyascii(unaccent(x)))).
CREATE OR REPLACE FUNCTION public.onlyascii(p_text text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
    SELECT regexp_replace(p_text, '[^\x01-\x7F]', '', 'g')
$$;

-- Normalised form of a release or title code, applied to both sides of every code comparison and
-- written back over codes, so it must be idempotent; IMMUTABLE so that it can back an index.
--   * a number that a spreadsheet turned into "3760123456789.0" loses its ".0";
--   * upper case, only the letters A-Z and digits are kept (hyphens, blanks, dots, slashes go):
--     "fr-z03-14-00123" and "FRZ031400123" are one ISRC;
--   * a code of 11 to 14 digits is a GTIN (UPC-A, EAN-13, GTIN-14, or a UPC-A whose leading zero a
--     spreadsheet dropped): it is written in its 13-digit EAN form when it has one, so the UPC-A
--     "012345678905", the EAN-13 "0012345678905" and the GTIN-14 "00012345678905" compare equal;
--     a GTIN-14 with a packaging digit keeps its 14 digits.
CREATE OR REPLACE FUNCTION public.shortcode(p_code text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
    SELECT CASE
               WHEN c ~ '^[0-9]{11,14}$' AND length(ltrim(c, '0')) <= 13 THEN lpad(ltrim(c, '0'), 13, '0')
               ELSE c
           END
    FROM (SELECT upper(regexp_replace(regexp_replace(p_code, '^\s*([0-9]+)\.0*\s*$', '\1'),
                                      '[^0-9A-Za-z]', '', 'g')) AS c) AS s
$$;

-- Rounds to a number of decimals, halves to the even neighbour (round(numeric) takes halves away
-- from zero, so a tie rounded to an odd last digit steps back towards zero). One expression without
-- a FROM clause and not STRICT (a Null still gives Null), so that the planner inlines it.
CREATE OR REPLACE FUNCTION public.round_half_even(p_value numeric, p_places integer DEFAULT 0) RETURNS numeric
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT round(CASE WHEN abs(p_value - round(p_value, p_places)) * 10::numeric ^ p_places = 0.5
                           AND mod(round(p_value, p_places) * 10::numeric ^ p_places, 2) <> 0
                      THEN round(p_value, p_places) - sign(p_value) * 10::numeric ^ (-p_places)
                      ELSE round(p_value, p_places) END, p_places)
$$;

-- Amount rounding shared with the client's cent rounding: to 4 decimals first, then to cents, both
-- halves to even. A double goes through its 15-significant-digit decimal form (the float8 to numeric
-- cast), which the client reproduces with "%.15g", so both sides see the same decimal. Null gives 0.
CREATE OR REPLACE FUNCTION public.arrondis(p_value numeric) RETURNS numeric
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
AS $$
DECLARE
    v_r4 numeric;
BEGIN
    IF p_value IS NULL THEN
        RETURN 0;
    END IF;
    -- two statements, so that each rounding is inlined on a plain value
    v_r4 := public.round_half_even(p_value, 4);
    RETURN public.round_half_even(v_r4, 2);
END
$$;

CREATE OR REPLACE FUNCTION public.arrondis(p_value double precision) RETURNS double precision
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT public.arrondis(p_value::numeric)::double precision
$$;
