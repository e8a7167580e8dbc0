"""Writes a designer's sources into DIR, as their own tools would: a glTF template exported by a
general 3D tool (nodes named Modify_..., the text's components in node extras, the picture and
the binary beside the .gltf), a copy of it whose model slot is empty, and an OBJ with its
material and texture that a bundle description names as the model of a template's slot."""
import base64, json, os, struct, sys, zlib

out = sys.argv[1]


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


png(os.path.join(out, "photo.png"), 8, 8, lambda x, y: (30 * x, 30 * y, 200, 255))
png(os.path.join(out, "meshes", "wood.png"), 4, 4, lambda x, y: (150 + 20 * x, 90 + 10 * y, 40, 255))

# --- The binary: one quad (positions, normals, uvs, indices) and a bobbing animation ---
positions = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]
normals = [(0, 0, 1)] * 4
uvs = [(0, 1), (1, 1), (1, 0), (0, 0)]
indices = [0, 1, 2, 0, 2, 3]
times = [0.0, 1.0, 2.0]
moves = [(0, 0, 0), (0, 0.3, 0), (0, 0, 0)]
blob = b""
views = []
def view(data, target=None):
    global blob
    while len(blob) % 4:
        blob += b"\0"
    v = {"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)}
    if target:
        v["target"] = target
    views.append(v)
    blob += data
    return len(views) - 1
floats = lambda rows: b"".join(struct.pack("<%df" % len(r), *r) for r in rows)
accessors = [
    {"bufferView": view(floats(positions), 34962), "componentType": 5126, "count": 4, "type": "VEC3",
     "min": [-1, -1, 0], "max": [1, 1, 0]},
    {"bufferView": view(floats(normals), 34962), "componentType": 5126, "count": 4, "type": "VEC3"},
    {"bufferView": view(floats(uvs), 34962), "componentType": 5126, "count": 4, "type": "VEC2"},
    {"bufferView": view(struct.pack("<6H", *indices), 34963), "componentType": 5123, "count": 6, "type": "SCALAR"},
    {"bufferView": view(struct.pack("<3f", *times)), "componentType": 5126, "count": 3, "type": "SCALAR",
     "min": [0.0], "max": [2.0]},
    {"bufferView": view(floats(moves)), "componentType": 5126, "count": 3, "type": "VEC3"},
]
while len(blob) % 4:
    blob += b"\0"
with open(os.path.join(out, "card.bin"), "wb") as f:
    f.write(blob)


def components(*items):
    return {"holostage": {"components": list(items)}}


def card(model_slot_children):
    primitive = lambda material: {"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                                  "indices": 3, "material": material}
    nodes = [
        {"name": "Card", "children": [1, 4, 5]},
        {"name": "Modify_Character", "translation": [0, 1.6, 0], "children": [2]},
        {"name": "Canvas", "scale": [0.006, 0.006, 0.006], "children": [3],
         "extras": components({"type": "RectTransform", "sizeDelta": [600, 150]},
                              {"type": "Canvas", "renderMode": "WorldSpace"})},
        {"name": "Text",
         "extras": components({"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                              {"type": "Text", "text": "Hello", "font": "Fonts/font0", "fontSize": 80,
                               "alignment": "MiddleCenter", "color": [1, 1, 1, 1]})},
        {"name": "Modify_Texture", "translation": [-1.2, -0.8, 0], "mesh": 0},
        dict({"name": "Modify_Model", "translation": [1.2, -0.8, 0]},
             **({"children": model_slot_children} if model_slot_children else {})),
        {"name": "Gift", "scale": [0.5, 0.5, 0.5], "mesh": 1},
    ]
    doc = {
        "asset": {"version": "2.0", "generator": "a general 3D tool's glTF exporter"},
        "scene": 0,
        "scenes": [{"name": "Card", "nodes": [0]}],
        "nodes": nodes,
        "meshes": [{"name": "Photo", "primitives": [primitive(0)]}, {"name": "Gift", "primitives": [primitive(1)]}],
        "materials": [
            {"name": "Photo", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0}},
            {"name": "Gift", "pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.2, 0.3, 1], "metallicFactor": 0}},
        ],
        "textures": [{"sampler": 0, "source": 0}],
        "samplers": [{"magFilter": 9729, "minFilter": 9729}],
        "images": [{"uri": "photo.png"}],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"uri": "card.bin", "byteLength": len(blob)}],
    }
    if model_slot_children:
        doc["animations"] = [{"name": "Bob", "channels": [{"sampler": 0, "target": {"node": 6, "path": "translation"}}],
                              "samplers": [{"input": 4, "output": 5, "interpolation": "LINEAR"}]}]
    return doc


with open(os.path.join(out, "card.gltf"), "w") as f:
    json.dump(card([6]), f, indent=2)
with open(os.path.join(out, "card_broken.gltf"), "w") as f:
    json.dump(card([]), f, indent=2)

# --- An OBJ chair with its material and texture, the default model of a slot ---
with open(os.path.join(out, "meshes", "chair.mtl"), "w") as f:
    f.write("newmtl Wood\nKd 1 1 1\nmap_Kd wood.png\n")
with open(os.path.join(out, "meshes", "chair.obj"), "w") as f:
    f.write("mtllib chair.mtl\no Seat\n")
    for x, y, z in [(-0.5, 0, -0.5), (0.5, 0, -0.5), (0.5, 0, 0.5), (-0.5, 0, 0.5),
                    (-0.5, 1, 0.5), (0.5, 1, 0.5)]:
        f.write(f"v {x} {y} {z}\n")
    for u, v in [(0, 0), (1, 0), (1, 1), (0, 1)]:
        f.write(f"vt {u} {v}\n")
    f.write("vn 0 1 0\nvn 0 0 1\nusemtl Wood\n")
    f.write("f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\nf 4/1/2 3/2/2 6/3/2\nf 4/1/2 6/3/2 5/4/2\n")
chair = {
    "materials": {"backdrop": {"shader": "Unlit", "color": [0.2, 0.3, 0.5, 1]}},
    "meshes": {"backdrop": {"shape": "quad", "width": 6, "height": 6}},
    "assets": [{"name": "assets/templates/chair.prefab", "root": {"name": "CHAIR", "children": [
        {"name": "Backdrop", "mesh": "backdrop", "materials": ["backdrop"], "position": [0, 0, 2]},
        {"name": "Modify_Model", "model": "meshes/chair.obj", "position": [0, -0.5, 0]},
    ]}}],
}
with open(os.path.join(out, "chair.json"), "w") as f:
    json.dump(chair, f, indent=2)

# --- Label designs: one whose canvas holds the text, one board without any ---
def text_canvas():
    return {"name": "Canvas", "position": [0, 0, -0.06], "scale": [0.006, 0.006, 0.006],
            "components": [{"type": "RectTransform", "sizeDelta": [400, 160]}, {"type": "Canvas"}],
            "children": [{"name": "Text", "components": [
                {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                {"type": "Text", "text": "", "fontSize": 64, "alignment": "MiddleCenter"}]}]}
labels = {
    "materials": {"board": {"color": [1, 0.8, 0.2, 1]}},
    "meshes": {"board": {"shape": "plate", "width": 2.6, "height": 1.0, "depth": 0.1, "cornerRadius": 0.1,
                         "segments": 4}},
    "assets": [
        {"name": "assets/pricetag/tag_ok.prefab", "root": {"name": "tag_ok", "children": [
            {"name": "Board", "mesh": "board", "materials": ["board"]}, text_canvas()]}},
        {"name": "assets/pricetag/tag_plain.prefab", "root": {"name": "tag_plain", "children": [
            {"name": "Board", "mesh": "board", "materials": ["board"]}]}},
    ],
}
with open(os.path.join(out, "labels.json"), "w") as f:
    json.dump(labels, f, indent=2)

with open(os.path.join(out, "pack.json"), "w") as f:
    json.dump({"bundles": [
        {"source": "card.gltf", "out": "templates/card"},
        {"source": "card_broken.gltf", "out": "templates/card_broken"},
        {"source": "chair.json", "out": "templates/chair"},
        {"source": "labels.json", "out": "labels/pricetag"},
    ]}, f, indent=2)
