#!/usr/bin/python3
"""Writes backup.sql, the data of the demonstration database: a made-up label ("Disques Mirabelle")
with its artists, beneficiaries, directory entries, two companies, twelve releases and their titles,
contracts with shares, tiers and sales channels, two dealers and a year (2024) of sales.

Deterministic: run it again after a change and commit the resulting backup.sql
    /usr/bin/python3 data/src/make_demo.py > data/src/backup.sql
Names, codes (UPC, ISRC) and figures are invented; the codes only look valid (EAN check digits)."""

import datetime
import random

rnd = random.Random(2024)
out = []


def w(line=""):
    out.append(line)


def val(v):
    if v is None:
        return "\\N"
    if v is True:
        return "t"
    if v is False:
        return "f"
    if isinstance(v, float):
        return repr(round(v, 4))
    return str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def copy(table, columns, rows):
    w("--")
    w("-- Data for Name: %s" % table)
    w("--")
    w()
    w("COPY %s (%s) FROM stdin;" % (table, ", ".join(columns)))
    for r in rows:
        w("\t".join(val(x) for x in r))
    w("\\.")
    w()
    counts[table] = len(rows)


counts = {}


def ean13(body12):
    s = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(body12))
    return body12 + str((10 - s % 10) % 10)


# ---------------------------------------------------------------- parties
societes = [
    (1, "Disques Mirabelle SARL", "12 rue des Tanneurs", "", "69001", "Lyon", 50.0, 100.0, False, 1234, "DISQUES MIRABELLE"),
    (2, "Mirabelle Éditions", "12 rue des Tanneurs", "Bâtiment B", "69001", "Lyon", 30.0, 80.0, True, 1235, "MIRABELLE EDITIONS"),
]
labels = [(1, "Mirabelle", "LBL-0001"), (2, "Rhône Records", "LBL-0002")]

artists = [
    (1, "Fontaine", "Léa"), (2, "Les Orties", ""), (3, "Belaïd", "Karim"),
    (4, "Nova Lune", ""), (5, "Marquès", "Sofia"),
]
# beneficiary: id, name, idad, social charges, vat, accounting number, directory entry
beneficiaries = [
    (1, "Léa Fontaine", 1, True, False, "4011001"),
    (2, "Julien Morel", 2, True, False, "4011002"),
    (3, "Camille Roux", 2, True, False, "4011003"),
    (4, "Karim Belaïd", 3, True, False, "4011004"),
    (5, "Nova Lune SAS", 4, False, True, "4011005"),
    (6, "Sofia Marquès", 5, False, False, "4011006"),
    (7, "Studio Carré Blanc", None, False, True, "4011007"),
]
# directory: id, fullname, lastname, firstname, email, address, foreign, company, english, withholding, idbenef
annuaire = [
    (1, "Léa Fontaine", "Fontaine", "Léa", "lea.fontaine@example.org", "8 montée de la Grande-Côte\n69001 Lyon", False, False, False, None, 1),
    (2, "Julien Morel", "Morel", "Julien", "julien.morel@example.org", "3 rue Paul Bert\n69003 Lyon", False, False, False, None, 2),
    (3, "Camille Roux", "Roux", "Camille", "camille.roux@example.org", "41 cours Gambetta\n69007 Lyon", False, False, False, None, 3),
    (4, "Karim Belaïd", "Belaïd", "Karim", "karim.belaid@example.org", "15 avenue Jean Jaurès\n13001 Marseille", False, False, False, None, 4),
    (5, "Nova Lune SAS", None, None, "contact@novalune.example.org", "2 quai Saint-Vincent\n69001 Lyon", False, True, False, None, 5),
    (6, "Sofia Marquès", "Marquès", "Sofia", "sofia.marques@example.org", "Rua das Flores 20\n1200-195 Lisboa\nPortugal", True, False, True, 15.0, 6),
    (7, "Studio Carré Blanc", None, None, "studio@carreblanc.example.org", "9 rue Mercière\n69002 Lyon", False, True, False, None, 7),
    (8, "Agence Sirocco (Karim Belaïd)", None, None, "booking@sirocco.example.org", "5 place Castellane\n13006 Marseille", False, True, False, None, 4),
]
links = [(i, i, i, True) for i in range(1, 8)] + [(8, 8, 4, False)]

# ---------------------------------------------------------------- catalogue
projects = [
    (1, "Rue des Tanneurs", "MIR-P001", "Léa Fontaine", "Mirabelle", 8, 2023),
    (2, "Chardons", "MIR-P002", "Les Orties", "Mirabelle", 2, 2022),
    (3, "Nuits de Tanger", "RHR-P001", "Karim Belaïd Trio", "Rhône Records", 3, 2023),
    (4, "Satellites", "RHR-P002", "Nova Lune", "Rhône Records", 6, 2024),
    (5, "Saudade do Sul", "RHR-P003", "Sofia Marquès", "Rhône Records", 5, 2024),
]

title_names = {
    1: ["Rue des Tanneurs", "Les Pentes", "Pluie sur Fourvière", "Mademoiselle Octobre", "Le Quai",
        "Traboules", "Si tu passes", "Café Terreaux", "Les Lumières du 8", "Dernier Métro"],
    2: ["Chardons", "Terre Brûlée", "Nationale 7", "Les Mauvaises Herbes", "Béton", "Garde-fou",
        "Sous la Croix-Rousse", "Bruit Blanc", "Demain Peut-être"],
    3: ["Nuits de Tanger", "Médina", "Bleu Chefchaouen", "Le Détroit", "Sirocco", "Oud Minor",
        "Port de Marseille", "Aube"],
    4: ["Satellites", "Apesanteur", "Orbite", "Perséides", "Lune Noire"],
    5: ["Saudade do Sul", "Alfama", "Maré", "Fado da Ponte", "Luz de Lisboa", "Regresso"],
}
project_artist = {1: 1, 2: 2, 3: 3, 4: 4, 5: 5}
artist_display = {1: "Léa Fontaine", 2: "Les Orties", 3: "Karim Belaïd Trio", 4: "Nova Lune", 5: "Sofia Marquès"}
label_of_project = {1: 1, 2: 1, 3: 2, 4: 2, 5: 2}

titles = []  # id, name, version, artist display, isrc, minutage (days), idlabel, label, releasedate, idprojet, idad
isrc_no = 0
tid = 0
project_titles = {}
for p, names in title_names.items():
    year = projects[p - 1][6]
    project_titles[p] = []
    for n in names:
        tid += 1
        isrc_no += 1
        seconds = rnd.randint(150, 330)
        isrc = "FRM1R%02d%05d" % (year % 100, isrc_no)
        titles.append([tid, n, None, artist_display[p], isrc, seconds / 86400.0, label_of_project[p],
                       ["Mirabelle", "Rhône Records"][label_of_project[p] - 1], datetime.date(year, 3 + p, 1), p,
                       project_artist[p]])
        project_titles[p].append(tid)
# single versions and a remix
extra = [("Le Quai", "Radio edit", 1), ("Orbite", "Remix Perséides", 4)]
for n, version, p in extra:
    tid += 1
    isrc_no += 1
    titles.append([tid, n, version, artist_display[p], "FRM1R24%05d" % isrc_no, rnd.randint(180, 240) / 86400.0,
                   label_of_project[p], ["Mirabelle", "Rhône Records"][label_of_project[p] - 1],
                   datetime.date(2024, 5, 17), p, project_artist[p]])
    project_titles.setdefault(("extra", p), []).append(tid)

lea, orties, karim, nova, sofia = (project_titles[i] for i in range(1, 6))
# release: id, name, artist, ref, typesupport, idprojet, idlabel, releasedate, titles, iscompil, physical, ppd
releases = [
    (1, "Rue des Tanneurs", "Léa Fontaine", "MIR001", 1, 1, 1, datetime.date(2023, 9, 22), lea, False, True, 8.9),
    (2, "Rue des Tanneurs", "Léa Fontaine", "MIR001D", 7, 1, 1, datetime.date(2023, 9, 22), lea, False, False, None),
    (3, "Le Quai", "Léa Fontaine", "MIR002D", 8, 1, 1, datetime.date(2024, 5, 17), [lea[4], project_titles[("extra", 1)][0]], False, False, None),
    (4, "Chardons", "Les Orties", "MIR003", 1, 2, 1, datetime.date(2022, 3, 11), orties, False, True, 8.5),
    (5, "Chardons", "Les Orties", "MIR003LP", 3, 2, 1, datetime.date(2022, 3, 11), orties, False, True, 14.0),
    (6, "Chardons", "Les Orties", "MIR003D", 7, 2, 1, datetime.date(2022, 3, 11), orties, False, False, None),
    (7, "Nuits de Tanger", "Karim Belaïd Trio", "RHR001", 1, 3, 2, datetime.date(2023, 10, 6), karim, False, True, 9.2),
    (8, "Nuits de Tanger", "Karim Belaïd Trio", "RHR001D", 7, 3, 2, datetime.date(2023, 10, 6), karim, False, False, None),
    (9, "Satellites", "Nova Lune", "RHR002D", 7, 4, 2, datetime.date(2024, 2, 2), nova, False, False, None),
    (10, "Orbite", "Nova Lune", "RHR003D", 8, 4, 2, datetime.date(2024, 6, 14), [nova[2], project_titles[("extra", 4)][0]], False, False, None),
    (11, "Saudade do Sul", "Sofia Marquès", "RHR004D", 7, 5, 2, datetime.date(2024, 4, 19), sofia, False, False, None),
    (12, "Mirabelle 10 ans", "Artistes divers", "MIR010", 1, None, 1, datetime.date(2024, 11, 15),
     [lea[0], lea[4], orties[0], orties[2], karim[0], karim[4], nova[0], sofia[1]], True, True, 7.5),
]
# a title comes out with the first release that holds it
for t in titles:
    t[8] = min(r[7] for r in releases if t[0] in r[8])
upc = {r[0]: ean13("3760999%05d" % (100 + r[0])) for r in releases}

codes = []  # idcode, idtitre, idsupport, codetype, code, provider, title, artist
code_of_release = {}
code_of_title = {}
cid = 0
for r in releases:
    cid += 1
    codes.append((cid, None, r[0], "UPC", upc[r[0]], "DND" if r[10] else "NUMERIA", r[1], r[2]))
    code_of_release[r[0]] = cid
    cid += 1
    codes.append((cid, None, r[0], "REF", r[3], "DND" if r[10] else "NUMERIA", r[1], r[2]))
for t in titles:
    cid += 1
    codes.append((cid, t[0], None, "ISRC", t[4], "NUMERIA", t[1], t[3]))
    code_of_title[t[0]] = cid

titresupport = []
for r in releases:
    for t in r[8]:
        titresupport.append((len(titresupport) + 1, t, r[0]))

# ---------------------------------------------------------------- contracts
# contract: id, numero, idsociete, lettrage, idad, datedebut, nature, pctretours, pctretourssupcourts, tiers
contracts = [
    (1, "ART-2022-001", 1, "A", 1, datetime.date(2022, 9, 1), 1, 20.0, 10.0, (8.0, 5000, 10.0, 20000, 12.0)),
    (2, "ART-2021-004", 1, "A", 2, datetime.date(2021, 6, 1), 1, 20.0, 10.0, (9.0, 3000, 11.0, None, None)),
    (3, "LIC-2023-002", 2, "*", 3, datetime.date(2023, 5, 1), 2, 15.0, 15.0, (22.0, None, None, None, None)),
    (4, "ART-2023-007", 2, "B", 4, datetime.date(2023, 11, 1), 1, 0.0, 0.0, (15.0, 100000, 18.0, None, None)),
    (5, "LIC-2024-001", 2, "*", 5, datetime.date(2024, 1, 1), 2, 0.0, 0.0, (25.0, None, None, None, None)),
    (6, "PROD-2022-001", 1, "*", None, datetime.date(2022, 9, 1), 4, 0.0, 0.0, (3.0, None, None, None, None)),
]
contract_of_artist = {1: 1, 2: 2, 3: 3, 4: 4, 5: 5}
titrecontrat = []
for t in titles:
    titrecontrat.append((len(titrecontrat) + 1, t[0], contract_of_artist[t[10]], 100.0))
for t in titles:
    if t[10] == 1:  # the studio co-produced Léa's recordings
        titrecontrat.append((len(titrecontrat) + 1, t[0], 6, 100.0))

# castings as the recomputation writes them: per release and contract, the contract's ratios
# summed over the release's titles, divided by the release's title count
castings = []
ratio = {}
for (_, t, c, rt) in titrecontrat:
    ratio.setdefault(t, []).append((c, rt))
for r in releases:
    per = {}
    for t in r[8]:
        for c, rt in ratio.get(t, []):
            per.setdefault(c, [0.0, 0])
            per[c][0] += rt
            per[c][1] += 1
    for c in sorted(per):
        castings.append((len(castings) + 1, c, r[0], per[c][0] / len(r[8]), 100.0, per[c][1]))

liencontratbenef = [
    (1, 1, 1, 1.0, 1.0, "01"), (2, 2, 2, 1.0, 2.0, "01"), (3, 2, 3, 1.0, 2.0, "02"),
    (4, 3, 4, 1.0, 1.0, "01"), (5, 4, 5, 1.0, 1.0, "01"), (6, 5, 6, 1.0, 1.0, "01"),
    (7, 6, 7, 1.0, 1.0, "01"),
]
paliers = []
for c in contracts:
    q1, l1, q2, l2, q3 = c[9]
    paliers.append((c[0], c[0], True, "Default", q1, q2, q3, l1, l2))

# dealers
distributeurs = [
    (1, 1, "Disques Nord Distribution", "DND", "*", 100.0, False, False, False, 1, "DND_trimestriel.tarselsalesfilter", True),
    (2, 3, "Numéria Digital", "NUMERIA", "* (Numéria)", 100.0, True, True, False, 3, "Numeria_mensuel.tarselsalesfilter", True),
]
# sales channels: id, contract, dealer, country, dealer type, price base, coeff, reserves, label
canaux = []
for c in contracts:
    cidc = c[0]
    if cidc in (1, 2, 3, 6):
        canaux.append([cidc, 1, None, 1, 0, 100.0, cidc != 6, "Physique PPD"])
    canaux.append([cidc, 2, None, 2, 2, 100.0, False, "Téléchargement"])
    canaux.append([cidc, 2, None, 3, 2, 100.0, False, "Streaming"])
canaux = [[i + 1] + c for i, c in enumerate(canaux)]

# ---------------------------------------------------------------- sales of 2024
countries = {1: ("FR", "FRANCE", "France"), 2: ("BE", "BELGIQUE", "Belgium"), 3: ("CH", "SUISSE", "Switzerland"),
             4: ("CA", "CANADA", "Canada"), 7: ("DE", "ALLEMAGNE", "Germany"), 8: ("GB", "ROYAUME-UNI", "United Kingdom"),
             9: ("US", "ETATS-UNIS", "United States")}
quarters = [(1, datetime.date(2024, 3, 31)), (2, datetime.date(2024, 6, 30)),
            (3, datetime.date(2024, 9, 30)), (4, datetime.date(2024, 12, 31))]
imports = []
ventes = []
rel_by_id = {r[0]: r for r in releases}
title_by_id = {t[0]: t for t in titles}
label_name = {1: "Mirabelle", 2: "Rhône Records"}


def add_sale(imp, line, **kw):
    v = dict(kw)
    v["idvente"] = len(ventes) + 1
    v["idimport"] = imp
    v["linenumber"] = line
    ventes.append(v)


for q, qend in quarters:
    # physical dealer, one file per quarter
    imp = len(imports) + 1
    total = 0.0
    line = 0
    for r in releases:
        if not r[10] or r[7] > qend:
            continue
        for p in (1, 2, 3, 4):
            for month in range(3 * q - 2, 3 * q + 1):
                base = {1: 60, 2: 12, 3: 8, 4: 5}[p] * (3 if r[0] == 12 and q == 4 else 1)
                qte = max(1, int(rnd.gauss(base, base / 3)))
                if rnd.random() < 0.08:
                    qte = -rnd.randint(1, max(2, qte // 4))  # returns
                ppd = r[11]
                montant = round(qte * ppd * 0.62, 2)
                total += montant
                line += 1
                add_sale(imp, line, datevente=qend, dateorigin=datetime.date(2024, month, 1), tors="S",
                         idsupport=r[0], idtitre=None, idcode=code_of_release[r[0]], qte=qte, montant=montant,
                         ppd=ppd, idpays=p, iddistributeur=1, idtypedistributeur=1, isstream=False,
                         source="DND - " + countries[p][2], country_text=countries[p][1], upc=upc[r[0]],
                         isrc=None, ref=r[3], title=None, artists=None, releasetitle=r[1], releaseartists=r[2],
                         label=label_name[r[6]], tmpzoneid="0|Ventes|0|detail")
    imports.append((imp, qend + datetime.timedelta(days=20), "VENTES", "DND trimestriel", 1,
                    "DND_releve_2024T%d.xlsx" % q, qend, round(total, 2), "0/0/0"))

    # digital dealer, one file per quarter: title streams and downloads, album downloads
    imp = len(imports) + 1
    total = 0.0
    line = 0
    unmatched = 0
    for t in titles:
        if t[8] > qend:
            continue
        for p in (1, 2, 7, 8, 9):
            streams = max(0, int(rnd.gauss(4000, 2500) * {1: 1.0, 2: 0.2, 7: 0.15, 8: 0.1, 9: 0.12}[p]))
            if streams:
                montant = round(streams * 0.0034, 4)
                total += montant
                line += 1
                add_sale(imp, line, datevente=qend, dateorigin=qend.replace(day=1), tors="T", idsupport=None,
                         idtitre=t[0], idcode=code_of_title[t[0]], qte=streams, montant=montant, ppd=None,
                         idpays=p, iddistributeur=2, idtypedistributeur=3, isstream=True,
                         source="Numéria - Streaming", country_text=countries[p][0], upc=None, isrc=t[4],
                         ref=None, title=t[1], artists=t[3], releasetitle=None, releaseartists=None,
                         label=label_name[t[6]], tmpzoneid="0||0|streams")
        dl = max(0, int(rnd.gauss(12, 6)))
        if dl:
            montant = round(dl * 0.69, 4)
            total += montant
            line += 1
            add_sale(imp, line, datevente=qend, dateorigin=qend.replace(day=1), tors="T", idsupport=None,
                     idtitre=t[0], idcode=code_of_title[t[0]], qte=dl, montant=montant, ppd=1.29, idpays=1,
                     iddistributeur=2, idtypedistributeur=2, isstream=False, source="Numéria - Téléchargement",
                     country_text="FR", upc=None, isrc=t[4], ref=None, title=t[1], artists=t[3],
                     releasetitle=None, releaseartists=None, label=label_name[t[6]], tmpzoneid="0||0|downloads")
    for r in releases:
        if r[10] or r[7] > qend:
            continue
        dl = max(1, int(rnd.gauss(25, 10)))
        montant = round(dl * 6.3, 4)
        total += montant
        line += 1
        add_sale(imp, line, datevente=qend, dateorigin=qend.replace(day=1), tors="S", idsupport=r[0],
                 idtitre=None, idcode=code_of_release[r[0]], qte=dl, montant=montant, ppd=9.99, idpays=1,
                 iddistributeur=2, idtypedistributeur=2, isstream=False, source="Numéria - Téléchargement",
                 country_text="FR", upc=upc[r[0]], isrc=None, ref=None, title=None, artists=None,
                 releasetitle=r[1], releaseartists=r[2], label=label_name[r[6]], tmpzoneid="0||0|downloads")
    if q == 4:
        # a cover version the label does not hold yet: left unmatched for the matching window
        for p in (1, 2):
            line += 1
            unmatched += 1
            montant = round(1800 * 0.0034, 4)
            total += montant
            add_sale(imp, line, datevente=qend, dateorigin=qend.replace(day=1), tors="T", idsupport=None,
                     idtitre=None, idcode=None, qte=1800, montant=montant, ppd=None, idpays=p,
                     iddistributeur=2, idtypedistributeur=3, isstream=True, source="Numéria - Streaming",
                     country_text=countries[p][0], upc=None, isrc="FR-M1R-24-00099", ref=None,
                     title="Rue des Tanneurs (live)", artists="Léa Fontaine", releasetitle=None,
                     releaseartists=None, label="Mirabelle", tmpzoneid="0||0|streams")
    imports.append((imp, qend + datetime.timedelta(days=25), "VENTES", "Numéria mensuel", 2,
                    "numeria_statement_2024Q%d.csv" % q, qend, round(total, 4),
                    "0/0/%d" % (1 if unmatched else 0)))

# ---------------------------------------------------------------- the script
w("--")
w("-- Tarsel demonstration database: the made-up label Disques Mirabelle and a year of its sales.")
w("-- Data only, in plain-dump form (COPY blocks ended by \\.). The schema comes first in the")
w("-- shipped backup.sql: the build puts the installation scripts of sql/ and the upgrade calls")
w("-- before this data, so the file fills an empty database as well as an installed one.")
w("-- Generated by make_demo.py; do not edit by hand.")
w("--")
w()
w("SET client_encoding = 'UTF8';")
w("SET standard_conforming_strings = on;")
w()
w("UPDATE config SET prefixbackup = 'Mirabelle', statementfilenametemplate = "
  "'%nomsoc% - %datefin% - %nomartiste% - %nombenef% [%idbenef%]';")
w()
copy("societes", ["idsociete", "nom", "adr1", "adr2", "cp", "ville", "seuildereglementlocal",
                  "seuildereglementetranger", "seuilsurbrut", "scpp_partyid", "scpp_partyname"], societes)
copy("public.labels", ["idlabel", "name", "scpp_labelid"], labels)
copy("artists", ["idad", "nom", "prenom", "ensommeil", "date_saisie"],
     [(a[0], a[1], a[2] or None, False, "2024-01-02 09:00:00") for a in artists])
copy("beneficiaires", ["idbeneficiaire", "nom", "idad", "calcchargessociales", "calctva", "numerocomptable",
                       "periodicity", "objetdecompte", "idannuaire_main"],
     [(b[0], b[1], b[2], b[3], b[4], b[5], 12, "Redevances phonographiques", b[0]) for b in beneficiaries])
copy("public.annuaire", ["idannuaire", "fullname", "postalrecipient", "lastname", "firstname", "email", "address",
                         "isforeign", "iscompany", "wantsenglish", "withholdingtax", "idbeneficiaire"],
     [(a[0], a[1], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]) for a in annuaire])
copy("public.liensbenefsannuaire", ["idlienbenefannuaire", "idannuaire", "idbeneficiaire", "ismain"], links)
copy("projets", ["idprojet", "nom", "ref", "interprete", "label", "idgenremusical", "anneeorigine", "gererpaliers"],
     [(p[0], p[1], p[2], p[3], p[4], p[5], str(p[6]), True) for p in projects])
copy("titres", ["idtitre", "nom", "version", "interprete", "isrc", "minutage", "idlabel", "label", "releasedate",
                "idprojet", "declarsppf", "date_saisie"],
     [(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], True, "2024-01-02 09:00:00") for t in titles])
copy("supports", ["idsupport", "nom", "interprete", "label", "ref", "codeean", "releasedate", "idtypesupport",
                  "idprojet", "idlabel", "nbtitres", "iscompil", "iscoffret", "declarsppf", "created"],
     [(r[0], r[1], r[2], label_name[r[6]], r[3], upc[r[0]], r[7], r[4], r[5], r[6], len(r[8]), r[9], False, True,
       "2024-01-02 09:00:00") for r in releases])
copy("titresupport", ["idtitresupport", "idtitre", "idsupport"], titresupport)
copy("codes", ["idcode", "idtitre", "idsupport", "codetype", "code", "provider", "title", "artist", "created",
               "creator"], [c + ("2024-01-02 09:00:00", "postgres") for c in codes])
copy("contrats", ["idcontrat", "numero", "idsociete", "lettrage", "isactive", "idad", "territoire", "datedebut",
                  "idnaturecontrat", "baseredevance", "abatsupcourts", "abatcompil", "tauxcotisationsdrmfr",
                  "tauxcotisationsdrmetr", "nbmoisreintegrationreserves", "pctretours", "pctretourssupcourts",
                  "libelleprovisions", "datedernierecloture", "tauxmini", "equivtitre", "equivstream",
                  "date_saisie"],
     [(c[0], c[1], c[2], c[3], True, c[4], "Monde", c[5], c[6], 100.0, 25.0, 50.0, 0.0, 0.0, 6, c[7], c[8],
       "Provision pour retours", datetime.date(2023, 12, 31), None, 1.0, 0.001, "2024-01-02 09:00:00")
      for c in contracts])
copy("titrecontrat", ["idtitrecontrat", "idtitre", "idcontrat", "ratio"], titrecontrat)
copy("castings", ["idcasting", "idcontrat", "idsupport", "proratan", "proratad", "nbtitres"], castings)
copy("liencontratbenef", ["idliencontratbenef", "idcontrat", "idbeneficiaire", "proratan", "proratad", "sortorder"],
     liencontratbenef)
copy("paliers", ["idpalier", "idcontrat", "isdefault", "name", "qpp1", "qpp2", "qpp3", "qtep1", "qtep2"], paliers)
copy("distributeurs", ["iddistributeur", "idtypedistributeur", "nom", "signature", "modeleprovenance", "tauxagarder",
                       "isrcisunique", "isdigital", "forcestream", "idcategorieanalytique", "filterfilename",
                       "upcisuniversal"], distributeurs)
copy("canauxvente", ["idcanalvente", "idcontrat", "iddistributeur", "idpays", "idtypedistributeur", "idbaseprix",
                     "coeff", "gererreserves", "libelle", "beneficierpaliers", "franchirpaliers", "gerercpubs",
                     "gerersupports", "gerertitres", "gererstream", "signedesquantites", "baseredevance"],
     [c + [True, True, False, True, True, True, 0, 100.0] for c in canaux])
copy("currencyrates", ["currency", "description", "rate"], [("USD", "Dollar des États-Unis", 0.92)])
copy("imports", ["idimport", "dateimport", "type", "subtype", "iddistributeur", "filename", "datevente",
                 "saved_amount", "saved_status"], imports)
vcols = ["idvente", "datevente", "tors", "idsupport", "idtitre", "idcode", "qte", "montant", "ppd", "idpays",
         "iddistributeur", "idtypedistributeur", "isstream", "issynchro", "ispub", "source", "idimport",
         "date_saisie", "dateorigin", "country_text", "upc", "isrc", "ref", "title", "artists", "releasetitle",
         "releaseartists", "label", "originalamount", "originalppd", "originalsource", "tmpzoneid", "linenumber"]
rows = []
for v in ventes:
    v.update(issynchro=False, ispub=False, originalamount=v["montant"], originalppd=v["ppd"],
             originalsource=v["source"], date_saisie="2025-01-20 10:00:00")
    rows.append([v[c] for c in vcols])
copy("ventes", vcols, rows)
copy("provisions", ["idprov", "idcontrat", "datecloture", "dateliberation", "montant"],
     [(1, 2, datetime.date(2023, 12, 31), None, 186.4), (2, 1, datetime.date(2023, 12, 31), None, 95.2)])
copy("benefcontrats", ["idsoldebenef", "idbeneficiaire", "idcontrat", "solde", "datecloture"],
     [(1, 2, 2, -250.0, datetime.date(2023, 12, 31)), (2, 3, 2, -250.0, datetime.date(2023, 12, 31)),
      (3, 1, 1, 0.0, datetime.date(2023, 12, 31))])
copy("mvtsfin", ["idmvtfin", "idbeneficiaire", "dateope", "dateetat", "libelle", "montant", "tva", "isnet",
                 "idcontrat"],
     [(1, 2, datetime.date(2024, 2, 15), datetime.date(2024, 2, 15), "Avance tournée 2024", 750.0, False, False, 2),
      (2, 3, datetime.date(2024, 2, 15), datetime.date(2024, 2, 15), "Avance tournée 2024", 750.0, False, False, 2)])
copy("tags", ["idtag", "name"], [(1, "SCPP 2024")])
copy("taglinks", ["idtaglink", "idtag", "idtitre"],
     [(i + 1, 1, t[0]) for i, t in enumerate(t for t in titles if t[8].year == 2024)])

w("--")
w("-- Sequences after the rows above")
w("--")
w()
for table in counts:
    w("SELECT fixsequence('%s');" % table)
w()

print("\n".join(out))
import sys
for table, n in counts.items():
    print("%-30s %5d" % (table, n), file=sys.stderr)
