# Reads qpdf --json (version 2) output and prints, one per line, what the
# page assembly tests check: the optional-content groups with their start
# state, every membership dictionary with its policy and group names, and
# every image XObject with its size, mask kind and optional content.
import json
import sys

doc = json.load(open(sys.argv[1]))
objects = doc["qpdf"][1]


def value(ref):
    if isinstance(ref, str) and ref.endswith(" R"):
        return objects.get("obj:" + ref, {}).get("value")
    return ref


def stream_dict(ref):
    entry = objects.get("obj:" + ref, {})
    if "stream" in entry:
        return entry["stream"]["dict"]
    return None


def text(s):
    return s[2:] if isinstance(s, str) and s.startswith("u:") else s


root = value(objects["trailer"]["value"]["/Root"])
ocprops = value(root.get("/OCProperties", {})) or {}
default = value(ocprops.get("/D", {})) or {}
off_refs = set(value(default.get("/OFF", [])) or [])
names = {}
for ref in value(ocprops.get("/OCGs", [])) or []:
    group = value(ref)
    names[ref] = text(group.get("/Name"))
    print("group", names[ref], "off" if ref in off_refs else "on")

for key, entry in objects.items():
    if not key.startswith("obj:"):
        continue
    ref = key[4:]
    v = entry.get("value")
    if isinstance(v, dict) and v.get("/Type") == "/OCMD":
        groups = v.get("/OCGs")
        groups = groups if isinstance(groups, list) else [groups]
        print("ocmd", v.get("/P", "/AnyOn"), ",".join(names.get(g, "?") for g in groups))
    d = stream_dict(ref)
    if d and d.get("/Subtype") == "/Image":
        oc = d.get("/OC")
        oc_text = "-"
        if oc:
            m = value(oc)
            if m.get("/Type") == "/OCG":
                oc_text = "group:" + text(m.get("/Name"))
            else:
                gs = m.get("/OCGs")
                gs = gs if isinstance(gs, list) else [gs]
                oc_text = m.get("/P", "/AnyOn") + ":" + ",".join(names.get(g, "?") for g in gs)
        kind = "stencil" if d.get("/ImageMask") is True else "image"
        if "/SMask" in d:
            kind += "+smask"
        if "/Mask" in d:
            kind += "+mask"
        print("xobject", str(d.get("/Width")) + "x" + str(d.get("/Height")), kind,
              "interp" if d.get("/Interpolate") is True else "-",
              "decode=" + ",".join(str(x) for x in d.get("/Decode", [])), "oc=" + oc_text)
