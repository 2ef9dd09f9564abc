"""The ten stage templates: a supermarket aisle along +z from the runner's start at z = 0, shelves
of products on both sides, the track (x in -4.2 ... 4.2) between them with its carts, gates,
obstacles and zones, then the goal cart and a finale."""

from common import box_col, box_visual, material, nest, obj, template, visual
from objects import SHELF_LEN, SHELF_X

# How far each finale reaches beyond its start (for the floor, walls and decor shelves).
FINALE_LENGTH = {"Finale/Tower": 50, "Finale/Checkout": 78, "Finale/Treasure": 58, "Finale/Treasure_Carts": 72,
                 "Finale/Crush_Row": 76}
# Finales in a hall of their own: the shelves stop at the goal.
HALL_FINALES = {"Finale/Checkout", "Finale/Crush_Row"}


# Each stage is its own part of the store: the light and sky, the floor's tint and tile size, the
# walls, the shelves' frames and the sign bands along their tops. Colours only, on the meshes
# every stage shares, so a theme costs no draw call.
THEMES = [
    # name, light, intensity, ambient, sky, floor tint, floor tiling, wall, shelf frame, bands
    ("Produce", (1.0, 0.96, 0.86), 0.85, (0.5, 0.53, 0.48), (0.66, 0.86, 0.98), (0.82, 1.0, 0.78), 1,
     (0.62, 0.82, 0.55), (0.96, 0.96, 0.92), [(0.3, 0.7, 0.3), (0.98, 0.6, 0.15), (0.85, 0.25, 0.2)]),
    ("Bakery", (1.0, 0.9, 0.74), 0.9, (0.56, 0.47, 0.4), (0.98, 0.84, 0.62), (1.0, 0.84, 0.62), 0.5,
     (0.86, 0.6, 0.4), (0.58, 0.38, 0.22), [(0.95, 0.8, 0.45), (0.75, 0.3, 0.2), (0.98, 0.95, 0.85)]),
    ("Frozen", (0.86, 0.94, 1.0), 0.85, (0.45, 0.53, 0.64), (0.82, 0.94, 1.0), (0.78, 0.9, 1.0), 2,
     (0.66, 0.84, 0.96), (0.88, 0.94, 1.0), [(0.3, 0.6, 0.95), (0.6, 0.9, 1.0), (0.2, 0.35, 0.7)]),
    ("Drinks", (0.9, 1.0, 0.97), 0.85, (0.4, 0.55, 0.55), (0.5, 0.85, 0.84), (0.6, 0.92, 0.88), 1,
     (0.2, 0.6, 0.62), (0.26, 0.3, 0.36), [(0.2, 0.85, 0.8), (0.95, 0.3, 0.3), (0.98, 0.85, 0.2)]),
    ("Sweets", (1.0, 0.92, 0.96), 0.85, (0.58, 0.46, 0.53), (1.0, 0.8, 0.9), (1.0, 0.76, 0.88), 2,
     (0.95, 0.56, 0.74), (1.0, 0.95, 0.98), [(0.95, 0.35, 0.6), (0.5, 0.8, 0.95), (0.98, 0.85, 0.3)]),
    ("Household", (0.95, 0.93, 1.0), 0.85, (0.5, 0.48, 0.62), (0.74, 0.71, 0.95), (0.8, 0.76, 1.0), 1,
     (0.56, 0.5, 0.84), (0.4, 0.36, 0.56), [(0.6, 0.45, 0.95), (0.3, 0.8, 0.6), (0.95, 0.95, 1.0)]),
    ("Garden", (1.0, 0.8, 0.56), 0.95, (0.56, 0.43, 0.38), (1.0, 0.62, 0.4), (0.96, 0.7, 0.55), 0.5,
     (0.88, 0.45, 0.26), (0.32, 0.24, 0.18), [(0.4, 0.75, 0.25), (0.98, 0.55, 0.15), (0.95, 0.85, 0.3)]),
    ("Electronics", (0.76, 0.86, 1.0), 0.9, (0.3, 0.36, 0.52), (0.15, 0.2, 0.38), (0.6, 0.64, 0.72), 2,
     (0.2, 0.24, 0.4), (0.22, 0.24, 0.3), [(0.1, 0.9, 1.0), (0.95, 0.2, 0.8), (0.4, 0.5, 1.0)]),
    ("Late_Night", (1.0, 0.72, 0.95), 0.9, (0.4, 0.3, 0.48), (0.22, 0.1, 0.32), (0.72, 0.56, 0.86), 0.5,
     (0.32, 0.16, 0.42), (0.14, 0.12, 0.18), [(1.0, 0.3, 0.7), (0.3, 1.0, 0.6), (1.0, 0.9, 0.3)]),
    ("Grand_Sale", (1.0, 0.88, 0.62), 1.0, (0.52, 0.4, 0.32), (0.55, 0.08, 0.1), (1.0, 0.9, 0.8), 1,
     (0.72, 0.1, 0.12), (0.9, 0.72, 0.28), [(0.95, 0.15, 0.15), (1.0, 0.82, 0.2), (0.98, 0.98, 0.95)]),
]


def theme_materials(n):
    """Writes stage n's wall, frame and band materials; returns their paths and the stage look."""
    name, light, intensity, ambient, sky, floor, tiling, wall, frame, bands = THEMES[n - 1]
    base = "Materials/Stage/Theme_%s/" % name
    mats = {"wall": material(base + "Wall", wall), "frame": material(base + "Frame", frame),
            "bands": [material(base + "Band_%d" % i, c) for i, c in enumerate(bands)]}
    look = {"type": "Stage_Look", "Light_Color": list(light) + [1], "Light_Intensity": intensity,
            "Ambient_Color": list(ambient) + [1], "Sky_Color": list(sky) + [1], "Floor_Color": list(floor) + [1],
            "Floor_Tiling": [tiling, tiling]}
    return mats, look


def ground(z0, z1, arrows=(), wall_mat="Materials/Shelf/Wall"):
    """Floor collider, stripes and walls from z0 to z1 (local), on the aisle's floor.

    The floor carts, blocks and knocked carts land on; the scene's floor is only a picture. On the
    layer that collides without triggering: no product's or zone's trigger box ever pairs with it."""
    length = z1 - z0
    centre = (z0 + z1) / 2
    return [
        obj("Floor_Collider", layer="ColEndingCart", pos=[0, -0.55, centre], comps=[box_col([40, 1, length])]),
        visual("Stripe_L", "Mesh/Stage/Stripe", "Materials/Stage/Stripe", pos=[-4.9, 0.005, centre],
               scale=[1, 1, length]),
        visual("Stripe_R", "Mesh/Stage/Stripe", "Materials/Stage/Stripe", pos=[4.9, 0.005, centre],
               scale=[1, 1, length]),
        box_visual("Wall_L", wall_mat, [0.3, 7, length], [-8.6, 3.5, centre]),
        box_visual("Wall_R", wall_mat, [0.3, 7, length], [8.6, 3.5, centre]),
    ] + [visual("Arrow_%d" % i, "Mesh/Stage/Arrow", "Materials/Stage/Arrow", pos=[0, 0.006, z])
         for i, z in enumerate(arrows)]


class Stage:
    def __init__(self, number, goal, finale, collect, decor_every=2, freezers=(), ending_carts=False, doors=False,
                 stretch=None):
        self.number = number
        # (at, by): everything laid out from z = at on moves `by` further down the aisle, and the
        # gap it leaves is filled in place by `fill`, so a stage grows without re-spacing the
        # stretches of it that already play well.
        self.stretch = stretch
        self._in_fill = False
        self.goal = goal
        self.finale = finale
        self.collect = collect            # shelf sets cycled along the collectible units
        self.decor_every = decor_every    # every n-th unit is decor only
        self.freezers = set(freezers)     # unit indices that are freezers (both sides)
        self.ending_carts = ending_carts
        self.items = []
        self.counts = {}
        self.mats, self.look = theme_materials(number)
        if doors:
            # The entrance in the section's first colour.
            self.add("Objects/Zone/Swing_Doors", 0, 6, fields={
                "Frame/Frame_%d/MeshRenderer.sharedMaterial" % i: self.mats["bands"][0] for i in range(3)})

    # ---- placing things on the track ----

    def fill(self, lay_out):
        """Places what `lay_out` adds at the z it gives, inside the gap the stretch opened."""
        self._in_fill = True
        lay_out()
        self._in_fill = False

    def add(self, path, x, z, y=0, rot=None, fields=None, name=None):
        if self.stretch and not self._in_fill and z >= self.stretch[0]:
            z += self.stretch[1]
        base = path.split("/")[-1]
        n = self.counts.get(base, 0)
        self.counts[base] = n + 1
        self.items.append(nest(path, name=name or "%s_%d" % (base, n), pos=[x, y, z], rot=rot, fields=fields))

    def carts(self, *spots):
        for x, z in spots:
            self.add("Objects/Cart/Cart", x, z)

    def coins(self, x, z, n=5, dz=2.0, dx=0.0):
        for i in range(n):
            self.add("Objects/Prop/Coin", x + dx * i, z + dz * i, y=1.6)

    def adder(self, num, x, z):
        self.add("Objects/Gate/Adder_%d" % num, x, z)

    def changer(self, x, z):
        self.add("Objects/Gate/Changer", x, z)

    def bar(self, x, z):
        self.add("Objects/Obstacle/Bar", x, z)

    def shutter(self, x, z, delay=None):
        self.add("Objects/Obstacle/Door", x, z,
                 fields={"Shutter/Enemy.MinMax_Delay": list(delay)} if delay else None)

    def sweeper(self, kind, z, from_right=False):
        """A sweeping gear or bar: from x = -6.3 it travels to 0.2 (the lane right of about 2.2
        stays clear); turned about, from 6.3 to -0.2 (the lane left of about -2.2 stays clear)."""
        if from_right:
            self.add("Objects/Obstacle/" + kind, 6.3, z, rot=[0, 180, 0])
        else:
            self.add("Objects/Obstacle/" + kind, -6.3, z)

    def fix_gear(self, x, z):
        self.add("Objects/Obstacle/Fix_Gear", x, z)

    def pool(self, x, z):
        self.add("Objects/Obstacle/Pool", x, z)

    def drop(self, x, z):
        self.add("Objects/Obstacle/Drop", x, z)

    def shopper(self, x, z, mop=False):
        """Another shopper standing to one side; it runs at the runner once within 5 units. Meeting
        a plain one costs nothing; the one twirling a mop knocks the runner back like a bar. Keep
        them off the middle (|x| of 3 or more), so a lane beyond their sight stays open."""
        self.add("Objects/Shopper/Shopper_Mop" if mop else "Objects/Shopper/Shopper", x, z)

    def narrowing(self, keep_left, z, limit=1.0):
        """The island takes one side for 14 units; the zone keeps the runner on the other."""
        if keep_left:
            self.add("Objects/Zone/Island", 2.5, z)
            self.add("Objects/Zone/LimitRange", -0.5, z, fields={"LimitRange.Limit": limit})
        else:
            self.add("Objects/Zone/Island", -2.5, z, rot=[0, 180, 0])
            self.add("Objects/Zone/LimitRange", 0.5, z, fields={"LimitRange.Limit": limit})

    def auto_pair(self, z):
        self.add("Objects/Zone/Auto_Pair", 0, z)

    def display(self, kind, x, z):
        self.add("Objects/Shelf/Display_" + kind, x, z)

    def sell_zone(self, z):
        self.add("Objects/Zone/Sell_Zone", 0, z)

    def sale_signs(self, *zs):
        for i, z in enumerate(zs):
            self.add("Objects/Prop/Sale_Sign", -4.6 if i % 2 == 0 else 4.6, z)

    def fans(self, *zs):
        for i, z in enumerate(zs):
            side = -1 if i % 2 == 0 else 1
            self.add("Objects/Prop/Fan", SHELF_X * side, z, y=4.4, rot=[0, 0, 0])

    # ---- building ----

    def shelves(self):
        out = []
        end = self.goal + 8 if self.finale in HALL_FINALES else self.goal + 14 + FINALE_LENGTH[self.finale]
        units = int((end + 12) // SHELF_LEN) + 1
        ci = 0
        for k in range(units):
            z = -12 + SHELF_LEN * k + SHELF_LEN / 2
            past_goal = z - SHELF_LEN / 2 > self.goal
            for side, sign in (("L", -1), ("R", 1)):
                rot = None if sign < 0 else [0, 180, 0]
                # The stage's own frames and sign bands on every shelf it shares with the others.
                # The stock behind the products changes colour from unit to unit, so no two
                # neighbours look alike.
                j = k * 5 + (sign > 0) * 2 + self.number
                dress = {"MeshRenderer.sharedMaterial": self.mats["frame"],
                         "Band/MeshRenderer.sharedMaterial": self.mats["bands"][(k + (sign > 0)) % len(self.mats["bands"])],
                         "Stock_Boxes/MeshRenderer.sharedMaterial": "Materials/Shelf/Stock_%d" % (j % 6),
                         "Stock_Goods/MeshRenderer.sharedMaterial": "Materials/Shelf/Stock_%d" % ((j + 3 + k % 2) % 6)}
                if k in self.freezers:
                    out.append(nest("Objects/Shelf/Freezer_" + side, name="Freezer_%s%d" % (side, k),
                                    pos=[SHELF_X * sign, 0, z], rot=rot))
                elif past_goal or k == 0 or (self.decor_every and k % self.decor_every == 0):
                    out.append(nest("Objects/Shelf/Decor_%d" % ((k * 7 + (sign > 0) * 3) % 6),
                                    name="Decor_%s%d" % (side, k), pos=[SHELF_X * sign, 0, z], rot=rot, fields=dress))
                else:
                    kind = self.collect[ci % len(self.collect)]
                    ci += 1
                    out.append(nest("Objects/Shelf/Shelf_" + kind, name="Shelf_%s%d" % (side, k),
                                    pos=[SHELF_X * sign, 0, z], rot=rot, fields=dress))
        return out

    def build(self):
        finale_z = self.goal + 6
        finale_items = []
        if self.ending_carts:
            finale_items.append(nest("Objects/Finale/Ending_Carts", name="Ending_Carts", pos=[0, 0, self.goal + 5]))
            finale_z += 10
        finale_items.append(nest(self.finale, name="Finale", pos=[0, 0, finale_z]))
        end = finale_z + FINALE_LENGTH[self.finale] + 8
        root = obj("Stage_%d" % self.number, comps=[self.look], children=[
            obj("Ground", children=ground(-24, end, arrows=range(10, int(self.goal) - 10, 40), wall_mat=self.mats["wall"])),
            obj("Shelves", children=self.shelves()),
            obj("Track", children=self.items),
            obj("Goal", children=[nest("Objects/Finale/Goal_Cart", name="Goal_Cart", pos=[0, 0, self.goal])] +
                finale_items),
        ])
        template("Stage_Stack/Stage_%d" % self.number, root)


def stage_1():
    # A gentle start: carts straight ahead, one gate everyone passes, a puddle to one side.
    s = Stage(1, 210, "Finale/Treasure", ["Fruit", "Apple", "Banana", "Melon"], decor_every=3, doors=True,
              stretch=(70, 60))
    s.carts((0, 16), (-1.5, 28), (1.5, 40), (0, 54))
    s.coins(0, 20)
    s.adder(0, 0, 66)
    # Time to learn to steer before anything is in the way: carts from side to side.
    s.fill(lambda: (s.carts((-2.2, 78), (2.2, 90), (0, 102)), s.coins(2.2, 106, n=5), s.display("Drinks", 2.8, 116),
                    s.carts((-1.5, 124))))
    s.carts((-2.5, 80), (2.5, 88), (0, 100))
    s.coins(-2.2, 106, n=6)
    s.pool(2.3, 115)
    s.display("Fruit", -2.8, 130)
    s.carts((1.5, 138))
    s.sale_signs(60, 120)
    s.build()


def stage_2():
    # A choice of gate or changer, the first spinning bar (the right side stays clear).
    s = Stage(2, 230, "Finale/Tower", ["Drinks", "Coke", "Sprite", "Fruit"], decor_every=3, stretch=(100, 50))
    s.carts((0, 14), (1.5, 26), (-1.5, 38))
    s.adder(1, -2.1, 52)
    s.changer(2.1, 52)
    s.carts((0, 66), (2, 74))
    s.coins(2.8, 84, n=6)
    s.bar(-2.4, 92)
    # A second bar, turning on the other side.
    s.fill(lambda: (s.carts((-1.5, 104), (1.5, 112)), s.bar(2.4, 126), s.carts((-2.2, 134)), s.coins(-2.2, 138, n=5)))
    s.carts((-2, 108), (0, 118), (2, 128))
    s.adder(0, 0, 140)
    s.display("Drinks", -2.8, 155)
    s.carts((1, 165))
    s.sale_signs(40, 100, 150)
    s.build()


def stage_3():
    # A shutter to wait for or go round, a puddle, freezers whose doors swing open.
    s = Stage(3, 260, "Finale/Checkout", ["Boxes", "Box_B1", "Box_S2", "Milk"], decor_every=3, freezers=(4, 9),
              doors=True, stretch=(108, 60))
    s.carts((0, 16), (-2, 26), (2, 36))
    s.adder(2, 2.1, 48)
    s.carts((0, 60), (-2.5, 68))
    s.shutter(-2.1, 84)
    s.coins(2.6, 78, n=6)
    s.carts((2.5, 96), (0, 104))
    # A second shutter, on the other side.
    s.fill(lambda: (s.carts((-2.5, 114)), s.shutter(2.1, 126), s.carts((0, 138)), s.coins(-2.6, 144, n=5),
                    s.carts((2.0, 154), (-1.0, 162))))
    s.changer(-2.1, 116)
    s.shopper(-3.0, 74)
    s.shopper(3.0, 126)
    s.pool(-2.0, 134)
    s.carts((1.5, 148), (-1.5, 158))
    s.display("Boxes", 2.8, 170)
    s.adder(0, -2.1, 182)
    s.sell_zone(192)
    s.fans(30, 90, 150)
    s.build()


def stage_4():
    # Upright saws left then right, a narrowing with products along the island, holes either side.
    s = Stage(4, 270, "Finale/Crush_Row", ["Fruit", "Melon", "Grape", "Box_B3", "PeanutButter"], decor_every=4,
              stretch=(148, 50))
    s.carts((0, 14), (-1.5, 24), (1.5, 34), (0, 44))
    s.adder(0, -2.1, 56)
    s.adder(1, 2.1, 56)
    s.display("Fruit", 0, 64)
    s.fix_gear(-2.6, 74)
    s.carts((1.5, 86))
    s.fix_gear(2.6, 100)
    s.display("Drinks", 0, 114)
    s.carts((-2.6, 124))
    s.narrowing(True, 136)
    s.carts((-2.6, 134))
    s.coins(-2.6, 128, n=6)
    # A breather between the narrowing and the holes: coins and a display to weave through.
    s.fill(lambda: (s.carts((0, 152)), s.coins(-2.0, 162, n=6), s.display("Fruit", 2.8, 184)))
    s.drop(-3.2, 165)
    s.drop(3.2, 165)
    s.display("Boxes", 0, 176)
    s.carts((0, 186))
    s.changer(0, 198)
    s.sale_signs(30, 90, 150, 200)
    s.build()


def stage_5():
    # An auto lane pair with a checkout, the first sweeping saw, a sell zone, carts to plough at the end.
    s = Stage(5, 298, "Finale/Tower", ["Drinks", "Pantry", "Milk", "Coke"], decor_every=3, ending_carts=True,
              stretch=(140, 58))
    s.carts((0, 14), (2, 24), (-2, 34))
    s.adder(2, 0, 46)
    s.auto_pair(60)
    s.carts((0, 88), (-2, 96))
    s.sweeper("Horizontal_Gear", 112)
    s.coins(3.3, 106, n=6)
    s.carts((3.2, 124), (0, 134))
    # The saw again, sweeping in from the other shelf.
    s.fill(lambda: (s.sweeper("Horizontal_Gear", 152, from_right=True), s.carts((-3.2, 162)), s.carts((0, 174)),
                    s.coins(-3.0, 178, n=5),
                    s.pool(2.6, 184), s.carts((0, 190))))
    s.bar(2.4, 150)
    s.carts((-2.8, 164))
    s.adder(1, -2.1, 180)
    s.changer(2.1, 180)
    s.carts((0, 194))
    s.sell_zone(212)
    s.fans(40, 120, 200)
    s.build()


def stage_6():
    # Every product gate in a row, a sweeping bar from the right, puddles, shutters in turn, a hole.
    s = Stage(6, 325, "Finale/Treasure_Carts", ["Boxes", "Box_B2", "Box_B3", "Box_S1", "Fruit"], decor_every=3,
              freezers=(7, 14), doors=True, stretch=(200, 65))
    s.carts((0, 16), (-2, 26), (2, 36), (0, 46))
    s.adder(0, -2.1, 58)
    s.adder(1, 2.1, 78)
    s.adder(2, 0, 98)
    s.carts((0, 66), (-1, 88))
    s.sweeper("Horizontal_Bar", 118, from_right=True)
    s.carts((-3.2, 130))
    s.shopper(-3.0, 110)
    s.shopper(3.2, 198)
    s.pool(-2.2, 142)
    s.pool(2.2, 154)
    s.shutter(2.1, 168, delay=(0, 0.5))
    s.carts((-2, 174))
    s.shutter(-2.1, 184, delay=(1.5, 2))
    s.carts((2, 192))
    # Shutters in turn once more, then a bar.
    s.fill(lambda: (s.shutter(2.1, 208, delay=(0, 0.5)), s.carts((-2, 216)), s.shutter(-2.1, 226, delay=(1.5, 2)),
                    s.carts((2, 234)), s.bar(-2.4, 246), s.carts((2.6, 254), (0, 260))))
    s.changer(-2.1, 205)
    s.drop(0, 220)
    s.carts((3, 232), (-3, 240))
    s.sale_signs(50, 110, 170, 230)
    s.build()


def stage_7():
    # A slalom of bars, narrowings to both sides, a shutter in the middle, holes in turn.
    s = Stage(7, 330, "Finale/Crush_Row", ["Fruit", "Melon", "Apple", "Drinks", "Lemon"], decor_every=3,
              freezers=(11,), stretch=(196, 50))
    s.carts((0, 14), (-2, 24), (2, 34), (0, 44))
    s.adder(0, 0, 52)
    s.bar(-2.4, 64)
    s.carts((2.6, 70))
    s.bar(2.4, 80)
    s.carts((-2.6, 90))
    s.narrowing(False, 106)
    s.carts((2.6, 104))
    s.changer(2.1, 122)
    s.shutter(-1.0, 136)
    s.carts((-3, 146), (3, 152))
    s.drop(-3.0, 160)
    s.drop(3.0, 174)
    s.carts((0, 184), (-1.5, 192))
    # A second slalom.
    s.fill(lambda: (s.bar(-2.4, 204), s.carts((2.6, 212)), s.bar(2.4, 222), s.carts((-2.6, 232), (0, 240))))
    s.narrowing(True, 206)
    s.carts((-2.6, 204))
    s.adder(2, -2.1, 222)
    s.changer(2.1, 236)
    s.sell_zone(243)
    s.display("Drinks", 0, 250)
    s.carts((2, 258))
    s.coins(0, 262, n=5)
    s.fans(60, 160, 240)
    s.build()


def stage_8():
    # Two auto lanes, saws and bars sweeping from both sides, an upright saw in the middle.
    s = Stage(8, 370, "Finale/Checkout", ["Pantry", "PeanutButter", "Boxes", "Box_S3", "Milk"], decor_every=3,
              freezers=(5, 16), doors=True, stretch=(250, 70))
    s.carts((0, 16), (-2, 26), (2, 36))
    s.adder(1, -2.1, 44)
    s.auto_pair(56)
    s.carts((0, 84), (2.8, 92))
    s.sweeper("Horizontal_Gear", 104)
    s.carts((3.2, 114), (0, 122))
    s.sweeper("Horizontal_Bar", 134, from_right=True)
    s.carts((-3.2, 144))
    s.shopper(-3.0, 96)
    s.shopper(-3.2, 178, mop=True)
    s.fix_gear(0, 162)
    s.carts((-2.8, 170), (2.8, 176))
    s.pool(-2.5, 188)
    s.adder(2, 2.1, 198)
    s.auto_pair(210)
    s.carts((0, 236), (-2, 244))
    # Paired upright saws with the middle clear, then a bar sweeping in from the left.
    s.fill(lambda: (s.fix_gear(-3.0, 256), s.fix_gear(3.0, 256), s.carts((0, 264), (0, 270)),
                    s.sweeper("Horizontal_Bar", 284), s.carts((3.2, 296), (0, 306))))
    s.bar(-2.4, 258)
    s.changer(2.1, 272)
    s.carts((2.6, 282))
    s.sale_signs(70, 150, 230)
    s.build()


def stage_9():
    # Everything at once, closer together.
    s = Stage(9, 375, "Finale/Tower", ["Fruit", "Drinks", "Boxes", "Pantry", "Grape", "Coke"], decor_every=3,
              freezers=(9, 20), stretch=(238, 45))
    s.carts((0, 14), (-2, 22), (2, 30), (0, 38))
    s.adder(0, -2.1, 48)
    s.adder(2, 2.1, 48)
    s.bar(2.4, 64)
    s.carts((-2.6, 72))
    s.shutter(-2.1, 86, delay=(0, 1))
    s.carts((2.6, 94))
    s.sweeper("Horizontal_Gear", 108)
    s.carts((3.2, 118))
    s.narrowing(False, 134)
    s.carts((2.6, 132))
    s.fix_gear(-3.0, 160)
    s.fix_gear(3.0, 160)
    s.carts((0, 168), (0, 174))
    s.auto_pair(184)
    s.carts((-2, 206), (2, 212))
    s.sweeper("Horizontal_Bar", 222, from_right=True)
    s.carts((-3.2, 232))
    # Shutters in turn.
    s.fill(lambda: (s.shutter(2.1, 244, delay=(0, 0.5)), s.carts((-2, 252)), s.shutter(-2.1, 262, delay=(1.5, 2)),
                    s.carts((2, 272))))
    s.pool(0, 244)
    s.drop(-3.2, 258)
    s.drop(3.2, 258)
    s.adder(1, 0, 272)
    s.changer(-2.1, 286)
    s.changer(2.1, 300)
    s.carts((0, 312))
    s.sell_zone(320)
    s.sale_signs(40, 120, 200, 280)
    s.fans(80, 240)
    s.build()


def stage_10():
    # The longest aisle: tight lanes between paired saws, sweepers in turn, shutters on both sides.
    s = Stage(10, 380, "Finale/Tower", ["Boxes", "Fruit", "Drinks", "Pantry", "Melon", "Sprite", "Box_B1"],
              decor_every=3, freezers=(12, 25), ending_carts=True, doors=True, stretch=(236, 10))
    s.carts((0, 16), (-2, 24), (2, 32), (0, 40), (0, 48))
    s.adder(0, -2.1, 58)
    s.adder(1, 2.1, 58)
    s.bar(-2.4, 74)
    s.carts((2.6, 82))
    s.bar(2.4, 92)
    s.carts((-2.6, 100))
    s.fix_gear(-3.0, 114)
    s.fix_gear(3.0, 114)
    s.carts((0, 124), (0, 130))
    s.sweeper("Horizontal_Gear", 142)
    s.carts((3.2, 152))
    s.sweeper("Horizontal_Bar", 166, from_right=True)
    s.carts((-3.2, 176))
    s.shutter(2.1, 190, delay=(0, 0.5))
    s.shutter(-2.1, 202, delay=(1.5, 2))
    s.carts((0, 212))
    s.narrowing(True, 226)
    s.carts((-2.6, 224))
    s.fill(lambda: s.carts((2.6, 240)))
    s.adder(2, 0, 244)
    s.auto_pair(256)
    s.carts((0, 280), (-2, 286))
    s.pool(2.4, 296)
    s.shopper(-3.2, 136)
    s.shopper(3.0, 284)
    s.drop(-3.0, 306)
    s.changer(-2.1, 318)
    s.fix_gear(0, 330)
    s.carts((-2.8, 338), (2.8, 344))
    s.narrowing(False, 356)
    s.carts((2.6, 354))
    s.coins(0, 24, n=6)
    s.sale_signs(60, 140, 220, 300)
    s.fans(100, 200, 320)
    s.build()


def all_stages():
    for f in (stage_1, stage_2, stage_3, stage_4, stage_5, stage_6, stage_7, stage_8, stage_9, stage_10):
        f()
