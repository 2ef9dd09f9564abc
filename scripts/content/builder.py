"""What the stage builder lays out: a floor piece 50 long, the finale piece that ends a built
stage, product displays and obstacles to draw from, and the source stage template
Stage_Builder/Stage_Template whose root carries the StageManager and whose first three children
are the groups it replaces. `aisle-rush stage-builder` turns the source into a laid-out stage (see
docs/content.md); the source itself is not one of the Stage_Stack stages.

The StageManager places floor pieces at y = -1.2, product displays at y = 1 and obstacles at
y = 0.2, with the root's rotation reset. The templates here are built around those heights: each
lifts or sinks its content so that it stands on the aisle's floor (y = 0) as the shipped stages'
objects do."""

from common import box_col, nest, obj, template, visual
from objects import SHELF_X
from stages import FINALE_LENGTH, ground

PIECE_LEN = 50.0
FLOOR_Y = -1.2
PRODUCT_Y = 1.0
ENEMY_Y = 0.2
# Shelf units are 12 long; four to a piece, 12.5 apart, leave a narrow gap between units.
UNIT_STEP = PIECE_LEN / 4
# Where the StageManager puts the finale piece: 19.7 beyond the end of the last floor piece (the
# pieces reach from their origin 50 along z), so the finale piece brings its own floor back to it.
ENDING_GAP = 19.7
FINALE = "Finale/Tower"
GOAL_TO_FINALE = 6.0

PRODUCTS = ["Adder_0", "Adder_1", "Adder_2", "Changer", "Display_Fruit", "Display_Drinks", "Display_Boxes", "Carts"]
# In the order of the obstacle kinds (Bar 0 ... Drop 6), which is the order the StageManager's
# placement by index expects: 0 a spinning bar in the middle, 1 a shutter in a lane, 2 and 4 the
# sweepers from the middle to one side (turned about for the other side), 3 an upright saw in a
# lane, 5 and 6 a puddle and a hole in the middle.
ENEMIES = ["Bar", "Door", "Horizontal_Gear", "Fix_Gear", "Horizontal_Bar", "Pool", "Drop"]
# A sweeper travels 6.5 along its own +x; starting from the shelf it ends just past the middle.
SWEEP_START = -6.3


def shelf_row(z0, count, left, right):
    """`count` shelf units per side from z0 on; `left` and `right` are the templates cycled."""
    out = []
    for k in range(count):
        z = z0 + UNIT_STEP * (k + 0.5)
        for side, sign, kinds in (("L", -1, left), ("R", 1, right)):
            path = kinds[k % len(kinds)]
            out.append(nest(path, name="%s_%s%d" % (path.split("/")[-1], side, k), pos=[SHELF_X * sign, 0, z],
                            rot=None if sign < 0 else [0, 180, 0]))
    return out


def floor_piece():
    # Laid at y = -1.2: everything stands 1.2 up, on the aisle's floor.
    lift = -FLOOR_Y
    template("Stage_Builder/Floor_Piece", obj("Floor_Piece", children=[
        obj("Ground", pos=[0, lift, 0], children=ground(0, PIECE_LEN, arrows=[PIECE_LEN / 2])),
        obj("Shelves", pos=[0, lift, 0], children=shelf_row(
            0, 4,
            ["Objects/Shelf/" + n for n in ("Shelf_Fruit", "Decor_0", "Shelf_Drinks", "Decor_2")],
            ["Objects/Shelf/" + n for n in ("Decor_1", "Shelf_Boxes", "Decor_4", "Shelf_Pantry")])),
    ]))


def ending_part():
    # The goal cart at the piece's origin, the finale after it, and the aisle around both from the
    # end of the last floor piece on.
    finale_z = GOAL_TO_FINALE
    end = finale_z + FINALE_LENGTH[FINALE] + 8
    z0 = -ENDING_GAP
    units = int((end - z0) // UNIT_STEP) + 1
    decor = ["Objects/Shelf/Decor_%d" % i for i in range(6)]
    template("Stage_Builder/Ending_Part", obj("Ending_Part", children=[
        obj("Ground", children=ground(z0, end + 24)),
        obj("Shelves", children=shelf_row(z0, units, decor, decor[3:] + decor[:3])),
        nest("Objects/Finale/Goal_Cart", name="Goal_Cart", pos=[0, 0, 0]),
        nest(FINALE, name="Finale", pos=[0, 0, finale_z]),
    ]))


def products():
    sink = [0, -PRODUCT_Y, 0]
    paths = []
    for name in PRODUCTS:
        if name == "Carts":
            # Two free carts one behind the other, for the train to grow between the gates.
            children = [nest("Objects/Cart/Cart", name="Cart_%d" % i, pos=[0, -PRODUCT_Y, 4.0 * i]) for i in range(2)]
        elif name.startswith("Display_"):
            children = [nest("Objects/Shelf/" + name, name=name, pos=sink)]
        else:
            children = [nest("Objects/Gate/" + name, name=name, pos=sink)]
        paths.append(template("Stage_Builder/Products/" + name, obj(name, children=children)))
    return paths


def enemies():
    paths = []
    for kind in ENEMIES:
        x = SWEEP_START if kind in ("Horizontal_Gear", "Horizontal_Bar") else 0
        paths.append(template("Stage_Builder/Enemy/" + kind, obj(kind, children=[
            nest("Objects/Obstacle/" + kind, name=kind, pos=[x, -ENEMY_Y, 0])])))
    return paths


def stage_template(floor, ending, product_paths, enemy_paths):
    # Children 0 to 2 are the groups the StageManager replaces; they start empty. The run-up
    # before z = 60, where both columns start, gets the entrance doors and a few carts.
    start = [nest("Objects/Zone/Swing_Doors", name="Swing_Doors_0", pos=[0, 0, 6])]
    for i, (x, z) in enumerate([(0, 16), (-1.5, 28), (1.5, 40), (0, 50)]):
        start.append(nest("Objects/Cart/Cart", name="Cart_%d" % i, pos=[x, 0, z]))
    template("Stage_Builder/Stage_Template", obj("Stage_Template", comps=[{
        "type": "StageManager",
        "Floor_Piece": [floor],
        "Floor_Piece_Count": 6,
        "Floor_Piece_Interval": PIECE_LEN,
        "Floor_Group": {"ref": "0.Stage_Floor"},
        "Product_Group": {"ref": "1.Product_Group"},
        "Products": product_paths,
        "Product_Count": 10,
        "Product_Interval": 24,
        "Enemy_Group": {"ref": "2.Enemy_Group"},
        "Enemy": enemy_paths,
        "Limit_x": 4,
        "Enemy_interval": 22,
        "Enemy_Count": 10,
        "Ending_Part": ending,
        "Resetting_Obj": [],
    },
        # The store's everyday look, so a laid-out stage does not keep the last stage's.
        {"type": "Stage_Look"}], children=[
        obj("0.Stage_Floor"),
        obj("1.Product_Group"),
        obj("2.Enemy_Group"),
        obj("3.Start", children=start),
    ]))


def all_builder_templates():
    floor_piece()
    ending_part()
    stage_template("Stage_Builder/Floor_Piece", "Stage_Builder/Ending_Part", products(), enemies())
