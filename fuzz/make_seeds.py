#!/usr/bin/env python3
"""Makes the checked-in seed corpus of the fuzz targets from the run's own
data: fuzz/corpus/<target>/<seed>, one folder per target named as the
target. Each seed is the input the target's selector bytes lead to the
reader of that file (see the top of each target's source).

  fuzz/make_seeds.py [datagram trace]

The datagrams are the run's own loopback traffic, taken from a system-call
trace of a headless run:
  GAME_SETTINGS=run/settings.txt strace -f -qq -e trace=sendto -xx -s 70000 \\
    -o net.trace build/release/game --headless --frames 60
"""
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def read(path):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Where the emitter set's paramA lies in sparks.bin's stream (after its
# lead and the fields before it); it holds 1.0 there.
SPARKS_PARAM_A = 26


def nan_seed(stream, at):
    """The stream with the float at `at` (1.0) replaced by a signalling NaN
    (bits 0xff980000), which the readers must refuse in every form."""
    if stream[at:at + 4] != struct.pack("<f", 1.0):
        raise SystemExit("the float at %d is not the 1.0 it should be" % at)
    return stream[:at] + struct.pack("<I", 0xFF980000) + stream[at + 4:]


def main():
    # The effect records: byte 0 picks the reader (6: an emitter set's
    # stream through the three forms, 7: the member and node documents).
    for stem in ("sparks", "strands"):
        put("effect_records_fuzz", stem + ".bin", bytes([6]) + read("run/effects/%s.bin" % stem))
        put("effect_records_fuzz", stem + ".json", bytes([7]) + read("run/effects/%s.json" % stem))
        put("effect_records_fuzz", stem + ".txt", bytes([7]) + read("run/effects/%s.txt" % stem))
    put("effect_records_fuzz", "sparks-snan.bin",
        bytes([6]) + nan_seed(read("run/effects/sparks.bin"), SPARKS_PARAM_A))
    # The impact effect set (byte 0: 0), in its stream form.
    put("gameplay_records_fuzz", "impacts.bin", bytes([0]) + read("run/effects/impacts.bin"))
    # Whole files.
    put("world_file_fuzz", "start.wld", read("data/worlds/start.wld"))
    put("sound_bank_fuzz", "sample.soundbank", read("data/sounds/sample.soundbank"))
    put("model_file_fuzz", "crate.mdl", read("data/models/crate.mdl"))
    # The world scripts are seeds as they stand: scripts/run-fuzz.sh hands
    # the script target data/scripts beside its own seeds.
    # The physics assets' text form (byte 0: 0).
    put("physics_records_fuzz", "crates.phy", bytes([0]) + read("data/physics/crates.phy"))
    # Videos: byte 0 even takes the rest as the file; odd patches the
    # built-in sample, here cut to 99% of its length.
    for name in sorted(os.listdir(os.path.join(ROOT, "data", "videos"))):
        put("video_decoder_fuzz", name, bytes([0]) + read("data/videos/" + name))
    put("video_decoder_fuzz", "sample-cut", bytes([1, 0xFD, 0x70]))
    # Datagrams of a run: the packet readers (byte 0: tag mode, peer path),
    # the datagram decoder (byte 0: plain) and the link (byte 0: plain).
    if len(sys.argv) > 1:
        seen = set()
        kept = 0
        with open(sys.argv[1]) as trace:
            for line in trace:
                m = re.search(r'sendto\(\d+, "((?:\\x[0-9a-f]{2})*)"', line)
                if not m:
                    continue
                datagram = bytes(int(h, 16) for h in m.group(1).split("\\x")[1:])
                # One of each length and lead byte: the run repeats itself.
                key = (len(datagram) // 64, datagram[:2])
                if key in seen or not 0 < len(datagram) <= 2000:
                    continue
                seen.add(key)
                for mode in range(4):
                    put("net_packet_fuzz", "datagram-%02d-mode%d" % (kept, mode), bytes([mode]) + datagram)
                put("datagram_fuzz", "datagram-%02d" % kept, bytes([0]) + datagram)
                put("net_link_fuzz", "datagram-%02d" % kept, bytes([0]) + datagram)
                kept += 1
                if kept >= 12:
                    break


if __name__ == "__main__":
    main()
