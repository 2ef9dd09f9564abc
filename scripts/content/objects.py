"""Reusable object templates: products, carts, shelves, obstacles, gates, zones, props, the goal
pieces and the finales, the product loads and the money popup."""

from common import (body, box_col, box_visual, boxes, mf, mr, nest, obj, sphere_col, template, visual, world_label)
from looks import ARCH_TOP, GROUND_LENGTH, KIND_NAMES, LOAD_KINDS, PRODUCT_HALF_HEIGHT, PRODUCT_KINDS, TIER_SIZES

# The track the runner may use is x in [-4.2, 4.2]; shelves stand beyond it on both sides.
SHELF_X = 6.05          # shelf centre; its front face is at 5.3
SHELF_LEN = 12.0
PRODUCT_FRONT = 0.72    # products sit at the front edge of the shelf's middle board (local x)
BOARD_TOP = 1.34


# ---- products ----

def product_templates():
    paths = [k for k in KIND_NAMES]
    costs = [c for _, c, _ in PRODUCT_KINDS]
    for kind, cost, _ in PRODUCT_KINDS:
        # Kinematic on display: a product only stands (or bobs) until a cart takes it, and a
        # kinematic body costs the physics step nothing while it does.
        # On their own layer, whose triggers ignore each other: trigger boxes grow with the Magnet
        # level until neighbours overlap, and nothing is meant to happen between two products.
        template("Objects/Product/" + kind, obj(kind, tag="Product", layer="Product", comps=[
            body(kinematic=True, gravity=False, constraints="FreezePositionZ"),
            {"type": "ConstantForce"},
            mf("Mesh/Product/" + kind),
            mr("Materials/Product/" + kind),
            # Grown by the product into its trigger box (plus the Magnet level) before its first frame.
            # 0.3 grows to 2.3 across: neighbours on a shelf (2.4 apart) keep their boxes apart.
            box_col([0.3, 0.3, 0.3], trigger=True),
            # Shelf products stand still; the floating displays in the aisle bob (see below).
            {"type": "Product", "isWave": False, "Height": 0.2, "Interval": 0.7, "Cost": cost, "Use_String": True,
             "ProductMesh_Path": paths, "_producttype": kind, "ProductCost": costs},
        ]))


# ---- carts ----

def cart_looks(prefix="Cart"):
    """Children 0 to 2 are the three looks (basket and handle); the chassis with its wheels, the
    same for every look, comes after them."""
    looks = []
    for i in range(3):
        parts = [visual("Handle", "Mesh/Cart/Handle", "Materials/Cart/Handle_%d" % i)]
        if i == 2:
            parts.append(visual("Flag", "Mesh/Cart/Flag", "Materials/Cart/Handle_2"))
        looks.append(visual("%s_%d" % (prefix, i), "Mesh/Cart/Basket", "Materials/Cart/Basket_%d" % i,
                            shadows=True, active=(i == 0), children=parts))
    return looks + [visual("Frame", "Mesh/Cart/Frame", "Materials/Cart/Frame")]


def cart_templates():
    # Carts face the runner (handle towards -z) like the runner's own cart.
    template("Objects/Cart/Cart", obj("Cart", tag="Cart", rot=[0, 180, 0], comps=[
        body(kinematic=True, gravity=False),
        box_col([1.0, 1.4, 1.5], center=[0, 0.7, 0], trigger=True),
        {"type": "Cart_Parent"},
    ], children=cart_looks()))
    # Parked carts after the goal: real bodies the runner knocks aside (or hooks on).
    template("Objects/Cart/Ending_Cart", obj("Ending_Cart", tag="EndingCart", rot=[0, 180, 0], comps=[
        body(mass=0.15),
        box_col([0.95, 1.0, 1.3], center=[0, 0.5, 0]),
        {"type": "ConstantForce"},
    ], children=[
        visual("Model", "Mesh/Cart/Basket", "Materials/Cart/Ending", shadows=True, children=[
            visual("Frame", "Mesh/Cart/Frame", "Materials/Cart/Frame"),
            visual("Handle", "Mesh/Cart/Handle", "Materials/Cart/Handle_1")]),
    ]))


# ---- shelves ----

def shelf_frame_children(band, stock):
    return [
        box_visual("Band", "Materials/Shelf/Band_%d" % band, [0.08, 0.5, SHELF_LEN], [0.45, 4.55, 0]),
        visual("Stock_Boxes", "Mesh/Shelf/Stock_Boxes", "Materials/Shelf/Stock_%d" % stock),
        visual("Stock_Goods", "Mesh/Shelf/Stock_Goods", "Materials/Shelf/Stock_%d" % ((stock + 3) % 6)),
    ]


def shelf_products(kinds, count=5):
    """Products along the front of the middle board, one every 2.4 units (their trigger boxes then
    just touch, so neighbours never overlap at Magnet level 0)."""
    out = []
    step = SHELF_LEN / count
    for i in range(count):
        kind = kinds[i % len(kinds)]
        z = -SHELF_LEN / 2 + step * (i + 0.5)
        out.append(nest("Objects/Product/" + kind, name="%s_%d" % (kind, i),
                        pos=[PRODUCT_FRONT, BOARD_TOP + PRODUCT_HALF_HEIGHT[kind], z]))
    return out


SHELF_SETS = {
    # Collectible shelves: one kind each, plus mixed ones.
    **{k: [k] for k in KIND_NAMES},
    "Fruit": ["Apple", "Banana", "Grape", "Lemon", "Melon"],
    "Drinks": ["Coke", "Milk", "Sprite", "Milk", "Coke"],
    "Boxes": ["Box_B1", "Box_S1", "Box_B2", "Box_S2", "Box_B3"],
    "Pantry": ["PeanutButter", "Box_S3", "Milk", "PeanutButter", "Box_S2"],
}


def shelf_templates():
    for i, (name, kinds) in enumerate(SHELF_SETS.items()):
        # A Shelf's direct children are its items: the products first, then the stock around them
        # (not products, so a re-dress leaves it alone).
        template("Objects/Shelf/Shelf_" + name, obj("Shelf_" + name, comps=[
            mf("Mesh/Shelf/Frame"), mr("Materials/Shelf/Frame"),
            {"type": "Shelf", "ChildType": kinds[0]},
        ], children=shelf_products(kinds) + shelf_frame_children(i % 6, (i * 5) % 6)))
    for i in range(6):
        template("Objects/Shelf/Decor_%d" % i, obj("Decor_%d" % i, comps=[
            mf("Mesh/Shelf/Frame"), mr("Materials/Shelf/Frame_Dark" if i % 3 == 2 else "Materials/Shelf/Frame"),
        ], children=shelf_frame_children((i + 3) % 6, i)))
    # Freezers with glass doors that swing open towards the aisle when the runner brushes them; the
    # right-hand one is placed turned about, so its doors open the other way round.
    for side, open_yaw in (("L", 70), ("R", 250)):
        doors = []
        for j in range(6):
            z = -SHELF_LEN / 2 + 2.0 * j + 0.05
            doors.append(obj("Door_%d" % j, pos=[0.78, 1.9, z], comps=[
                mf("Mesh/Shelf/Freezer_Door"), mr("Materials/Zone/Door_Glass"),
                box_col([1.3, 2.9, 1.9], center=[0.55, 0, 0.95], trigger=True),
                {"type": "Door", "Open_Rot": [0, open_yaw, 0], "Open_Duration": 0.6},
            ]))
        template("Objects/Shelf/Freezer_" + side, obj("Freezer_" + side, comps=[
            mf("Mesh/Shelf/Freezer"), mr("Materials/Shelf/Freezer")], children=doors + [
            visual("Stock", "Mesh/Shelf/Stock_Goods", "Materials/Shelf/Stock_1", pos=[-0.2, 0, 0]),
            visual("Stock_Top", "Mesh/Shelf/Stock_Boxes", "Materials/Shelf/Stock_3", pos=[-0.2, 0, 0]),
        ]))
    # Displays in the aisle itself: a short floating row of products over a floor mat.
    for name, kinds in (("Fruit", ["Apple", "Lemon", "Melon", "Grape"]), ("Drinks", ["Coke", "Sprite", "Milk", "Coke"]),
                        ("Boxes", ["Box_S1", "Box_S2", "Box_S3", "Box_B2"])):
        items = []
        for i, kind in enumerate(kinds):
            items.append(nest("Objects/Product/" + kind, name="%s_%d" % (kind, i),
                              pos=[0, 0.9 + PRODUCT_HALF_HEIGHT[kind], -3.6 + 2.4 * i],
                              fields={"Product.isWave": True, "Product.Height": 0.3}))
        template("Objects/Shelf/Display_" + name, obj("Display_" + name, comps=[{"type": "Shelf", "ChildType": kinds[0]}],
                                                      children=items + [
                                                          visual("Mat", "Mesh/Shelf/Mat", "Materials/Shelf/Mat")]))


# ---- obstacles ----

def enemy(kind, delay=None, lose=5):
    d = {"type": "Enemy", "enemytype": kind, "LoseValue": lose}
    if delay is not None:
        d["MinMax_Delay"] = list(delay)
    return d


def danger_mark(size, y=0):
    """Red on the floor under a moving obstacle, as far as it reaches."""
    return visual("Danger", "Mesh/Obstacle/Danger", "Materials/Obstacle/Danger", pos=[0, y, 0], scale=size)


def obstacle_templates():
    # A bar that spins about its post; it sweeps a circle of radius 3.
    template("Objects/Obstacle/Bar", obj("Bar", tag="Enemy", comps=[
        box_col([6.0, 1.4, 0.6], center=[0, 0.8, 0], trigger=True), enemy("Bar"),
    ], children=[danger_mark(3.1), visual("Bar", "Mesh/Obstacle/Bar", "Materials/Obstacle/Red", shadows=True),
                 boxes("Stripes", "Materials/Obstacle/White", [([0.36, 0.37, 0.37], [x, 1.0, 0])
                                                               for x in (-2.4, -1.2, 1.2, 2.4)])]))
    # A shutter that slides down into the floor and back up (local height 0 to -8, 2 s each way).
    template("Objects/Obstacle/Door", obj("Door", children=[
        boxes("Frame", "Materials/Obstacle/Steel", [([0.3, 3.4, 0.4], [-2.25, 1.7, 0]), ([0.3, 3.4, 0.4], [2.25, 1.7, 0]),
                                                    ([4.8, 0.5, 0.5], [0, 3.35, 0])]),
        danger_mark([2.3, 1, 0.7]),
        obj("Shutter", tag="Enemy", comps=[
            box_col([4.2, 2.8, 0.4], center=[0, 1.4, 0], trigger=True), enemy("Door", delay=[0, 1.5]),
        ], children=[boxes("Slats", "Materials/Obstacle/Shutter", [([4.2, 2.8, 0.2], [0, 1.4, 0])] +
                           [([4.22, 0.08, 0.24], [0, y, 0]) for y in (0.5, 1.0, 1.5, 2.0, 2.5)])]),
    ]))
    # A flat saw that spins and travels from the template's x to x + 6.5 and back along a rail.
    template("Objects/Obstacle/Horizontal_Gear", obj("Horizontal_Gear", children=[
        visual("Rail", "Mesh/Obstacle/Rail", "Materials/Obstacle/Dark"),
        obj("Gear", tag="Enemy", pos=[0, 0.7, 0], comps=[
            mf("Mesh/Obstacle/Saw_Flat"), mr("Materials/Obstacle/Steel", True),
            sphere_col(1.2, trigger=True), enemy("Horizontal_Gear", delay=[0, 2]),
        ], children=[visual("Post", "Mesh/Obstacle/Saw_Post", "Materials/Obstacle/Dark"), danger_mark(1.35, y=-0.7)]),
    ]))
    # An upright saw turning in place, half sunk in a slot in the floor.
    template("Objects/Obstacle/Fix_Gear", obj("Fix_Gear", children=[
        box_visual("Slot", "Materials/Obstacle/Dark", [3.6, 0.06, 0.5], [0, 0.03, 0]),
        danger_mark([1.7, 1, 0.6]),
        obj("Gear", tag="Enemy", pos=[0, 0.9, 0], comps=[
            mf("Mesh/Obstacle/Saw_Vertical"), mr("Materials/Obstacle/Red", True),
            sphere_col(1.4, trigger=True), enemy("Fix_Gear"),
        ]),
    ]))
    # A short spinning bar that also travels sideways along its rail.
    template("Objects/Obstacle/Horizontal_Bar", obj("Horizontal_Bar", children=[
        visual("Rail", "Mesh/Obstacle/Rail", "Materials/Obstacle/Dark"),
        obj("Bar", tag="Enemy", comps=[
            mf("Mesh/Obstacle/Short_Bar"), mr("Materials/Obstacle/Shutter", True),
            box_col([2.8, 1.4, 0.5], center=[0, 0.8, 0], trigger=True), enemy("Horizontal_Bar", delay=[0, 2]),
        ], children=[danger_mark(1.5)]),
    ]))
    # A puddle: the runner spins and slides through it but keeps its carts.
    template("Objects/Obstacle/Pool", obj("Pool", tag="Enemy", comps=[
        mf("Mesh/Obstacle/Puddle"), mr("Materials/Obstacle/Water"),
        box_col([3.4, 1.0, 2.8], center=[0, 0.5, 0], trigger=True), enemy("Pool"),
    ], children=[obj("Wet_Sign", pos=[-2.2, 0, -1.0], rot=[0, 20, 0], children=[
        box_visual("Side_%d" % i, "Materials/Obstacle/Wet_Sign", [0.6, 0.9, 0.04], [0, 0.45, 0.15 * k], rot=[-15 * k, 0, 0])
        for i, k in enumerate((1, -1))])]))
    # A hole in the floor: carts that swing over it fall through; its own box is hidden at start,
    # the painted hole and its hazard rim stay.
    template("Objects/Obstacle/Drop", obj("Drop", tag="Enemy", comps=[
        mf("Mesh/Obstacle/Drop_Zone"), mr("Materials/Obstacle/Hole"),
        box_col([3.0, 1.2, 3.4], center=[0, 0.6, 0], trigger=True), enemy("Drop"),
    ], children=[visual("Hole", "Mesh/Obstacle/Hole", "Materials/Obstacle/Hole"),
                 visual("Wall", "Mesh/Obstacle/Hole_Wall", "Materials/Obstacle/Hole_Wall"),
                 visual("Deep", "Mesh/Obstacle/Hole_Deep", "Materials/Obstacle/Hole_Deep"),
                 visual("Rim", "Mesh/Obstacle/Hole_Rim", "Materials/Obstacle/Hazard")]))



# ---- shoppers ----

SHOPPER_SHIRTS = [(0.85, 0.3, 0.25), (0.3, 0.65, 0.4), (0.95, 0.75, 0.2), (0.55, 0.4, 0.8)]


def shopper_looks():
    from common import material, mesh, p_box, p_cyl, p_sphere
    mesh("Mesh/Shopper/Capsule", {"primitive": "capsule", "radius": 0.5, "height": 2.0, "segments": 12, "capRings": 4})
    mesh("Mesh/Shopper/Sphere", p_sphere(0.5, seg=14, rings=8))
    # A long mop held across the hands: the handle along x, the head at the far end.
    mesh("Mesh/Shopper/Mop", [p_cyl(0.05, 2.8, rotation=[0, 0, 90], seg=8),
                              p_box([0.18, 0.32, 0.5], offset=[1.45, 0, 0]),
                              p_box([0.22, 0.22, 0.22], offset=[-1.4, 0, 0])])
    for i, c in enumerate(SHOPPER_SHIRTS):
        material("Materials/Shopper/Shirt_%d" % i, c)
    material("Materials/Shopper/Trousers", (0.22, 0.25, 0.4))
    material("Materials/Shopper/Skin", (0.96, 0.78, 0.62))
    material("Materials/Shopper/Hair", (0.3, 0.2, 0.12))
    material("Materials/Shopper/Shoe", (0.12, 0.12, 0.14))
    material("Materials/Shopper/Basket", (0.15, 0.45, 0.85))
    material("Materials/Shopper/Apron", (0.98, 0.5, 0.1))
    material("Materials/Shopper/Mop", (0.95, 0.85, 0.2))


def shopper_rig(shirt, held=None, bodies=True, trousers="Materials/Shopper/Trousers", shoes="Materials/Shopper/Shoe",
                head_wear=()):
    """The limbs the Animator swings (Body, Arm_L, Arm_R, Leg_L, Leg_R, pivots at the shoulders and
    hips) for a 1.8 m figure with its feet at the origin, facing +z. With `bodies` each part carries
    a kinematic body for the knock-over; `held` hangs from the right hand, `head_wear` replaces the
    hair."""
    def part(name, mesh_path, mat, pos, scale):
        return visual(name, mesh_path, mat, pos=pos, scale=scale)

    def limb_body(size, center):
        return [body(kinematic=True, gravity=False), box_col(size, center=center)] if bodies else None

    arms = []
    for side, x in (("L", -1), ("R", 1)):
        hand = [part("Sleeve", "Mesh/Shopper/Capsule", shirt, [0, -0.26, 0], [0.13, 0.29, 0.13]),
                part("Hand", "Mesh/Shopper/Sphere", "Materials/Shopper/Skin", [0, -0.58, 0], 0.12)]
        if side == "R" and held:
            hand.append(held)
        arms.append(obj("Arm_" + side, pos=[0.3 * x, 0.6, 0], comps=limb_body([0.14, 0.62, 0.14], [0, -0.3, 0]),
                        children=hand))
    legs = [obj("Leg_" + side, pos=[0.12 * x, 0, 0], comps=limb_body([0.18, 0.9, 0.22], [0, -0.45, 0]), children=[
        part("Trouser", "Mesh/Shopper/Capsule", trousers, [0, -0.44, 0], [0.17, 0.44, 0.17]),
        box_visual("Shoe", shoes, [0.17, 0.09, 0.3], [0, -0.86, 0.05])])
        for side, x in (("L", -1), ("R", 1))]
    return obj("Body", pos=[0, 0.9, 0], comps=limb_body([0.5, 1.0, 0.34], [0, 0.5, 0]), children=[
        visual("Torso", "Mesh/Shopper/Capsule", shirt, pos=[0, 0.36, 0], scale=[0.46, 0.34, 0.3], shadows=True),
        part("Head", "Mesh/Shopper/Sphere", "Materials/Shopper/Skin", [0, 0.84, 0], 0.3),
    ] + (list(head_wear) or [
        part("Hair", "Mesh/Shopper/Sphere", "Materials/Shopper/Hair", [0, 0.876, -0.012], [0.318, 0.24, 0.324])]) +
        arms + legs)


def runner_template():
    """The player's runner, built on the shoppers' meshes so both draw in the same batches, and
    told apart from them at a glance from the chase camera behind: a red cap with its peak, a white
    band across the back of a bright blue shirt, white trainers, and no bodies on the limbs (the
    runner's own box is what meets things)."""
    from common import material
    material("Materials/Runner/Shirt", (0.16, 0.5, 0.98))
    material("Materials/Runner/Cap", (0.92, 0.16, 0.14))
    material("Materials/Runner/Trousers", (0.16, 0.18, 0.26))
    material("Materials/Runner/White", (0.97, 0.97, 0.97))
    cap = [visual("Cap", "Mesh/Shopper/Sphere", "Materials/Runner/Cap", pos=[0, 0.9, -0.01], scale=[0.33, 0.22, 0.34]),
           box_visual("Peak", "Materials/Runner/Cap", [0.26, 0.03, 0.16], [0, 0.9, 0.2])]
    rig = shopper_rig("Materials/Runner/Shirt", bodies=False, trousers="Materials/Runner/Trousers",
                      shoes="Materials/Runner/White", head_wear=cap)
    rig["children"].insert(1, box_visual("Back_Band", "Materials/Runner/White", [0.4, 0.09, 0.04], [0, 0.42, -0.15]))
    template("Objects/Runner/Body", rig)


RIG_PARTS = ["Body", "Body/Arm_L", "Body/Arm_R", "Body/Leg_L", "Body/Leg_R"]


def shopper_templates():
    shopper_looks()
    # Another shopper in the aisle: turns to the runner and runs at it once it comes within sight,
    # then veers off. Meeting it costs nothing; it only gets in the way of the view.
    basket = boxes("Basket", "Materials/Shopper/Basket", [([0.42, 0.26, 0.28], [0, 0.13, 0]), ([0.03, 0.3, 0.03], [-0.18, 0.4, 0]),
                                                          ([0.03, 0.3, 0.03], [0.18, 0.4, 0]), ([0.39, 0.03, 0.03], [0, 0.55, 0])],
                   pos=[0, -0.62, 0.05])
    template("Objects/Shopper/Shopper", obj("Shopper", rot=[0, 180, 0], comps=[
        body(kinematic=True, gravity=False),
        {"type": "Animator", "strideRate": 1.6},
        {"type": "Enemy_Person", "Check_Distance": 5, "Speed": 10, "Col_limit_distance": 4,
         "_color": [1, 0.8, 0.2, 1], "_rigTest": [{"ref": p} for p in RIG_PARTS]},
    ], children=[shopper_rig("Materials/Shopper/Shirt_0", held=basket)]))
    # A cleaner twirling a long mop: the mop is a spinning bar obstacle carried along, so running
    # into it knocks the runner back and costs the train as any bar does. It keeps coming until it
    # is almost on the runner (1.5 units), so the mop really reaches it.
    mop = obj("Mop", tag="Enemy", pos=[0, 1.15, 0], comps=[
        mf("Mesh/Shopper/Mop"), mr("Materials/Shopper/Mop", True),
        box_col([3.1, 0.5, 0.5], trigger=True), enemy("Bar"),
    ])
    apron = visual("Apron", "Mesh/Shopper/Capsule", "Materials/Shopper/Apron", pos=[0, 0.28, 0.04],
                   scale=[0.48, 0.28, 0.31])
    rig = shopper_rig("Materials/Shopper/Shirt_3")
    rig["children"].append(apron)
    template("Objects/Shopper/Shopper_Mop", obj("Shopper_Mop", rot=[0, 180, 0], comps=[
        body(kinematic=True, gravity=False),
        {"type": "Animator", "strideRate": 1.6},
        {"type": "Enemy_Person", "Check_Distance": 5, "Speed": 10, "Col_limit_distance": 1.5,
         "_color": [1, 0.3, 0.2, 1], "_rigTest": [{"ref": p} for p in RIG_PARTS]},
    ], children=[rig, mop]))


# ---- gates ----

def gate_frame(frame_mat, panel_mat):
    return [box_visual("Beam", frame_mat, [4.3, 0.35, 0.32], [0, 3.25, 0]), visual("Panel", "Mesh/Gate/Panel", panel_mat)]


def gate_post(name, x, frame_mat, label, backing, font=70):
    # Both posts' signs sit in the middle of the gate under its beam, one on the other, so the gate
    # reads as one label whichever of them a script writes. Kept low and small: a camera-facing
    # label grows as the camera closes in, and a low one leaves the screen before it gets big.
    return visual(name, "Mesh/Gate/Post", frame_mat, pos=[x, 0, 0], children=[
        world_label("Sign", label, [-x, 2.75, -0.05], width=300, height=96, font=font, color=(1, 1, 1, 1),
                    shadow=backing, scale=0.0065)])


ADDER_BACKING = (0.02, 0.12, 0.35, 1)
CHANGER_BACKING = (0.35, 0.18, 0.0, 1)


def gate_templates():
    for n in range(3):
        # Children by position: 0 the particles showing the load, 1 and 2 the two signs (post >
        # canvas > text), then the frame.
        template("Objects/Gate/Adder_%d" % n, obj("Adder_%d" % n, comps=[
            box_col([3.8, 3.0, 0.6], center=[0, 1.5, 0], trigger=True), {"type": "Adder", "_Num": n},
        ], children=[
            obj("Load_Particles", pos=[0, 0.4, 0], comps=[
                {"type": "ParticleSystem", "playOnAwake": True, "looping": True, "duration": 2, "startLifetime": 1.4,
                 "startSpeed": 1.4, "startSize": 0.5, "endSizeScale": 0.6, "startColor": [1, 1, 1, 1],
                 "endColor": [1, 1, 1, 0.2], "emissionRate": 6, "maxParticles": 24, "spreadAngle": 10,
                 "shapeRadius": 1.4, "randomSeed": 11 + n},
                {"type": "ParticleSystemRenderer", "mesh": "Mesh/Gate/Spark", "material": "Materials/Gate/Spark"},
            ]),
            gate_post("Post_L", -2.05, "Materials/Gate/Adder_Frame", "Apple", ADDER_BACKING),
            gate_post("Post_R", 2.05, "Materials/Gate/Adder_Frame", "Apple", ADDER_BACKING),
        ] + gate_frame("Materials/Gate/Adder_Frame", "Materials/Gate/Adder_Panel")))
    template("Objects/Gate/Changer", obj("Changer", tag="Changer", comps=[
        box_col([3.8, 3.0, 0.6], center=[0, 1.5, 0], trigger=True),
    ], children=[
        gate_post("Post_L", -2.05, "Materials/Gate/Changer_Frame", "UPGRADE", CHANGER_BACKING, font=56),
        visual("Post_R", "Mesh/Gate/Post", "Materials/Gate/Changer_Frame", pos=[2.05, 0, 0]),
    ] + gate_frame("Materials/Gate/Changer_Frame", "Materials/Gate/Changer_Panel")))


# ---- zones ----

def checkout_desk(name, pos, rot=None, shadows=False):
    return boxes(name, "Materials/Zone/Counter", [([1.2, 1.0, 3.6], [0, 0.5, 0]), ([1.3, 0.06, 3.7], [0, 1.03, 0])],
                 pos=pos, rot=rot, shadows=shadows)


def register(name, pos, rot=None):
    return obj(name, pos=pos, rot=rot, children=[
        box_visual("Till", "Materials/Obstacle/Dark", [0.5, 0.3, 0.4], [0, 1.2, 0.9]),
        box_visual("Screen", "Materials/Obstacle/Dark", [0.45, 0.3, 0.05], [0, 1.5, 0.8], rot=[20, 0, 0])])


def zone_templates():
    # Narrows the track: inside, the runner keeps to the zone's side (the side of its x), at least
    # Limit from the centre line. Spans the whole width so the runner cannot slip past it.
    template("Objects/Zone/LimitRange", obj("LimitRange", comps=[
        box_col([9.0, 3.0, 16.0], center=[0, 1.5, 0], trigger=True), {"type": "LimitRange", "Limit": 1.0},
    ]))
    # The display island that takes up the narrowed side, with products to collect along its edge.
    island_items = []
    for i, kind in enumerate(["Melon", "Apple", "Grape", "Melon", "Lemon"]):
        island_items.append(nest("Objects/Product/" + kind, name="%s_%d" % (kind, i),
                                 pos=[-2.2, 1.28 + PRODUCT_HALF_HEIGHT[kind], -5.6 + 2.8 * i]))
    template("Objects/Zone/Island", obj("Island", comps=[{"type": "Shelf", "ChildType": "Melon"}], children=island_items + [
        boxes("Stand", "Materials/Zone/Island", [([4.6, 1.2, 14], [0, 0.6, 0]), ([4.8, 0.08, 14.2], [0, 1.24, 0])]),
        boxes("Sign", "Materials/Prop/Sale", [([0.1, 2.0, 0.1], [0, 2.2, 0]), ([0.1, 1.0, 2.4], [0, 3.6, 0])]),
        sale_star("Sign_Star", [0.08, 3.6, 0], rot=[0, 90, 0], scale=0.6)]))

    # Two auto lanes either side of a low divider lined with products, paired so only one fires,
    # and a checkout counter across both lanes whose far edge hands steering back.
    divider_items = []
    for side in (-1, 1):
        for i, kind in enumerate(["Coke", "Milk", "Sprite", "PeanutButter", "Coke"]):
            divider_items.append(nest("Objects/Product/" + kind, name="%s_%s%d" % (kind, "LR"[side > 0], i),
                                      pos=[0.62 * side, 1.15 + PRODUCT_HALF_HEIGHT[kind], -4.8 + 2.4 * i]))
    template("Objects/Zone/Auto_Pair", obj("Auto_Pair", children=[
        obj("AutoShelf_L", pos=[-2.1, 0, 0], comps=[
            box_col([4.0, 3.0, 1.2], center=[0, 1.5, 0], trigger=True),
            {"type": "AutoShelf", "Pair": {"ref": "AutoShelf_R"}},
        ], children=[visual("Lane", "Mesh/Zone/Lane", "Materials/Zone/Lane_Auto", pos=[0, 0, 7])]),
        obj("AutoShelf_R", pos=[2.1, 0, 0], comps=[
            box_col([4.0, 3.0, 1.2], center=[0, 1.5, 0], trigger=True),
            {"type": "AutoShelf", "Pair": {"ref": "AutoShelf_L"}},
        ], children=[visual("Lane", "Mesh/Zone/Lane", "Materials/Zone/Lane_Auto", pos=[0, 0, 7])]),
        # The divider runs along z 1 ... 13 of the pair.
        obj("Divider", pos=[0, 0, 7], comps=[{"type": "Shelf", "ChildType": "Coke"}], children=divider_items + [
            boxes("Stand", "Materials/Shelf/Frame_Dark", [([1.0, 1.1, 12], [0, 0.55, 0]), ([1.1, 0.06, 12.1], [0, 1.12, 0])])]),
        obj("Counter", pos=[0, 0, 15.0], comps=[
            box_col([9.0, 3.0, 2.0], center=[0, 1.5, 0], trigger=True), {"type": "Counter"},
        ], children=[
            checkout_desk("Checkout", [0, 0, -0.6], shadows=True),
            box_visual("Belt", "Materials/Zone/Belt", [0.8, 0.04, 2.4], [0, 1.08, -1.0]),
            register("Register", [0, 0, -0.6]),
        ]),
    ]))

    # A counter on its own: leaving it gives steering back (entering it first also takes over).
    template("Objects/Zone/Counter", obj("Counter", comps=[
        box_col([9.0, 3.0, 2.0], center=[0, 1.5, 0], trigger=True), {"type": "Counter"},
    ], children=[
        checkout_desk("Checkout", [-3.6, 0, 0], shadows=True),
        register("Register", [-3.6, 0, 0]),
    ]))

    # Entrance doors: two leaves hinged at the sides; either one's trigger spans the whole width,
    # so both swing away from the runner as it reaches them.
    template("Objects/Zone/Swing_Doors", obj("Swing_Doors", children=[
        boxes("Frame", "Materials/Stage/Entrance", [([0.6, 5, 0.6], [-5.0, 2.5, 0]), ([0.6, 5, 0.6], [5.0, 2.5, 0]),
                                                    ([10.6, 0.8, 0.6], [0, 5.2, 0])]),
        obj("Leaf_L", pos=[-4.4, 0, 0], comps=[
            mf("Mesh/Zone/Swing_Leaf"), mr("Materials/Zone/Door_Glass"),
            box_col([8.8, 3.0, 2.6], center=[4.4, 1.5, -1.3], trigger=True),
            {"type": "Door", "Open_Rot": [0, -95, 0], "Open_Duration": 0.5},
        ]),
        obj("Leaf_R", pos=[4.4, 0, 0], rot=[0, 180, 0], comps=[
            mf("Mesh/Zone/Swing_Leaf"), mr("Materials/Zone/Door_Glass"),
            box_col([8.8, 3.0, 2.6], center=[4.4, 1.5, 1.3], trigger=True),
            {"type": "Door", "Open_Rot": [0, 275, 0], "Open_Duration": 0.5},
        ]),
    ]))

    template("Objects/Zone/Sell_Zone", obj("Sell_Zone", comps=[
        box_col([9.0, 3.0, 4.0], center=[0, 1.5, 0], trigger=True), {"type": "SellZone", "Sell_interval": 0.2},
    ], children=[
        visual("Mark", "Mesh/Zone/Mark", "Materials/Zone/Sell"),
        checkout_desk("Checkout_L", [-4.9, 0, 0]),
        register("Register_L", [-4.9, 0, 0]),
        checkout_desk("Checkout_R", [4.9, 0, 0], rot=[0, 180, 0]),
        register("Register_R", [4.9, 0, 0], rot=[0, 180, 0]),
        world_label("Sign", "CHECKOUT", [0, 3.2, 0], width=420, height=100, font=64, color=(1, 1, 1, 1),
                    shadow=(0.02, 0.25, 0.08, 1), scale=0.007),
    ]))


# ---- props ----

def sale_star(name, pos, rot=None, scale=1):
    """A bright burst of four crossed bars."""
    return obj(name, pos=pos, rot=rot, scale=scale, children=[
        box_visual("Ray_%d" % i, "Materials/Prop/Sale_Star", [0.3, 1.3, 0.12], rot=[0, 0, a])
        for i, a in enumerate((0, 45, 90, 135))])


def prop_templates():
    template("Objects/Prop/Coin", obj("Coin", comps=[
        mf("Mesh/Prop/Coin"), mr("Materials/Prop/Gold", True),
        {"type": "Coin", "isWave": True, "Height": 0.4, "Interval": 0.7, "value": 5},
    ]))
    # A fan on a stand turning about the track's direction (the default turn, -360 about z per 4 s).
    template("Objects/Prop/Fan", obj("Fan", children=[
        boxes("Stand", "Materials/Obstacle/Dark", [([0.14, 1.4, 0.14], [0, 0.7, 0.1]), ([0.6, 0.1, 0.6], [0, 0.05, 0.1])]),
        obj("Blades", pos=[0, 1.4, -0.1], comps=[{"type": "Rot_Obj", "_rot": [0, 0, -360], "Rot_Time": 2}], children=[
            box_visual("Blade_%d" % i, "Materials/Prop/Fan", [0.3, 3.0, 0.05], rot=[0, 0, a])
            for i, a in enumerate((0, 60, 120))] + [box_visual("Hub", "Materials/Obstacle/Dark", [0.34, 0.34, 0.2])]),
    ]))
    # A hanging sale disc turning about its hanger.
    template("Objects/Prop/Sale_Sign", obj("Sale_Sign", children=[
        box_visual("Hanger", "Materials/Obstacle/Dark", [0.06, 2.5, 0.06], [0, 6.65, 0]),
        obj("Disc", pos=[0, 5.4, 0], comps=[
            mf("Mesh/Prop/Sale_Disc"), mr("Materials/Prop/Sale"), {"type": "Rot_Obj", "_rot": [0, 360, 0], "Rot_Time": 4},
        ], children=[sale_star("Star", [0, 0, -0.08], scale=1.2)]),
    ]))


# ---- goal and finales ----

def crush_wall(name, value, color, pos):
    return nest("Objects/Finale/Crush_Wall", name=name, pos=pos, fields={
        "CrushBlock_Parent.Scope_value": value, "CrushBlock_Parent.Block_Color": list(color)})


def goal_templates():
    template("Objects/Finale/Goal_Cart", obj("Goal_Cart", tag="GoalCart", comps=[
        box_col([10.0, 4.0, 1.0], center=[0, 2.0, 0], trigger=True),
    ], children=[
        boxes("Arch", "Materials/Finale/Arch", [([0.6, ARCH_TOP, 0.6], [-5.2, ARCH_TOP / 2, 0]),
                                                ([0.6, ARCH_TOP, 0.6], [5.2, ARCH_TOP / 2, 0]),
                                                ([11, 1.2, 0.5], [0, ARCH_TOP - 0.6, 0])], shadows=True),
        visual("Line", "Mesh/Finale/Checker", "Materials/Finale/Checker", pos=[0, 0.01, 0]),
        obj("Big_Cart", pos=[0, ARCH_TOP + 0.6, 0], rot=[0, 180, 0], scale=2.2, children=[
            visual("Basket", "Mesh/Cart/Basket", "Materials/Finale/Gold"),
            visual("Frame", "Mesh/Cart/Frame", "Materials/Cart/Frame"),
            visual("Handle", "Mesh/Cart/Handle", "Materials/Cart/Handle_0")]),
        world_label("Sign", "GOAL", [0, ARCH_TOP - 0.6, -0.4], width=400, height=120, font=100, color=(1, 1, 1, 1), scale=0.008),
    ]))
    template("Objects/Finale/Stop_Block", obj("Stop_Block", tag="CPI_Stop_Block", comps=[
        box_col([10.0, 3.0, 1.0], center=[0, 1.5, 0], trigger=True),
    ], children=[boxes("Bar", "Materials/Finale/Stop", [([9.6, 0.5, 0.5], [0, 0.45, 0]), ([0.3, 0.7, 0.3], [-4.5, 0.35, 0]),
                                                        ([0.3, 0.7, 0.3], [4.5, 0.35, 0])]),
                 boxes("Stripes", "Materials/Finale/Stop_White", [([0.6, 0.52, 0.52], [x, 0.45, 0])
                                                                  for x in (-3.6, -1.8, 0, 1.8, 3.6)])]))

    # A wall of loose blocks (its rigid-body children) with a multiplier label.
    blocks = []
    # Gaps between the blocks (and above the floor) wider than the physics margins, so the frozen
    # wall makes no contacts until it is blown apart.
    for row in range(3):
        for col in range(6):
            x = -3.75 + 1.5 * col
            blocks.append(obj("Block_%d_%d" % (row, col), tag="CrushBlock", pos=[x, 0.55 + 1.0 * row, 0], comps=[
                mf("Mesh/Finale/Crush_Block"), mr("Materials/Finale/Block", True),
                body(mass=0.6), box_col([1.4, 0.85, 0.8]),
            ]))
    template("Objects/Finale/Crush_Wall", obj("Crush_Wall", comps=[
        box_col([9.4, 3.2, 1.4], center=[0, 1.6, -0.2], trigger=True),
        {"type": "CrushBlock_Parent", "Scope_value": 1.5, "Scope_Text": {"ref": "Label/Text"},
         "Explosion_Pos": [0, 0.6, -1.2], "Explosion_Power": 900, "Explosion_Radius": 7,
         "Block_Color": [0.95, 0.55, 0.2, 1]},
    ], children=blocks + [world_label("Label", "X 1.5", [0, 3.6, 0], width=260, height=110, font=84,
                                      color=(1, 1, 1, 1), shadow=(0.1, 0.1, 0.15, 1), scale=0.0075)]))

    # The treasure box: lid first (hinged at its far edge, it swings up and away from the runner),
    # the sparkle on child 4. The box turns its front (local +z) towards the runner.
    template("Objects/Finale/Treasure_Box", obj("Treasure_Box", rot=[0, 180, 0], comps=[
        box_col([9.0, 3.0, 3.0], center=[0, 1.5, 0.6], trigger=True), {"type": "TreasureBox"},
    ], children=[
        visual("Lid", "Mesh/Finale/Chest_Lid", "Materials/Finale/Chest", pos=[0, 1.3, -0.8], shadows=True,
               children=[box_visual("Lock", "Materials/Finale/Chest_Metal", [0.4, 0.5, 0.12], [0, -0.25, 1.62])]),
        box_visual("Body", "Materials/Finale/Chest", [2.4, 1.3, 1.6], [0, 0.65, 0], shadows=True),
        boxes("Bands", "Materials/Finale/Chest_Metal", [([0.2, 1.34, 1.64], [x, 0.65, 0]) for x in (-0.9, 0.9)]),
        visual("Gold", "Mesh/Finale/Chest_Gold", "Materials/Finale/Gold"),
        obj("Sparkle", pos=[0, 1.4, 0], comps=[
            {"type": "ParticleSystem", "playOnAwake": False, "looping": False, "duration": 1.5, "startLifetime": 1.2,
             "startSpeed": 6, "startSize": 0.35, "endSizeScale": 0.1, "startColor": [1, 0.9, 0.3, 1],
             "endColor": [1, 0.6, 0.1, 0], "gravityModifier": 0.6, "emissionRate": 0, "burstCount": 60,
             "maxParticles": 80, "spreadAngle": 40, "shapeRadius": 0.6, "randomSeed": 5},
            {"type": "ParticleSystemRenderer", "material": "Materials/Gate/Spark"},
        ]),
        box_visual("Pedestal", "Materials/Finale/Podium", [4, 0.6, 3.2], [0, -0.3, 0]),
    ]))
    # A block of parked carts after the goal for the runner to plough through.
    carts = []
    for row in range(3):
        for col in range(4):
            carts.append(nest("Objects/Cart/Ending_Cart", name="Ending_Cart_%d_%d" % (row, col),
                              pos=[-3.0 + 2.0 * col + (0.5 if row % 2 else 0), 0, 2.2 * row]))
    template("Objects/Finale/Ending_Carts", obj("Ending_Carts", children=carts))


def ending_ground(blocks=()):
    """The ground that takes the carts: 16 place markers down both sides, in the order they fill."""
    places = []
    for i in range(16):
        side = -1 if i % 2 == 0 else 1
        places.append(visual("Place_%d" % i, "Mesh/Finale/Place", "Materials/Finale/Place",
                             pos=[3.0 * side, 0, -GROUND_LENGTH / 2 + 2.0 + 3.4 * (i // 2)]))
    return obj("Ending_Ground", pos=[0, 0, GROUND_LENGTH / 2], comps=[
        mf("Mesh/Finale/Ground"), mr("Materials/Finale/Ground"),
        box_col([9.0, 3.0, GROUND_LENGTH], center=[0, 1.5, 0], trigger=True),
        {"type": "Ending_Ground", "Block": list(blocks)},
    ], children=places)


BANK_SIZE = 16
# Far enough past the goal cart (6 before the finale) that a train of 12 is still behind the
# runner's goal when its front reaches the bank.
BANK_Z = 26.0


def cash_bank(z):
    """Counters standing in one place across the aisle: the front cart touches them all in the same
    step and each takes one cart, so a train of up to BANK_SIZE leaves at once. The carts park in
    two rows ahead of the bank, nearest first, on plates beside the runner's way."""
    spots = [(3.3 * (-1 if i % 2 == 0 else 1), 3.0 + 2.2 * (i // 2)) for i in range(BANK_SIZE)]
    counters = [obj("Ending_Counter_%d" % i, comps=[
        box_col([9.6, 3.0, 1.0], center=[0, 1.5, 0], trigger=True),
        {"type": "Ending_Counter", "Offset": [x, 0, dz]},
    ]) for i, (x, dz) in enumerate(spots)]
    plates = [visual("Plate_%d" % i, "Mesh/Finale/Parking", "Materials/Finale/Place", pos=[x, 0, dz])
              for i, (x, dz) in enumerate(spots)]
    desks = [visual("Desk_%s" % side, "Mesh/Finale/Checkout", "Materials/Finale/Checkout", pos=[4.6 * sign, 0, 0],
                    rot=[0, 0 if sign < 0 else 180, 0], shadows=True) for side, sign in (("L", -1), ("R", 1))]
    return obj("Cash_Bank", pos=[0, 0, z], children=counters + plates + desks)


def finale_templates():
    # Ground and tower: the ground takes the carts onto its place markers; the line (its first
    # child is the marker) carries the runner to the tower, whose tiers rise one per cart left.
    tiers = []
    for i, (w, h) in enumerate(TIER_SIZES):
        # The tier itself is what rises; its box hangs below it, from its top 7 above down to the floor.
        tiers.append(obj("Tier_%d" % i, pos=[0, -7.5, 0], children=[
            box_visual("Block", "Materials/Finale/Tier_%d" % (i % 8), [w, h, w], [0, 7 - h / 2, 0])]))
    line_z = GROUND_LENGTH
    template("Finale/Tower", obj("Finale_Tower", children=[
        ending_ground([{"ref": "Tower/Tier_%d" % i} for i in range(16)]),
        obj("Ending_Line", pos=[0, 0, line_z], comps=[
            box_col([9.6, 3.0, 1.0], center=[0, 1.5, 0], trigger=True), {"type": "Ending_Line"},
        ], children=[obj("Marker", pos=[0, 0, 14]), visual("Line", "Mesh/Finale/Line", "Materials/Finale/Checker",
                                                             pos=[0, 0.012, 0])]),
        obj("Tower", pos=[0, 0, line_z + 14], children=tiers + [
            visual("Podium", "Mesh/Finale/Podium", "Materials/Finale/Podium", pos=[0, -0.28, 0])]),
    ]))

    # Checkout counters: each takes the train's last cart and parks it beside itself; the box at
    # the end clears the stage with whatever is left.
    counters = []
    for i in range(10):
        side = -1 if i % 2 == 0 else 1
        counters.append(obj("Ending_Counter_%d" % i, pos=[6.2 * side, 0, 6.0 + 6.0 * i],
                            rot=[0, 0 if side < 0 else 180, 0], comps=[
            # The counter's local +x points at the aisle on either side.
            box_col([9.0, 3.0, 1.2], center=[6.2, 1.5, 0], trigger=True),
            {"type": "Ending_Counter", "Offset": [-1.4 * side, 0, 0]},
        ], children=[
            visual("Checkout", "Mesh/Finale/Checkout", "Materials/Finale/Checkout", shadows=True),
            visual("Parking", "Mesh/Finale/Parking", "Materials/Finale/Place", pos=[1.4, 0, 0]),
        ]))
    # The till empties each parked cart over its counter and counts the run up on the board that
    # hangs over the box, in the runner's view down the hall.
    template("Finale/Checkout", obj("Finale_Checkout", comps=[
        {"type": "Checkout_Till", "Total_Text": {"ref": "Board/Text"}},
    ], children=[
        visual("Hall", "Mesh/Finale/Hall_Floor", "Materials/Finale/Hall", pos=[0, 0.004, 32])] + counters + [
        nest("Objects/Finale/Treasure_Box", name="Treasure_Box", pos=[0, 0, 72]),
        # Wide enough for a five-figure total; kept on screen when the runner passes the box at
        # the aisle's edge.
        world_label("Board", "TOTAL 0", [0, 4.2, 73], width=600, height=110, font=64, color=(1.0, 0.86, 0.18, 1),
                    background=(0.1, 0.1, 0.15, 0.85), scale=0.01, keep_inside=True)]))

    # The treasure: a bank of counters across the aisle takes the whole train in one go when its
    # front cart gets there (every counter takes the train's last cart) and parks the carts in two
    # rows ahead, so no cart opens the box before the runner is at it; then the stop bar the
    # runner eases to a stand at, and the box just beyond it.
    template("Finale/Treasure", obj("Finale_Treasure", children=[
        cash_bank(BANK_Z),
        nest("Objects/Finale/Stop_Block", name="Stop_Block", pos=[0, 0, BANK_Z + 22]),
        nest("Objects/Finale/Treasure_Box", name="Treasure_Box", pos=[0, 0, BANK_Z + 27.5]),
    ]))
    template("Finale/Treasure_Carts", obj("Finale_Treasure_Carts", children=[
        cash_bank(BANK_Z),
        nest("Objects/Finale/Ending_Carts", name="Ending_Carts", pos=[0, 0, BANK_Z + 22]),
        nest("Objects/Finale/Stop_Block", name="Stop_Block", pos=[0, 0, BANK_Z + 36]),
        nest("Objects/Finale/Treasure_Box", name="Treasure_Box", pos=[0, 0, BANK_Z + 41.5]),
    ]))

    # A final row of crush walls with rising multipliers; each costs a cart, the first one met
    # with an empty train ends the run as won. The box catches a train too long for the row.
    colours = [(0.95, 0.3, 0.3), (0.98, 0.55, 0.2), (0.98, 0.8, 0.2), (0.55, 0.82, 0.3), (0.3, 0.75, 0.6),
               (0.25, 0.6, 0.95), (0.45, 0.45, 0.95), (0.7, 0.4, 0.9), (0.9, 0.4, 0.75), (0.95, 0.3, 0.5),
               (1.0, 0.85, 0.2), (1.0, 0.6, 0.3)]
    walls = [crush_wall("Crush_Wall_%d" % i, round(1.2 + 0.2 * i, 1), colours[i % len(colours)],
                        [0, 0, 10.0 + 7.0 * i]) for i in range(8)]
    template("Finale/Crush_Row", obj("Finale_Crush_Row", children=[
        visual("Hall", "Mesh/Finale/Hall_Floor", "Materials/Finale/Hall", pos=[0, 0.004, 20]),
        visual("Hall_2", "Mesh/Finale/Hall_Floor", "Materials/Finale/Hall", pos=[0, 0.004, 60])] + walls + [
        nest("Objects/Finale/Treasure_Box", name="Treasure_Box", pos=[0, 0, 70])]))


# ---- product loads and the money popup ----

# A cart's loads stack one unit apart (a gate puts load n at height n in the cart), so each load
# is a layer exactly one unit deep, starting on the basket's floor: the first fills the basket and
# heaps over its rim, every next one sits on the last, and nothing floats.
BASKET_FLOOR = 0.475
# Where items stand in a tier, (x, z) inside the 0.9 x 1.2 basket.
SPOTS = {
    "one": [(0, 0)],
    "two": [(0, -0.28), (0, 0.28)],
    "side": [(-0.21, 0), (0.21, 0)],
    "four": [(-0.22, -0.3), (0.22, 0.3), (0.22, -0.3), (-0.22, 0.3)],
    "five": [(0, 0), (-0.22, -0.3), (0.22, 0.3), (0.22, -0.3), (-0.22, 0.3)],
}
# Per load kind: item scale, tiers in the layer, the spots of a tier, and the item's bottom and top
# in its own mesh (centred meshes from PRODUCT_HALF_HEIGHT). Item 0 is the one the gate's
# particles show.
LOAD_STYLE = {
    "Apple": (0.75, 2, "five"), "Grape": (0.8, 2, "five"), "Lemon": (0.7, 3, "five"), "Melon": (1.05, 1, "one"),
    "Banana": (0.85, 4, "side"), "PeanutButter": (0.9, 2, "four"), "Milk": (1.19, 1, "four"), "Sprite": (1.25, 1, "four"),
    "Coke": (0.9, 2, "five"), "Box1": (0.95, 1, "two"), "Box2": (0.71, 2, "two"), "Box3": (0.9, 1, "two"),
    "Box4": (0.83, 2, "four"), "Box5": (1.2, 2, "two"), "Box6": (1.0, 2, "four"), "Laptop": (1.0, 3, "two"),
    "Phone": (1.2, 2, "four"), "Monitor": (0.9, 2, "two"),
}
LOAD_EXTENT = {"Laptop": (-0.02, 0.31), "Phone": (-0.2, 0.2), "Monitor": (-0.035, 0.52), "Banana": (-0.08, 0.08)}
# Loads whose items lie the long way along the basket and so are never turned.
LOAD_STRAIGHT = {"Banana", "Laptop", "Monitor"}


def load_templates():
    for kind, mesh_path, mat in LOAD_KINDS:
        scale, tiers, spots = LOAD_STYLE[kind]
        shelf_kind = mesh_path.split("/")[-1]
        bottom, top = LOAD_EXTENT.get(kind, (-PRODUCT_HALF_HEIGHT.get(shelf_kind, 0.3), PRODUCT_HALF_HEIGHT.get(shelf_kind, 0.3)))
        assert (top - bottom) * scale <= 1.0 / tiers + 0.05, kind
        items = []
        for t in range(tiers):
            y = BASKET_FLOOR + t / tiers - bottom * scale
            for j, (x, z) in enumerate(SPOTS[spots]):
                i = len(items)
                turn = (i * 37 + t * 23) % 40 - 20 if i and kind not in LOAD_STRAIGHT else 0
                items.append(visual("%s_%d" % (kind, i), mesh_path, mat, pos=[x, y, z], scale=scale,
                                    rot=[0, turn, 0] if turn else None))
        template("Product_Group/%s_Group" % kind, obj("%s_Group" % kind, children=items))


def popup_template():
    # Child path 0/0/0 is the label the popup writes "+amount" into.
    template("UI/Money_Popup", obj("Money_Popup", comps=[
        {"type": "FloatingText", "Floating_Time": 1, "Floating_Height": 2},
    ], children=[
        obj("Canvas", scale=0.01, comps=[
            {"type": "RectTransform", "sizeDelta": [420, 120]},
            {"type": "Canvas", "renderMode": "WorldSpace", "sortingOrder": 5, "keepInsideSafeArea": True},
        ], children=[
            obj("Panel", comps=[{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
                children=[obj("Text", comps=[
                    {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                    {"type": "Text", "text": "+0", "fontSize": 84, "alignment": "MiddleCenter",
                     "color": [1.0, 0.86, 0.18, 1], "shadowColor": [0.3, 0.14, 0, 0.9],
                     "shadowOffset": [5, -6], "raycastTarget": False},
                ])]),
        ]),
    ]))


def all_objects():
    product_templates()
    cart_templates()
    shelf_templates()
    obstacle_templates()
    shopper_templates()
    runner_template()
    gate_templates()
    zone_templates()
    prop_templates()
    goal_templates()
    finale_templates()
    load_templates()
    popup_template()
