-- Statement computation of the new calculator, installed after the file named by
-- config.statementsversion, at every start and on demand by the statements wizard.
-- Every amount is numeric inside; float8 only when written to a result table, once rounded.
-- Line money is kept at 4 decimals (stmt_r4), contract and beneficiary money at cents (arrondis).

-- The computation lock: one exclusive holder (a computation) or shared holders (readers that act
-- on the results). Transaction-level, so it ends with the statement or transaction that took it.
CREATE OR REPLACE FUNCTION statements_try_lock(p_shared boolean) RETURNS boolean
    LANGUAGE sql VOLATILE
AS $$
    SELECT CASE WHEN p_shared THEN pg_try_advisory_xact_lock_shared(54105, 1)
                ELSE pg_try_advisory_xact_lock(54105, 1) END
$$;

-- Takes the exclusive computation lock, or fails with who started the run under way.
CREATE OR REPLACE FUNCTION stmt_lock_for_run() RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    v_calc record;
BEGIN
    IF NOT statements_try_lock(false) THEN
        SELECT username, started INTO v_calc FROM calculations WHERE stopped IS NULL
        ORDER BY idcalculation DESC LIMIT 1;
        RAISE EXCEPTION 'Un calcul de décomptes est déjà en cours sur cette base (lancé par % le %) : réessayez quand il sera terminé',
            COALESCE(v_calc.username, '?'), COALESCE(to_char(v_calc.started, 'DD/MM/YYYY HH24:MI'), '?');
    END IF;
END
$$;

-- Not SECURITY DEFINER: SET ROLE is refused inside such functions.
CREATE OR REPLACE FUNCTION setrole(p_role text) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    EXECUTE format('SET ROLE %I', p_role);
END
$$;

-- Line money: 4 decimals, halves to even. PL/pgSQL, so that a costly argument is computed once.
CREATE OR REPLACE FUNCTION stmt_r4(p_value numeric) RETURNS numeric
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
AS $$
BEGIN
    RETURN public.round_half_even(p_value, 4);
END
$$;

-- A share or ratio as the statements print it: at most 4 decimals, no trailing zeros, decimal comma.
CREATE OR REPLACE FUNCTION stmt_fmt(p_value numeric) RETURNS text
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT replace(trim_scale(public.round_half_even(p_value, 4))::text, '.', ',')
$$;

-- Countries whose sales take the French SDRM rate.
CREATE OR REPLACE FUNCTION stmt_isfrench(p_code3l text) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT COALESCE(upper(p_code3l) IN ('FRA', 'FXX', 'GLP', 'GUF', 'MTQ', 'REU', 'MYT', 'SPM', 'NCL', 'PYF',
                                        'AND', 'MCO'), false)
$$;

CREATE OR REPLACE FUNCTION stmt_notice(p_text text) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    RAISE NOTICE '%', translate(p_text, E'\r\n', '  ');
END
$$;

CREATE OR REPLACE FUNCTION stmt_error(p_typ text, p_msg text, p_idcontrat integer DEFAULT NULL,
                                      p_idvente integer DEFAULT NULL, p_iddistributeur integer DEFAULT NULL,
                                      p_idtypedistributeur integer DEFAULT NULL, p_idpays integer DEFAULT NULL,
                                      p_idtitre integer DEFAULT NULL, p_idsupport integer DEFAULT NULL,
                                      p_qte bigint DEFAULT NULL, p_montant numeric DEFAULT NULL) RETURNS void
    LANGUAGE sql
AS $$
    INSERT INTO tmperrors (idvente, idcontrat, iddistributeur, idtypedistributeur, idpays, idtitre, idsupport,
                           qte, montant, typ, msg)
    VALUES (p_idvente, p_idcontrat, p_iddistributeur, p_idtypedistributeur, p_idpays, p_idtitre, p_idsupport,
            p_qte, p_montant::float8, p_typ, left(p_msg, 200))
$$;

-- Drops the work tables a previous run of this transaction left (without the notices of IF EXISTS,
-- which the wizard would receive).
CREATE OR REPLACE FUNCTION stmt_drop_work(p_tables text[]) RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY p_tables LOOP
        IF to_regclass('pg_temp.' || t) IS NOT NULL THEN
            EXECUTE format('DROP TABLE pg_temp.%I', t);
        END IF;
    END LOOP;
END
$$;

-- Fresh statistics for a result table just filled. The ones it keeps may be those of a run for one
-- beneficiary: planned on them, the balances of a run for everyone join thousands of rows by nested
-- loops. Only the owner may take them; for another role the table keeps its statistics.
CREATE OR REPLACE FUNCTION stmt_analyze(p_table regclass) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    IF pg_has_role(current_user, (SELECT c.relowner FROM pg_class c WHERE c.oid = p_table), 'USAGE') THEN
        EXECUTE format('ANALYZE %s', p_table);
    END IF;
END
$$;

-- Tier intervals of every tier set of the given contracts: tier i covers (lo, hi], NULL bounds open.
CREATE OR REPLACE FUNCTION stmt_build_tiers(p_contrats integer[]) RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    p record;
    v_lim numeric[];
    v_rate numeric[];
    v_k integer;
    v_prev numeric;
BEGIN
    FOR p IN SELECT * FROM paliers WHERE idcontrat = ANY (p_contrats) ORDER BY idpalier LOOP
        IF p.assessonamounts THEN
            v_lim := ARRAY[p.amountp1, p.amountp2, p.amountp3, p.amountp4, p.amountp5, p.amountp6, p.amountp7,
                           p.amountp8, p.amountp9]::numeric[];
        ELSE
            v_lim := ARRAY[p.qtep1, p.qtep2, p.qtep3, p.qtep4, p.qtep5, p.qtep6, p.qtep7, p.qtep8, p.qtep9]::numeric[];
        END IF;
        v_rate := ARRAY[p.qpp1, p.qpp2, p.qpp3, p.qpp4, p.qpp5, p.qpp6, p.qpp7, p.qpp8, p.qpp9, p.qpp10]::numeric[];
        v_k := 10;
        v_prev := NULL;
        FOR i IN 1..9 LOOP
            IF v_lim[i] IS NULL OR v_lim[i] <= 0 OR v_lim[i] <= v_prev THEN
                IF v_lim[i] > 0 AND v_lim[i] <= v_prev THEN
                    PERFORM stmt_error('PAL', format('Palier %s mal défini : %s', p.name,
                                                     format('limite %s non croissante', i)), p.idcontrat);
                END IF;
                v_k := i;
                EXIT;
            END IF;
            v_prev := v_lim[i];
        END LOOP;
        FOR i IN 1..v_k LOOP
            IF v_rate[i] IS NULL THEN
                PERFORM stmt_error('PAL', format('Palier %s mal défini : %s', p.name, format('taux %s vide', i)),
                                   p.idcontrat);
            END IF;
            INSERT INTO _stmt_tiers (idpalier, i, lo, hi, rate, onamount)
            VALUES (p.idpalier, i, CASE WHEN i > 1 THEN v_lim[i - 1] END, CASE WHEN i < v_k THEN v_lim[i] END,
                    COALESCE(v_rate[i], 0), COALESCE(p.assessonamounts, false));
        END LOOP;
    END LOOP;
END
$$;

-- Splits the lines of _stmt_ln at tier limits, prices and rates them, and writes them to tmpven.
CREATE OR REPLACE FUNCTION stmt_write_lines(p_tauxgsdrm numeric, p_tauxpdetail numeric) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM stmt_drop_work(ARRAY['_stmt_seg']);
    -- OFFSET 0 keeps a step's columns computed once: pulled up into the next step, each use of a
    -- column would compute its expression again (the line money several times over). The steps
    -- carry only what they compute with; the descriptive columns join back at the end, so that
    -- the sorts of the windows move narrow rows.
    CREATE TEMP TABLE _stmt_seg ON COMMIT DROP AS
    WITH b AS (
        SELECT l.lid, l.idvente, l.idcontrat, l.tors, l.idsupport, l.idtitre, l.s, l.p, l.q, l.vqte, l.montant, l.ppu,
               l.catprix, l.idtype, l.isstream, l.issynchro, l.ispub, l.datevente, l.dateorigin, l.idprojet,
               l.gererpaliers, l.supportcourt, l.iscompil, l.declarsdrm, l.isphysical, l.qteiszero, l.equivalence,
               m.idcanalvente, cp.idpalier, ch.idbaseprix, ch.coeff::numeric AS chcoeff, ch.coeffdenominateur::numeric AS chden,
               ch.beneficierpaliers, ch.franchirpaliers, ch.gererreserves, ch.gerercpubs,
               ch.baseredevance::numeric AS chbase, ch.libelle AS chlibelle,
               ch.sdrmrate_forced_fr::numeric AS forcedfr, ch.sdrmrate_forced_etr::numeric AS forcedetr,
               k.baseredevance::numeric AS kbase, k.tauxmini::numeric AS tauxmini, k.qpsynchro::numeric AS qpsynchro,
               COALESCE(k.abatsupcourts::numeric, 0) AS abatsupcourts, COALESCE(k.abatcompil::numeric, 0) AS abatcompil,
               COALESCE(k.pctretours::numeric, 0) AS pctretours,
               COALESCE(k.pctretourssupcourts::numeric, 0) AS pctretourssupcourts, cc.d0,
               CASE WHEN l.issynchro THEN 'rcpt'
                    WHEN m.idcanalvente IS NULL THEN 'none'
                    WHEN ch.idbaseprix IN (2, 5, 8) THEN 'rcpt'
                    WHEN ch.idbaseprix IN (0, 1, 3, 4, 6) THEN 'price'
                    ELSE 'unknown' END AS mode,
               CASE WHEN l.issynchro THEN 2 ELSE ch.idbaseprix END AS bp,
               (m.idcanalvente IS NOT NULL AND ch.franchirpaliers IS NOT FALSE AND NOT l.issynchro
                AND NOT l.qteiszero) AS counts,
               (m.idcanalvente IS NOT NULL AND ch.beneficierpaliers IS NOT FALSE AND l.gererpaliers IS TRUE
                AND cp.idpalier IS NOT NULL) AS applies,
               COALESCE(ta.onamount, false) AS onamount,
               CASE WHEN l.equivalence = 0 THEN 0 ELSE l.q * l.s / l.equivalence END AS qteeq
        FROM _stmt_ln l JOIN contrats k ON k.idcontrat = l.idcontrat JOIN _stmt_c cc ON cc.idcontrat = l.idcontrat
             LEFT JOIN _stmt_match m ON m.lid = l.lid AND m.rk = 1
             LEFT JOIN _stmt_chpal cp ON cp.idcanalvente = m.idcanalvente
             LEFT JOIN canauxvente ch ON ch.idcanalvente = m.idcanalvente
             LEFT JOIN (SELECT idpalier, bool_or(onamount) AS onamount FROM _stmt_tiers GROUP BY idpalier) AS ta
                 ON ta.idpalier = cp.idpalier
    ), pr AS (
        SELECT b.*,
               CASE WHEN b.mode = 'price' THEN
                   CASE b.bp WHEN 6 THEN b.catprix WHEN 4 THEN stmt_r4(COALESCE(b.chcoeff, 0)) ELSE b.ppu END END AS prixu0,
               CASE WHEN b.mode = 'price' THEN
                   CASE b.bp WHEN 0 THEN b.ppu WHEN 1 THEN stmt_r4(b.ppu * p_tauxgsdrm)
                             WHEN 3 THEN stmt_r4(b.ppu * p_tauxpdetail) WHEN 6 THEN b.catprix
                             ELSE stmt_r4(COALESCE(b.chcoeff, 0)) END END AS prix0
        FROM b OFFSET 0
    ), br AS (
        SELECT pr.*,
               CASE WHEN pr.mode = 'price' THEN COALESCE(stmt_r4(pr.q * pr.prix0), 0)
                    WHEN pr.mode = 'rcpt' THEN pr.montant ELSE 0 END AS brut0
        FROM pr OFFSET 0
    ), m AS (
        SELECT br.*, CASE WHEN br.counts THEN br.qteeq ELSE 0 END AS dq, CASE WHEN br.counts THEN br.brut0 ELSE 0 END AS da,
               COALESCE(vp.qte::numeric, 0) + COALESCE(sum(CASE WHEN br.counts THEN br.qteeq ELSE 0 END) OVER w, 0) AS mq,
               COALESCE(vp.ca::numeric, 0) + COALESCE(sum(CASE WHEN br.counts THEN br.brut0 ELSE 0 END) OVER w, 0) AS ma
        FROM br LEFT JOIN LATERAL (
                 SELECT v.qte, v.ca FROM ventesprojets v
                 WHERE v.idprojet = br.idprojet AND v.idcontrat = br.idcontrat AND v.datecloture < br.d0
                 ORDER BY v.datecloture DESC, v.idvp DESC LIMIT 1) AS vp ON true
        WINDOW w AS (PARTITION BY br.idcontrat, br.idprojet
                     ORDER BY br.datevente, COALESCE(br.dateorigin, br.datevente), br.idvente, br.idsupport
                     ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)
    ), mm AS (
        SELECT m.*, CASE WHEN m.onamount THEN m.ma ELSE m.mq END AS mv, CASE WHEN m.onamount THEN m.da ELSE m.dq END AS dv,
               (m.applies AND m.counts AND CASE WHEN m.onamount THEN m.da ELSE m.dq END > 0) AS split
        FROM m
    ), sg AS (
        SELECT mm.*, COALESCE(t.i, 1) AS numpalier, COALESCE(t.rate, 0) AS rate, t.hi AS thi,
               CASE WHEN mm.split THEN (least(mm.mv + mm.dv, t.hi) - greatest(mm.mv, t.lo)) / mm.dv ELSE 1 END AS f,
               CASE WHEN mm.split THEN round(least(mm.mv + mm.dv, t.hi))
                    WHEN mm.applies THEN round(mm.mv + mm.dv) ELSE 0 END AS cumul
        FROM mm LEFT JOIN LATERAL (
            SELECT t.* FROM _stmt_tiers t
            WHERE t.idpalier = mm.idpalier
              AND CASE WHEN mm.split THEN least(mm.mv + mm.dv, t.hi) - greatest(mm.mv, t.lo) > 0
                       WHEN mm.applies THEN t.i = (SELECT min(t2.i) FROM _stmt_tiers t2 WHERE t2.idpalier = mm.idpalier
                                                     AND (t2.hi IS NULL OR mm.mv <= t2.hi))
                       ELSE t.i = 1 END) AS t ON true
    ), q AS (
        SELECT sg.*, sg.q * sg.f AS qs, stmt_r4(sg.montant * sg.f) AS montants, round(COALESCE(sg.vqte, 0) * sg.f) AS qteinit,
               stmt_r4(sg.rate * COALESCE(sg.chcoeff, 100) / COALESCE(NULLIF(sg.chden, 0), 100)) AS tiertaux
        FROM sg OFFSET 0
    ), q2 AS (
        SELECT q.*,
               CASE WHEN q.mode = 'price' THEN COALESCE(stmt_r4(q.qs * q.prix0), 0)
                    WHEN q.mode = 'rcpt' THEN q.montants ELSE 0 END AS bruts
        FROM q OFFSET 0
    ), cpn AS (
        -- the campaign discount, capped per contract and campaign in line order: by units, then by
        -- the discount amount granted; the row that reaches a cap gets its part
        SELECT q2.*, cp.idcpub, COALESCE(cp.pct, 0) AS dpub0, cp.maxqte, cp.cap, q2.bruts * COALESCE(cp.pct, 0) / 100 AS damt
        FROM q2 LEFT JOIN LATERAL stmt_campaign(q2.idcontrat, q2.tors, q2.idsupport, q2.idtitre, q2.datevente) AS cp
             ON q2.ispub AND q2.gerercpubs IS TRUE AND q2.mode <> 'none' AND NOT q2.issynchro
    ), cpq AS (
        SELECT cpn.*,
               CASE WHEN cpn.idcpub IS NULL OR COALESCE(cpn.maxqte, 0) <= 0 OR cpn.qs <= 0 THEN 1
                    ELSE greatest(0, least(1, (cpn.maxqte - COALESCE(sum(cpn.qs) OVER wc, 0)) / cpn.qs)) END AS fq
        FROM cpn
        WINDOW wc AS (PARTITION BY cpn.idcontrat, cpn.idcpub
                      ORDER BY cpn.datevente, COALESCE(cpn.dateorigin, cpn.datevente), cpn.idvente, cpn.idsupport, cpn.numpalier
                      ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)
    ), cpa AS (
        SELECT cpq.*,
               cpq.dpub0 * cpq.fq
               * CASE WHEN cpq.idcpub IS NULL OR COALESCE(cpq.cap, 0) <= 0 OR cpq.damt * cpq.fq <= 0 THEN 1
                      ELSE greatest(0, least(1, (cpq.cap - COALESCE(sum(cpq.damt * cpq.fq) OVER wc, 0)) / (cpq.damt * cpq.fq))) END AS dpub
        FROM cpq
        WINDOW wc AS (PARTITION BY cpq.idcontrat, cpq.idcpub
                      ORDER BY cpq.datevente, COALESCE(cpq.dateorigin, cpq.datevente), cpq.idvente, cpq.idsupport, cpq.numpalier
                      ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING)
    ), bq AS (
        SELECT q.*,
               CASE WHEN q.mode = 'none' OR q.mode = 'unknown' THEN 0
                    WHEN q.issynchro THEN COALESCE(q.qpsynchro, 0)
                    WHEN q.bp = 4 THEN 100
                    WHEN q.tauxmini > 0 AND q.tiertaux > 0 AND q.tiertaux < q.tauxmini THEN q.tauxmini
                    ELSE q.tiertaux
               END AS taux,
               CASE WHEN q.mode = 'none' OR q.issynchro THEN 0 ELSE
                   stmt_r4(100 * (1 - (1 - CASE WHEN q.tors = 'S' AND q.supportcourt THEN greatest(0, least(100, q.abatsupcourts)) ELSE 0 END / 100)
                                    * (1 - CASE WHEN q.tors = 'S' AND q.iscompil THEN greatest(0, least(100, q.abatcompil)) ELSE 0 END / 100)
                                    * (1 - CASE WHEN q.tors = 'S' THEN COALESCE((
                                              SELECT greatest(0, least(100, COALESCE(max(lc.abattement::numeric), 0)))
                                              FROM lienscontratscategories lc
                                              WHERE lc.idcontrat = q.idcontrat
                                                AND (lc.idtypedistributeur IS NULL OR lc.idtypedistributeur = q.idtype)
                                                AND lc.idcategoriesupport IN (SELECT sc.idcategoriesupport
                                                                              FROM lienssupportscategories sc
                                                                              WHERE sc.idsupport = q.idsupport)), 0) ELSE 0 END / 100)
                                    * (1 - q.dpub / 100)
                                    * COALESCE(q.chbase, 100) / 100))
               END AS ajustsup
        FROM cpa AS q OFFSET 0
    ), ad AS (
        SELECT bq.*,
               CASE WHEN bq.mode = 'none' OR bq.mode = 'unknown' THEN 0
                    WHEN bq.issynchro THEN stmt_r4(bq.bruts * bq.p * bq.taux / 100)
                    ELSE stmt_r4(bq.bruts * bq.p * (1 - bq.ajustsup / 100) * COALESCE(bq.kbase, 100) / 100 * bq.taux / 100)
               END AS brutad,
               (bq.tors = 'S' AND bq.declarsdrm AND NOT bq.isstream AND NOT bq.issynchro AND bq.idcanalvente IS NOT NULL) AS sdrm
        FROM bq OFFSET 0
    )
    SELECT ad.*,
           CASE WHEN ad.gererreserves IS TRUE AND ad.isphysical AND ad.vqte > 0 AND NOT ad.isstream AND NOT ad.issynchro
                     AND ad.brutad > 0
                THEN stmt_r4(ad.brutad * CASE WHEN ad.supportcourt THEN ad.pctretourssupcourts ELSE ad.pctretours END / 100)
                ELSE 0 END AS retours,
           CASE WHEN ad.sdrm THEN CASE WHEN ad.ppu IS NOT NULL THEN stmt_r4(ad.qs * ad.ppu * p_tauxgsdrm * ad.p)
                                       ELSE stmt_r4(ad.montants * ad.p) END ELSE 0 END AS assiette,
           CASE WHEN ad.mode = 'price' THEN ad.prixu0
                WHEN ad.mode = 'rcpt' THEN stmt_r4(ad.montants / NULLIF(ad.qteinit, 0)) END AS prixu,
           CASE WHEN ad.mode = 'price' THEN ad.prix0 END AS prix,
           CASE WHEN ad.counts THEN ad.dq * ad.f ELSE 0 END AS qteeqtoadd,
           CASE WHEN ad.counts THEN ad.bruts ELSE 0 END AS capo,
           x.batch, x.idcoffret, x.proratan, x.proratad, x.prorata, x.vmontant, x.iddistributeur, x.idpays, x.source,
           x.code2l, x.poidspays, x.french, x.refsupport, x.typesupport, x.nomsupport, x.titles, x.idtypesupport
    FROM ad JOIN _stmt_ln x ON x.lid = ad.lid;

    -- one special SDRM rate per contract and territory: the lowest channel's that forced one
    INSERT INTO _stmt_sdrm (idcontrat, fr, etr, frs, etrs)
    SELECT c.idcontrat, k.tauxcotisationsdrmfr::numeric AS fr, k.tauxcotisationsdrmetr::numeric AS etr, f.frs, e.etrs
    FROM (SELECT DISTINCT idcontrat FROM _stmt_ln) AS c JOIN contrats k USING (idcontrat)
         LEFT JOIN (SELECT DISTINCT ON (s.idcontrat) s.idcontrat, s.forcedfr AS frs FROM _stmt_seg s
                    WHERE s.sdrm AND s.french AND s.forcedfr IS NOT NULL ORDER BY s.idcontrat, s.idcanalvente) AS f
             USING (idcontrat)
         LEFT JOIN (SELECT DISTINCT ON (s.idcontrat) s.idcontrat, s.forcedetr AS etrs FROM _stmt_seg s
                    WHERE s.sdrm AND NOT s.french AND s.forcedetr IS NOT NULL ORDER BY s.idcontrat, s.idcanalvente) AS e
             USING (idcontrat);
    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT DISTINCT s.idcontrat, 'SDR',
           format('Taux SDRM forcé du canal %s différent de %s : taux %s retenu', s.idcanalvente,
                  stmt_fmt(CASE WHEN s.french THEN r.frs ELSE r.etrs END), stmt_fmt(CASE WHEN s.french THEN r.frs ELSE r.etrs END))
    FROM _stmt_seg s JOIN _stmt_sdrm r USING (idcontrat)
    WHERE s.sdrm AND CASE WHEN s.french THEN s.forcedfr <> r.frs ELSE s.forcedetr <> r.etrs END;

    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT DISTINCT s.idcontrat, 'PBX', format('Canal %s : base de prix %s inconnue : taux 0', s.idcanalvente,
                                               COALESCE(s.idbaseprix::text, ''))
    FROM _stmt_seg s WHERE s.mode = 'unknown';
    INSERT INTO tmperrors (idvente, idcontrat, iddistributeur, idtypedistributeur, idpays, idtitre, idsupport,
                           qte, montant, typ, msg)
    SELECT DISTINCT ON (s.idvente, s.idcontrat) s.idvente, s.idcontrat, s.iddistributeur, s.idtype, s.idpays, s.idtitre,
           s.idsupport, s.vqte, s.vmontant, 'PPD',
           format('Pas de prix (PPD ni catégorie de prix) pour la base de prix %s : montant 0', s.bp)
    FROM _stmt_seg s WHERE s.mode = 'price' AND s.prix0 IS NULL ORDER BY s.idvente, s.idcontrat;
    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT DISTINCT s.idcontrat, 'SYN', 'Synchro sans quote-part synchro sur le contrat : taux 0'
    FROM _stmt_seg s WHERE s.issynchro AND s.taux = 0;

    INSERT INTO tmpven (id, idcontrat, idprojet, iddistributeur, idtypedistributeur, uniqueobjectid, provenance,
                        typedistrib, taux, isstream, issynchro, pubindicator, qte, qteiszero, qteaj, qteinitiale,
                        qteeqtoadd, capourventesanterieures, montant, brutad, retours, brut, ajustsup, prix, prixu,
                        coeff, equivalence, baseprix, prorata, proratan, proratad, refsupport, typesupport, nomsupport,
                        titles, supportcourt, datevente, dateorigin, pays, libellecanal, numpalier, cumulventes,
                        poidspays, drm, assiettesdrm_fr, assiettesdrm_etr, assiettesdrm_fr_special,
                        assiettesdrm_etr_special, debug, idsupport, idtitre, idcoffret, idcanalvente)
    SELECT s.idvente, s.idcontrat, s.idprojet, s.iddistributeur, s.idtype,
           CASE WHEN s.tors = 'S' THEN 'S' || s.idsupport ELSE 'T' || s.idtitre END || '/' || s.idcontrat,
           s.source, td.libelle, s.taux, s.isstream, s.issynchro, s.ispub, s.qs, s.qteiszero, round(s.qteeq * s.f),
           s.qteinit, s.qteeqtoadd, s.capo, s.montants, s.brutad, s.retours, s.bruts, s.ajustsup, s.prix, s.prixu,
           s.chcoeff, s.equivalence, CASE WHEN s.mode <> 'none' THEN s.bp END, s.prorata, s.proratan, s.proratad,
           s.refsupport, s.typesupport, s.nomsupport, s.titles, s.supportcourt, s.datevente, s.dateorigin, s.code2l,
           CASE WHEN s.issynchro THEN 'Synchro' WHEN s.mode = 'none' THEN '(aucun canal)' ELSE s.chlibelle END,
           s.numpalier, s.cumul, s.poidspays,
           stmt_r4(s.assiette * CASE WHEN s.french THEN CASE WHEN s.forcedfr IS NULL THEN COALESCE(r.fr, 0) ELSE COALESCE(r.frs, 0) END
                                     ELSE CASE WHEN s.forcedetr IS NULL THEN COALESCE(r.etr, 0) ELSE COALESCE(r.etrs, 0) END END / 100),
           CASE WHEN s.french AND s.forcedfr IS NULL THEN s.assiette ELSE 0 END,
           CASE WHEN NOT s.french AND s.forcedetr IS NULL THEN s.assiette ELSE 0 END,
           CASE WHEN s.french AND s.forcedfr IS NOT NULL THEN s.assiette ELSE 0 END,
           CASE WHEN NOT s.french AND s.forcedetr IS NOT NULL THEN s.assiette ELSE 0 END,
           left(format('brut=%s×%s; P=%s/%s; adj=%s%%; base=%s%%; taux=%s%% (palier %s, M %s→%s); brutad=%s',
                       trim_scale(s.qs), COALESCE(s.prix::text, 'montant'), COALESCE(trim_scale(s.proratan)::text, '?'),
                       COALESCE(trim_scale(s.proratad)::text, '?'), trim_scale(s.ajustsup), trim_scale(COALESCE(s.kbase, 100)),
                       trim_scale(s.taux), s.numpalier, trim_scale(s.mv), trim_scale(s.mv + s.dv * s.f), s.brutad), 1000),
           s.idsupport, s.idtitre, s.idcoffret, s.idcanalvente
    FROM _stmt_seg s LEFT JOIN _stmt_sdrm r USING (idcontrat)
         LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = s.idtype
    ORDER BY s.batch, s.idcontrat, s.idprojet NULLS LAST, s.datevente, COALESCE(s.dateorigin, s.datevente), s.idvente,
             s.idsupport, s.numpalier;
END
$$;

-- The campaign of a line: the lowest campaign of its release or title running at the sale date,
-- with the discount of the bracket its net price falls in and that bracket's caps.
CREATE OR REPLACE FUNCTION stmt_campaign(p_idcontrat integer, p_tors text, p_idsupport integer, p_idtitre integer,
                                         p_date date)
    RETURNS TABLE(idcpub integer, pct numeric, maxqte integer, cap numeric)
    LANGUAGE sql STABLE
AS $$
    SELECT cp.idcpub, greatest(0, least(100, COALESCE(b.pct::numeric, 0))), b.maxqte,
           CASE WHEN b.maxpct > 0
                THEN b.maxpct::numeric / 100 * (CASE WHEN b.onpt IS TRUE THEN cp.prixtarif ELSE cp.prixnet END)::numeric END
    FROM cpubs cp JOIN contrats k ON k.idcontrat = p_idcontrat
         LEFT JOIN LATERAL (
             SELECT v.* FROM (VALUES
                 (1, k.cp1montantmin, k.cp1montantmax, k.cp1abatpct, k.cp1maxqte, k.cp1maxabatpct, k.cp1maxabatpt),
                 (2, k.cp2montantmin, k.cp2montantmax, k.cp2abatpct, k.cp2maxqte, k.cp2maxabatpct, k.cp2maxabatpt),
                 (3, k.cp3montantmin, k.cp3montantmax, k.cp3abatpct, k.cp3maxqte, k.cp3maxabatpct, k.cp3maxabatpt),
                 (4, k.cp4montantmin, k.cp4montantmax, k.cp4abatpct, k.cp4maxqte, k.cp4maxabatpct, k.cp4maxabatpt))
                 AS v(n, mn, mx, pct, maxqte, maxpct, onpt)
             WHERE v.mn > 0 AND cp.prixnet >= v.mn AND cp.prixnet <= v.mx
             ORDER BY v.n LIMIT 1) AS b ON true
    WHERE p_date BETWEEN cp.datedebut::date AND cp.datefin::date
      AND ((p_tors = 'S' AND EXISTS (SELECT 1 FROM pubssupp ps WHERE ps.idcpub = cp.idcpub AND ps.idsupport = p_idsupport))
           OR (p_tors = 'T' AND EXISTS (SELECT 1 FROM pubstitles pt WHERE pt.idcpub = cp.idcpub AND pt.idtitre = p_idtitre)))
    ORDER BY cp.idcpub
    LIMIT 1
$$;

-- The tmpven rows of the contracts of one chunk of beneficiaries (the contracts first met with them).
DROP FUNCTION IF EXISTS stmt_compute_lines(integer, numeric, numeric);
CREATE FUNCTION stmt_compute_lines(p_chunk integer, p_tauxgsdrm numeric, p_tauxpdetail numeric)
    RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    TRUNCATE _stmt_ln;
    PERFORM stmt_drop_work(ARRAY['_stmt_cast', '_stmt_match', '_stmt_chpal']);
    -- the casting of each contract on each release: a complete manual one, else the computed one,
    -- else an incomplete manual one (share 0)
    CREATE TEMP TABLE _stmt_cast ON COMMIT DROP AS
    SELECT DISTINCT ON (k.idcontrat, k.idsupport) k.idcontrat, k.idsupport, k.proratan::numeric AS pn,
           k.proratad::numeric AS pd, k.nbtitres,
           CASE WHEN COALESCE(k.nbtitres, 0) = 0 AND k.proratan IS NOT NULL AND k.proratad IS NOT NULL
                     AND k.proratad <> 0 THEN 1
                WHEN k.nbtitres > 0 THEN 2 ELSE 3 END AS kind
    FROM castings k JOIN _stmt_c c ON c.idcontrat = k.idcontrat AND c.chunk = p_chunk
    WHERE COALESCE(k.nbtitres, 0) >= 0
    ORDER BY k.idcontrat, k.idsupport, kind, k.idcasting;
    ALTER TABLE _stmt_cast ADD COLUMN p numeric, ADD COLUMN prorata text;
    UPDATE _stmt_cast k SET
        p = CASE k.kind WHEN 1 THEN k.pn / k.pd WHEN 2 THEN COALESCE(k.pn / NULLIF(k.pd, 0), 0) ELSE 0 END,
        prorata = CASE WHEN k.kind = 2 THEN
                           k.nbtitres || '/' || n.n
                           || CASE WHEN n.n = 0 OR COALESCE(k.pn / NULLIF(k.pd, 0), 0) <> k.nbtitres::numeric / n.n
                                   THEN ' (' || replace(to_char(round(100 * COALESCE(k.pn / NULLIF(k.pd, 0), 0), 2),
                                                                'FM9999990.00'), '.', ',') || ' %)'
                                   ELSE '' END
                       ELSE COALESCE(stmt_fmt(k.pn), '') || '/' || COALESCE(stmt_fmt(k.pd), '') END
    FROM (SELECT k2.idcontrat, k2.idsupport,
                 COALESCE(NULLIF(sp.forcenbtitrescontrolled, 0),
                          (SELECT count(*) FROM titresupport ts WHERE ts.idsupport = k2.idsupport))::integer AS n
          FROM _stmt_cast k2 JOIN supports sp ON sp.idsupport = k2.idsupport) AS n
    WHERE n.idcontrat = k.idcontrat AND n.idsupport = k.idsupport;
    INSERT INTO tmperrors (idcontrat, idsupport, typ, msg)
    SELECT k.idcontrat, k.idsupport, 'PRO',
           left(format('Part non renseignée ou dénominateur nul (%s) : part prise à 0', 'support ' || COALESCE(sp.nom, '?')), 200)
    FROM _stmt_cast k LEFT JOIN supports sp ON sp.idsupport = k.idsupport WHERE k.kind = 3
    ORDER BY k.idcontrat, k.idsupport;

    -- one pass: the sale's share and price, then its country, dealer type, release or title, project
    -- and equivalence, looked up as the row is built (every UPDATE of the work table rewrites it whole)
    INSERT INTO _stmt_ln (idvente, idcontrat, batch, tors, idsupport, idtitre, idcoffret, s, p, proratan, proratad,
                          prorata, q, vqte, vmontant, montant, ppu, catprix, idtype, iddistributeur, idpays,
                          isstream, issynchro, ispub, source, datevente, dateorigin, code2l, poidspays, french,
                          isphysical, qteiszero, idprojet, supportcourt, iscompil, declarsdrm, refsupport, typesupport,
                          nomsupport, idtypesupport, titles, gererpaliers, equivalence)
    WITH cc AS (SELECT c.*, k.datedebutreversements::date AS rv0, k.datefinreversements::date AS rv1
                FROM _stmt_c c JOIN contrats k USING (idcontrat) WHERE c.chunk = p_chunk),
    sold AS (
        -- a release, or a box set cast on the contract itself
        SELECT v.idvente, cc.idcontrat, cc.batch, k.idsupport AS x, NULL::integer AS idcoffret, 1::numeric AS s, k.p,
               k.pn, k.pd, k.prorata, v.idsupport AS r
        FROM cc JOIN _stmt_cast k ON k.idcontrat = cc.idcontrat
             JOIN ventes v ON v.idsupport = k.idsupport AND v.tors = 'S' AND v.datevente BETWEEN cc.d0 AND cc.d1
                          AND (cc.rv0 IS NULL OR v.datevente >= cc.rv0) AND (cc.rv1 IS NULL OR v.datevente <= cc.rv1)
        UNION ALL
        -- a box set without a casting of the contract: its contents cast on it
        SELECT v.idvente, cc.idcontrat, cc.batch, co.idsupport, co.idcoffret, co.s, k.p, k.pn, k.pd, k.prorata, v.idsupport
        FROM cc JOIN (SELECT DISTINCT k.idcontrat, co.idcoffret FROM _stmt_cast k
                      JOIN coffrets co ON co.idsupport = k.idsupport) AS bx ON bx.idcontrat = cc.idcontrat
             JOIN supports bs ON bs.idsupport = bx.idcoffret AND bs.iscoffret IS TRUE
             JOIN ventes v ON v.idsupport = bx.idcoffret AND v.tors = 'S' AND v.datevente BETWEEN cc.d0 AND cc.d1
                          AND (cc.rv0 IS NULL OR v.datevente >= cc.rv0) AND (cc.rv1 IS NULL OR v.datevente <= cc.rv1)
             LEFT JOIN distributeurs dd ON dd.iddistributeur = v.iddistributeur
             CROSS JOIN LATERAL (
                 SELECT c2.idsupport, c2.idcoffret,
                        CASE WHEN sum(COALESCE(c2.coeffcoffret::numeric, 0)) OVER () = 0
                             THEN 1::numeric / count(*) OVER ()
                             ELSE COALESCE(c2.coeffcoffret::numeric, 0) / sum(COALESCE(c2.coeffcoffret::numeric, 0)) OVER ()
                        END AS s
                 FROM coffrets c2
                 WHERE c2.idcoffret = bx.idcoffret
                   AND c2.idtypedistributeur IS NOT DISTINCT FROM
                       (SELECT c3.idtypedistributeur FROM coffrets c3
                        WHERE c3.idcoffret = bx.idcoffret
                          AND c3.idtypedistributeur = COALESCE(NULLIF(v.idtypedistributeur, 0), dd.idtypedistributeur)
                        LIMIT 1)) AS co
             JOIN _stmt_cast k ON k.idcontrat = cc.idcontrat AND k.idsupport = co.idsupport
        WHERE NOT EXISTS (SELECT 1 FROM _stmt_cast k0 WHERE k0.idcontrat = cc.idcontrat AND k0.idsupport = bx.idcoffret)
        UNION ALL
        -- a title
        SELECT v.idvente, cc.idcontrat, cc.batch, NULL, NULL, 1, tc.ratio_eff / 100, tc.ratio_eff, 100,
               stmt_fmt(tc.ratio_eff) || ' %', NULL
        FROM cc JOIN (SELECT DISTINCT ON (idcontrat, idtitre) idcontrat, idtitre,
                             COALESCE(NULLIF(ratio::numeric, 0), 100) AS ratio_eff
                      FROM titrecontrat WHERE idcontrat IN (SELECT idcontrat FROM cc)
                      ORDER BY idcontrat, idtitre, idtitrecontrat) AS tc ON tc.idcontrat = cc.idcontrat
             JOIN ventes v ON v.idtitre = tc.idtitre AND v.tors = 'T' AND v.datevente BETWEEN cc.d0 AND cc.d1
                          AND (cc.rv0 IS NULL OR v.datevente >= cc.rv0) AND (cc.rv1 IS NULL OR v.datevente <= cc.rv1)
    ), ln AS (
        SELECT v.idvente, s.idcontrat, s.batch, v.tors, s.x AS idsupport, CASE WHEN v.tors = 'T' THEN v.idtitre END AS idtitre,
               s.idcoffret, s.s, s.p, s.pn, s.pd, s.prorata, COALESCE(v.qte, 0) AS q, v.qte AS vqte,
               v.montant::numeric AS vmontant, stmt_r4(COALESCE(v.montant::numeric, 0) * s.s) AS montant,
               CASE WHEN v.ppd IS NOT NULL AND v.ppd <> 0
                    THEN stmt_r4(stmt_r4(v.ppd::numeric * currency_rate(v.currency)) * s.s)
                    WHEN cp.prix IS NOT NULL THEN stmt_r4(cp.prix::numeric * s.s) END AS ppu,
               CASE WHEN cp.prix IS NOT NULL THEN stmt_r4(cp.prix::numeric * s.s) END AS catprix,
               COALESCE(NULLIF(v.idtypedistributeur, 0), d.idtypedistributeur) AS idtype, v.iddistributeur, v.idpays,
               COALESCE(v.isstream, false) AS isstream, COALESCE(v.issynchro, false) AS issynchro,
               COALESCE(v.ispub, false) AS ispub, v.source, v.datevente, v.dateorigin
        FROM sold s JOIN ventes v ON v.idvente = s.idvente
             LEFT JOIN distributeurs d ON d.iddistributeur = v.iddistributeur
             LEFT JOIN supports rs ON rs.idsupport = s.r
             LEFT JOIN categoriesprix cp ON cp.idcatprix = rs.idcatprix
    )
    -- a line whose release or title is not found keeps Nulls in their columns
    SELECT ln.*, py.code2l, COALESCE(py.highlightweight, 0), stmt_isfrench(py.code3l), COALESCE(td.isphysical, false),
           COALESCE(td.ignorequantities, false), COALESCE(sp.idprojet, t.idprojet),
           CASE WHEN sp.idsupport IS NOT NULL THEN COALESCE(ts.supportcourt, false) WHEN t.idtitre IS NOT NULL THEN false END,
           CASE WHEN sp.idsupport IS NOT NULL THEN COALESCE(sp.iscompil, false) WHEN t.idtitre IS NOT NULL THEN false END,
           CASE WHEN sp.idsupport IS NOT NULL THEN COALESCE(sp.declarsdrm, false) WHEN t.idtitre IS NOT NULL THEN false END,
           CASE WHEN sp.idsupport IS NOT NULL THEN sp.ref ELSE t.isrc END,
           CASE WHEN sp.idsupport IS NOT NULL THEN ts.nom WHEN t.idtitre IS NOT NULL THEN 'Titre' END,
           CASE WHEN sp.idsupport IS NOT NULL THEN sp.nom ELSE t.nom END, sp.idtypesupport,
           CASE WHEN sp.iscompil IS TRUE OR sp.forcer_listetitres_decomptes IS TRUE THEN
               left((SELECT string_agg(ti.nom, ', ' ORDER BY tsu.idtitresupport) FROM titresupport tsu
                     JOIN titres ti ON ti.idtitre = tsu.idtitre
                     WHERE tsu.idsupport = sp.idsupport
                       AND EXISTS (SELECT 1 FROM titrecontrat tc WHERE tc.idtitre = ti.idtitre
                                     AND tc.idcontrat = ln.idcontrat)), 200) END,
           CASE WHEN pj.idprojet IS NOT NULL THEN COALESCE(pj.gererpaliers, false) END,
           CASE WHEN ln.isstream THEN COALESCE(k.equivstream::numeric, 0)
                WHEN ln.tors = 'T' THEN COALESCE(NULLIF(k.equivtitre::numeric, 0), 1)
                ELSE COALESCE((SELECT NULLIF(e.coeff::numeric, 0) FROM equivalences e
                               WHERE e.idcontrat = ln.idcontrat AND e.idtypesupport = sp.idtypesupport
                               ORDER BY e.idequivalence LIMIT 1), 1) END
    FROM ln JOIN contrats k ON k.idcontrat = ln.idcontrat
         LEFT JOIN pays py ON py.idpays = ln.idpays
         LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = ln.idtype
         LEFT JOIN supports sp ON ln.tors = 'S' AND sp.idsupport = ln.idsupport
         LEFT JOIN typessupports ts ON ts.idtypesupport = sp.idtypesupport
         LEFT JOIN titres t ON ln.tors = 'T' AND t.idtitre = ln.idtitre
         LEFT JOIN projets pj ON pj.idprojet = COALESCE(sp.idprojet, t.idprojet);

    -- statistics of the keys the next statements join and filter on: of every column, they would
    -- cost more than some of those statements
    ANALYZE _stmt_ln (lid, idvente, idcontrat, idsupport, idtitre, idprojet, idpays, idtype, tors, issynchro);

    -- the sales channel: the most specific candidate
    CREATE TEMP TABLE _stmt_match ON COMMIT DROP AS
    SELECT l.lid, m.idcanalvente, m.rk, m.k1, m.k2, m.k3, m.k4, m.k5, l.idcontrat
    FROM _stmt_ln l CROSS JOIN LATERAL (
        SELECT ch.idcanalvente,
               row_number() OVER (ORDER BY (ch.iddistributeur IS NOT NULL) DESC, (ch.idtypedistributeur IS NOT NULL) DESC,
                                           COALESCE(ch.idpays < 10000, false) DESC, COALESCE(ch.idpays >= 10000, false) DESC,
                                           ((COALESCE(ch.signedesquantites, 0) <> 0)::int + (ch.tauxppdmini IS NOT NULL)::int
                                            + (ch.tauxppdmaxi IS NOT NULL)::int) DESC, ch.idcanalvente) AS rk,
               (ch.iddistributeur IS NOT NULL) AS k1, (ch.idtypedistributeur IS NOT NULL) AS k2,
               COALESCE(ch.idpays < 10000, false) AS k3, COALESCE(ch.idpays >= 10000, false) AS k4,
               ((COALESCE(ch.signedesquantites, 0) <> 0)::int + (ch.tauxppdmini IS NOT NULL)::int
                + (ch.tauxppdmaxi IS NOT NULL)::int) AS k5
        FROM canauxvente ch
        WHERE ch.idcontrat = l.idcontrat
          AND (ch.iddistributeur IS NULL OR ch.iddistributeur = l.iddistributeur)
          AND (ch.idtypedistributeur IS NULL OR ch.idtypedistributeur = l.idtype)
          AND (ch.idpays IS NULL OR (ch.idpays < 10000 AND ch.idpays = l.idpays)
               OR (ch.idpays >= 10000 AND EXISTS (SELECT 1 FROM paysingdp g WHERE g.idgroupedepays = ch.idpays
                                                    AND g.idpays = l.idpays)))
          AND CASE WHEN l.tors = 'S' THEN ch.gerersupports IS NOT FALSE ELSE ch.gerertitres IS NOT FALSE END
          AND (NOT l.isstream OR ch.gererstream IS NOT FALSE)
          AND CASE COALESCE(ch.signedesquantites, 0)
                  WHEN 1 THEN l.q > 0 OR (l.q = 0 AND COALESCE(l.vmontant, 0) >= 0)
                  WHEN -1 THEN l.q < 0 OR (l.q = 0 AND COALESCE(l.vmontant, 0) < 0)
                  ELSE true END
          AND (ch.tauxppdmini IS NULL AND ch.tauxppdmaxi IS NULL
               OR (SELECT u IS NOT NULL AND (ch.tauxppdmini IS NULL OR ch.tauxppdmini::numeric <= u)
                          AND (ch.tauxppdmaxi IS NULL OR u < ch.tauxppdmaxi::numeric)
                   FROM (SELECT COALESCE(l.ppu, l.montant / NULLIF(l.q, 0)) AS u) AS uu))
        ORDER BY rk
        LIMIT 2) AS m
    WHERE NOT l.issynchro;
    -- a line's channel is its first candidate (rk 1), read by a join: an UPDATE would rewrite every
    -- line. The tier set of each channel met: the channel's when it is the contract's, else the
    -- contract's default.
    CREATE INDEX ON _stmt_match (lid);
    ANALYZE _stmt_match;
    CREATE TEMP TABLE _stmt_chpal ON COMMIT DROP AS
    SELECT c.idcanalvente, c.idcontrat, COALESCE(
        (SELECT pa.idpalier FROM canauxvente ch JOIN paliers pa ON pa.idpalier = ch.idpalier AND pa.idcontrat = c.idcontrat
         WHERE ch.idcanalvente = c.idcanalvente),
        (SELECT pa.idpalier FROM paliers pa WHERE pa.idcontrat = c.idcontrat AND pa.isdefault ORDER BY pa.idpalier LIMIT 1))
        AS idpalier
    FROM (SELECT DISTINCT idcanalvente, idcontrat FROM _stmt_match WHERE rk = 1) AS c;
    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT DISTINCT a.idcontrat, 'AMB', format('Canaux %s et %s également précis : le canal %s est utilisé',
                                               a.idcanalvente, b.idcanalvente, a.idcanalvente)
    FROM _stmt_match a JOIN _stmt_match b ON b.lid = a.lid AND b.rk = 2
    WHERE a.rk = 1 AND (a.k1, a.k2, a.k3, a.k4, a.k5) = (b.k1, b.k2, b.k3, b.k4, b.k5);

    INSERT INTO tmperrors (idvente, idcontrat, iddistributeur, idtypedistributeur, idpays, idtitre, idsupport,
                           qte, montant, typ, msg)
    SELECT l.idvente, l.idcontrat, l.iddistributeur, l.idtype, l.idpays, l.idtitre, l.idsupport, l.vqte, l.vmontant,
           'PAY', 'Vente sans pays : seuls les canaux sans pays s''appliquent'
    FROM _stmt_ln l WHERE l.idpays IS NULL ORDER BY l.idvente, l.idcontrat;
    INSERT INTO tmperrors (idvente, idcontrat, iddistributeur, idtypedistributeur, idpays, idtitre, idsupport,
                           qte, montant, typ, msg)
    SELECT l.idvente, l.idcontrat, l.iddistributeur, l.idtype, l.idpays, l.idtitre, l.idsupport, l.vqte, l.vmontant,
           'CAN', left(format('Aucun canal de vente ne correspond (distributeur %s, type %s, pays %s) : taux 0',
                              COALESCE(d.nom, '?'), COALESCE(td.libelle, '?'), COALESCE(py.pays, '?')), 200)
    FROM _stmt_ln l LEFT JOIN distributeurs d ON d.iddistributeur = l.iddistributeur
         LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = l.idtype
         LEFT JOIN pays py ON py.idpays = l.idpays
    WHERE NOT l.issynchro AND NOT EXISTS (SELECT 1 FROM _stmt_match m WHERE m.lid = l.lid)
    ORDER BY l.idvente, l.idcontrat, l.idsupport;

    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT DISTINCT c.idcontrat, 'PAL', format('Palier %s mal défini : %s', COALESCE(ch.idpalier::text, ''), 'palier absent')
    FROM _stmt_chpal c JOIN canauxvente ch ON ch.idcanalvente = c.idcanalvente
    WHERE (ch.idpalier IS NOT NULL AND NOT EXISTS (SELECT 1 FROM paliers pa WHERE pa.idpalier = ch.idpalier
                                                     AND pa.idcontrat = c.idcontrat))
       OR c.idpalier IS NULL;

    PERFORM stmt_write_lines(p_tauxgsdrm, p_tauxpdetail);
END
$$;

CREATE OR REPLACE FUNCTION processdecomptesNew(p_idbeneficiaires integer[], p_idcontrats integer[],
                                               p_forcedatedebut boolean, p_datemin date, p_datemax date)
    RETURNS void
    LANGUAGE plpgsql
    -- the work tables have no statistics and look huge to the planner: compiling every statement
    -- would cost more than running it
    SET jit = off
    -- the line steps sort and hash a chunk's lines several times over: in memory, not on disk
    SET work_mem = '64MB'
AS $$
DECLARE
    cfg record;
    v_runid bigint;
    v_n integer;
    v_silent boolean;
    v_noprogress boolean;
    v_tauxgsdrm numeric;
    v_tauxpdetail numeric;
    r_b record;
    r_c record;
    v_j integer;
    v_k integer;
    v_done integer;
    v_prj bigint[];
    v_lines bigint;
    v_chunk constant integer := 50;
BEGIN
    PERFORM stmt_lock_for_run();
    IF p_datemax IS NULL THEN
        RAISE EXCEPTION 'Date de fin de période manquante';
    END IF;
    IF p_forcedatedebut AND (p_datemin IS NULL OR p_datemin > p_datemax) THEN
        RAISE EXCEPTION 'Période invalide : % au %', COALESCE(to_char(p_datemin, 'DD/MM/YYYY'), '?'),
            to_char(p_datemax, 'DD/MM/YYYY');
    END IF;
    IF p_idbeneficiaires IS NULL OR cardinality(array_remove(p_idbeneficiaires, NULL)) = 0 THEN
        RAISE EXCEPTION 'Aucun bénéficiaire à calculer';
    END IF;
    p_idcontrats := COALESCE(p_idcontrats, '{}');

    DELETE FROM tmprun;
    DELETE FROM tmplistebenefs;
    DELETE FROM tmpbenef;
    DELETE FROM tmpctr;
    DELETE FROM tmpven;
    DELETE FROM tmpprojets;
    DELETE FROM tmpprovisions;
    DELETE FROM tmperrors;
    DELETE FROM debug;

    SELECT * INTO cfg FROM config LIMIT 1;
    v_silent := COALESCE(cfg.debug_decomptes_completelysilent, false);
    v_noprogress := v_silent OR COALESCE(cfg.debug_decomptes_noprogress, false);
    v_tauxgsdrm := COALESCE(cfg.tauxgsdrm::numeric, 1);
    v_tauxpdetail := COALESCE(cfg.tauxpdetail::numeric, 1);

    -- work tables of this run
    PERFORM stmt_drop_work(ARRAY['_stmt_b', '_stmt_l', '_stmt_c', '_stmt_tiers', '_stmt_ln', '_stmt_seg', '_stmt_sdrm',
                                 '_stmt_cast', '_stmt_match', '_stmt_chpal']);
    CREATE TEMP TABLE _stmt_sdrm (idcontrat integer, fr numeric, etr numeric, frs numeric, etrs numeric) ON COMMIT DROP;
    CREATE TEMP TABLE _stmt_b ON COMMIT DROP AS
    SELECT idbeneficiaire, ord, row_number() OVER (ORDER BY ord)::integer AS rn
    FROM (SELECT u.id AS idbeneficiaire, min(u.n)::integer AS ord
          FROM unnest(p_idbeneficiaires) WITH ORDINALITY AS u(id, n) WHERE u.id IS NOT NULL GROUP BY u.id) AS x;
    ALTER TABLE _stmt_b ADD COLUMN isfound boolean, ADD COLUMN nombenef text, ADD COLUMN isforeign boolean,
        ADD COLUMN iscompany boolean, ADD COLUMN withholdingtax numeric, ADD COLUMN idad integer;
    UPDATE _stmt_b s SET isfound = true,
           nombenef = COALESCE(NULLIF(trim(a.postalrecipient), ''), a.fullname, bn.nom),
           isforeign = COALESCE(a.isforeign, false), iscompany = COALESCE(a.iscompany, false),
           withholdingtax = a.withholdingtax::numeric, idad = bn.idad
    FROM beneficiaires bn LEFT JOIN public.annuaire a ON a.idannuaire = bn.idannuaire_main
    WHERE bn.idbeneficiaire = s.idbeneficiaire;
    UPDATE _stmt_b SET isfound = false WHERE isfound IS NULL;
    SELECT count(*) INTO v_n FROM _stmt_b;

    v_runid := nextval('tmprun_runid_seq');
    INSERT INTO tmprun (runid, idcalculation, idbeneficiaires, idcontrats, forcedatedebut, datemin, datemax,
                        started, username)
    VALUES (v_runid, (SELECT idcalculation FROM calculations WHERE stopped IS NULL ORDER BY idcalculation DESC LIMIT 1),
            p_idbeneficiaires, p_idcontrats, p_forcedatedebut, p_datemin, p_datemax, now(), session_user);
    IF NOT v_silent THEN
        PERFORM stmt_notice('status: Préparation du calcul');
        INSERT INTO debug (t) VALUES (format('Calcul %s : %s bénéficiaire(s), fin de période %s', v_runid, v_n, p_datemax));
    END IF;
    IF NOT v_noprogress THEN
        PERFORM stmt_notice('maxbenef: ' || v_n);
    END IF;

    INSERT INTO tmperrors (typ, msg)
    SELECT 'BEN', format('Bénéficiaire %s introuvable', idbeneficiaire) FROM _stmt_b WHERE NOT isfound ORDER BY ord;
    INSERT INTO tmperrors (typ, msg)
    SELECT 'DIR', left(format('Bénéficiaire %s (%s) sans fiche annuaire principale : nom repris de la fiche bénéficiaire',
                              s.nombenef, s.idbeneficiaire), 200)
    FROM _stmt_b s JOIN beneficiaires bn USING (idbeneficiaire)
    WHERE NOT EXISTS (SELECT 1 FROM public.annuaire a WHERE a.idannuaire = bn.idannuaire_main) ORDER BY s.ord;

    -- links in scope: the lowest link of each (beneficiary, active contract)
    CREATE TEMP TABLE _stmt_l ON COMMIT DROP AS
    SELECT DISTINCT ON (l.idbeneficiaire, l.idcontrat)
           s.ord, l.idbeneficiaire, l.idcontrat, l.proratan::numeric AS partn, l.proratad::numeric AS partd,
           l.sortorder, k.idsociete,
           left(COALESCE(NULLIF(trim(k.nomexterne), ''), k.numero), 100) AS nom,
           count(*) OVER (PARTITION BY l.idbeneficiaire, l.idcontrat) AS nlinks
    FROM liencontratbenef l JOIN _stmt_b s ON s.idbeneficiaire = l.idbeneficiaire AND s.isfound
         JOIN contrats k ON k.idcontrat = l.idcontrat AND k.isactive IS TRUE
    WHERE cardinality(p_idcontrats) = 0 OR l.idcontrat = ANY (p_idcontrats)
    ORDER BY l.idbeneficiaire, l.idcontrat, l.idliencontratbenef;
    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT l.idcontrat, 'LNK', left(format('Lien contrat/bénéficiaire en double pour %s : seul le premier est utilisé',
                                           s.nombenef), 200)
    FROM _stmt_l l JOIN _stmt_b s USING (idbeneficiaire) WHERE l.nlinks > 1 ORDER BY l.ord, l.idcontrat;
    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT DISTINCT ON (idcontrat) idcontrat, 'SOC', left(format('Contrat %s sans société : non décompté', nom), 200)
    FROM _stmt_l WHERE idsociete IS NULL ORDER BY idcontrat;
    DELETE FROM _stmt_l WHERE idsociete IS NULL;
    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT l.idcontrat, 'PRO', left(format('Part non renseignée ou dénominateur nul (%s) : part prise à 0',
                                           'bénéficiaire ' || s.nombenef), 200)
    FROM _stmt_l l JOIN _stmt_b s USING (idbeneficiaire)
    WHERE l.partn IS NULL OR l.partd IS NULL OR l.partd = 0 ORDER BY l.ord, l.idcontrat;
    UPDATE _stmt_l SET partn = 0, partd = 1 WHERE partn IS NULL OR partd IS NULL OR partd = 0;
    -- read once per beneficiary by the loop below
    CREATE INDEX ON _stmt_l (idbeneficiaire);
    ANALYZE _stmt_l;

    -- contracts of the run, each computed once, with its first beneficiary
    CREATE TEMP TABLE _stmt_c ON COMMIT DROP AS
    SELECT l.idcontrat, min(l.ord) AS batch, k.idsociete, min(l.nom) AS nom,
           CASE WHEN p_forcedatedebut THEN p_datemin
                ELSE COALESCE(k.datedernierecloture + 1, DATE '1900-01-01') END AS d0,
           p_datemax AS d1, k.datedernierecloture
    FROM _stmt_l l JOIN contrats k USING (idcontrat)
    GROUP BY l.idcontrat, k.idsociete, k.datedernierecloture;
    -- lines are computed for a chunk of beneficiaries at a time: one set per beneficiary would pay the
    -- fixed cost of some forty statements (planned again on new work tables) thousands of times
    ALTER TABLE _stmt_c ADD COLUMN chunk integer;
    UPDATE _stmt_c c SET chunk = (b.rn - 1) / v_chunk FROM _stmt_b b WHERE b.ord = c.batch;
    CREATE INDEX ON _stmt_c (idcontrat);
    ANALYZE _stmt_c;

    -- a shared contract closed without some of its beneficiaries
    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT c.idcontrat, 'CLO',
           left(format('Contrat partagé %s clôturé au %s sans le bénéficiaire %s', c.nom,
                       to_char(c.datedernierecloture, 'DD/MM/YYYY'), bn.nom), 200)
    FROM _stmt_c c
         JOIN (SELECT DISTINCT idcontrat, idbeneficiaire FROM liencontratbenef) l ON l.idcontrat = c.idcontrat
         JOIN beneficiaires bn ON bn.idbeneficiaire = l.idbeneficiaire
    WHERE c.datedernierecloture IS NOT NULL
      AND NOT EXISTS (SELECT 1 FROM benefcontrats bc WHERE bc.idbeneficiaire = l.idbeneficiaire
                        AND bc.idcontrat = c.idcontrat AND bc.datecloture >= c.datedernierecloture)
    ORDER BY c.idcontrat, l.idbeneficiaire;

    -- sales that name no release or title, or of an unknown kind, over the run's widest period
    INSERT INTO tmperrors (idvente, iddistributeur, idtypedistributeur, idpays, qte, montant, typ, msg)
    SELECT v.idvente, v.iddistributeur, COALESCE(NULLIF(v.idtypedistributeur, 0), d.idtypedistributeur), v.idpays,
           v.qte, v.montant,
           CASE WHEN v.tors = 'S' THEN 'NMS' WHEN v.tors = 'T' THEN 'NMT' ELSE 'TOR' END,
           CASE WHEN v.tors = 'S' THEN 'Vente sans support identifié : non décomptée'
                WHEN v.tors = 'T' THEN 'Vente sans titre identifié : non décomptée'
                ELSE left(format('Vente de type inconnu (tors=%s) : non décomptée', COALESCE(v.tors, '')), 200) END
    FROM ventes v LEFT JOIN distributeurs d ON d.iddistributeur = v.iddistributeur
    WHERE v.datevente BETWEEN (SELECT min(d0) FROM _stmt_c) AND p_datemax
      AND ((v.tors = 'S' AND v.idsupport IS NULL) OR (v.tors = 'T' AND v.idtitre IS NULL)
           OR v.tors IS NULL OR v.tors NOT IN ('S', 'T'))
    ORDER BY v.idvente;

    -- currencies without a rate
    INSERT INTO tmperrors (typ, msg)
    SELECT 'DEV', left(format('Devise %s sans taux : taux 1 utilisé pour le PPD', cur), 200)
    FROM (SELECT DISTINCT trim(v.currency) AS cur
          FROM _stmt_c c JOIN ventes v ON v.datevente BETWEEN c.d0 AND c.d1
          WHERE NULLIF(trim(v.currency), '') IS NOT NULL AND v.ppd IS NOT NULL AND v.ppd <> 0
            AND NOT EXISTS (SELECT 1 FROM currencyrates r WHERE r.currency = trim(v.currency))) AS x
    ORDER BY cur;

    CREATE TEMP TABLE _stmt_tiers (idpalier integer, i integer, lo numeric, hi numeric, rate numeric,
                                   onamount boolean) ON COMMIT DROP;
    PERFORM stmt_build_tiers(ARRAY(SELECT idcontrat FROM _stmt_c));
    -- every line looks up its tier set: an index, or each lookup reads the tiers of the whole run
    CREATE INDEX ON _stmt_tiers (idpalier, i);
    ANALYZE _stmt_tiers;

    CREATE TEMP TABLE _stmt_ln (
        lid serial, idvente integer, idcontrat integer, batch integer, tors text, idsupport integer, idtitre integer,
        idcoffret integer, s numeric, p numeric, proratan numeric, proratad numeric, prorata text,
        q numeric, vqte integer, montant numeric, vmontant numeric, ppu numeric, catprix numeric,
        idtype integer, iddistributeur integer, idpays integer, isstream boolean, issynchro boolean,
        ispub boolean, source text, datevente date, dateorigin date, code2l text, poidspays integer,
        french boolean, idprojet integer, gererpaliers boolean, supportcourt boolean, iscompil boolean,
        declarsdrm boolean, refsupport text, typesupport text, nomsupport text, titles text,
        isphysical boolean, qteiszero boolean, equivalence numeric, idtypesupport integer) ON COMMIT DROP;

    -- the beneficiaries in argument order; each one's new contracts are computed as one set
    FOR r_b IN SELECT * FROM _stmt_b ORDER BY ord LOOP
        IF NOT v_silent THEN
            PERFORM stmt_notice(format('benef: %s (%s)', COALESCE(r_b.nombenef, '?'), r_b.idbeneficiaire));
        END IF;
        IF NOT v_noprogress THEN
            PERFORM stmt_notice('progressbenef: ' || r_b.rn);
            PERFORM stmt_notice('maxctr: ' || (SELECT count(*) FROM _stmt_l WHERE idbeneficiaire = r_b.idbeneficiaire));
        END IF;
        IF (r_b.rn - 1) % v_chunk = 0 AND EXISTS (SELECT 1 FROM _stmt_c WHERE chunk = (r_b.rn - 1) / v_chunk) THEN
            PERFORM stmt_compute_lines((r_b.rn - 1) / v_chunk, v_tauxgsdrm, v_tauxpdetail);
        END IF;
        v_j := 0;
        FOR r_c IN SELECT l.idcontrat, l.nom, cc.batch FROM _stmt_l l JOIN _stmt_c cc USING (idcontrat)
                 WHERE l.idbeneficiaire = r_b.idbeneficiaire
                 ORDER BY l.sortorder NULLS LAST, l.nom, l.idcontrat LOOP
            v_j := v_j + 1;
            IF NOT v_silent THEN
                PERFORM stmt_notice('ctr: ' || r_c.nom);
            END IF;
            IF NOT v_noprogress THEN
                PERFORM stmt_notice('progressctr: ' || v_j);
                IF r_c.batch = r_b.ord THEN
                    -- the contract's lines by project, read once for the maxima and the steps
                    v_prj := ARRAY(SELECT count(*) FROM tmpven WHERE idcontrat = r_c.idcontrat
                                   GROUP BY idprojet ORDER BY idprojet NULLS LAST);
                    PERFORM stmt_notice('maxprj: ' || cardinality(v_prj));
                    PERFORM stmt_notice('maxventes: ' || COALESCE((SELECT sum(n) FROM unnest(v_prj) AS n), 0));
                    v_k := 0;
                    v_done := 0;
                    FOREACH v_lines IN ARRAY v_prj LOOP
                        v_k := v_k + 1;
                        v_done := v_done + v_lines;
                        PERFORM stmt_notice('progressprj: ' || v_k);
                        PERFORM stmt_notice('progressvente: ' || v_done);
                    END LOOP;
                END IF;
            END IF;
        END LOOP;
        IF NOT v_silent THEN
            PERFORM stmt_notice('status: Soldes et compensations');
        END IF;
    END LOOP;

    PERFORM stmt_compute_balances(v_silent);

    IF NOT v_silent THEN
        PERFORM stmt_notice('status: Calcul terminé');
    END IF;
END
$$;

-- Contract totals, beneficiary rows, cross-collateralisation and the beneficiary list of the run.
CREATE OR REPLACE FUNCTION stmt_compute_balances(p_silent boolean) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    INSERT INTO tmpprovisions (idcontrat, idprov, montant)
    SELECT p.idcontrat, p.idprov, arrondis(p.montant::numeric)::float8
    FROM _stmt_c c JOIN contrats k USING (idcontrat) JOIN provisions p ON p.idcontrat = c.idcontrat
    WHERE p.datecloture < c.d0
      AND (p.dateliberation IS NULL OR p.dateliberation BETWEEN c.d0 AND c.d1)
      AND (p.datecloture + make_interval(months => COALESCE(k.nbmoisreintegrationreserves, 6)))::date <= c.d1
    ORDER BY p.idcontrat, p.idprov;

    INSERT INTO tmpctr (idcontrat, idsociete, lettrage, nom, brut, baseredevance, soldeanterieur, nouveausolde, ppr,
                        retours, pctretours, pctretourssupcourts, idprovision, datedernierecloture, datedebutdecompte,
                        memocontrat, tauxsdrmfr, tauxsdrmetr, tauxsdrmfr_special, tauxsdrmetr_special, totalsdrm)
    SELECT c.idcontrat, c.idsociete, left(k.lettrage, 1), c.nom, arrondis(COALESCE(v.brutad, 0))::float8,
           COALESCE(k.baseredevance, 100), 0, 0, COALESCE(pv.ppr, 0)::float8, arrondis(COALESCE(v.retours, 0))::float8,
           COALESCE(k.pctretours, 0), COALESCE(k.pctretourssupcourts, 0), pv.idprov, c.datedernierecloture, c.d0,
           k.memocontrat, COALESCE(k.tauxcotisationsdrmfr, 0), COALESCE(k.tauxcotisationsdrmetr, 0),
           r.frs::float8, r.etrs::float8,
           arrondis(COALESCE(v.fr * COALESCE(r.fr, k.tauxcotisationsdrmfr::numeric, 0) / 100
                             + v.etr * COALESCE(r.etr, k.tauxcotisationsdrmetr::numeric, 0) / 100
                             + v.frs * COALESCE(r.frs, 0) / 100 + v.etrs * COALESCE(r.etrs, 0) / 100, 0))::float8
    FROM _stmt_c c JOIN contrats k USING (idcontrat)
         LEFT JOIN _stmt_sdrm r USING (idcontrat)
         LEFT JOIN (SELECT idcontrat, sum(brutad::numeric) AS brutad, sum(retours::numeric) AS retours,
                           sum(assiettesdrm_fr::numeric) AS fr, sum(assiettesdrm_etr::numeric) AS etr,
                           sum(assiettesdrm_fr_special::numeric) AS frs, sum(assiettesdrm_etr_special::numeric) AS etrs
                    FROM tmpven GROUP BY idcontrat) AS v USING (idcontrat)
         LEFT JOIN (SELECT idcontrat, sum(montant::numeric) AS ppr, min(idprov) AS idprov
                    FROM tmpprovisions GROUP BY idcontrat) AS pv USING (idcontrat)
    ORDER BY c.batch, c.idcontrat;
    PERFORM stmt_analyze('tmpctr');

    INSERT INTO tmpbenef (idbeneficiaire, idcontrat, idsoc, idartist, numctr, nombenef, lettrage, partn, partd, brut,
                          droits, soldepre, solde, nsolde, mvts, retenuesource, res, ret, sdrm, share, idcontratracine)
    SELECT x.idbeneficiaire, x.idcontrat, x.idsociete, x.idartist, x.numctr, x.nombenef, NULL, x.partn, x.partd,
           x.brut, x.droits, x.soldepre, x.soldepre + x.share - x.mvts, NULL, x.mvts, x.retenuesource,
           x.ppr, x.retours, x.totalsdrm, x.share, x.idcontrat
    FROM (SELECT l.ord, l.sortorder, l.idbeneficiaire, l.idcontrat, l.idsociete, COALESCE(bn.idad, k.idad) AS idartist,
                 left(l.nom, 40) AS numctr, s.nombenef, l.partn, l.partd, t.brut::numeric AS brut,
                 t.brut::numeric - t.retours::numeric + t.ppr::numeric - t.totalsdrm::numeric AS droits,
                 arrondis((t.brut::numeric - t.retours::numeric + t.ppr::numeric - t.totalsdrm::numeric) * l.partn / l.partd) AS share,
                 COALESCE(arrondis((SELECT bc.solde::numeric FROM benefcontrats bc
                                    WHERE bc.idbeneficiaire = l.idbeneficiaire AND bc.idcontrat = l.idcontrat
                                      AND COALESCE(bc.datecloture, '1999-12-31') < c.d0
                                    ORDER BY COALESCE(bc.datecloture, '1999-12-31') DESC, bc.idsoldebenef DESC LIMIT 1)), 0) AS soldepre,
                 COALESCE((SELECT sum(arrondis(m.montant::numeric)) FROM mvtsfin m
                           WHERE m.idbeneficiaire = l.idbeneficiaire AND m.idcontrat = l.idcontrat
                             AND m.isnet IS NOT TRUE AND m.dateetat BETWEEN c.d0 AND c.d1), 0) AS mvts,
                 CASE WHEN s.isforeign THEN COALESCE(s.withholdingtax, 0) ELSE 0 END AS retenuesource,
                 t.ppr::numeric AS ppr, t.retours::numeric AS retours, t.totalsdrm::numeric AS totalsdrm
          FROM _stmt_l l JOIN _stmt_b s USING (idbeneficiaire) JOIN _stmt_c c USING (idcontrat)
               JOIN contrats k USING (idcontrat) JOIN beneficiaires bn USING (idbeneficiaire)
               JOIN tmpctr t USING (idcontrat)) AS x
    ORDER BY x.ord, x.sortorder NULLS LAST, x.numctr, x.idcontrat;
    PERFORM stmt_analyze('tmpbenef');

    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT m.idcontrat, 'MVT',
           format('Mouvement financier %s sans date d''état ou sans contrat : absent du décompte', m.idmvtfin)
    FROM mvtsfin m JOIN _stmt_b s ON s.idbeneficiaire = m.idbeneficiaire AND s.isfound
    WHERE (m.dateetat IS NULL OR m.idcontrat IS NULL)
      AND COALESCE(m.dateetat, m.dateope) BETWEEN (SELECT min(d0) FROM _stmt_c) AND (SELECT max(d1) FROM _stmt_c)
    ORDER BY m.idmvtfin;

    -- root contract: up the parents that have a row of the same beneficiary and company
    WITH RECURSIVE up AS (
        SELECT t.idtmpbenef, t.idbeneficiaire, t.idsoc, t.idcontrat AS cur, ARRAY[t.idcontrat] AS path, false AS cyc
        FROM tmpbenef t
        UNION ALL
        SELECT up.idtmpbenef, up.idbeneficiaire, up.idsoc, p.idcontrat, up.path || p.idcontrat, p.idcontrat = ANY (up.path)
        FROM up JOIN contrats k ON k.idcontrat = up.cur
             JOIN tmpbenef p ON p.idcontrat = k.idcontratparent AND p.idbeneficiaire = up.idbeneficiaire
                            AND p.idsoc = up.idsoc
        WHERE NOT up.cyc
    ), r AS (
        SELECT DISTINCT ON (idtmpbenef) idtmpbenef, cur,
               bool_or(cyc) OVER (PARTITION BY idtmpbenef) AS cyc
        FROM up ORDER BY idtmpbenef, cardinality(path) DESC
    )
    UPDATE tmpbenef t SET idcontratracine = CASE WHEN r.cyc THEN t.idcontrat ELSE r.cur END
    FROM r WHERE r.idtmpbenef = t.idtmpbenef;
    INSERT INTO tmperrors (idcontrat, typ, msg)
    SELECT DISTINCT t.idcontrat, 'PAR', format('Contrat parent en boucle pour %s : contrat compensé seul', t.numctr)
    FROM tmpbenef t
    WHERE EXISTS (WITH RECURSIVE chain AS (
                      SELECT k.idcontratparent AS cur, ARRAY[t.idcontrat] AS path FROM contrats k WHERE k.idcontrat = t.idcontrat
                      UNION ALL
                      SELECT k.idcontratparent, chain.path || chain.cur FROM chain JOIN contrats k ON k.idcontrat = chain.cur
                      WHERE NOT chain.cur = ANY (chain.path)
                        AND EXISTS (SELECT 1 FROM tmpbenef p WHERE p.idcontrat = chain.cur
                                      AND p.idbeneficiaire = t.idbeneficiaire AND p.idsoc = t.idsoc))
                  SELECT 1 FROM chain WHERE chain.cur = ANY (chain.path));

    UPDATE tmpbenef t SET lettrage = k.lettrage FROM contrats k WHERE k.idcontrat = t.idcontratracine;
    UPDATE tmpctr c SET lettrage = left(x.lettrage, 1)
    FROM (SELECT DISTINCT ON (idcontrat) idcontrat, lettrage FROM tmpbenef ORDER BY idcontrat, idtmpbenef) AS x
    WHERE x.idcontrat = c.idcontrat;

    -- distribution of each group's balance over the contracts of its sign
    WITH g AS (
        SELECT t.idtmpbenef, t.idcontrat, t.solde::numeric AS solde,
               t.idbeneficiaire, t.idsoc,
               CASE WHEN NULLIF(NULLIF(left(trim(k.lettrage), 1), ''), '*') IS NULL THEN '#' || k.idcontrat
                    ELSE left(trim(k.lettrage), 1) END AS gk
        FROM tmpbenef t JOIN contrats k ON k.idcontrat = t.idcontratracine
    ), s AS (
        SELECT g.*, sum(solde) OVER (PARTITION BY idbeneficiaire, idsoc, gk) AS gs FROM g
    ), s2 AS (
        SELECT s.*,
               CASE WHEN s.gs <> 0 AND sign(s.solde) = sign(s.gs)
                    THEN arrondis(s.gs * s.solde / NULLIF(sum(CASE WHEN sign(s.solde) = sign(s.gs) THEN s.solde ELSE 0 END) OVER p, 0))
                    ELSE 0 END AS part,
               row_number() OVER (PARTITION BY s.idbeneficiaire, s.idsoc, s.gk
                                  ORDER BY (sign(s.solde) = sign(s.gs)) DESC, abs(s.solde) DESC, s.idcontrat) AS rk
        FROM s WINDOW p AS (PARTITION BY s.idbeneficiaire, s.idsoc, s.gk)
    ), s3 AS (
        SELECT s2.*, s2.part + CASE WHEN s2.rk = 1 THEN s2.gs - sum(s2.part) OVER (PARTITION BY s2.idbeneficiaire, s2.idsoc, s2.gk) ELSE 0 END AS ns
        FROM s2
    )
    UPDATE tmpbenef t SET nsolde = s3.ns::float8 FROM s3 WHERE s3.idtmpbenef = t.idtmpbenef;

    UPDATE tmpctr c SET soldeanterieur = x.sp::float8, nouveausolde = x.ns::float8
    FROM (SELECT idcontrat, sum(soldepre::numeric) AS sp, sum(nsolde::numeric) AS ns FROM tmpbenef GROUP BY idcontrat) AS x
    WHERE x.idcontrat = c.idcontrat;

    INSERT INTO tmplistebenefs (idbeneficiaire, brutp, brutn, reserves, isdone, soldectr)
    SELECT s.idbeneficiaire, COALESCE(x.brutp, 0), COALESCE(x.brutn, 0), COALESCE(x.reserves, 0), s.isfound,
           COALESCE(x.soldectr, 0)
    FROM _stmt_b s LEFT JOIN (
        SELECT idbeneficiaire,
               sum(greatest(arrondis(brut::numeric * partn::numeric / partd::numeric), 0)) AS brutp,
               sum(least(arrondis(brut::numeric * partn::numeric / partd::numeric), 0)) AS brutn,
               sum(arrondis(ret::numeric * partn::numeric / partd::numeric)) AS reserves,
               sum(greatest(nsolde::numeric, 0)) AS soldectr
        FROM tmpbenef GROUP BY idbeneficiaire) AS x USING (idbeneficiaire)
    ORDER BY s.ord;

    INSERT INTO tmpprojets (idprojet, idcontrat, interprete, nom, titles, totalventes)
    SELECT v.idprojet, v.idcontrat, left(pj.interprete, 30), left(pj.nom, 50),
           (SELECT string_agg(t.nom, ', ' ORDER BY t.nom, t.idtitre) FROM titres t WHERE t.idprojet = v.idprojet),
           round(COALESCE((SELECT vp.qte::numeric FROM ventesprojets vp JOIN _stmt_c c ON c.idcontrat = vp.idcontrat
                           WHERE vp.idprojet = v.idprojet AND vp.idcontrat = v.idcontrat AND vp.datecloture < c.d0
                           ORDER BY vp.datecloture DESC, vp.idvp DESC LIMIT 1), 0) + v.q)
    FROM (SELECT idprojet, idcontrat, sum(qteeqtoadd::numeric) AS q FROM tmpven WHERE idprojet IS NOT NULL
          GROUP BY idprojet, idcontrat) AS v
         LEFT JOIN projets pj ON pj.idprojet = v.idprojet
    ORDER BY v.idcontrat, v.idprojet;

    IF NOT p_silent THEN
        INSERT INTO debug (t)
        SELECT left(format('Contrat %s %s : %s..%s, %s ligne(s), brut %s, retours %s, libérés %s, SDRM %s',
                           c.idcontrat, c.nom, c.d0, c.d1, (SELECT count(*) FROM tmpven v WHERE v.idcontrat = c.idcontrat),
                           t.brut, t.retours, t.ppr, t.totalsdrm), 200)
        FROM _stmt_c c JOIN tmpctr t USING (idcontrat) ORDER BY c.batch, c.idcontrat;
    END IF;
END
$$;

-- The settlement of each (beneficiary, company) of the results: contributions, withholding, VAT,
-- amount due and the threshold it is compared with.
CREATE OR REPLACE FUNCTION calculate_net_tarsel()
    RETURNS TABLE(idbeneficiaire integer, idsociete integer, calculercotisations boolean, csgi float8, csgni float8,
                  rds float8, prelsoc float8, capssolidarite float8, capsrsa float8, preluniquesolidarite float8,
                  withholdingtax float8, tva float8, cssalfretranger float8, cspatfretranger float8, totdu float8,
                  totalapres float8, totalpourseuil float8, seuil float8)
    LANGUAGE plpgsql STABLE
AS $$
BEGIN
    RETURN QUERY
    WITH t AS (
        SELECT tb.idbeneficiaire AS b, tb.idsoc AS soc, sum(greatest(tb.nsolde::numeric, 0)) AS tot,
               max(tb.retenuesource::numeric) AS rs
        FROM tmpbenef tb GROUP BY tb.idbeneficiaire, tb.idsoc
    ), f AS (
        SELECT t.*, COALESCE(bn.calcchargessociales, false) AS cc, COALESCE(a.isforeign, false) AS fo,
               COALESCE(a.iscompany, false) AS co, COALESCE(bn.calctva, false) AS tv,
               so.seuilsurbrut IS TRUE AS surbrut,
               COALESCE(so.seuildereglementlocal::numeric, 0) AS sl, COALESCE(so.seuildereglementetranger::numeric, 0) AS se
        FROM t JOIN beneficiaires bn ON bn.idbeneficiaire = t.b
             LEFT JOIN public.annuaire a ON a.idannuaire = bn.idannuaire_main
             LEFT JOIN societes so ON so.idsociete = t.soc
    ), x AS (
        SELECT f.*,
               CASE WHEN f.cc AND NOT f.fo THEN arrondis(f.tot * COALESCE(k.decasscsgi::numeric, 0) / 100 * COALESCE(k.deccsgi::numeric, 0) / 100) ELSE 0 END AS v_csgi,
               CASE WHEN f.cc AND NOT f.fo THEN arrondis(f.tot * COALESCE(k.decasscsgni::numeric, 0) / 100 * COALESCE(k.deccsgni::numeric, 0) / 100) ELSE 0 END AS v_csgni,
               CASE WHEN f.cc AND NOT f.fo THEN arrondis(f.tot * COALESCE(k.decassrds::numeric, 0) / 100 * COALESCE(k.decrds::numeric, 0) / 100) ELSE 0 END AS v_rds,
               CASE WHEN f.cc AND NOT f.fo THEN arrondis(f.tot * COALESCE(k.decassprelsoc::numeric, 0) / 100 * COALESCE(k.decprelsoc::numeric, 0) / 100) ELSE 0 END AS v_prelsoc,
               CASE WHEN f.cc AND NOT f.fo THEN arrondis(f.tot * COALESCE(k.decasscapssolidarite::numeric, 0) / 100 * COALESCE(k.deccapssolidarite::numeric, 0) / 100) ELSE 0 END AS v_caps,
               CASE WHEN f.cc AND NOT f.fo THEN arrondis(f.tot * COALESCE(k.decasscapsrsa::numeric, 0) / 100 * COALESCE(k.deccapsrsa::numeric, 0) / 100) ELSE 0 END AS v_rsa,
               CASE WHEN f.cc AND NOT f.fo AND k.decpreluniquesolidarite > 0 THEN arrondis(f.tot * k.decpreluniquesolidarite::numeric / 100) ELSE 0 END AS v_pus,
               CASE WHEN f.fo AND f.rs >= 0.01 THEN arrondis(f.tot * f.rs / 100) ELSE 0 END AS v_wht,
               CASE WHEN f.tv AND f.tot > 0 THEN CASE WHEN f.co THEN arrondis(f.tot * 0.2)
                                                     ELSE arrondis(f.tot * COALESCE(k.tauxtva::numeric, 0) / 100) END
                    ELSE 0 END AS v_tva,
               CASE WHEN f.cc AND f.fo THEN arrondis(f.tot * COALESCE(k.cotissalarialefretranger::numeric, 0) / 100) ELSE 0 END AS v_cssal,
               CASE WHEN f.cc AND f.fo THEN arrondis(f.tot * COALESCE(k.cotispatronalefretranger::numeric, 0) / 100) ELSE 0 END AS v_cspat
        FROM f CROSS JOIN (SELECT * FROM config LIMIT 1) AS k
    ), y AS (
        SELECT x.*,
               CASE WHEN x.cc AND NOT x.fo THEN x.tot - x.v_csgi - x.v_csgni - x.v_rds - x.v_prelsoc - x.v_caps - x.v_rsa - x.v_pus + x.v_tva
                    WHEN x.cc AND x.fo THEN x.tot + x.v_tva - x.v_wht - x.v_cssal - x.v_cspat
                    WHEN x.fo THEN x.tot - x.v_wht
                    ELSE x.tot END AS apres
        FROM x
    )
    SELECT y.b, y.soc, y.cc, y.v_csgi::float8, y.v_csgni::float8, y.v_rds::float8, y.v_prelsoc::float8, y.v_caps::float8,
           y.v_rsa::float8, y.v_pus::float8, y.v_wht::float8, y.v_tva::float8, y.v_cssal::float8, y.v_cspat::float8,
           y.tot::float8, y.apres::float8, (CASE WHEN y.surbrut THEN y.tot ELSE y.apres END)::float8,
           (CASE WHEN y.fo THEN y.se ELSE y.sl END)::float8
    FROM y ORDER BY y.b, y.soc;
END
$$;

-- The former calculator's entry points: the beneficiaries listed in tmplistebenefs, one engine.
CREATE OR REPLACE FUNCTION preparedb() RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM stmt_lock_for_run();
    DELETE FROM tmprun;
    DELETE FROM tmplistebenefs;
    DELETE FROM tmpbenef;
    DELETE FROM tmpctr;
    DELETE FROM tmpven;
    DELETE FROM tmpprojets;
    DELETE FROM tmpprovisions;
    DELETE FROM tmperrors;
    DELETE FROM debug;
END
$$;

CREATE OR REPLACE FUNCTION processdecomptes(p_forcedatedebut boolean, p_datemin date, p_datemax date) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM processdecomptesnew(ARRAY(SELECT DISTINCT idbeneficiaire FROM tmplistebenefs
                                      WHERE idbeneficiaire IS NOT NULL ORDER BY 1),
                                '{}', p_forcedatedebut, p_datemin, p_datemax);
END
$$;
