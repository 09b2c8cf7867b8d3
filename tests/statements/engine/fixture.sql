-- Fixture of the statement computation tests: the shared reference rows, then one beneficiary (or
-- two) per worked case. Contracts were last closed on 2024-12-31, so every link gets a balance row
-- at that date (0 unless the case gives one) and no partial closing is reported.

DELETE FROM pays; DELETE FROM groupesdepays; DELETE FROM paysingdp; DELETE FROM typesdistributeurs;
DELETE FROM distributeurs; DELETE FROM typessupports; DELETE FROM currencyrates; DELETE FROM societes;
UPDATE config SET tauxgsdrm = 0.9, tauxpdetail = 1.8, tauxtva = 10, deccsgi = 6.80, decasscsgi = 98.25,
       deccsgni = 2.40, decasscsgni = 98.25, decrds = 0.50, decassrds = 98.25, decprelsoc = 0, decassprelsoc = 0,
       deccapssolidarite = 0, decasscapssolidarite = 0, deccapsrsa = 0, decasscapsrsa = 0,
       decpreluniquesolidarite = 0, cotissalarialefretranger = 0, cotispatronalefretranger = 0;
INSERT INTO societes (idsociete, nom, seuildereglementlocal, seuildereglementetranger, seuilsurbrut) VALUES
    (1, 'Label Un', 50, 100, false), (2, 'Label Deux', 0, 0, false);
INSERT INTO pays (idpays, pays, code2l, code3l, highlightweight) VALUES
    (1, 'France', 'FR', 'FRA', 10), (2, 'Allemagne', 'DE', 'DEU', 5), (3, 'États-Unis', 'US', 'USA', 1);
INSERT INTO groupesdepays (idgroupedepays, nom, nbpays) VALUES (10000, 'Europe', 2);
INSERT INTO paysingdp (idpays, idgroupedepays) VALUES (1, 10000), (2, 10000);
INSERT INTO typesdistributeurs (idtypedistributeur, libelle, isphysical, isdigital, ignorequantities) VALUES
    (1, 'Physique', true, false, false), (4, 'Téléchargement', false, true, false),
    (29, 'Synchronisation', false, false, false), (30, 'Streaming', false, true, false);
INSERT INTO distributeurs (iddistributeur, nom, idtypedistributeur) VALUES
    (1, 'DistriPhys', 1), (2, 'StreamCo', 30), (3, 'SyncAgency', 29), (4, 'WorldDigital', 4);
INSERT INTO typessupports (idtypesupport, nom, supportcourt) VALUES (1, 'CD', false);
INSERT INTO currencyrates (currency, description, rate) VALUES ('USD', 'Dollar', 0.90);

CREATE FUNCTION fx_benef(p_id integer, p_nom text, p_foreign boolean DEFAULT false, p_company boolean DEFAULT false,
                         p_wht numeric DEFAULT NULL, p_charges boolean DEFAULT false, p_tva boolean DEFAULT false)
    RETURNS void LANGUAGE sql AS $$
    INSERT INTO beneficiaires (idbeneficiaire, nom, calcchargessociales, calctva) VALUES (p_id, p_nom, p_charges, p_tva);
    INSERT INTO public.annuaire (idannuaire, fullname, isforeign, iscompany, withholdingtax, idbeneficiaire)
    VALUES (p_id, p_nom, p_foreign, p_company, p_wht, p_id);
    INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) VALUES (p_id, p_id, true);
$$;
CREATE FUNCTION fx_contract(p_id integer, p_numero text, p_soc integer, p_rate numeric, p_lettrage text DEFAULT NULL)
    RETURNS void LANGUAGE sql AS $$
    INSERT INTO contrats (idcontrat, numero, idsociete, isactive, lettrage, baseredevance, tauxcotisationsdrmfr,
                          tauxcotisationsdrmetr, pctretours, nbmoisreintegrationreserves, datedernierecloture, equivstream)
    VALUES (p_id, p_numero, p_soc, true, p_lettrage, 100, 0, 0, 0, 6, '2024-12-31', 0);
    INSERT INTO paliers (idcontrat, isdefault, name, qpp1) VALUES (p_id, true, 'Default', p_rate);
$$;
CREATE FUNCTION fx_link(p_contrat integer, p_benef integer, p_n numeric DEFAULT 1, p_d numeric DEFAULT 1,
                        p_solde numeric DEFAULT 0) RETURNS void LANGUAGE sql AS $$
    INSERT INTO liencontratbenef (idcontrat, idbeneficiaire, proratan, proratad) VALUES (p_contrat, p_benef, p_n, p_d);
    INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde, datecloture) VALUES (p_benef, p_contrat, p_solde, '2024-12-31');
$$;
CREATE FUNCTION fx_release(p_id integer, p_contrat integer, p_projet integer DEFAULT NULL, p_sdrm boolean DEFAULT false)
    RETURNS void LANGUAGE sql AS $$
    INSERT INTO supports (idsupport, nom, ref, idtypesupport, idprojet, declarsdrm)
    VALUES (p_id, 'Album ' || p_id, 'REF' || p_id, 1, p_projet, p_sdrm);
    INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) VALUES (p_contrat, p_id, 100, 100, 0);
$$;
CREATE FUNCTION fx_title(p_id integer, p_contrat integer, p_ratio numeric, p_projet integer DEFAULT NULL)
    RETURNS void LANGUAGE sql AS $$
    INSERT INTO titres (idtitre, nom, isrc, idprojet) VALUES (p_id, 'Titre ' || p_id, 'FR00000000' || p_id, p_projet);
    INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (p_id, p_contrat, p_ratio);
$$;
CREATE FUNCTION fx_channel(p_id integer, p_contrat integer, p_base integer, p_type integer DEFAULT NULL,
                           p_pays integer DEFAULT NULL, p_coeff numeric DEFAULT 100, p_reserves boolean DEFAULT false)
    RETURNS void LANGUAGE sql AS $$
    INSERT INTO canauxvente (idcanalvente, idcontrat, idbaseprix, idtypedistributeur, idpays, coeff, gererreserves,
                             gerercpubs, libelle)
    VALUES (p_id, p_contrat, p_base, p_type, p_pays, p_coeff, p_reserves, false, 'Canal ' || p_id);
$$;
CREATE FUNCTION fx_sale(p_id integer, p_tors text, p_obj integer, p_qte integer, p_ppd numeric, p_montant numeric,
                        p_dealer integer, p_pays integer DEFAULT 1, p_date date DEFAULT '2025-02-15')
    RETURNS void LANGUAGE sql AS $$
    INSERT INTO ventes (idvente, datevente, dateorigin, tors, idsupport, idtitre, qte, ppd, montant, iddistributeur,
                        idpays, isstream, issynchro, ispub)
    VALUES (p_id, p_date, '2025-01-01', p_tors, CASE WHEN p_tors = 'S' THEN p_obj END,
            CASE WHEN p_tors = 'T' THEN p_obj END, p_qte, p_ppd, p_montant, p_dealer, p_pays, false, false, false);
$$;

-- F1: two companies, company VAT, a contract royalty base
SELECT fx_benef(1, 'Alice Prod', p_company => true, p_tva => true);
SELECT fx_contract(11, 'ALICE-1', 1, 10); UPDATE contrats SET baseredevance = 90 WHERE idcontrat = 11;
SELECT fx_channel(111, 11, 0); SELECT fx_release(11, 11); UPDATE supports SET nom = 'Album A', ref = 'AA01' WHERE idsupport = 11;
SELECT fx_contract(12, 'ALICE-2', 2, 20); SELECT fx_channel(121, 12, 2);
SELECT fx_title(12, 12, 100); UPDATE titres SET nom = 'Titre B', isrc = 'FR0000000012' WHERE idtitre = 12;
SELECT fx_link(11, 1); SELECT fx_link(12, 1);
SELECT fx_sale(1101, 'S', 11, 100, 10.00, 700.00, 1); SELECT fx_sale(1102, 'T', 12, 50, NULL, 50.00, 4);

-- F2: a contract shared 50/50
SELECT fx_benef(2, 'Bruno Martin'); SELECT fx_benef(3, 'Chloé Durand');
SELECT fx_contract(21, 'DUO-1', 1, 10); SELECT fx_channel(211, 21, 0); SELECT fx_release(21, 21);
SELECT fx_link(21, 2, 1, 2); SELECT fx_link(21, 3, 1, 2);
SELECT fx_sale(2101, 'S', 21, 1001, 0.10, NULL, 1);

-- F3: two tiers, the limit crossed inside one line
SELECT fx_benef(4, 'Diane');
SELECT fx_contract(31, 'DIANE-1', 1, 8); UPDATE paliers SET qtep1 = 1000, qpp2 = 10 WHERE idcontrat = 31;
SELECT fx_channel(311, 31, 0, p_type => 1);
INSERT INTO projets (idprojet, nom, gererpaliers) VALUES (31, 'Premier album', true);
SELECT fx_release(31, 31, 31);
INSERT INTO ventesprojets (idprojet, idcontrat, datecloture, qte, ca) VALUES (31, 31, '2024-12-31', 600, 6000.00);
SELECT fx_link(31, 4);
SELECT fx_sale(3101, 'S', 31, 600, 10.00, 4200.00, 1);

-- F4: a stream counted through an equivalence
SELECT fx_benef(5, 'Emile');
SELECT fx_contract(41, 'EMILE-1', 1, 12); UPDATE contrats SET equivstream = 1000 WHERE idcontrat = 41;
UPDATE paliers SET qtep1 = 100000, qpp2 = 15 WHERE idcontrat = 41;
SELECT fx_channel(411, 41, 2, p_type => 30);
INSERT INTO projets (idprojet, nom, gererpaliers) VALUES (41, 'Projet stream', true);
SELECT fx_title(41, 41, 100, 41); SELECT fx_link(41, 5);
SELECT fx_sale(4101, 'T', 41, 250000, NULL, 750.00, 2); UPDATE ventes SET isstream = true WHERE idvente = 4101;

-- F5: a synchronisation, on a contract without any channel
SELECT fx_benef(6, 'Fanny');
SELECT fx_contract(51, 'FANNY-1', 1, 10); UPDATE contrats SET qpsynchro = 50 WHERE idcontrat = 51;
SELECT fx_title(51, 51, 50); SELECT fx_link(51, 6);
SELECT fx_sale(5101, 'T', 51, 1, NULL, 1000.00, 3);
UPDATE ventes SET issynchro = true, source = 'Pub TV marque X' WHERE idvente = 5101;

-- F6: returns provision booked, then released; SDRM
SELECT fx_benef(7, 'Gaspard');
SELECT fx_contract(61, 'GASPARD-1', 1, 10);
UPDATE contrats SET pctretours = 20, pctretourssupcourts = 30, tauxcotisationsdrmfr = 2, tauxcotisationsdrmetr = 1
WHERE idcontrat = 61;
SELECT fx_release(61, 61, NULL, true); SELECT fx_channel(611, 61, 0, p_type => 1, p_reserves => true);
SELECT fx_link(61, 7);
SELECT fx_sale(6101, 'S', 61, 100, 8.00, NULL, 1);

-- F7: a negative carried balance recouped
SELECT fx_benef(8, 'Hugo');
SELECT fx_contract(71, 'HUGO-1', 1, 20); SELECT fx_channel(711, 71, 2); SELECT fx_release(71, 71);
SELECT fx_link(71, 8, 1, 1, -300.00);
SELECT fx_sale(7101, 'S', 71, 60, NULL, 600.00, 4);

-- F8: an advance, and a net movement left out
SELECT fx_benef(9, 'Ines');
SELECT fx_contract(81, 'INES-1', 1, 20); SELECT fx_channel(811, 81, 2); SELECT fx_release(81, 81);
SELECT fx_link(81, 9);
SELECT fx_sale(8101, 'S', 81, 100, NULL, 1000.00, 4);
INSERT INTO mvtsfin (idmvtfin, idbeneficiaire, idcontrat, dateope, dateetat, libelle, montant, isnet) VALUES
    (801, 9, 81, '2025-01-10', '2025-01-10', 'Avance à la signature', 500.00, false),
    (802, 9, 81, '2025-02-01', '2025-02-01', 'Remboursement de frais', 30.00, true);

-- F9: cross-collateralisation; "*" contracts stand alone
SELECT fx_benef(10, 'Jules', p_charges => true);
SELECT fx_contract(91, 'JULES-A1', 1, 20, 'A'); SELECT fx_contract(92, 'JULES-A2', 1, 20, 'A');
SELECT fx_contract(93, 'JULES-X', 1, 20, '*'); SELECT fx_contract(94, 'JULES-Y', 1, 20, '*');
SELECT fx_channel(911, 91, 2); SELECT fx_channel(921, 92, 2); SELECT fx_channel(931, 93, 2); SELECT fx_channel(941, 94, 2);
SELECT fx_release(91, 91); SELECT fx_release(94, 94);
SELECT fx_link(91, 10); SELECT fx_link(92, 10, 1, 1, -150.00); SELECT fx_link(93, 10, 1, 1, -50.00); SELECT fx_link(94, 10);
SELECT fx_sale(9101, 'S', 91, 100, NULL, 2000.00, 4); SELECT fx_sale(9401, 'S', 94, 20, NULL, 400.00, 4);

-- F10: a sale in US dollars; a foreign beneficiary with withholding
SELECT fx_benef(11, 'Karl', p_foreign => true, p_wht => 15);
SELECT fx_contract(101, 'KARL-1', 1, 10); SELECT fx_channel(1011, 101, 0); SELECT fx_release(101, 101);
SELECT fx_link(101, 11);
SELECT fx_sale(10101, 'S', 101, 10, 12.00, 90.00, 4, 3);
UPDATE ventes SET currency = 'USD', originalamount = 100.00 WHERE idvente = 10101;

-- F11: the most specific channel wins; a sale with no matching channel
SELECT fx_benef(12, 'Léa');
SELECT fx_contract(111, 'LEA-1', 1, 20); SELECT fx_release(111, 111);
SELECT fx_channel(1111, 111, 2, p_pays => 10000, p_coeff => 75); SELECT fx_channel(1112, 111, 2, p_pays => 1);
SELECT fx_link(111, 12);
SELECT fx_sale(11101, 'S', 111, 10, NULL, 100.00, 4, 1); SELECT fx_sale(11102, 'S', 111, 4, NULL, 40.00, 4, 2);
SELECT fx_sale(11103, 'S', 111, 3, NULL, 30.00, 4, 3);

-- F12: rounding at half a cent
SELECT fx_benef(13, 'Marc');
SELECT fx_contract(121, 'MARC-1', 1, 10); SELECT fx_contract(122, 'MARC-2', 1, 10);
SELECT fx_channel(1211, 121, 0); SELECT fx_channel(1221, 122, 0); SELECT fx_release(121, 121); SELECT fx_release(122, 122);
SELECT fx_link(121, 13); SELECT fx_link(122, 13);
SELECT fx_sale(12101, 'S', 121, 1, 0.25, NULL, 1); SELECT fx_sale(12201, 'S', 122, 1, 0.35, NULL, 1);
