#!/usr/bin/env python3
"""Writes a channel-host scene for the scale runs: N bodies, each with one
command channel and one info value channel of its own (2 N channels).

  bench/make_scene.py --bodies 10000 > /tmp/scene-10k.json

Layouts:
  ground  boxes resting on the ground plane, one per 2 m grid cell, each
          pushed sideways by less than its friction holds (contacts every
          step: a typical settled scene);
  free    the same boxes in the air with gravity off (no contacts: the
          cheapest world step, the hardest case for the channels' share).
"""

import argparse
import json
import math
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bodies", type=int, required=True, help="number of bodies (channels: twice as many)")
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--layout", choices=("ground", "free"), default="ground")
    parser.add_argument("--command", type=int, default=0, help="command number of every command channel")
    parser.add_argument("--operation", type=int, default=4, help="operation number of every info value channel")
    args = parser.parse_args()
    if args.bodies < 1:
        parser.error("--bodies must be at least 1")

    ground = args.layout == "ground"
    side = math.ceil(math.sqrt(args.bodies))
    scene = {
        "description": f"{args.bodies} boxes ({args.layout}), each with one command and one info value channel",
        "world": {
            "gravity": [0, 0, -9.81] if ground else [0, 0, 0],
            "step": 0.01,
            "iterations": 20,
            "ground": ground,
        },
        "frames": args.frames,
        "bodies": [],
        # One force for every command: 0.5 N sideways, below the 9.81 N that
        # friction holds on a 1 kg box, so the ground layout stays settled.
        "vectors": [{"name": "push", "value": [0.5, 0, 0]}, {"name": "point", "value": [0, 0, 0.5]}],
        "floats": [{"name": "value", "value": 0.5}],
        "objects": [],
        "channels": [],
    }
    for i in range(args.bodies):
        x, y = 2.0 * (i % side), 2.0 * (i // side)
        name = f"box{i}"
        scene["bodies"].append({
            "name": name,
            "shape": "box",
            "size": [1, 1, 1],
            "mass": 1,
            "position": [x, y, 0.5 if ground else 10.0],
            "friction": 1,
        })
        # Operands in the order the command and the operation look them up.
        command_operands = [name, "push", "point"] if 4 <= args.command <= 7 else [name, "push"]
        if args.command in (9, 10, 11, 12, 13, 14, 15):
            command_operands = ["value", name] if args.command == 13 else ["value"]
        if args.command == 8:
            command_operands = ["push"]
        info_operands = [name, "point"] if 8 <= args.operation <= 11 else [name]
        if args.operation <= 2:
            scene["objects"].append({"name": f"object{i}", "body": name})
            info_operands = [f"object{i}"]
        elif args.operation == 3:
            info_operands = []
        scene["channels"].append({"name": f"push{i}", "command": args.command, "operands": command_operands})
        scene["channels"].append({"name": f"info{i}", "info": args.operation, "operands": info_operands})

    json.dump(scene, sys.stdout, separators=(",", ":"))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
