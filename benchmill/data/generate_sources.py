#!/usr/bin/env python3
"""Writes the bench's data files into XMLsources/ beside this script.

Every text is made up here from small word lists with a fixed seed, so a run always writes
the same files. Run it again after changing it and commit the files it writes.
"""

import pathlib
import random

OUT = pathlib.Path(__file__).resolve().parent / "XMLsources"
rng = random.Random(1729)

# ---------------------------------------------------------------- the play (macbeth.xml)

PLAY_DTD = """<!DOCTYPE PLAY [
<!ELEMENT PLAY (TITLE, PERSONAE, ACT+)>
<!ELEMENT TITLE (#PCDATA)>
<!ELEMENT PERSONAE (TITLE, PERSONA+)>
<!ELEMENT PERSONA (#PCDATA)>
<!ELEMENT ACT (TITLE, SCENE+)>
<!ELEMENT SCENE (TITLE, (SPEECH | STAGEDIR)+)>
<!ELEMENT SPEECH (SPEAKER+, (LINE | STAGEDIR)+)>
<!ELEMENT SPEAKER (#PCDATA)>
<!ELEMENT LINE (#PCDATA)>
<!ELEMENT STAGEDIR (#PCDATA)>
]>"""

CAST = [
    ("MACBETH", "who holds the land of the grey moor"),
    ("ELSPETH", "his sister, keeper of the tower"),
    ("ALASDAIR", "a drover of the lower glen"),
    ("MORAG", "who rows the ferry"),
    ("TAVISH", "a smith"),
    ("EILIDH", "a weaver, daughter to Tavish"),
    ("RUARI", "captain of the watch"),
    ("SEONA", "a traveller from the coast"),
    ("FIRST WATCHMAN", ""),
    ("SECOND WATCHMAN", ""),
    ("A PEDLAR", ""),
]
# MACBETH speaks most; the others share the rest.
SPEAKER_WEIGHTS = [9, 5, 4, 4, 3, 3, 3, 3, 1, 1, 1]

PLACES = ["the tower", "the ferry landing", "the smithy", "the lower glen", "a road over the moor",
          "the great hall", "the weaving room", "the shore below the cliffs", "the watch house"]
NOUNS = ["moor", "ferry", "anvil", "loom", "river", "lantern", "salt", "heather", "peat", "gate",
         "bell", "thread", "cart", "rope", "candle", "harbour", "cloud", "stone", "barley", "wool",
         "kettle", "road", "hill", "well", "ledger", "coin", "wheel", "oar", "window", "hearth"]
ADJECTIVES = ["grey", "cold", "late", "narrow", "bright", "heavy", "quiet", "crooked", "old",
              "wet", "patient", "hollow", "steady", "small", "far", "green", "thin", "slow"]
VERBS = ["carries", "remembers", "mends", "keeps", "counts", "follows", "forgets", "turns",
         "waits for", "calls", "gathers", "weighs", "hides", "answers", "outlasts", "lights"]
OPENERS = ["Look how", "I think", "Tell me why", "Say that", "Mark how", "Believe me,", "Hear it:",
           "Now", "Tomorrow", "Before the tide", "At dusk", "If ever", "Perhaps", "So"]
DIRECTIONS = ["Enter {0}", "Exit {0}", "{0} sits by the fire", "{0} lifts a lantern",
              "A bell rings off", "Wind. The door bangs", "{0} counts coins on the table",
              "{0} crosses to the window"]


def phrase():
    return "the {} {}".format(rng.choice(ADJECTIVES), rng.choice(NOUNS))


def line():
    shape = rng.randrange(4)
    if shape == 0:
        text = "{} {} {} {}".format(rng.choice(OPENERS), phrase(), rng.choice(VERBS), phrase())
    elif shape == 1:
        text = "{} {} and {}".format(phrase().capitalize(), rng.choice(VERBS), phrase())
    elif shape == 2:
        text = "{} no {} {} {}".format(rng.choice(OPENERS), rng.choice(NOUNS), rng.choice(VERBS), phrase())
    else:
        text = "And {} {} {}, as {} does".format(phrase(), rng.choice(VERBS), phrase(), phrase())
    return text + rng.choice([",", ".", ";", "?", "!", ""])


def speaker():
    return rng.choices([name for name, _ in CAST], weights=SPEAKER_WEIGHTS)[0]


def play():
    out = ['<?xml version="1.0" encoding="UTF-8"?>', PLAY_DTD, "<PLAY>",
           "<TITLE>The Ferry on the Grey Moor</TITLE>", "<PERSONAE>", "<TITLE>Persons of the play</TITLE>"]
    for name, what in CAST:
        out.append("<PERSONA>{}</PERSONA>".format(name + (", " + what if what else "")))
    out.append("</PERSONAE>")
    roman = ["I", "II", "III", "IV", "V"]
    for act in range(5):
        out.append("<ACT><TITLE>ACT {}</TITLE>".format(roman[act]))
        for scene in range(rng.randint(3, 5)):
            out.append("<SCENE><TITLE>SCENE {}. {}.</TITLE>".format(roman[scene], rng.choice(PLACES).capitalize()))
            out.append("<STAGEDIR>{}</STAGEDIR>".format(DIRECTIONS[0].format(speaker())))
            for _ in range(rng.randint(22, 30)):
                out.append("<SPEECH>")
                out.append("<SPEAKER>{}</SPEAKER>".format(speaker()))
                for _ in range(rng.randint(1, 6)):
                    out.append("<LINE>{}</LINE>".format(line()))
                if rng.random() < 0.1:
                    out.append("<STAGEDIR>{}</STAGEDIR>".format(rng.choice(DIRECTIONS).format(speaker())))
                out.append("</SPEECH>")
            out.append("</SCENE>")
        out.append("</ACT>")
    out.append("</PLAY>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- the family (family*.xml)

FAMILY_DECLARATIONS = """<!ELEMENT family (title, person+)>
<!ELEMENT title (#PCDATA)>
<!ELEMENT person (name, born, died?, note?)>
<!ATTLIST person
  id ID #REQUIRED
  sex (f | m) #REQUIRED
  mother IDREF #IMPLIED
  father IDREF #IMPLIED>
<!ELEMENT name (#PCDATA)>
<!ELEMENT born (#PCDATA)>
<!ELEMENT died (#PCDATA)>
<!ELEMENT note (#PCDATA)>
"""

GIVEN = {"f": ["Ailsa", "Brenna", "Catriona", "Dagny", "Effie", "Fenella", "Greer", "Isla", "Jessamy",
               "Kirsty", "Lorna", "Mairi", "Nessa", "Oona", "Rhona", "Sorcha", "Thora", "Una"],
         "m": ["Angus", "Bram", "Colm", "Dougal", "Ewan", "Fergus", "Gregor", "Hamish", "Innes",
               "Jamie", "Kenneth", "Lachlan", "Murdo", "Niall", "Oran", "Ranald", "Somerled", "Torin"]}
SURNAMES = ["Abernethy", "Brodie", "Carnegie", "Drummond", "Elphin", "Forsyth", "Gillies", "Haldane"]
NOTES = ["kept bees above the mill", "sailed twice to the far islands", "taught at the village school",
         "built the second bridge", "wrote the parish ledger for forty years", "raised horses",
         "moved to the city and sent letters home"]


def family_people():
    people = []
    generations = [[]]
    for i in range(6):  # founders
        sex = "fm"[i % 2]
        people.append({"id": "f{}".format(len(people) + 1), "sex": sex, "name": "{} {}".format(
            rng.choice(GIVEN[sex]), SURNAMES[i // 2]), "born": 1780 + rng.randint(0, 10)})
        generations[0].append(people[-1])
    for generation in range(1, 6):
        parents = generations[-1]
        mothers = [p for p in parents if p["sex"] == "f"]
        fathers = [p for p in parents if p["sex"] == "m"]
        children = []
        for mother, father in zip(mothers, fathers):
            for _ in range(rng.randint(3, 6)):
                sex = rng.choice("fm")
                born = max(mother["born"], father["born"]) + rng.randint(20, 35)
                child = {"id": "f{}".format(len(people) + 1), "sex": sex, "mother": mother["id"],
                         "father": father["id"], "born": born,
                         "name": "{} {}".format(rng.choice(GIVEN[sex]), father["name"].split()[-1])}
                if rng.random() < 0.7:
                    child["died"] = born + rng.randint(30, 90)
                if rng.random() < 0.3:
                    child["note"] = rng.choice(NOTES)
                people.append(child)
                children.append(child)
        rng.shuffle(children)
        generations.append(children[:12])
    return people


def family_body(people):
    out = ["<family>", "<title>The families of the glen</title>"]
    for p in people:
        attributes = 'id="{}" sex="{}"'.format(p["id"], p["sex"])
        for parent in ("mother", "father"):
            if parent in p:
                attributes += ' {}="{}"'.format(parent, p[parent])
        out.append("<person {}>".format(attributes))
        out.append("  <name>{}</name>".format(p["name"]))
        out.append("  <born>{}</born>".format(p["born"]))
        if "died" in p:
            out.append("  <died>{}</died>".format(p["died"]))
        if "note" in p:
            out.append("  <note>{}</note>".format(p["note"]))
        out.append("</person>")
    out.append("</family>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- the cast list (idholding.xml)

def cast_list():
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<!DOCTYPE CAST [",
           "<!ELEMENT CAST (TITLE, PERSONA+)>", "<!ELEMENT TITLE (#PCDATA)>",
           "<!ELEMENT PERSONA (#PCDATA)>", "<!ATTLIST PERSONA persid ID #REQUIRED>", "]>",
           "<CAST>", "<TITLE>Players of the touring company</TITLE>"]
    for i in range(1, 121):
        sex = rng.choice("fm")
        name = "{} {}".format(rng.choice(GIVEN[sex]), rng.choice(SURNAMES))
        role = "{} of the {}".format(rng.choice(["keeper", "mender", "teller", "carrier", "counter"]),
                                     rng.choice(NOUNS))
        if i == 8:
            name, role = "Morag Haldane", "who rows the ferry"
        out.append('<PERSONA persid="p{}">{}, {}</PERSONA>'.format(i, name, role))
    out.append("</CAST>")
    return "\n".join(out) + "\n"


def main():
    OUT.mkdir(exist_ok=True)
    (OUT / "macbeth.xml").write_text(play(), encoding="utf-8")
    people = family_people()
    body = family_body(people)
    (OUT / "family.xml").write_text('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE family [\n' +
                                    FAMILY_DECLARATIONS + "]>\n" + body, encoding="utf-8")
    (OUT / "family_ext.xml").write_text('<?xml version="1.0" encoding="UTF-8"?>\n'
                                        '<!DOCTYPE family SYSTEM "family.dtd">\n' + body, encoding="utf-8")
    (OUT / "family.dtd").write_text(FAMILY_DECLARATIONS, encoding="utf-8")
    (OUT / "idholding.xml").write_text(cast_list(), encoding="utf-8")


if __name__ == "__main__":
    main()
