#!/usr/bin/env python3
"""Writes a channel-host scene for the scale runs: N bodies, each with one
command channel and one info value channel of its own (2 N channels), or an
operand chain of N channels.

  bench/make_scene.py --bodies 10000 > /tmp/scene-10k.json
  bench/make_scene.py --chain 40000 --order leaf > /tmp/chain-40k.json

Layouts:
  ground  boxes resting on the ground plane, one per 2 m grid cell, each
          pushed sideways by less than its friction holds (contacts every
          step: a typical settled scene);
  free    the same boxes in the air with gravity off (no contacts: the
          cheapest world step, the hardest case for the channels' share).

Chains (--chain N): one body and N info value channels (operation 4), each
naming the one before it as its operand, the first naming the body. Only the
first uses its operand; the others are linked all the same (and warned
about). --order says which end of the chain is listed first: "leaf" lists
the channel of the body first, each channel after its operand; "root" lists
the last channel of the chain first, each channel before its operand.
"""

import argparse
import json
import math
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bodies", type=int, help="number of bodies (channels: twice as many)")
    parser.add_argument("--chain", type=int, help="an operand chain of this many channels instead")
    parser.add_argument("--order", choices=("root", "leaf"), default="leaf", help="which end of a chain comes first")
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--layout", choices=("ground", "free"), default="ground")
    parser.add_argument("--command", type=int, default=0, help="command number of every command channel")
    parser.add_argument("--operation", type=int, default=4, help="operation number of every info value channel")
    parser.add_argument("--push", type=float, default=0.5, help="the shared force of the commands, N along x")
    parser.add_argument("--no-channels", action="store_true",
                        help="the same bodies without channels (with --push 0, the same trajectories)")
    args = parser.parse_args()
    if (args.bodies is None) == (args.chain is None):
        parser.error("give either --bodies or --chain")
    if args.chain is not None:
        if args.chain < 1:
            parser.error("--chain must be at least 1")
        write_chain(args.chain, args.order, args.frames)
        return
    if args.bodies < 1:
        parser.error("--bodies must be at least 1")

    ground = args.layout == "ground"
    side = math.ceil(math.sqrt(args.bodies))
    scene = {
        "description": f"{args.bodies} boxes ({args.layout})"
        + ("" if args.no_channels else ", each with one command and one info value channel"),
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
        "vectors": [{"name": "push", "value": [args.push, 0, 0]}, {"name": "point", "value": [0, 0, 0.5]}],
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
        if args.operation <= 2 and not args.no_channels:
            scene["objects"].append({"name": f"object{i}", "body": name})
            info_operands = [f"object{i}"]
        elif args.operation == 3:
            info_operands = []
        if args.no_channels:
            continue
        scene["channels"].append({"name": f"push{i}", "command": args.command, "operands": command_operands})
        scene["channels"].append({"name": f"info{i}", "info": args.operation, "operands": info_operands})

    json.dump(scene, sys.stdout, separators=(",", ":"))
    sys.stdout.write("\n")


def write_chain(length, order, frames):
    # Written piece by piece: a chain of a million channels is some 60 MB of
    # JSON, more than is worth holding as Python objects.
    out = sys.stdout
    head = {
        "description": f"an operand chain of {length} channels, {order} first",
        "world": {"gravity": [0, 0, 0], "step": 0.01},
        "frames": frames,
        "bodies": [{"name": "box", "shape": "box", "size": [1, 1, 1], "mass": 1, "position": [0, 0, 10]}],
    }
    out.write(json.dumps(head, separators=(",", ":"))[:-1])
    out.write(',"channels":[')
    indices = range(length) if order == "leaf" else range(length - 1, -1, -1)
    for n, i in enumerate(indices):
        operand = "box" if i == 0 else f"c{i - 1}"
        out.write(("," if n else "") + f'{{"name":"c{i}","info":4,"operands":["{operand}"]}}')
    out.write("]}\n")


if __name__ == "__main__":
    main()
