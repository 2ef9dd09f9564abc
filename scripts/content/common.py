"""Shared helpers for writing the game's authored content (templates, meshes, materials) as the
JSON the asset store reads. Everything here only builds dictionaries; write() puts them on disk in
a compact, diff-friendly layout."""

import json
import os

ASSETS = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "assets"))

_written = []


def _fmt(v, indent=0, lead=0, width=110):
    """JSON with short lists and objects kept on one line; `lead` is how much of the first line
    is taken already (a key in front of the value)."""
    flat = json.dumps(v, separators=(", ", ": "))
    if indent + lead + len(flat) <= width or not isinstance(v, (list, dict)) or not v:
        return flat
    pad = " " * (indent + 2)
    if isinstance(v, list):
        items = [pad + _fmt(x, indent + 2) for x in v]
    else:
        items = [pad + json.dumps(k) + ": " + _fmt(x, indent + 2, len(json.dumps(k)) + 2) for k, x in v.items()]
    return ("[" if isinstance(v, list) else "{") + "\n" + ",\n".join(items) + "\n" + " " * indent + \
        ("]" if isinstance(v, list) else "}")


def r(x):
    """Rounds floats so the files stay readable."""
    if isinstance(x, float):
        y = round(x, 3)
        return int(y) if y == int(y) and abs(y) < 1e6 else y
    if isinstance(x, (list, tuple)):
        return [r(e) for e in x]
    if isinstance(x, dict):
        return {k: r(e) for k, e in x.items()}
    return x


def write(path, data):
    """path is the resource path without extension, e.g. "Mesh/Product/Apple"."""
    full = os.path.join(ASSETS, path + ".json")
    os.makedirs(os.path.dirname(full), exist_ok=True)
    text = _fmt(r(data)) + "\n"
    with open(full, "w") as f:
        f.write(text)
    _written.append(path)


def written():
    return list(_written)


# ---- data assets ----

def mesh(path, parts):
    if isinstance(parts, dict):
        write(path, dict({"type": "Mesh"}, **parts))
    else:
        write(path, {"type": "Mesh", "parts": parts})
    return path


def material(path, color, **extra):
    write(path, dict({"type": "Material", "color": list(color) + ([1] if len(color) == 3 else [])}, **extra))
    return path


def p_box(size, offset=None, rotation=None):
    d = {"primitive": "box", "size": list(size)}
    if offset:
        d["offset"] = list(offset)
    if rotation:
        d["rotation"] = list(rotation)
    return d


def p_rbox(size, radius, offset=None, rotation=None):
    d = {"primitive": "roundedBox", "size": list(size), "radius": radius, "segments": 2}
    if offset:
        d["offset"] = list(offset)
    if rotation:
        d["rotation"] = list(rotation)
    return d


def p_sphere(radius, offset=None, scale=None, seg=16, rings=10):
    d = {"primitive": "sphere", "radius": radius, "segments": seg, "rings": rings}
    if offset:
        d["offset"] = list(offset)
    if scale:
        d["scale"] = list(scale)
    return d


def p_cyl(radius, height, offset=None, rotation=None, seg=16, scale=None):
    d = {"primitive": "cylinder", "radius": radius, "height": height, "segments": seg}
    if offset:
        d["offset"] = list(offset)
    if rotation:
        d["rotation"] = list(rotation)
    if scale:
        d["scale"] = list(scale)
    return d


def p_cone(radius, height, offset=None, rotation=None, seg=16):
    d = {"primitive": "cone", "radius": radius, "height": height, "segments": seg}
    if offset:
        d["offset"] = list(offset)
    if rotation:
        d["rotation"] = list(rotation)
    return d


def p_torus(radius, tube, offset=None, rotation=None, seg=24, sides=8):
    d = {"primitive": "torus", "radius": radius, "tubeRadius": tube, "segments": seg, "sides": sides}
    if offset:
        d["offset"] = list(offset)
    if rotation:
        d["rotation"] = list(rotation)
    return d


def p_gear(teeth, radius, root, thickness, hole, offset=None, rotation=None):
    d = {"primitive": "gear", "teeth": teeth, "radius": radius, "rootRadius": root, "thickness": thickness,
         "holeRadius": hole}
    if offset:
        d["offset"] = list(offset)
    if rotation:
        d["rotation"] = list(rotation)
    return d


def p_plane(size, offset=None, tiling=None, rotation=None):
    d = {"primitive": "plane", "size": list(size)}
    if tiling:
        d["tiling"] = list(tiling)
    if offset:
        d["offset"] = list(offset)
    if rotation:
        d["rotation"] = list(rotation)
    return d


# ---- objects ----

def obj(name, pos=None, rot=None, scale=None, tag=None, layer=None, active=None, comps=None, children=None):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if layer:
        o["layer"] = layer
    if active is not None:
        o["active"] = active
    if pos is not None and any(v != 0 for v in pos):
        o["position"] = list(pos)
    if rot is not None and any(v != 0 for v in rot):
        o["rotation"] = list(rot)
    if scale is not None:
        o["scale"] = [scale] * 3 if isinstance(scale, (int, float)) else list(scale)
    if comps:
        o["components"] = comps
    if children:
        o["children"] = children
    return o


def nest(template, name=None, pos=None, rot=None, scale=None, fields=None, active=None, tag=None):
    o = {"template": template}
    if name:
        o["name"] = name
    if tag:
        o["tag"] = tag
    if active is not None:
        o["active"] = active
    if pos is not None:
        o["position"] = list(pos)
    if rot is not None:
        o["rotation"] = list(rot)
    if scale is not None:
        o["scale"] = [scale] * 3 if isinstance(scale, (int, float)) else list(scale)
    if fields:
        o["fields"] = fields
    return o


def template(path, root):
    write(path, {"type": "Template", "root": root})
    return path


def mf(mesh_path):
    return {"type": "MeshFilter", "sharedMesh": mesh_path}


def mr(mat_path, shadows=False):
    d = {"type": "MeshRenderer", "sharedMaterial": mat_path}
    if shadows:
        d["castShadows"] = True
    return d


def visual(name, mesh_path, mat_path, pos=None, rot=None, scale=None, shadows=False, active=None, children=None):
    return obj(name, pos=pos, rot=rot, scale=scale, active=active, comps=[mf(mesh_path), mr(mat_path, shadows)],
               children=children)


# One centred unit cube that every plain box of the stage is drawn with, sized by its object's
# scale: the renderer batches by mesh, so a hundred boxes of any size and colour are one draw call.
UNIT_BOX = "Mesh/Stage/Box"


def box_visual(name, mat_path, size, pos=(0, 0, 0), rot=None, shadows=False):
    """A plain box of `size` centred at `pos`, drawn with the shared unit cube. Scaled, so it is a
    leaf: nothing may hang below it."""
    return visual(name, UNIT_BOX, mat_path, pos=list(pos), rot=rot, scale=list(size), shadows=shadows)


def boxes(name, mat_path, parts, pos=None, rot=None, shadows=False):
    """A piece made of plain boxes, (size, centre) each, in one colour: an empty object with one
    unit-cube child per box."""
    return obj(name, pos=pos, rot=rot, children=[
        box_visual("%s_%d" % (name, i), mat_path, size, centre, shadows=shadows and i == 0)
        for i, (size, centre) in enumerate(parts)])


def box_col(size, center=None, trigger=False):
    d = {"type": "BoxCollider", "size": list(size)}
    if center is not None:
        d["center"] = list(center)
    if trigger:
        d["isTrigger"] = True
    return d


def sphere_col(radius, center=None, trigger=False):
    d = {"type": "SphereCollider", "radius": radius}
    if center is not None:
        d["center"] = list(center)
    if trigger:
        d["isTrigger"] = True
    return d


def body(kinematic=False, gravity=True, mass=None, constraints=None):
    d = {"type": "Rigidbody"}
    if mass is not None:
        d["mass"] = mass
    d["useGravity"] = gravity
    d["isKinematic"] = kinematic
    if constraints:
        d["constraints"] = constraints
    return d


def world_label(name, text, pos, width=400, height=120, font=80, color=(1, 1, 1, 1), scale=0.01,
                text_name="Text", background=None, keep_inside=False, shadow=None):
    """A camera-facing sign: Canvas (world space, with an optional backing colour) > Text, sized in
    canvas units. With keep_inside the sign is shifted into the screen's safe area when the camera
    would cut it. A sign without a backing reads over anything by its drop shadow instead, and
    the texts of all such signs are drawn in one batch: a backing between two texts splits it."""
    canvas = {"type": "Canvas", "renderMode": "WorldSpace"}
    if keep_inside:
        canvas["keepInsideSafeArea"] = True
    comps = [{"type": "RectTransform", "sizeDelta": [width, height]}, canvas]
    if background:
        comps.append({"type": "Image", "color": list(background), "raycastTarget": False})
    return obj(name, pos=pos, scale=scale, comps=comps, children=[
        obj(text_name, comps=[
            {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
            dict({"type": "Text", "text": text, "fontSize": font, "alignment": "MiddleCenter",
                  "color": list(color), "raycastTarget": False},
                 **({"shadowColor": list(shadow), "shadowOffset": [5, -6]} if shadow else {})),
        ]),
    ])
