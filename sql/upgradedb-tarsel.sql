-- upgradedb(): creates and upgrades the tables of the product schema (the first schema of the search
-- path). Run at every start, inside the upgrade transaction: everything is guarded so that a second
-- run changes nothing, and an older schema gets the columns, indexes and rows it lacks.
-- Conventions: keys come from sequences owned by their columns (row copies use
-- pg_get_serial_sequence); there are no foreign keys, links are plain integer columns.

CREATE OR REPLACE FUNCTION upgradedb() RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    ------------------------------------------------------------------ configuration
    PERFORM upg_table('config', 'id', 'integer', NULL, ARRAY[
        'checkautoupdate boolean DEFAULT false',
        'alreadymigratedtov6 boolean DEFAULT true',
        'lastversiondbupdate varchar(15)',
        'tauxgsdrm double precision',
        'tauxpdetail double precision',
        'msgdecetrangers text', 'msgdecsocietes text', 'msgdecautres text',
        'prefixbackup varchar(20)',
        'deccsgi double precision', 'deccsgni double precision', 'decrds double precision',
        'decasscsgi double precision', 'decasscsgni double precision', 'decassrds double precision',
        'tauxtva double precision',
        'decassprelsoc double precision', 'decprelsoc double precision',
        'decasscapssolidarite double precision', 'deccapssolidarite double precision',
        'decasscapsrsa double precision', 'deccapsrsa double precision',
        'decpreluniquesolidarite double precision',
        'hidedateonstatement boolean DEFAULT false',
        'msgseuil text', 'msgseuil_en text', 'msgdecetrangers_en text', 'msgdecsocietes_en text',
        'msgdecautres_en text', 'msgpolitesse text', 'msgpolitesse_en text',
        'cotissalarialefretranger double precision', 'cotispatronalefretranger double precision',
        'debug_decomptes_noprogress boolean DEFAULT false',
        'debug_decomptes_onlyad boolean DEFAULT false',
        'debug_decomptes_completelysilent boolean DEFAULT false',
        'idcategorieanalytique_stream integer', 'idcategorieanalytique_synchro integer',
        'voirnetimposable boolean DEFAULT false',
        'listmultiinstances boolean DEFAULT false',
        'statementfilenametemplate varchar(200)',
        'only2digits boolean DEFAULT false',
        'hidepprsummary boolean DEFAULT false',
        'statementsversion varchar(100)',
        'stmt_reverseorderforprojects boolean DEFAULT false']);
    IF NOT EXISTS (SELECT 1 FROM pg_attrdef WHERE adrelid = 'config'::regclass) THEN
        ALTER TABLE config ALTER COLUMN id SET DEFAULT 1;
    END IF;
    PERFORM upg_constraint('config', 'config_onerow', 'CHECK (id = 1)');
    INSERT INTO config (id, checkautoupdate, tauxgsdrm, tauxpdetail, tauxtva,
                        deccsgi, decasscsgi, deccsgni, decasscsgni, decrds, decassrds,
                        decpreluniquesolidarite, decassprelsoc, decprelsoc,
                        decasscapssolidarite, deccapssolidarite, decasscapsrsa, deccapsrsa,
                        statementfilenametemplate, statementsversion)
    SELECT 1, false, 1, 1, 20,
           6.8, 98.25, 2.4, 98.25, 0.5, 98.25,
           7.5, 0, 0, 0, 0, 0, 0,
           '%nomsoc% - %datefin% - %nomartiste% - %nombenef% [%idbenef%]', 'decomptes-1.0.sql'
    WHERE NOT EXISTS (SELECT 1 FROM config);

    PERFORM upg_table('settings', 'idsetting', 'integer', 'settings_idsetting_seq', ARRAY[
        'token text', 'value text']);
    -- tokens are compared without regard to case: one row per token
    PERFORM upg_index('settings_token_key', 'CREATE UNIQUE INDEX settings_token_key ON settings (lower(token))');

    PERFORM upg_table('translations', 'idtrad', 'integer', 'translations_idtrad_seq', ARRAY[
        'language varchar(2)', 'context text', 'token text', 'translation text']);
    PERFORM upg_index('translations_lookup', 'CREATE INDEX translations_lookup ON translations (language, context, token)');

    PERFORM upg_table('permissions', 'idpermission', 'integer', 'permissions_idpermission_seq', ARRAY[
        'username varchar(100)',
        'candobackups boolean DEFAULT false', 'candosql boolean DEFAULT false',
        'canemptydb boolean DEFAULT false']);

    PERFORM upg_table('bulkdata', 'idbulkdata', 'integer', 'bulkdata_idbulkdata_seq', ARRAY[
        'idimport integer', 'rownumber integer', 'data text']);
    PERFORM upg_index('bulkdata_idimport', 'CREATE INDEX bulkdata_idimport ON bulkdata (idimport)');

    PERFORM upg_table('listtemplates', 'idlisttemplate', 'integer', 'listtemplates_idlisttemplate_seq', ARRAY[
        'name varchar(50)', 'maintable varchar(100)', 'virtualtablename varchar(100)']);
    PERFORM upg_table('ltfields', 'idltfield', 'integer', 'ltfields_idltfield_seq', ARRAY[
        'idlisttemplate integer NOT NULL', 'fieldname varchar(100)']);
    PERFORM upg_index('ltfields_idlisttemplate', 'CREATE INDEX ltfields_idlisttemplate ON ltfields (idlisttemplate)');

    PERFORM upg_table('societes', 'idsociete', 'integer', 'societes_id_seq', ARRAY[
        'nom varchar(40)', 'adr1 varchar(50)', 'adr2 varchar(50)', 'cp varchar(10)', 'ville varchar(50)',
        'imgtop bytea', 'imgbottom bytea',
        'seuildereglementlocal double precision', 'seuildereglementetranger double precision',
        'seuilsurbrut boolean DEFAULT false',
        'scpp_partyid integer', 'scpp_partyname varchar(50)', 'scpp_islicensed boolean DEFAULT false',
        'idrealm integer', 'idbenefsolorealm integer',
        'smtphost varchar(100)', 'smtpport integer DEFAULT 587', 'smtpusername varchar(100)',
        'smtppassword text',
        'smtpdebugemailaddress varchar(100)', 'smtpbccemailaddress varchar(100)',
        'smtpfromemailaddress varchar(100)',
        'smtpattachmentfile varchar(200)', 'smtpattachmentfileen varchar(200)',
        'smtptemplatefr text', 'smtptemplateen text']);

    PERFORM upg_table('rules', 'idrule', 'integer', 'rules_idrule_seq', ARRAY[
        'libelle varchar(200)', 'iddistributeur integer', 'targettype char(1)', 'targetid integer',
        'salesfield varchar(40)', 'valuestr varchar(200)', 'valueint integer', 'idtypedistributeur integer']);

    PERFORM upg_table('tasks', 'idtask', 'integer', 'tasks_idtask_seq', ARRAY[
        'tasktype text', 'created timestamp DEFAULT now()', 'creator text DEFAULT session_user',
        'isactive boolean DEFAULT true', 'started timestamp', 'starter text', 'timelasttry timestamp',
        'finished timestamp', 'errormessage varchar(200)', 'attributes text',
        'attachment1 bytea', 'attachment1filename varchar(200)',
        'attachment2 bytea', 'attachment2filename varchar(200)',
        'attachment3 bytea', 'attachment3filename varchar(200)']);
    PERFORM upg_index('tasks_due', 'CREATE INDEX tasks_due ON tasks (timelasttry NULLS FIRST, created) '
                                   'WHERE isactive AND started IS NULL AND finished IS NULL');

    ------------------------------------------------------------------ reference tables
    PERFORM upg_table('pays', 'idpays', 'integer', 'pays_idpays_seq', ARRAY[
        'pays varchar(50)', 'code2l varchar(2)', 'code3l varchar(3)', 'highlightweight integer',
        'priorite integer']);
    PERFORM upg_constraint('pays', 'pays_idpays_country', 'CHECK (idpays < 10000)');
    IF to_regclass('groupesdepays_idgroupedepays_seq') IS NULL THEN
        CREATE SEQUENCE groupesdepays_idgroupedepays_seq AS integer START 10000 MINVALUE 10000;
    END IF;
    PERFORM upg_table('groupesdepays', 'idgroupedepays', 'integer', 'groupesdepays_idgroupedepays_seq', ARRAY[
        'nom varchar(60)', 'nbpays integer']);
    PERFORM upg_constraint('groupesdepays', 'groupesdepays_idgroupedepays_group', 'CHECK (idgroupedepays >= 10000)');
    PERFORM upg_table('paysingdp', 'idpaysingdp', 'integer', 'paysingdp_idpaysingdp_seq', ARRAY[
        'idpays integer', 'idgroupedepays integer']);
    PERFORM upg_index('paysingdp_group', 'CREATE INDEX paysingdp_group ON paysingdp (idgroupedepays, idpays)');

    PERFORM upg_table('typessupports', 'idtypesupport', 'integer', 'typessupports_id_seq', ARRAY[
        'nom varchar(40)', 'supportcourt boolean DEFAULT false', 'poids integer']);
    PERFORM upg_table('categoriessupports', 'id_categoriesupport', 'integer', 'categoriessupports_id_categoriesupport_seq', ARRAY[
        'libelle varchar(30)']);
    PERFORM upg_table('categoriesprix', 'idcatprix', 'integer', 'categoriesprix_idcatprix_seq', ARRAY[
        'nom varchar(40) NOT NULL', 'prix double precision NOT NULL']);
    PERFORM upg_table('typesdistributeurs', 'idtypedistributeur', 'integer', NULL, ARRAY[
        'libelle varchar(30)', 'isphysical boolean DEFAULT false', 'isdigital boolean DEFAULT false',
        'ignorequantities boolean DEFAULT false', 'idcategorieanalytique integer']);
    PERFORM upg_table('distributeurs', 'iddistributeur', 'integer', 'distributeurs_iddistributeur_seq', ARRAY[
        'idtypedistributeur integer', 'nom varchar(40)', 'signature varchar(10)',
        'modeleprovenance varchar(200)', 'tauxagarder double precision',
        'isrcisunique boolean DEFAULT false', 'isdigital boolean DEFAULT false',
        'forcestream boolean DEFAULT false', 'idcategorieanalytique integer',
        'filterfilename varchar(200)', 'upcisuniversal boolean DEFAULT true']);
    PERFORM upg_table('baseprix', 'idbaseprix', 'integer', NULL, ARRAY['libelle text']);
    PERFORM upg_table('naturescontrats', 'idnaturecontrat', 'integer', 'naturescontrats_idnaturecontrat_seq', ARRAY[
        'libelle text']);
    PERFORM upg_table('genresmusicaux', 'idgenremusical', 'integer', 'genresmusicaux_idgenremusical_seq', ARRAY[
        'libelle text']);
    PERFORM upg_table('currencyrates', 'idcurrencyrate', 'integer', 'currencyrates_idcurrencyrate_seq', ARRAY[
        'currency varchar(40)', 'description varchar(100)', 'rate double precision']);
    PERFORM upg_index('currencyrates_currency_key', 'CREATE UNIQUE INDEX currencyrates_currency_key ON currencyrates (currency)');
    PERFORM upg_table('corresppays', 'id_corresppays', 'integer', 'corresppays_id_corresppays_seq', ARRAY[
        'pays varchar(50)', 'idpays integer']);
    PERFORM upg_index('corresppays_pays', 'CREATE INDEX corresppays_pays ON corresppays (pays)');

    ------------------------------------------------------------------ catalogue
    PERFORM upg_table('projets', 'idprojet', 'integer', 'albums_id_seq', ARRAY[
        'nom varchar(50)', 'gererpaliers boolean DEFAULT false', 'ref varchar(30)', 'interprete varchar(30)',
        'label varchar(30)', 'idgenremusical integer', 'notes text', 'territoires varchar(200)',
        'anneeorigine varchar(4)', 'duree integer', 'datesortie timestamp', 'totalventes integer',
        'created timestamp DEFAULT now()']);

    PERFORM upg_table('titres', 'idtitre', 'integer', 'titres_idtitre_seq', ARRAY[
        'nom varchar(200)', 'version varchar(40)', 'interprete varchar(200)',
        'isrc varchar(40)', 'upc text', 'minutage double precision', 'idlabel integer',
        'label varchar(100)', 'releasedate date', 'idprojet integer', 'projet varchar(60)',
        'uniquesppfid varchar(30)', 'declarsppf boolean DEFAULT true', 'scppgenrecode integer',
        'date_saisie timestamp DEFAULT now()', 'idimport integer', 'notes text']);
    PERFORM upg_index('titres_idprojet', 'CREATE INDEX titres_idprojet ON titres (idprojet)');
    PERFORM upg_index('titres_isrc', 'CREATE INDEX titres_isrc ON titres (isrc)');

    PERFORM upg_table('supports', 'idsupport', 'integer', 'supports_id_seq', ARRAY[
        'nom varchar(200)', 'interprete varchar(200)', 'label varchar(40)', 'ref varchar(40)',
        'codeean text', 'releasedate date', 'declarsppf boolean DEFAULT true', 'uniquesppfidgood text',
        'uniquesppfid varchar(30)', 'declarsdrm boolean DEFAULT false', 'idtypesupport integer',
        'idprojet integer', 'nbtitres integer', 'forcenbtitrescontrolled integer',
        'forcer_listetitres_decomptes boolean DEFAULT false', 'iscompil boolean DEFAULT false',
        'editeurcompil varchar(40)', 'idcatprix integer', 'iscoffret boolean DEFAULT false',
        'created timestamp DEFAULT now()', 'idimport integer', 'idlabel integer',
        'categoriesupport integer', 'licencepctverse double precision']);
    PERFORM upg_index('supports_idprojet', 'CREATE INDEX supports_idprojet ON supports (idprojet)');
    PERFORM upg_index('supports_codeean', 'CREATE INDEX supports_codeean ON supports (codeean)');

    PERFORM upg_table('titresupport', 'idtitresupport', 'integer', 'titresupport_idtitresupport_seq', ARRAY[
        'idtitre integer', 'idsupport integer', 'dealamont double precision']);
    PERFORM upg_index('titresupport_idtitre', 'CREATE INDEX titresupport_idtitre ON titresupport (idtitre)');
    PERFORM upg_index('titresupport_idsupport', 'CREATE INDEX titresupport_idsupport ON titresupport (idsupport)');

    PERFORM upg_table('coffrets', 'idcoffretserial', 'integer', 'coffrets_idcoffretserial_seq', ARRAY[
        'idcoffret integer NOT NULL', 'idsupport integer NOT NULL', 'coeffcoffret double precision',
        'idtypedistributeur integer']);
    PERFORM upg_index('coffrets_idcoffret', 'CREATE INDEX coffrets_idcoffret ON coffrets (idcoffret)');

    PERFORM upg_table('lienssupportscategories', 'idliencategoriesupport', 'integer', 'lienssupportscategories_id_seq', ARRAY[
        'idsupport integer', 'idcategoriesupport integer NOT NULL']);

    -- Code columns hold what the files give before normalisation (hyphenated codes, dealer ids).
    PERFORM upg_table('codes', 'idcode', 'integer', 'codes_idcode_seq', ARRAY[
        'idtitre integer', 'idsupport integer', 'idimport integer', 'codetype varchar(40)',
        'code varchar(100)', 'provider varchar(10)', 'title varchar(200)', 'artist varchar(200)',
        'created timestamp DEFAULT now()', 'creator text DEFAULT CURRENT_USER']);
    PERFORM upg_index('codes_idtitre', 'CREATE INDEX codes_idtitre ON codes (idtitre, codetype, code)');
    PERFORM upg_index('codes_idsupport', 'CREATE INDEX codes_idsupport ON codes (idsupport, codetype, code, provider)');
    PERFORM upg_index('codes_idimport', 'CREATE INDEX codes_idimport ON codes (idimport)');
    PERFORM upg_index('codes_codetype_provider', 'CREATE INDEX codes_codetype_provider ON codes (codetype, provider)');
    PERFORM upg_index('codes_shortcode', 'CREATE INDEX codes_shortcode ON codes (public.shortcode(code))');

    PERFORM upg_table('ventesprojets', 'idvp', 'integer', 'ventesprojets_idvp_seq', ARRAY[
        'idprojet integer', 'idcontrat integer', 'datecloture date', 'qte integer', 'ca double precision']);
    PERFORM upg_index('ventesprojets_projet', 'CREATE INDEX ventesprojets_projet ON ventesprojets (idprojet, idcontrat, datecloture)');

    PERFORM upg_table('tags', 'idtag', 'integer', 'tags_idtag_seq', ARRAY['name text']);
    PERFORM upg_table('taglinks', 'idtaglink', 'integer', 'taglinks_idtaglink_seq', ARRAY[
        'idtag integer NOT NULL', 'idtitre integer', 'idsupport integer']);
    -- links are added with ON CONFLICT DO NOTHING: one row per tag and title, per tag and release
    PERFORM upg_index('taglinks_titre_key', 'CREATE UNIQUE INDEX taglinks_titre_key ON taglinks (idtag, idtitre) WHERE idtitre IS NOT NULL');
    PERFORM upg_index('taglinks_support_key', 'CREATE UNIQUE INDEX taglinks_support_key ON taglinks (idtag, idsupport) WHERE idsupport IS NOT NULL');

    PERFORM upg_table('cpubs', 'idcpub', 'integer', 'cpubs_id_seq', ARRAY[
        'libelle varchar(40)', 'prixnet double precision', 'prixtarif double precision',
        'datedebut timestamp', 'datefin timestamp']);
    PERFORM upg_table('pubssupp', 'idpubssupp', 'integer', 'pubssupp_idpubssupp_seq', ARRAY[
        'idcpub integer', 'idsupport integer']);
    PERFORM upg_table('pubstitles', 'idpubstitles', 'integer', 'pubstitles_idpubstitles_seq', ARRAY[
        'idcpub integer', 'idtitre integer']);

    ------------------------------------------------------------------ contracts
    PERFORM upg_table('contrats', 'idcontrat', 'integer', 'contrats_id_seq', ARRAY[
        'numero varchar(100)', 'nomexterne varchar(100)', 'idsociete integer', 'lettrage varchar(1)',
        'isactive boolean DEFAULT true', 'idcontratparent integer', 'idad integer',
        'territoire varchar(100)', 'datedebut timestamp', 'datefin timestamp', 'idnaturecontrat integer',
        'datedebutreversements timestamp', 'datefinreversements timestamp',
        'baseredevance double precision DEFAULT 100', 'abatsupcourts double precision',
        'abatcompil double precision', 'qpsynchro double precision',
        'tauxcotisationsdrmfr double precision DEFAULT 0', 'tauxcotisationsdrmetr double precision DEFAULT 0',
        'nbmoisreintegrationreserves integer DEFAULT 6', 'pctretours double precision',
        'pctretourssupcourts double precision', 'libelleprovisions varchar(100)',
        'datedernierecloture date', 'tauxmini double precision',
        'cp1montantmin double precision', 'cp2montantmin double precision',
        'cp3montantmin double precision', 'cp4montantmin double precision',
        'cp1montantmax double precision', 'cp2montantmax double precision',
        'cp3montantmax double precision', 'cp4montantmax double precision',
        'cp1abatpct double precision', 'cp2abatpct double precision',
        'cp3abatpct double precision', 'cp4abatpct double precision',
        'cp1maxabatpct double precision', 'cp2maxabatpct double precision',
        'cp3maxabatpct double precision', 'cp4maxabatpct double precision',
        'cp1maxqte integer', 'cp2maxqte integer', 'cp3maxqte integer', 'cp4maxqte integer',
        'cp1maxabatpt boolean', 'cp2maxabatpt boolean', 'cp3maxabatpt boolean', 'cp4maxabatpt boolean',
        'memocontrat text', 'notes text', 'equivtitre double precision',
        'equivstream double precision DEFAULT 0', 'date_saisie timestamp DEFAULT now()',
        'qtereserve double precision', 'soldeanterieur double precision',
        'abattementcategorie double precision', 'categoriesupport integer']);
    PERFORM upg_index('contrats_idad', 'CREATE INDEX contrats_idad ON contrats (idad)');

    PERFORM upg_table('titrecontrat', 'idtitrecontrat', 'integer', 'titrecontrat_id_seq', ARRAY[
        'idtitre integer', 'idcontrat integer', 'ratio double precision']);
    PERFORM upg_index('titrecontrat_idtitre', 'CREATE INDEX titrecontrat_idtitre ON titrecontrat (idtitre)');
    PERFORM upg_index('titrecontrat_idcontrat', 'CREATE INDEX titrecontrat_idcontrat ON titrecontrat (idcontrat)');

    PERFORM upg_table('castings', 'idcasting', 'integer', 'castings_id_seq', ARRAY[
        'idcontrat integer', 'idsupport integer', 'proratan double precision', 'proratad double precision',
        'nbtitres integer']);
    PERFORM upg_index('castings_idsupport', 'CREATE INDEX castings_idsupport ON castings (idsupport, idcontrat)');
    PERFORM upg_index('castings_idcontrat', 'CREATE INDEX castings_idcontrat ON castings (idcontrat)');

    PERFORM upg_table('liencontratbenef', 'idliencontratbenef', 'integer', 'liencontratbenef_idliencontratbenef_seq', ARRAY[
        'idcontrat integer NOT NULL', 'idbeneficiaire integer NOT NULL', 'proratan double precision',
        'proratad double precision', 'sortorder varchar(2)']);
    PERFORM upg_index('liencontratbenef_idcontrat', 'CREATE INDEX liencontratbenef_idcontrat ON liencontratbenef (idcontrat)');
    PERFORM upg_index('liencontratbenef_idbeneficiaire', 'CREATE INDEX liencontratbenef_idbeneficiaire ON liencontratbenef (idbeneficiaire)');

    PERFORM upg_table('lienscontratscategories', 'id', 'integer', 'lienscontratscategories_id_seq', ARRAY[
        'idcontrat integer', 'idcategoriesupport integer NOT NULL', 'idtypedistributeur integer',
        'abattement double precision']);
    PERFORM upg_table('equivalences', 'idequivalence', 'integer', 'equivalences_idequivalence_seq', ARRAY[
        'idcontrat integer', 'idtypesupport integer', 'coeff double precision']);

    PERFORM upg_table('provisions', 'idprov', 'integer', 'provisions_idprov_seq', ARRAY[
        'idcontrat integer', 'datecloture date', 'dateliberation date', 'montant double precision']);
    PERFORM upg_index('provisions_contrat', 'CREATE INDEX provisions_contrat ON provisions (idcontrat, datecloture)');

    PERFORM upg_table('paliers', 'idpalier', 'integer', 'paliers_idpalier_seq', ARRAY[
        'idcontrat integer NOT NULL', 'isdefault boolean NOT NULL DEFAULT false', 'name varchar(30)',
        'qpp1 double precision', 'qpp2 double precision', 'qpp3 double precision', 'qpp4 double precision',
        'qpp5 double precision', 'qpp6 double precision', 'qpp7 double precision', 'qpp8 double precision',
        'qpp9 double precision', 'qpp10 double precision',
        'qtep1 integer', 'qtep2 integer', 'qtep3 integer', 'qtep4 integer', 'qtep5 integer',
        'qtep6 integer', 'qtep7 integer', 'qtep8 integer', 'qtep9 integer', 'qtep10 integer',
        'amountp1 double precision', 'amountp2 double precision', 'amountp3 double precision',
        'amountp4 double precision', 'amountp5 double precision', 'amountp6 double precision',
        'amountp7 double precision', 'amountp8 double precision', 'amountp9 double precision',
        'assessonamounts boolean DEFAULT false', 'idpalier_clonedfrom integer']);
    PERFORM upg_index('paliers_idcontrat', 'CREATE INDEX paliers_idcontrat ON paliers (idcontrat)');

    PERFORM upg_table('canauxvente', 'idcanalvente', 'integer', 'canauxvente_id_seq', ARRAY[
        'idcontrat integer', 'iddistributeur integer', 'idpays integer', 'idtypedistributeur integer',
        'idbaseprix integer', 'coeff double precision', 'coeffdenominateur double precision',
        'idpalier integer', 'beneficierpaliers boolean DEFAULT true', 'franchirpaliers boolean DEFAULT true',
        'gererreserves boolean DEFAULT false', 'gerercpubs boolean DEFAULT false',
        'gerersupports boolean DEFAULT true', 'gerertitres boolean DEFAULT true',
        'gererstream boolean DEFAULT true', 'signedesquantites integer DEFAULT 0',
        'baseredevance double precision NOT NULL DEFAULT 100',
        'tauxppdmini double precision', 'tauxppdmaxi double precision',
        'sdrmrate_forced_fr double precision', 'sdrmrate_forced_etr double precision',
        'libelle varchar(40)']);
    PERFORM upg_index('canauxvente_idcontrat', 'CREATE INDEX canauxvente_idcontrat ON canauxvente (idcontrat)');

    ------------------------------------------------------------------ parties
    PERFORM upg_table('artists', 'idad', 'integer', 'ad_id_seq', ARRAY[
        'nom varchar(100)', 'prenom varchar(30)', 'ensommeil boolean DEFAULT false',
        'adr1 varchar(30)', 'adr2 varchar(30)', 'adr3 varchar(30)', 'tel text', 'fax text',
        'email varchar(30)', 'notes text', 'datedernierecloture date', 'calccharges boolean',
        'date_saisie timestamp DEFAULT now()']);

    -- idannuaire_main follows the main link of public.liensbenefsannuaire (trigger of sql-functions2.sql);
    -- adr1..adr5 to email are the columns that the beneficiaries sheet import writes.
    PERFORM upg_table('beneficiaires', 'idbeneficiaire', 'integer', 'beneficiaires_id_seq', ARRAY[
        'nom varchar(100)', 'comment_short varchar(200)', 'pseudo varchar(100)', 'idad integer',
        'calcchargessociales boolean DEFAULT false', 'calctva boolean DEFAULT false',
        'periodicity integer', 'numerocomptable varchar(40)', 'objetdecompte varchar(200)',
        'idannuaire_main bigint', 'enanglais boolean DEFAULT false',
        'adr1 varchar(100)', 'adr2 varchar(100)', 'adr3 varchar(100)', 'adr4 varchar(100)',
        'adr5 varchar(100)', 'proratan double precision', 'proratad double precision',
        'issociete boolean DEFAULT false', 'isetranger boolean DEFAULT false',
        'prelevementsource double precision', 'numsecu varchar(30)', 'email varchar(200)']);
    PERFORM upg_index('beneficiaires_idad', 'CREATE INDEX beneficiaires_idad ON beneficiaires (idad)');

    PERFORM upg_table('benefcontrats', 'idsoldebenef', 'integer', 'benefcontrats_idsoldebenef_seq', ARRAY[
        'idbeneficiaire integer', 'idcontrat integer', 'solde double precision', 'datecloture date']);
    PERFORM upg_index('benefcontrats_benef', 'CREATE INDEX benefcontrats_benef ON benefcontrats (idbeneficiaire, idcontrat, datecloture)');

    PERFORM upg_table('mvtsfin', 'idmvtfin', 'integer', 'mvtsfin_idmvtfin_seq', ARRAY[
        'idbeneficiaire integer', 'dateope date', 'dateetat date', 'libelle varchar(150)',
        'montant double precision', 'tva boolean DEFAULT false', 'isnet boolean DEFAULT false',
        'idcontrat integer', 'hidectrnameonstatement boolean DEFAULT false']);
    PERFORM upg_index('mvtsfin_benef', 'CREATE INDEX mvtsfin_benef ON mvtsfin (idbeneficiaire, dateetat)');

    ------------------------------------------------------------------ sales
    PERFORM upg_table('imports', 'idimport', 'integer', 'imports_id_seq', ARRAY[
        'dateimport date', 'type varchar(10)', 'subtype text', 'iddistributeur integer',
        'filename text', 'notes text', 'datevente date', 'lockeddate timestamp',
        'saved_amount double precision', 'saved_amount_original double precision',
        'saved_status varchar(100)', 'tabname text']);
    -- A filter's name and a file's name have no bound: a long one must never make a validation fail.
    -- upg_table never alters a column, so older schemas are widened here (text from varchar needs no
    -- rewrite of the table).
    IF EXISTS (SELECT 1 FROM pg_attribute
               WHERE attrelid = 'imports'::regclass AND attname IN ('subtype', 'filename')
                 AND NOT attisdropped AND atttypid <> 'text'::regtype) THEN
        ALTER TABLE imports ALTER COLUMN subtype TYPE text, ALTER COLUMN filename TYPE text;
    END IF;

    -- No constraint of any kind between the sales tables; tmpventes is made by the sales import
    -- as a copy of this table (LIKE ventes INCLUDING ALL), so it carries no unique index either.
    PERFORM upg_table('ventes', 'idvente', 'integer', 'ventes_idvente_seq', ARRAY[
        'datevente date', 'tors varchar(1)', 'idsupport integer', 'idtitre integer', 'idcode integer',
        'qte integer', 'montant double precision', 'ppd double precision', 'drm double precision',
        'idpays integer', 'iddistributeur integer', 'idtypedistributeur integer',
        'isstream boolean', 'issynchro boolean', 'ispub boolean',
        'source varchar(60)', 'codeclient varchar(50)', 'idimport integer',
        'date_saisie timestamp DEFAULT now()', 'dateorigin date', 'country_text varchar(40)',
        'upc varchar(40)', 'isrc varchar(40)', 'ref varchar(20)', 'title varchar(200)',
        'artists varchar(100)', 'releasetitle varchar(200)', 'releaseartists varchar(100)',
        'label varchar(40)', 'currency varchar(20)', 'originalamount double precision',
        'originalppd double precision', 'originalsource varchar(60)', 'tmpzoneid varchar(200)',
        'rcode1 varchar(100)', 'rcode2 varchar(100)', 'rcode3 varchar(100)',
        'rcode1type varchar(40)', 'rcode2type varchar(40)', 'rcode3type varchar(40)',
        'tcode1 varchar(100)', 'tcode1type varchar(40)',
        'ratepaid double precision', 'linenumber integer', 'platform_text varchar(40)',
        'offer_text varchar(200)']);
    PERFORM upg_index('ventes_idimport', 'CREATE INDEX ventes_idimport ON ventes (idimport)');
    PERFORM upg_index('ventes_unmatched_s', 'CREATE INDEX ventes_unmatched_s ON ventes (idimport) WHERE tors = ''S'' AND idsupport IS NULL');
    PERFORM upg_index('ventes_unmatched_t', 'CREATE INDEX ventes_unmatched_t ON ventes (idimport) WHERE tors = ''T'' AND idtitre IS NULL');
    PERFORM upg_index('ventes_idsupport', 'CREATE INDEX ventes_idsupport ON ventes (idsupport, datevente)');
    PERFORM upg_index('ventes_idtitre', 'CREATE INDEX ventes_idtitre ON ventes (idtitre, datevente)');
    PERFORM upg_index('ventes_datevente', 'CREATE INDEX ventes_datevente ON ventes (datevente)');
    PERFORM upg_index('ventes_idcode', 'CREATE INDEX ventes_idcode ON ventes (idcode)');
    PERFORM upg_index('ventes_idpays', 'CREATE INDEX ventes_idpays ON ventes (idpays)');
    PERFORM upg_index('ventes_duplicates', 'CREATE INDEX ventes_duplicates ON ventes (idsupport, qte, idpays)');

    ------------------------------------------------------------------ statements
    PERFORM upg_table('calculations', 'idcalculation', 'integer', 'calculations_idcalculation_seq', ARRAY[
        'username text', 'params text', 'started timestamp DEFAULT now()', 'stopped timestamp',
        'reason text', 'interrupt_username text']);

    IF to_regclass('tmprun_runid_seq') IS NULL THEN
        CREATE SEQUENCE tmprun_runid_seq;
    END IF;
    PERFORM upg_table('tmprun', NULL, NULL, NULL, ARRAY[
        'runid bigint', 'idcalculation integer', 'idbeneficiaires integer[]', 'idcontrats integer[]',
        'forcedatedebut boolean', 'datemin date', 'datemax date', 'started timestamptz', 'username text']);
    PERFORM upg_table('tmplistebenefs', NULL, NULL, NULL, ARRAY[
        'idbeneficiaire integer', 'brutp double precision', 'brutn double precision',
        'reserves double precision', 'isdone boolean', 'soldectr double precision']);
    PERFORM upg_table('tmpbenef', 'idtmpbenef', 'integer', 'tmpbenef_idtmpbenef_seq', ARRAY[
        'idbeneficiaire integer', 'idcontrat integer', 'idsoc integer', 'idartist integer',
        'numctr varchar(40)', 'nombenef text', 'lettrage text', 'partn double precision',
        'partd double precision', 'brut double precision', 'droits double precision',
        'soldepre double precision', 'solde double precision', 'nsolde double precision',
        'mvts double precision', 'retenuesource double precision', 'res double precision',
        'ret double precision', 'sdrm double precision', 'share double precision',
        'idcontratracine integer']);
    PERFORM upg_index('tmpbenef_benef', 'CREATE INDEX tmpbenef_benef ON tmpbenef (idbeneficiaire, idsoc)');
    PERFORM upg_table('tmpctr', 'idtmpctr', 'integer', 'tmpctr_idtmpctr_seq', ARRAY[
        'idcontrat integer', 'idsociete integer', 'lettrage varchar(1)', 'nom varchar(100)',
        'brut double precision', 'baseredevance double precision', 'soldeanterieur double precision',
        'nouveausolde double precision', 'ppr double precision', 'retours double precision',
        'pctretours double precision', 'pctretourssupcourts double precision', 'idprovision integer',
        'datedernierecloture date', 'datedebutdecompte date', 'memocontrat text',
        'tauxsdrmfr double precision', 'tauxsdrmetr double precision',
        'tauxsdrmfr_special double precision', 'tauxsdrmetr_special double precision',
        'totalsdrm double precision']);
    PERFORM upg_index('tmpctr_idcontrat', 'CREATE INDEX tmpctr_idcontrat ON tmpctr (idcontrat)');
    PERFORM upg_table('tmpven', 'idtmpven', 'integer', 'tmpven_idtmpven_seq', ARRAY[
        'id integer', 'idcontrat integer', 'idprojet integer', 'iddistributeur integer',
        'idtypedistributeur integer', 'uniqueobjectid varchar(200)', 'provenance varchar(200)',
        'typedistrib varchar(30)', 'taux double precision', 'isstream boolean', 'issynchro boolean',
        'pubindicator boolean', 'qte double precision', 'qteiszero boolean', 'qteaj integer',
        'qteinitiale integer', 'qteeqtoadd double precision', 'capourventesanterieures double precision',
        'montant double precision', 'brutad double precision', 'retours double precision',
        'brut double precision', 'ajustsup double precision', 'prix double precision',
        'prixu double precision', 'coeff double precision', 'equivalence double precision',
        'baseprix integer', 'prorata text', 'proratan double precision', 'proratad double precision',
        'refsupport varchar(80)', 'typesupport text', 'nomsupport varchar(200)', 'titles varchar(200)',
        'supportcourt boolean', 'datevente date', 'dateorigin date', 'pays varchar(10)',
        'libellecanal varchar(100)', 'numpalier integer', 'cumulventes integer', 'poidspays integer',
        'drm double precision', 'assiettesdrm_fr double precision', 'assiettesdrm_etr double precision',
        'assiettesdrm_fr_special double precision', 'assiettesdrm_etr_special double precision',
        'debug text', 'idsupport integer', 'idtitre integer', 'idcoffret integer', 'idcanalvente integer']);
    PERFORM upg_index('tmpven_contrat', 'CREATE INDEX tmpven_contrat ON tmpven (idcontrat, idprojet, idtmpven)');
    PERFORM upg_index('tmpven_uniqueobjectid', 'CREATE INDEX tmpven_uniqueobjectid ON tmpven (uniqueobjectid)');
    PERFORM upg_table('tmpprojets', NULL, NULL, NULL, ARRAY[
        'idprojet integer', 'idcontrat integer', 'interprete varchar(30)', 'nom varchar(50)',
        'titles text', 'totalventes integer']);
    PERFORM upg_table('tmpprovisions', NULL, NULL, NULL, ARRAY[
        'idcontrat integer', 'idprov integer', 'montant double precision']);
    PERFORM upg_table('tmperrors', NULL, NULL, NULL, ARRAY[
        'idvente integer', 'idcontrat integer', 'iddistributeur integer', 'idtypedistributeur integer',
        'idpays integer', 'idtitre integer', 'idsupport integer', 'qte bigint',
        'montant double precision', 'typ varchar(3)', 'msg varchar(200)']);
    PERFORM upg_table('debug', 'ser', 'integer', 'debug_ser_seq', ARRAY[
        'dt timestamp DEFAULT clock_timestamp()', 't varchar(200)']);

    PERFORM upgradedb_seed();
END
$$;

-- Reference rows the program cannot create itself. Each block only adds what is missing, so rows a
-- user changed stay as they are.
CREATE OR REPLACE FUNCTION upgradedb_seed() RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    v_id integer;
    v_list record;
BEGIN
    INSERT INTO baseprix (idbaseprix, libelle)
    SELECT v.id, v.libelle
    FROM (VALUES (0, 'PPD'),
                 (1, 'PPD SDRM (PPD x taux gros SDRM)'),
                 (2, 'Recettes nettes'),
                 (3, 'Prix de détail (PPD x taux détail)'),
                 (4, 'Montant fixe par unité'),
                 (5, 'Recettes nettes (licences)'),
                 (6, 'Prix catalogue'),
                 (8, 'Recettes nettes (numérique)')) AS v(id, libelle)
    WHERE NOT EXISTS (SELECT 1 FROM baseprix b WHERE b.idbaseprix = v.id);

    INSERT INTO typesdistributeurs (idtypedistributeur, libelle, isphysical, isdigital, ignorequantities, idcategorieanalytique)
    SELECT v.id, v.libelle, v.phys, v.dig, v.ignq, v.cat
    FROM (VALUES (1, 'Physique', true, false, false, 1),
                 (2, 'Téléchargement', false, true, false, 2),
                 (3, 'Streaming', false, true, false, 3),
                 (4, 'Synchronisation', false, false, true, 4),
                 (5, 'Licence', false, false, true, 4),
                 (6, 'Vente directe', true, false, false, 1),
                 (7, 'Vidéo en ligne', false, true, false, 3)) AS v(id, libelle, phys, dig, ignq, cat)
    WHERE NOT EXISTS (SELECT 1 FROM typesdistributeurs t WHERE t.idtypedistributeur = v.id);

    IF NOT EXISTS (SELECT 1 FROM typessupports) THEN
        INSERT INTO typessupports (idtypesupport, nom, supportcourt, poids) VALUES
            (1, 'CD album', false, 1), (2, 'CD single', true, 1), (3, 'Vinyle LP', false, 1),
            (4, 'Vinyle 45 tours', true, 1), (5, 'Cassette', false, 1), (6, 'DVD', false, 1),
            (7, 'Album numérique', false, 1), (8, 'Single numérique', true, 1), (9, 'Coffret', false, 1);
        PERFORM fixsequence('typessupports');
    END IF;

    IF NOT EXISTS (SELECT 1 FROM categoriessupports) THEN
        INSERT INTO categoriessupports (id_categoriesupport, libelle) VALUES
            (1, 'Nouveauté'), (2, 'Fond de catalogue'), (3, 'Prix moyen'), (4, 'Budget');
        PERFORM fixsequence('categoriessupports');
    END IF;

    IF NOT EXISTS (SELECT 1 FROM naturescontrats) THEN
        INSERT INTO naturescontrats (idnaturecontrat, libelle) VALUES
            (1, 'Contrat d''artiste'), (2, 'Licence'), (3, 'Distribution'), (4, 'Coproduction'),
            (5, 'Édition'), (6, 'Cession');
        PERFORM fixsequence('naturescontrats');
    END IF;

    IF NOT EXISTS (SELECT 1 FROM genresmusicaux) THEN
        INSERT INTO genresmusicaux (idgenremusical, libelle) VALUES
            (1, 'Pop'), (2, 'Rock'), (3, 'Jazz'), (4, 'Classique'), (5, 'Musiques du monde'),
            (6, 'Électronique'), (7, 'Hip-hop'), (8, 'Chanson'), (9, 'Variétés'), (10, 'Bande originale');
        PERFORM fixsequence('genresmusicaux');
    END IF;

    -- Countries: ids below 10000 (country groups use 10000 and above); priorite orders the lists.
    IF NOT EXISTS (SELECT 1 FROM pays) THEN
        INSERT INTO pays (idpays, pays, code2l, code3l, highlightweight, priorite) VALUES
            (1, 'France', 'FR', 'FRA', 1, 1), (2, 'Belgique', 'BE', 'BEL', 0, 2),
            (3, 'Suisse', 'CH', 'CHE', 0, 3), (4, 'Canada', 'CA', 'CAN', 0, 4),
            (5, 'Luxembourg', 'LU', 'LUX', 0, 5), (6, 'Monaco', 'MC', 'MCO', 0, 6),
            (7, 'Allemagne', 'DE', 'DEU', 0, 10), (8, 'Royaume-Uni', 'GB', 'GBR', 0, 10),
            (9, 'États-Unis', 'US', 'USA', 0, 10), (10, 'Espagne', 'ES', 'ESP', 0, 10),
            (11, 'Italie', 'IT', 'ITA', 0, 10), (12, 'Pays-Bas', 'NL', 'NLD', 0, 10),
            (13, 'Portugal', 'PT', 'PRT', 0, 10), (14, 'Autriche', 'AT', 'AUT', 0, 10),
            (15, 'Irlande', 'IE', 'IRL', 0, 10), (16, 'Danemark', 'DK', 'DNK', 0, 10),
            (17, 'Suède', 'SE', 'SWE', 0, 10), (18, 'Norvège', 'NO', 'NOR', 0, 10),
            (19, 'Finlande', 'FI', 'FIN', 0, 10), (20, 'Pologne', 'PL', 'POL', 0, 10),
            (21, 'Tchéquie', 'CZ', 'CZE', 0, 10), (22, 'Grèce', 'GR', 'GRC', 0, 10),
            (23, 'Hongrie', 'HU', 'HUN', 0, 10), (24, 'Roumanie', 'RO', 'ROU', 0, 10),
            (25, 'Japon', 'JP', 'JPN', 0, 10), (26, 'Australie', 'AU', 'AUS', 0, 10),
            (27, 'Nouvelle-Zélande', 'NZ', 'NZL', 0, 10), (28, 'Brésil', 'BR', 'BRA', 0, 10),
            (29, 'Mexique', 'MX', 'MEX', 0, 10), (30, 'Argentine', 'AR', 'ARG', 0, 10),
            (31, 'Chili', 'CL', 'CHL', 0, 10), (32, 'Colombie', 'CO', 'COL', 0, 10),
            (33, 'Afrique du Sud', 'ZA', 'ZAF', 0, 10), (34, 'Maroc', 'MA', 'MAR', 0, 10),
            (35, 'Algérie', 'DZ', 'DZA', 0, 10), (36, 'Tunisie', 'TN', 'TUN', 0, 10),
            (37, 'Sénégal', 'SN', 'SEN', 0, 10), (38, 'Côte d''Ivoire', 'CI', 'CIV', 0, 10),
            (39, 'Cameroun', 'CM', 'CMR', 0, 10), (40, 'Turquie', 'TR', 'TUR', 0, 10),
            (41, 'Russie', 'RU', 'RUS', 0, 10), (42, 'Ukraine', 'UA', 'UKR', 0, 10),
            (43, 'Inde', 'IN', 'IND', 0, 10), (44, 'Chine', 'CN', 'CHN', 0, 10),
            (45, 'Corée du Sud', 'KR', 'KOR', 0, 10), (46, 'Taïwan', 'TW', 'TWN', 0, 10),
            (47, 'Hong Kong', 'HK', 'HKG', 0, 10), (48, 'Singapour', 'SG', 'SGP', 0, 10),
            (49, 'Indonésie', 'ID', 'IDN', 0, 10), (50, 'Philippines', 'PH', 'PHL', 0, 10),
            (51, 'Thaïlande', 'TH', 'THA', 0, 10), (52, 'Israël', 'IL', 'ISR', 0, 10),
            (53, 'Islande', 'IS', 'ISL', 0, 10), (54, 'Croatie', 'HR', 'HRV', 0, 10),
            (55, 'Slovénie', 'SI', 'SVN', 0, 10), (56, 'Slovaquie', 'SK', 'SVK', 0, 10),
            (57, 'Bulgarie', 'BG', 'BGR', 0, 10), (58, 'Serbie', 'RS', 'SRB', 0, 10),
            (59, 'Estonie', 'EE', 'EST', 0, 10), (60, 'Lettonie', 'LV', 'LVA', 0, 10),
            (61, 'Lituanie', 'LT', 'LTU', 0, 10), (62, 'Réunion', 'RE', 'REU', 0, 10),
            (63, 'Guadeloupe', 'GP', 'GLP', 0, 10), (64, 'Martinique', 'MQ', 'MTQ', 0, 10),
            (65, 'Nouvelle-Calédonie', 'NC', 'NCL', 0, 10), (66, 'Polynésie française', 'PF', 'PYF', 0, 10),
            (67, 'Liban', 'LB', 'LBN', 0, 10), (68, 'Égypte', 'EG', 'EGY', 0, 10),
            (69, 'Émirats arabes unis', 'AE', 'ARE', 0, 10), (70, 'Arabie saoudite', 'SA', 'SAU', 0, 10),
            (99, 'Monde', 'WW', 'WWW', 0, 20);
        PERFORM fixsequence('pays');
    END IF;

    IF NOT EXISTS (SELECT 1 FROM groupesdepays) THEN
        INSERT INTO groupesdepays (idgroupedepays, nom, nbpays) VALUES
            (10000, 'Union européenne', 0), (10001, 'Francophonie', 0), (10002, 'Monde hors France', 0);
        INSERT INTO paysingdp (idpays, idgroupedepays)
        SELECT idpays, 10000 FROM pays WHERE code2l IN ('FR', 'BE', 'LU', 'DE', 'ES', 'IT', 'NL', 'PT', 'AT',
            'IE', 'DK', 'SE', 'FI', 'PL', 'CZ', 'GR', 'HU', 'RO', 'HR', 'SI', 'SK', 'BG', 'EE', 'LV', 'LT')
        UNION ALL
        SELECT idpays, 10001 FROM pays WHERE code2l IN ('FR', 'BE', 'CH', 'CA', 'LU', 'MC', 'SN', 'CI', 'CM',
            'MA', 'DZ', 'TN', 'RE', 'GP', 'MQ', 'NC', 'PF', 'LB')
        UNION ALL
        SELECT idpays, 10002 FROM pays WHERE code2l NOT IN ('FR', 'WW')
        ORDER BY 2, 1;
        UPDATE groupesdepays g SET nbpays = (SELECT count(*) FROM paysingdp p WHERE p.idgroupedepays = g.idgroupedepays);
        PERFORM fixsequence('groupesdepays');
    END IF;

    INSERT INTO currencyrates (currency, description, rate)
    SELECT '', 'Sans devise (euros)', 1
    WHERE NOT EXISTS (SELECT 1 FROM currencyrates WHERE currency = '');

    -- A "default" list template per entity list, with its key field first.
    FOR v_list IN
        SELECT * FROM (VALUES
            ('titres', 'titres', ARRAY['idtitre', 'nom', 'interprete', 'version', 'isrc', 'nomprojet', 'nbcontrats']),
            ('ventes', 'ventes', ARRAY['idvente', 'datevente', 'nomdistributeur', 'nompays', 'source', 'tors',
                                       'nomtitre', 'nomsupport', 'qte', 'ppd', 'montant', 'idimport', 'matchedcode']),
            ('supports', 'supports', ARRAY['idsupport', 'ref', 'codeean', 'nom', 'interprete', 'typesupport',
                                           'releasedate', 'nbtitresrattaches']),
            ('artists', 'artists', ARRAY['idad', 'nom', 'prenom', 'nbcontrats']),
            ('projets', 'projets', ARRAY['idprojet', 'ref', 'nom', 'interprete']),
            ('contrats', 'contrats', ARRAY['idcontrat', 'numero', 'nomad', 'nomsociete', 'isactive', 'datedebut',
                                           'nbtitres', 'nbbenefs']),
            ('beneficiaires', 'beneficiaires', ARRAY['idbeneficiaire', 'nom', 'nomad', 'nbcontrats']),
            ('public.annuaire', 'annuaire', ARRAY['idannuaire', 'fullname', 'email', 'isforeign'])
        ) AS l(maintable, virtualtablename, fields)
    LOOP
        IF NOT EXISTS (SELECT 1 FROM listtemplates
                       WHERE name = 'default' AND maintable = v_list.maintable) THEN
            INSERT INTO listtemplates (name, maintable, virtualtablename)
            VALUES ('default', v_list.maintable, v_list.virtualtablename)
            RETURNING idlisttemplate INTO v_id;
            INSERT INTO ltfields (idlisttemplate, fieldname)
            SELECT v_id, f FROM unnest(v_list.fields) WITH ORDINALITY AS u(f, n) ORDER BY n;
        END IF;
    END LOOP;
END
$$;

-- The rate that takes an amount of a currency to euros, one rule for the sales import and the
-- statements: 1 for no currency, else the stored rate of the trimmed code, else 1.
CREATE OR REPLACE FUNCTION currency_rate(p_currency text) RETURNS numeric
    LANGUAGE plpgsql STABLE PARALLEL SAFE
AS $$
BEGIN
    IF NULLIF(btrim(p_currency), '') IS NULL THEN
        RETURN 1;
    END IF;
    RETURN COALESCE((SELECT r.rate::numeric FROM currencyrates r WHERE r.currency = btrim(p_currency) LIMIT 1), 1);
END
$$;
