"""Meshes and materials: the products, the product loads, carts, shelves, obstacles, gates, zones,
props and finale pieces, all merged from the renderer's primitives."""

import math

from common import (UNIT_BOX, material, mesh, p_box, p_cone, p_cyl, p_gear, p_plane, p_rbox, p_sphere, p_torus)

# The fifteen shelf kinds in ProductType order, with money value and colour.
PRODUCT_KINDS = [
    ("Apple", 60, (0.86, 0.12, 0.12)),
    ("Banana", 50, (0.98, 0.84, 0.22)),
    ("Grape", 80, (0.52, 0.22, 0.62)),
    ("Lemon", 50, (0.86, 0.92, 0.24)),
    ("Melon", 120, (0.42, 0.74, 0.3)),
    ("Box_B1", 100, (0.96, 0.56, 0.14)),
    ("Box_B2", 110, (0.22, 0.46, 0.86)),
    ("Box_B3", 120, (0.76, 0.24, 0.2)),
    ("Box_S1", 70, (0.18, 0.7, 0.66)),
    ("Box_S2", 70, (0.92, 0.46, 0.66)),
    ("Box_S3", 80, (0.78, 0.62, 0.4)),
    ("Coke", 90, (0.82, 0.06, 0.1)),
    ("Milk", 90, (0.96, 0.96, 0.98)),
    ("PeanutButter", 100, (0.66, 0.42, 0.2)),
    ("Sprite", 90, (0.2, 0.72, 0.32)),
]
KIND_NAMES = [k for k, _, _ in PRODUCT_KINDS]

# Adder.Product_State order: the load kind, the mesh of one item, its material and how items pile.
LOAD_KINDS = [
    ("Apple", "Mesh/Product/Apple", "Materials/Product/Apple"),
    ("Banana", "Mesh/Product/Banana", "Materials/Product/Banana"),
    ("PeanutButter", "Mesh/Product/PeanutButter", "Materials/Product/PeanutButter"),
    ("Melon", "Mesh/Product/Melon", "Materials/Product/Melon"),
    ("Grape", "Mesh/Product/Grape", "Materials/Product/Grape"),
    ("Lemon", "Mesh/Product/Lemon", "Materials/Product/Lemon"),
    ("Milk", "Mesh/Product/Milk", "Materials/Product/Milk"),
    ("Sprite", "Mesh/Product/Sprite", "Materials/Product/Sprite"),
    ("Coke", "Mesh/Product/Coke", "Materials/Product/Coke"),
    ("Box1", "Mesh/Product/Box_B1", "Materials/Product/Box_B1"),
    ("Box2", "Mesh/Product/Box_B2", "Materials/Product/Box_B2"),
    ("Box3", "Mesh/Product/Box_B3", "Materials/Product/Box_B3"),
    ("Box4", "Mesh/Product/Box_S1", "Materials/Product/Box_S1"),
    ("Box5", "Mesh/Product/Box_S2", "Materials/Product/Box_S2"),
    ("Box6", "Mesh/Product/Box_S3", "Materials/Product/Box_S3"),
    ("Laptop", "Mesh/Load/Laptop", "Materials/Load/Laptop"),
    ("Phone", "Mesh/Load/Phone", "Materials/Load/Phone"),
    ("Monitor", "Mesh/Load/Monitor", "Materials/Load/Monitor"),
]

# Rough height of each shelf kind's mesh (centre to board), so products sit on their board.
PRODUCT_HALF_HEIGHT = {
    "Apple": 0.3, "Banana": 0.16, "Grape": 0.3, "Lemon": 0.22, "Melon": 0.45,
    "Box_B1": 0.5, "Box_B2": 0.35, "Box_B3": 0.55, "Box_S1": 0.3, "Box_S2": 0.2, "Box_S3": 0.25,
    "Coke": 0.28, "Milk": 0.42, "PeanutButter": 0.25, "Sprite": 0.4,
}


def product_meshes():
    m = {}
    m["Apple"] = [p_sphere(0.3, scale=[1, 0.92, 1]), p_cyl(0.025, 0.14, offset=[0, 0.3, 0], seg=6)]
    # A hand of three fingers fanned out; fruit read as rounded shapes.
    m["Banana"] = [p_sphere(0.5, offset=[dx, 0, 0], scale=[0.16, 0.16, 0.78], seg=12, rings=8)
                   for dx in (-0.16, 0, 0.16)]
    m["Banana"][0]["rotation"] = [0, 14, 0]
    m["Banana"][2]["rotation"] = [0, -14, 0]
    grapes = []
    for layer, (y, ring, rad) in enumerate([(0.18, 4, 0.14), (0.02, 5, 0.16), (-0.14, 3, 0.1), (-0.26, 1, 0.0)]):
        for i in range(ring):
            a = 2 * math.pi * i / ring + layer * 0.6
            grapes.append(p_sphere(0.09, offset=[rad * math.cos(a), y, rad * math.sin(a)], seg=8, rings=6))
    grapes.append(p_cyl(0.02, 0.12, offset=[0, 0.3, 0], seg=6))
    m["Grape"] = grapes
    m["Lemon"] = [p_sphere(0.22, scale=[1.3, 1, 1]), p_sphere(0.06, offset=[0.3, 0, 0], seg=8, rings=6),
                  p_sphere(0.06, offset=[-0.3, 0, 0], seg=8, rings=6)]
    m["Melon"] = [p_sphere(0.45, seg=20, rings=12)]
    m["Box_B1"] = [p_box([0.7, 1.0, 0.45])]
    m["Box_B2"] = [p_box([0.8, 0.7, 0.6])]
    m["Box_B3"] = [p_box([0.6, 1.1, 0.5])]
    m["Box_S1"] = [p_box([0.45, 0.6, 0.3])]
    m["Box_S2"] = [p_box([0.5, 0.4, 0.36])]
    m["Box_S3"] = [p_box([0.4, 0.5, 0.4])]
    m["Coke"] = [p_cyl(0.16, 0.5), p_cyl(0.13, 0.06, offset=[0, 0.27, 0])]
    m["Milk"] = [p_box([0.38, 0.66, 0.38], offset=[0, -0.06, 0]),
                 p_box([0.27, 0.27, 0.38], offset=[0, 0.27, 0], rotation=[0, 0, 45]),
                 p_cyl(0.05, 0.06, offset=[0.08, 0.42, 0], seg=8)]
    m["PeanutButter"] = [p_cyl(0.22, 0.4, offset=[0, -0.04, 0]), p_cyl(0.24, 0.1, offset=[0, 0.2, 0])]
    m["Sprite"] = [p_cyl(0.16, 0.52, offset=[0, -0.1, 0]), p_cone(0.16, 0.16, offset=[0, 0.24, 0]),
                   p_cyl(0.05, 0.14, offset=[0, 0.36, 0], seg=8)]
    for name, _, _ in PRODUCT_KINDS:
        mesh("Mesh/Product/" + name, m[name])
    for name, _, color in PRODUCT_KINDS:
        material("Materials/Product/" + name, color)


def load_meshes():
    mesh("Mesh/Load/Laptop", [p_box([0.5, 0.04, 0.36]), p_box([0.5, 0.34, 0.03], offset=[0, 0.16, 0.2],
                                                                  rotation=[-15, 0, 0])])
    mesh("Mesh/Load/Phone", [p_rbox([0.2, 0.4, 0.05], 0.02)])
    mesh("Mesh/Load/Monitor", [p_box([0.62, 0.4, 0.05], offset=[0, 0.32, 0]), p_cyl(0.03, 0.16, offset=[0, 0.06, 0]),
                               p_box([0.26, 0.03, 0.16], offset=[0, -0.02, 0])])
    material("Materials/Load/Laptop", (0.75, 0.77, 0.8))
    material("Materials/Load/Phone", (0.12, 0.13, 0.16))
    material("Materials/Load/Monitor", (0.24, 0.26, 0.3))


def cart_meshes():
    # A wire basket on a chassis, the handle towards local +z: a floor, a solid kick band round the
    # bottom, then open wirework (a rail, a rim and upright wires) you see the load through.
    t = 0.035
    basket = [p_box([0.86, 0.04, 1.16], offset=[0, 0.455, 0])]
    for sx in (-0.45, 0.45):
        basket += [p_box([0.04, 0.18, 1.2], offset=[sx, 0.54, 0]), p_box([t, t, 1.2], offset=[sx, 0.79, 0]),
                   p_box([0.05, 0.05, 1.26], offset=[sx, 0.96, 0])]
        basket += [p_box([t, 0.34, t], offset=[sx, 0.8, z]) for z in (-0.4, -0.13, 0.13, 0.4)]
    for sz in (-0.6, 0.6):
        basket += [p_box([0.9, 0.18, 0.04], offset=[0, 0.54, sz]), p_box([0.9, t, t], offset=[0, 0.79, sz]),
                   p_box([0.96, 0.05, 0.05], offset=[0, 0.96, sz])]
        basket += [p_box([t, 0.34, t], offset=[x, 0.8, sz]) for x in (-0.22, 0, 0.22)]
    mesh("Mesh/Cart/Basket", basket)
    wheels = [p_cyl(0.12, 0.07, offset=[x, 0.12, z], rotation=[0, 0, 90], seg=12)
              for x in (-0.38, 0.38) for z in (-0.48, 0.48)]
    frame = [
        p_box([0.05, 0.3, 0.05], offset=[-0.38, 0.3, -0.48]), p_box([0.05, 0.3, 0.05], offset=[0.38, 0.3, -0.48]),
        p_box([0.05, 0.3, 0.05], offset=[-0.38, 0.3, 0.48]), p_box([0.05, 0.3, 0.05], offset=[0.38, 0.3, 0.48]),
        p_box([0.8, 0.04, 0.04], offset=[0, 0.2, -0.48]), p_box([0.8, 0.04, 0.04], offset=[0, 0.2, 0.48]),
        p_box([0.04, 0.4, 0.04], offset=[-0.42, 1.12, 0.66], rotation=[-15, 0, 0]),
        p_box([0.04, 0.4, 0.04], offset=[0.42, 1.12, 0.66], rotation=[-15, 0, 0]),
    ] + wheels
    mesh("Mesh/Cart/Frame", frame)
    handle = [p_cyl(0.045, 0.94, offset=[0, 1.32, 0.72], rotation=[0, 0, 90], seg=10)]
    mesh("Mesh/Cart/Handle", handle)
    # The runner's own cart: the same cart in one piece, in one colour per look.
    mesh("Mesh/Scene/Cart", basket + frame + handle)
    # The best look carries a pennant on a mast.
    mesh("Mesh/Cart/Flag", [p_cyl(0.02, 0.9, offset=[0.4, 1.4, 0.55], seg=6),
                            p_box([0.02, 0.22, 0.34], offset=[0.4, 1.74, 0.39])])
    material("Materials/Cart/Basket_0", (0.74, 0.77, 0.82))
    material("Materials/Cart/Basket_1", (0.2, 0.52, 0.95))
    material("Materials/Cart/Basket_2", (1.0, 0.78, 0.16))
    material("Materials/Cart/Frame", (0.2, 0.21, 0.24))
    material("Materials/Cart/Handle_0", (0.85, 0.2, 0.18))
    material("Materials/Cart/Handle_1", (0.95, 0.95, 0.95))
    material("Materials/Cart/Handle_2", (0.9, 0.15, 0.55))
    material("Materials/Cart/Ending", (0.95, 0.45, 0.15))


def shelf_meshes():
    # A gondola shelf facing local +x: two uprights, four boards, a back panel and a top sign band.
    L = 12.0
    mesh("Mesh/Shelf/Frame", [
        p_box([1.5, 4.4, 0.12], offset=[0, 2.2, -L / 2 + 0.06]), p_box([1.5, 4.4, 0.12], offset=[0, 2.2, L / 2 - 0.06]),
        p_box([0.1, 4.3, L], offset=[-0.7, 2.15, 0]),
        p_box([1.5, 0.1, L], offset=[0, 0.1, 0]), p_box([1.4, 0.07, L], offset=[0, 1.3, 0]),
        p_box([1.4, 0.07, L], offset=[0, 2.5, 0]), p_box([1.4, 0.07, L], offset=[0, 3.7, 0]),
        p_box([0.06, 0.16, L], offset=[0.72, 1.22, 0]), p_box([0.06, 0.16, L], offset=[0.72, 2.42, 0]),
        p_box([0.06, 0.16, L], offset=[0.72, 3.62, 0]),
    ])
    # Stock seen behind and around the products: rows of boxes, cans and bottles on the boards.
    boxes, cans, bottles = [], [], []
    z = -L / 2 + 0.5
    i = 0
    while z < L / 2 - 0.4:
        h = 0.6 + 0.2 * ((i * 7) % 3)
        boxes.append(p_box([0.9, h, 0.62], offset=[-0.15, 0.15 + h / 2, z]))
        boxes.append(p_box([0.9, 0.8, 0.62], offset=[-0.15, 2.54 + 0.4, z + 0.1]))
        z += 0.78
        i += 1
    z = -L / 2 + 0.35
    while z < L / 2 - 0.3:
        cans.append(p_cyl(0.17, 0.45, offset=[-0.3, 1.34 + 0.225, z], seg=10))
        cans.append(p_cyl(0.17, 0.45, offset=[0.1, 1.34 + 0.225, z + 0.2], seg=10))
        z += 0.5
    z = -L / 2 + 0.35
    while z < L / 2 - 0.3:
        bottles.append(p_cyl(0.14, 0.55, offset=[-0.1, 3.74 + 0.275, z], seg=10))
        bottles.append(p_cone(0.14, 0.15, offset=[-0.1, 3.74 + 0.62, z], seg=10))
        z += 0.42
    mesh("Mesh/Shelf/Stock_Boxes", boxes)
    mesh("Mesh/Shelf/Stock_Goods", cans + bottles)
    # A low display table in the aisle (products on top), and a fruit crate stand.
    mesh("Mesh/Shelf/Mat", [p_plane([1.8, 9.6], offset=[0, 0.007, 0], tiling=[1, 4])])
    # Freezer cabinets with glass doors along the side (the doors are their own swinging leaves).
    mesh("Mesh/Shelf/Freezer", [
        p_box([0.12, 3.6, L], offset=[-0.7, 1.8, 0]), p_box([1.5, 0.35, L], offset=[0, 0.175, 0]),
        p_box([1.6, 0.3, L], offset=[0, 3.75, 0]), p_box([1.5, 3.6, 0.12], offset=[0, 1.8, -L / 2 + 0.06]),
        p_box([1.5, 3.6, 0.12], offset=[0, 1.8, L / 2 - 0.06]), p_box([1.3, 0.05, L], offset=[0, 1.3, 0]),
        p_box([1.3, 0.05, L], offset=[0, 2.5, 0])] +
        [p_box([0.1, 3.2, 0.1], offset=[0.72, 1.95, -L / 2 + 2.0 * j]) for j in range(1, 6)])
    mesh("Mesh/Shelf/Freezer_Door", [p_box([0.06, 2.9, 1.9], offset=[0, 0, 0.95]),
                                     p_box([0.08, 0.8, 0.06], offset=[0.05, 0, 1.75])])
    material("Materials/Shelf/Frame", (0.86, 0.87, 0.9))
    material("Materials/Shelf/Frame_Dark", (0.34, 0.38, 0.46))
    for i, c in enumerate([(0.95, 0.35, 0.3), (0.3, 0.6, 0.95), (0.35, 0.78, 0.4), (0.98, 0.72, 0.2),
                           (0.7, 0.4, 0.85), (0.2, 0.75, 0.75)]):
        material("Materials/Shelf/Band_%d" % i, c)
    for i, c in enumerate([(0.92, 0.62, 0.3), (0.35, 0.55, 0.85), (0.85, 0.35, 0.4), (0.4, 0.7, 0.45),
                           (0.9, 0.85, 0.4), (0.6, 0.45, 0.75)]):
        material("Materials/Shelf/Stock_%d" % i, c)
    material("Materials/Shelf/Mat", (1, 1, 1, 0.55), transparent=True, lit=False,
             texture={"procedural": "stripes", "size": 32, "stripes": 4, "colors": [[1, 0.85, 0.3, 1], [1, 0.6, 0.2, 1]]})
    material("Materials/Shelf/Freezer", (0.92, 0.95, 0.98))
    material("Materials/Shelf/Wall", (0.93, 0.9, 0.84))


def stage_meshes():
    # Unit length along z: scaled to the stage's length where placed.
    mesh("Mesh/Stage/Stripe", [p_plane([0.18, 1])])
    mesh(UNIT_BOX, [p_box([1, 1, 1])])
    mesh("Mesh/Stage/Arrow", [p_box([0.3, 0.01, 1.2], offset=[0, 0, -0.3]),
                              p_box([0.25, 0.01, 0.9], offset=[-0.25, 0, 0.25], rotation=[0, 40, 0]),
                              p_box([0.25, 0.01, 0.9], offset=[0.25, 0, 0.25], rotation=[0, -40, 0])])
    material("Materials/Stage/Stripe", (0.98, 0.84, 0.2), lit=False)
    material("Materials/Stage/Arrow", (1, 1, 1, 0.7), transparent=True, lit=False)
    material("Materials/Stage/Entrance", (0.2, 0.45, 0.8))


def obstacle_meshes():
    mesh("Mesh/Obstacle/Bar", [p_box([6.0, 0.35, 0.35], offset=[0, 1.0, 0]), p_cyl(0.25, 1.2, offset=[0, 0.6, 0]),
                               p_cyl(0.4, 0.12, offset=[0, 0.06, 0])])
    mesh("Mesh/Obstacle/Short_Bar", [p_box([2.8, 0.3, 0.3], offset=[0, 1.0, 0]), p_cyl(0.2, 1.1, offset=[0, 0.55, 0]),
                                     p_cyl(0.35, 0.1, offset=[0, 0.05, 0])])
    mesh("Mesh/Obstacle/Saw_Flat", [p_gear(14, 1.3, 1.1, 0.12, 0.2), p_cyl(0.22, 0.3, seg=12)])
    mesh("Mesh/Obstacle/Saw_Vertical", [p_gear(16, 1.5, 1.28, 0.14, 0.22, rotation=[90, 0, 0]),
                                        p_cyl(0.25, 0.3, rotation=[90, 0, 0], seg=12)])
    mesh("Mesh/Obstacle/Saw_Post", [p_cyl(0.12, 0.6, offset=[0, -0.3, 0], seg=10)])
    mesh("Mesh/Obstacle/Rail", [p_box([6.5, 0.04, 0.5], offset=[3.25, 0.02, 0])])
    mesh("Mesh/Obstacle/Puddle", [p_cyl(1.8, 0.04, offset=[0, 0.02, 0], seg=28, scale=[1, 1, 0.8]),
                                  p_cyl(0.8, 0.04, offset=[1.4, 0.02, 0.7], seg=16)])
    mesh("Mesh/Obstacle/Drop_Zone", [p_box([3.2, 0.1, 3.6])])
    # The floor is one plane, so the opening cannot be cut into it: the hole is painted on as it
    # looks from the chase camera behind the runner. The far wall faces the camera and shows
    # widest, the side walls as narrow strips, the near wall not at all; each wall is lighter at
    # its top and darker further down, and the bottom is black. The pieces tile the opening
    # without overlapping so none of them fights another for the same depth.
    hx, hz = 1.5, 1.7                  # half the opening (inside the rim)
    top_z, low_z = 1.25, 0.85          # where the far wall's upper and lower bands end
    top_x, low_x = 1.3, 1.15           # where the side walls' upper and lower bands end
    y = 0.012

    def flat(x0, x1, z0, z1):
        return p_plane([x1 - x0, z1 - z0], offset=[(x0 + x1) / 2, y, (z0 + z1) / 2])

    mesh("Mesh/Obstacle/Hole", [flat(-low_x, low_x, -hz, low_z)])
    mesh("Mesh/Obstacle/Hole_Wall", [flat(-hx, hx, top_z, hz), flat(-hx, -top_x, -hz, top_z),
                                     flat(top_x, hx, -hz, top_z)])
    mesh("Mesh/Obstacle/Hole_Deep", [flat(-top_x, top_x, low_z, top_z), flat(-top_x, -low_x, -hz, low_z),
                                     flat(low_x, top_x, -hz, low_z)])
    # The rim: the ends across the aisle run the full width, the sides fit between them, so no
    # two pieces cover the same corner; every piece runs along its own z so the material's stripes
    # run across it.
    w = 0.28
    ends = [p_box([w, 0.06, 2 * (hx + w)], offset=[0, 0.03, s * (hz + w / 2)], rotation=[0, 90, 0]) for s in (1, -1)]
    sides = [p_box([w, 0.06, 2 * hz], offset=[s * (hx + w / 2), 0.03, 0]) for s in (1, -1)]
    mesh("Mesh/Obstacle/Hole_Rim", ends + sides)
    # The ground a moving obstacle sweeps, marked in red under it (one mesh, scaled per obstacle).
    mesh("Mesh/Obstacle/Danger", [p_cyl(1.0, 0.02, offset=[0, 0.016, 0], seg=32)])
    material("Materials/Obstacle/Danger", (1.0, 0.12, 0.08, 0.28), transparent=True, lit=False)
    material("Materials/Obstacle/Red", (0.9, 0.16, 0.14))
    material("Materials/Obstacle/White", (0.96, 0.96, 0.96))
    material("Materials/Obstacle/Steel", (0.7, 0.73, 0.78))
    material("Materials/Obstacle/Dark", (0.18, 0.19, 0.22))
    material("Materials/Obstacle/Shutter", (0.95, 0.6, 0.12))
    material("Materials/Obstacle/Water", (0.35, 0.7, 1.0, 0.6), transparent=True)
    material("Materials/Obstacle/Wet_Sign", (1.0, 0.86, 0.1))
    material("Materials/Obstacle/Hole", (0.02, 0.02, 0.03), lit=False)
    material("Materials/Obstacle/Hole_Wall", (0.4, 0.4, 0.43), lit=False)
    material("Materials/Obstacle/Hole_Deep", (0.18, 0.18, 0.2), lit=False)
    material("Materials/Obstacle/Hazard", (1, 1, 1), tiling=[1, 6],
             texture={"procedural": "stripes", "size": 32, "stripes": 2,
                      "colors": [[1.0, 0.8, 0.1, 1], [0.12, 0.12, 0.14, 1]]})


def gate_meshes():
    mesh("Mesh/Gate/Post", [p_box([0.3, 3.2, 0.3], offset=[0, 1.6, 0])])
    mesh("Mesh/Gate/Panel", [p_box([3.8, 2.9, 0.06], offset=[0, 1.55, 0])])
    mesh("Mesh/Gate/Spark", {"primitive": "sphere", "radius": 0.5, "segments": 8, "rings": 5})
    material("Materials/Gate/Adder_Frame", (0.15, 0.55, 0.95))
    material("Materials/Gate/Adder_Panel", (0.3, 0.7, 1.0, 0.3), transparent=True)
    material("Materials/Gate/Changer_Frame", (0.95, 0.7, 0.1))
    material("Materials/Gate/Changer_Panel", (1.0, 0.85, 0.2, 0.3), transparent=True)
    material("Materials/Gate/Spark", (1, 1, 1, 1), transparent=True, lit=False,
             texture={"procedural": "radial", "size": 32, "softness": 1.0})


def zone_meshes():
    mesh("Mesh/Zone/Lane", [p_plane([3.2, 14], offset=[0, 0.006, 0], tiling=[1, 5])])
    mesh("Mesh/Zone/Mark", [p_plane([8.2, 4], offset=[0, 0.008, 0])])
    mesh("Mesh/Zone/Swing_Leaf", [p_box([4.3, 2.6, 0.1], offset=[2.15, 1.4, 0]),
                                  p_box([4.3, 0.2, 0.14], offset=[2.15, 2.7, 0]),
                                  p_box([0.12, 2.8, 0.14], offset=[0.06, 1.4, 0])])
    material("Materials/Zone/Counter", (0.34, 0.36, 0.42))
    material("Materials/Zone/Belt", (0.1, 0.1, 0.12))
    material("Materials/Zone/Lane_Auto", (0.2, 0.85, 0.45, 0.45), transparent=True, lit=False,
             texture={"procedural": "stripes", "size": 32, "stripes": 4, "colors": [[1, 1, 1, 1], [0.6, 0.6, 0.6, 1]]})
    material("Materials/Zone/Sell", (0.2, 0.75, 0.3, 0.35), transparent=True, lit=False)
    material("Materials/Zone/Island", (0.85, 0.3, 0.3))
    material("Materials/Zone/Door_Glass", (0.7, 0.9, 1.0, 0.4), transparent=True)


def prop_meshes():
    mesh("Mesh/Prop/Coin", [p_cyl(0.45, 0.1, rotation=[90, 0, 0], seg=20), p_torus(0.42, 0.05, rotation=[90, 0, 0])])
    mesh("Mesh/Prop/Sale_Disc", [p_cyl(1.0, 0.1, rotation=[90, 0, 0], seg=28),
                                 p_torus(0.95, 0.07, rotation=[90, 0, 0], seg=28)])
    material("Materials/Prop/Gold", (1.0, 0.82, 0.15))
    material("Materials/Prop/Fan", (0.95, 0.95, 0.98))
    material("Materials/Prop/Sale", (0.92, 0.15, 0.2))
    material("Materials/Prop/Sale_Star", (1.0, 0.95, 0.3))


# The ending ground's trigger length. The runner crosses it at the finale speed (50 units a
# second) while it takes a cart every 0.1 s, so the front of the train falls back 2.5 units for every
# 5 the runner gains: a line this far on is reached by the front cart of a train of 8 with 4 left,
# of 10 with 8 and of 12 or more before the runner is on the ground at all.
GROUND_LENGTH = 28.0
# Height of the goal arch's crossbar top.
ARCH_TOP = 10.2


# Tower tiers: tier i rises to height 5 i; it reaches from the floor to 5 i + 7 then, each tier
# a little narrower, so the risen tiers read as a stepped tower under the runner. (width, height).
TIER_SIZES = [(6.0 - 0.3 * i, 5 * i + 7) for i in range(16)]


def finale_meshes():
    # The crossbar clears every camera rig (none rides higher than 8 above the runner), so the
    # view never cuts through it as the cameras pass under the arch at the finale's speed.
    mesh("Mesh/Finale/Checker", [p_plane([10, 2], tiling=[10, 2])])
    mesh("Mesh/Finale/Ground", [p_plane([10, GROUND_LENGTH], tiling=[5, GROUND_LENGTH / 2])])
    mesh("Mesh/Finale/Place", [p_plane([1.4, 1.8], offset=[0, 0.01, 0])])
    mesh("Mesh/Finale/Line", [p_plane([10, 1.6], tiling=[10, 2])])
    mesh("Mesh/Finale/Podium", [p_cyl(4.5, 0.3, offset=[0, 0.15, 0], seg=32)])
    mesh("Mesh/Finale/Chest_Lid", [p_box([2.4, 0.5, 1.6], offset=[0, 0.25, 0.8]),
                                   p_cyl(0.8, 2.4, offset=[0, 0.5, 0.8], rotation=[0, 0, 90], seg=16, scale=[0.5, 1, 1])])
    mesh("Mesh/Finale/Chest_Gold", [p_sphere(0.35, offset=[x, 1.15, z], seg=10, rings=6)
                                    for x, z in ((-0.6, -0.3), (0, 0.1), (0.6, -0.2), (-0.3, 0.4), (0.4, 0.45))])
    mesh("Mesh/Finale/Crush_Block", [p_box([1.4, 0.85, 0.8])])
    mesh("Mesh/Finale/Checkout", [p_box([1.4, 1.1, 3.2], offset=[0, 0.55, 0]), p_box([1.5, 0.06, 3.3], offset=[0, 1.13, 0]),
                                  p_box([0.5, 0.35, 0.4], offset=[0, 1.35, 1.0]), p_cyl(0.05, 1.6, offset=[0.5, 1.9, -1.2], seg=6),
                                  p_box([0.1, 0.5, 0.5], offset=[0.5, 2.9, -1.2])])
    mesh("Mesh/Finale/Parking", [p_plane([1.6, 2.0], offset=[0, 0.01, 0])])
    mesh("Mesh/Finale/Hall_Floor", [p_plane([12, 40], tiling=[6, 20])])
    material("Materials/Finale/Gold", (1.0, 0.8, 0.12))
    material("Materials/Finale/Arch", (0.92, 0.22, 0.3))
    material("Materials/Finale/Checker", (1, 1, 1, 1), lit=False,
             texture={"procedural": "checker", "size": 64, "cells": 2, "colors": [[0.08, 0.08, 0.1, 1], [1, 1, 1, 1]]})
    material("Materials/Finale/Ground", (1, 1, 1, 1),
             texture={"procedural": "stripes", "size": 64, "stripes": 2, "colors": [[0.35, 0.78, 0.45, 1], [0.3, 0.68, 0.4, 1]]})
    material("Materials/Finale/Place", (1, 1, 1, 0.5), transparent=True, lit=False)
    material("Materials/Finale/Podium", (0.95, 0.9, 0.8))
    for i, c in enumerate([(0.95, 0.3, 0.3), (0.98, 0.6, 0.2), (0.98, 0.85, 0.25), (0.45, 0.8, 0.35),
                           (0.25, 0.7, 0.9), (0.45, 0.45, 0.95), (0.8, 0.4, 0.9), (0.95, 0.45, 0.7)]):
        material("Materials/Finale/Tier_%d" % i, c)
    material("Materials/Finale/Chest", (0.58, 0.32, 0.14))
    material("Materials/Finale/Chest_Metal", (0.95, 0.76, 0.2))
    material("Materials/Finale/Stop", (0.9, 0.15, 0.15))
    material("Materials/Finale/Stop_White", (0.97, 0.97, 0.97))
    material("Materials/Finale/Block", (1, 1, 1))
    material("Materials/Finale/Checkout", (0.3, 0.35, 0.45))
    material("Materials/Finale/Hall", (1, 1, 1, 1),
             texture={"procedural": "checker", "size": 64, "cells": 2, "colors": [[0.85, 0.88, 0.92, 1], [0.7, 0.74, 0.8, 1]]})


def all_looks():
    product_meshes()
    load_meshes()
    cart_meshes()
    shelf_meshes()
    stage_meshes()
    obstacle_meshes()
    gate_meshes()
    zone_meshes()
    prop_meshes()
    finale_meshes()
