-- upgradedb_annuaire(): the directory tables of the schema public, shared with a sibling product
-- (run at every start in the upgrade transaction; a failure here aborts the start).
-- Only what is missing is added: the sibling product may have created these tables first.

CREATE OR REPLACE FUNCTION upgradedb_annuaire() RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM upg_table('public.annuaire', 'idannuaire', 'bigint', 'public.annuaire_idannuaire_seq', ARRAY[
        'fullname varchar(100) NOT NULL DEFAULT ''''', 'postalrecipient varchar(100)',
        'lastname varchar(60)', 'firstname varchar(60)',
        'tel1 varchar(30)', 'tel2 varchar(30)', 'tel3 varchar(30)', 'email varchar(10000)',
        'address text', 'disablenotifications boolean DEFAULT false', 'wantsenglish boolean DEFAULT false',
        'isforeign boolean DEFAULT false', 'iscompany boolean DEFAULT false',
        'withholdingtax double precision', 'withholdingtaxperf double precision',
        'withholdingtaxmechperf double precision', 'intracommunityvatnumber varchar(40)',
        'socialsecuritynumber varchar(30)', 'dispenseretenuetva boolean DEFAULT false',
        'dispenseprecompteagessa boolean DEFAULT false', 'assujettitvamaster boolean DEFAULT false',
        'legaldescription text', 'notes text', 'bank_name varchar(100)', 'bic varchar(40)',
        'bank_routingnumber varchar(50)', 'bank_address text', 'bank_beneficiary varchar(100)',
        'iban varchar(50)', 'bank_accountnumber varchar(50)', 'birthyear integer', 'deathyear integer',
        'idad integer', 'idbeneficiaire integer', 'idterritoire_residencefiscale integer',
        'idterritoire_nationalite integer', 'created timestamp DEFAULT now()']);

    PERFORM upg_table('public.liensbenefsannuaire', 'idlienbenefannuaire', 'bigint',
                      'public.liensbenefsannuaire_idlienbenefannuaire_seq', ARRAY[
        'idannuaire bigint', 'idbeneficiaire integer', 'ismain boolean DEFAULT false']);
    PERFORM upg_index('public.liensbenefsannuaire_idbeneficiaire',
                      'CREATE INDEX liensbenefsannuaire_idbeneficiaire ON public.liensbenefsannuaire (idbeneficiaire)');
    PERFORM upg_index('public.liensbenefsannuaire_idannuaire',
                      'CREATE INDEX liensbenefsannuaire_idannuaire ON public.liensbenefsannuaire (idannuaire)');

    PERFORM upg_table('public.labels', 'idlabel', 'integer', 'public.labels_idlabel_seq', ARRAY[
        'name varchar(100)', 'scpp_labelid text']);
END
$$;
