# Reads qpdf --json (version 2) output and prints, one per line, the
# optional-content groups listed in the catalog and, page by page, what the
# OC entries of the page's image XObjects point at:
#   group NAME on|off REF
#   ocmd REF POLICY GROUPREF...
#   page N IMAGEREF WIDTHxHEIGHT smask|- OC
# where OC is "group:REF", "ocmd:REF" or "-".
import json
import sys

objects = json.load(open(sys.argv[1]))["qpdf"][1]


def value(ref):
    if isinstance(ref, str) and ref.endswith(" R"):
        entry = objects.get("obj:" + ref, {})
        return entry["stream"]["dict"] if "stream" in entry else entry.get("value")
    return ref


def text(s):
    return s[2:] if isinstance(s, str) and s.startswith("u:") else s


def listed(v):
    v = value(v)
    return v if isinstance(v, list) else [v]


root = value(objects["trailer"]["value"]["/Root"])
properties = value(root.get("/OCProperties", {})) or {}
default = value(properties.get("/D", {})) or {}
off = set(value(default.get("/OFF", [])) or [])
for ref in value(properties.get("/OCGs", [])) or []:
    print("group", text(value(ref).get("/Name")), "off" if ref in off else "on", ref)

ocmds = set()


def oc_text(ref):
    if ref is None:
        return "-"
    target = value(ref)
    if target.get("/Type") == "/OCMD":
        if ref not in ocmds:
            ocmds.add(ref)
            print("ocmd", ref, target.get("/P", "/AnyOn"), *listed(target.get("/OCGs")))
        return "ocmd:" + ref
    return "group:" + ref


def pages(node):
    node = value(node)
    if node.get("/Type") == "/Pages":
        for kid in value(node.get("/Kids", [])):
            yield from pages(kid)
    else:
        yield node


for number, page in enumerate(pages(root["/Pages"]), 1):
    resources = value(page.get("/Resources", {})) or {}
    for name, ref in sorted((value(resources.get("/XObject", {})) or {}).items()):
        d = value(ref)
        if d.get("/Subtype") != "/Image":
            continue
        print("page", number, ref, str(d.get("/Width")) + "x" + str(d.get("/Height")),
              "smask" if "/SMask" in d else "-", oc_text(d.get("/OC")))
