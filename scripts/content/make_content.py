#!/usr/bin/env python3
"""Writes the game's authored content under assets/: product and prop meshes with their
materials, the reusable object templates, the product loads, the money popup and the ten stage
templates. The JSON files are the content the game ships; this script is how they were laid out,
so a change is made here and the files written again:

    python3 scripts/content/make_content.py && build/aisle-rush check-assets
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import builder  # noqa: E402
import common  # noqa: E402
import looks  # noqa: E402
import objects  # noqa: E402
import stages  # noqa: E402


def main():
    looks.all_looks()
    objects.all_objects()
    stages.all_stages()
    builder.all_builder_templates()
    print("wrote %d assets under %s" % (len(common.written()), common.ASSETS))


if __name__ == "__main__":
    main()
