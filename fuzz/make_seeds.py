#!/usr/bin/env python3
"""Makes the checked-in seed corpus of the fuzz targets from the run's own
data: fuzz/corpus/<target>/<seed>, one folder per target named as the
target. Each seed is the input the target's selector bytes lead to the
reader of that file (see the top of each target's source).

  fuzz/make_seeds.py [datagram trace [plain datagram trace]]

Besides the tests' fixtures and the run's files, the other targets that
read bit streams start from the datagram target's seeds, and the readers
of tagged binary streams from the run's effect streams. Inputs on which a
target once found a fault are kept beside the seeds as they were found
(fuzz/corpus/<target>/found-*); the script does not make them, and the
tests of the mended readers read them from there.

The datagrams are the run's own loopback traffic, taken from a system-call
trace of a headless run:
  GAME_SETTINGS=run/settings.txt strace -f -qq -e trace=sendto -xx -s 70000 \\
    -o net.trace build/release/game --headless --frames 60
and the plain trace from the same run with packet security off (add
--set net.transport.packetSecurity off), whose link bodies are not sealed.
"""
import json
import os
import re
import struct
import sys
import zlib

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


def datagrams(count):
    """Bit streams of a run for the other targets that read them: the
    payloads of the link bodies among the datagram target's seeds (after
    the link header, and a peer packet's nonce), the shortest distinct ones
    first, then the run's datagrams as they were sent (their lead byte
    dropped)."""
    folder = os.path.join(CORPUS, "datagram_fuzz")
    payloads = []
    sent = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            body = f.read()[1:]
        if name.startswith("link-") and name.endswith("-way3") and len(body) > 2:
            payload = body[2 + 4:] if (body[1] >> 3) & 3 == 0 else body[2:]
            if len(payload) >= 8 and payload not in payloads:
                payloads.append(payload)
        elif name.startswith("datagram-") and len(body) >= 8 and body not in sent:
            sent.append(body)
    payloads.sort(key=len)
    sent.sort(key=len)
    step = max(1, len(sent) // count)
    return (payloads + sent[::step])[:count]


def source_literal(path, pattern):
    """The first C++ string literal that `pattern` finds in a source file (its
    group 1), with the escapes the literals use undone."""
    m = re.search(pattern, read(path).decode("utf-8"), re.S)
    if not m:
        raise SystemExit("no literal matching %r in %s" % (pattern, path))
    text = re.sub(r'"\s*\n\s*"', "", m.group(1))
    return text.encode().decode("unicode_escape").encode("latin-1")


def tiny_font(chars="0Abg"):
    """A TrueType font of one four-point outline per character: the least a
    font must have for the UI's font face to take it (it renders 'A', 'g'
    and '0' and shapes "Ag" before it does)."""
    glyph_count = len(chars) + 1

    def outline(i):
        points = [(50, 0), (450 + 10 * i, 0), (400, 600 + 20 * i), (100, 700)]
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        out = struct.pack(">hhhhh", 1, min(xs), min(ys), max(xs), max(ys))
        out += struct.pack(">HH", len(points) - 1, 0) + bytes([1] * len(points))
        px = py = 0
        xd = yd = b""
        for x, y in points:
            xd += struct.pack(">h", x - px)
            yd += struct.pack(">h", y - py)
            px, py = x, y
        out += xd + yd
        return out + b"\0" * (-len(out) % 4)

    glyphs = [b""] + [outline(i) for i in range(len(chars))]
    offsets = [0]
    for g in glyphs:
        offsets.append(offsets[-1] + len(g))
    codes = sorted(ord(c) for c in chars)
    ends = codes + [0xFFFF]
    deltas = [(i + 1 - c) & 0xFFFF for i, c in enumerate(codes)] + [1]
    seg = len(ends)
    search = 2 * (1 << (seg.bit_length() - 1))
    body = struct.pack(">HHHH", 2 * seg, search, seg.bit_length() - 1, 2 * seg - search)
    body += b"".join(struct.pack(">H", e) for e in ends) + b"\0\0"
    body += b"".join(struct.pack(">H", c) for c in ends)
    body += b"".join(struct.pack(">H", d) for d in deltas) + b"\0\0" * seg
    tables = {
        b"cmap": struct.pack(">HHHHI", 0, 1, 3, 1, 12) + struct.pack(">HHH", 4, 6 + len(body), 0) + body,
        b"glyf": b"".join(glyphs),
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                             0, 0, 600, 800, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0,
                             glyph_count),
        b"hmtx": b"".join(struct.pack(">Hh", 600, 50) for _ in range(glyph_count)),
        b"loca": b"".join(struct.pack(">H", o // 2) for o in offsets),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, glyph_count, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
    }
    n = len(tables)
    shift = n.bit_length() - 1
    out = struct.pack(">IHHHH", 0x00010000, n, 16 << shift, shift, 16 * n - (16 << shift))
    offset = 12 + 16 * n
    records = data = b""
    for tag in sorted(tables):
        padded = tables[tag] + b"\0" * (-len(tables[tag]) % 4)
        checksum = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
        records += struct.pack(">4sIII", tag, checksum, offset + len(data), len(tables[tag]))
        data += padded
    return out + records + data


def minidump():
    """A small dump as the crash reporter writes one: a thread (its stack
    and context), no modules, an exception with its context, the system."""
    context = b"\0" * 64
    stack = bytes(range(32))
    header_size, entry = 32, 12
    streams = 4
    at = header_size + streams * entry
    blobs = b""

    def place(blob):
        nonlocal blobs
        rva = at + len(blobs)
        blobs += blob
        return rva

    stack_rva = place(stack)
    context_rva = place(context)
    thread = struct.pack("<IIIIQQIIII", 7, 0, 0, 0, 0, 0x7ff000, len(stack), stack_rva, len(context), context_rva)
    threads = struct.pack("<I", 1) + thread
    threads_rva = place(threads)
    modules = struct.pack("<I", 0)
    modules_rva = place(modules)
    exception = struct.pack("<II", 7, 0) + struct.pack("<IIQQ", 11, 0, 0, 0xdead) + b"\0" * (160 - 32)
    exception += struct.pack("<II", len(context), context_rva)
    exception_rva = place(exception)
    system = struct.pack("<HHH", 9, 6, 0) + b"\0" * 50
    system_rva = place(system)
    directory = b"".join(struct.pack("<III", t, len(b), r) for t, b, r in (
        (3, threads, threads_rva), (4, modules, modules_rva), (6, exception, exception_rva), (7, system, system_rva)))
    header = struct.pack("<IIIIIIQ", 0x504D444D, 0xA793, streams, header_size, 0, 0, 0)
    return header + directory + blobs


def masked_entry(name, data, level=1):
    """The stored-entry form of `data` under an entry's name: deflated, its
    first four bytes masked by a factor of the name's character."""
    factor = (0x2545F491 * 0x6B43A9B5 + 0x9E3779B9) & 0xFFFFFFFF
    character = name[3] if len(name) >= 4 else (name[0] if name else ";")
    code = ord(character)
    mask = (factor * (code - 256 if code > 127 else code)) & 0xFFFFFFFF
    blob = bytearray(zlib.compress(data, level))
    for i in range(min(4, len(blob))):
        blob[i] ^= (mask >> (8 * i)) & 0xFF
    return bytes(blob)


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
    more_seeds()
    reader_seeds()
    # Datagrams of a run: the datagram decoder (byte 0: plain) takes them as
    # they were sent; the link, the datagram target's ways through a
    # serving transport and the packet readers take the bodies inside the
    # frames of a run with packet security off (a second trace), where the
    # bodies are not sealed.
    if len(sys.argv) > 1:
        for kept, datagram in enumerate(traced_datagrams(sys.argv[1], 12)):
            put("datagram_fuzz", "datagram-%02d" % kept, bytes([0]) + datagram)
    if len(sys.argv) > 2:
        bodies = [d[2:] for d in traced_datagrams(sys.argv[2], 12)
                  if len(d) > 4 and d[0] == FRAME_MARKER and d[1] == PLAIN_FRAME and d[2] == LINK_VERSION]
        # The peers of the link and transport targets keep nonce 0, which
        # the run's packets do not carry: a peer packet of each tag mode
        # with that nonce stands beside the run's connectionless ones.
        for mode in (0, 1):
            bodies.append(bytes([LINK_VERSION, mode]) + bytes(4) + bytes(range(40)))
        for i, body in enumerate(bodies):
            peer = (body[1] >> 3) & 3 == 0
            for way in ((3, 5) if peer else (3, 4, 5, 6)):
                put("datagram_fuzz", "link-%02d-way%d" % (i, way), bytes([way]) + body)
            for secured in (0, 1):
                put("net_link_fuzz", "body-%02d-%s" % (i, "secured" if secured else "plain"),
                    bytes([secured]) + body)
            # The packet readers take what follows the link header (and
            # the nonce); byte 0 holds the tag mode and the path (4:
            # connectionless).
            packet = body[2 + 4:] if peer else body[2:]
            put("net_packet_fuzz", "body-%02d" % i, bytes([(body[1] & 3) | (0 if peer else 4)]) + packet)


# The frame of a datagram: marker, then the low five bits set and the
# compression mode above them (0: plain); the link body's first byte is its
# version.
FRAME_MARKER = 0x52
PLAIN_FRAME = 0x1F
LINK_VERSION = 9


def traced_datagrams(path, count):
    """Up to `count` datagrams of a system-call trace of a run, one of each
    length band and lead bytes (the run repeats itself)."""
    seen = set()
    out = []
    with open(path) as trace:
        for line in trace:
            m = re.search(r'sendto\(\d+, "((?:\\x[0-9a-f]{2})*)"', line)
            if not m:
                continue
            datagram = bytes(int(h, 16) for h in m.group(1).split("\\x")[1:])
            key = (len(datagram) // 64, datagram[:2])
            if key in seen or not 0 < len(datagram) <= 2000:
                continue
            seen.add(key)
            out.append(datagram)
            if len(out) >= count:
                break
    return out


# Answers of the online service in each shape its transport decodes (byte 0:
# the value the request expects), and a notification list (byte 0 0x80).
SERVICE_ANSWERS = [
    b"true",
    b'"a text"',
    b'["first", "second"]',
    b"[[200, 1], [404, 0]]",
    b"[0, 1, 127, 255]",
    b"[[1, 2], [3, 4]]",
    b'{"first": [[1, 2]], "value": 7, "second": [[3, 4]]}',
    b'[["a", "b", "c"]]',
    b'[[9007199254740993, "a", "b", "c"]]',
    b'{"text": "t", "items": [["x", 1], ["y", 2]], "first": 1, "second": 2}',
    b'{"key": "k", "items": [[1, "doc", 3]]}',
    b'[{"entries": [["e", 1, 2, 3, 4, 5, 6, [["p", "q"]]]], "first": "f", "second": "s", "a": 1, "b": 2,'
    b' "pairs": [["k", "v"]]}]',
]
SERVICE_NOTIFICATIONS = (
    b'[{"table": 1, "slot": 5, "args": [1, 2]}, {"table": 2, "slot": 4, "args": [3, 4000000000]},'
    b' {"table": 4, "slot": 1, "args": ["key"]}, {"table": 4, "slot": 4, "args": [["a", "b"]]},'
    b' {"table": 4, "slot": 2, "args": [[[1, 2, "t"]]]}, {"table": 6, "slot": 1, "args": [1, "a", "b", "l", 2]},'
    b' {"table": 6, "slot": 2, "args": [[1], [2, 3], [], [4], "t"]}, {"table": 8, "slot": 0, "args": [true]},'
    b' {"table": 8, "slot": 5, "args": [1, 2, 3, 4]}, {"table": 9, "slot": 9, "args": []}]'
)

# JSON that scripts are handed, one per reader of the script JSON target.
SCRIPT_JSON = [
    (0, b'{"class": "Holder", "data": {"shape": {"$type": "Circle", "size": 4, "label": "round"}, "count": 2.5,'
        b' "name": "h"}}'),
    (1, b'{"shape": {"$type": "Circle", "size": 4, "label": "round"}, "count": 2.5, "name": "h"}'),
    (2, b'[{"size": 1}, {"$type": "Circle", "size": 2, "label": "l"}, null]'),
    (3, b'{"a": 1, "b": -2, "c": "not an int"}'),
    (4, b'{"groups": [{"info": {"name": "First group"}, "items": [{"name": "shape_list",'
        b' "payload": "[{\\"size\\": 1}]"}]}, {"info": {"name": "Second"}, "items": []}]}'),
    (5, b'{"shape": {"size": 3}, "count": 1, "name": "keyed"}'),
]


def more_seeds():
    """Seeds of the targets of the readers the run's files and the tests'
    fixtures give inputs to."""
    # The settings file (byte 0 odd) and command texts (even), on the
    # target's own variables too.
    settings = read("run/settings.txt")
    put("settings_commands_fuzz", "settings.txt", bytes([1]) + settings)
    put("settings_commands_fuzz", "settings-echo.txt", bytes([3]) + settings[:600])
    put("settings_commands_fuzz", "commands",
        b'\0set fuzz.count 7; fuzz.flag off; fuzz.sizes [1, 2, 3]; fuzz.pair ["a", "b"]; fuzzName "x;y"\n'
        b'fuzz.render.ratio 1e39\nfuzz.audio.banks ["data/sounds/sample"]\nfuzz.table [{"a": 1}]\nfuzz.count')
    for i, answer in enumerate(SERVICE_ANSWERS):
        put("service_answers_fuzz", "answer-%02d" % i, bytes([i]) + answer)
    put("service_answers_fuzz", "notifications", bytes([0x80]) + SERVICE_NOTIFICATIONS)
    # A table whose tenfold overflows an int32, as a deep run found it.
    put("service_answers_fuzz", "notification-table-overflow", bytes([0x80]) + b'[{"table":214748365,"slot":0}]')
    for reader, text in SCRIPT_JSON:
        put("script_json_fuzz", "reader-%d" % reader, bytes([reader]) + text)
    # Script fetches (byte 0: the function, byte 0 / 3 the status): the
    # type document as JSON, a text, a sound's first bytes, a refused status.
    put("script_fetch_fuzz", "json", bytes([2]) + read("data/types/objects.json"))
    put("script_fetch_fuzz", "text", bytes([1]) + read("data/view_effects.txt")[:400])
    put("script_fetch_fuzz", "bytes", bytes([0]) + read("data/sounds/hum.wav")[:256])
    put("script_fetch_fuzz", "not-found", bytes([2 + 3 * 4]) + b"not found")
    # Whole files of the run.
    for name in ("bell.wav", "hum.wav", "noise_burst.wav"):
        put("sound_file_fuzz", name, read("data/sounds/" + name))
    put("sound_file_fuzz", "hum-cut.wav", read("data/sounds/hum.wav")[:1000])
    put("object_types_json_fuzz", "objects.json", read("data/types/objects.json"))
    put("ui_movie_fuzz", "demo.uimovie", read("run/ui/demo.uimovie"))
    put("model_file_fuzz", "streamed.mdl", read("data/models/streamed.mdl"))
    put("model_file_fuzz", "lamp.mdl", read("data/models/lamp.mdl"))
    # The crate as a file of version 2 (no checksum trailer): what the
    # reader accepts of a changed file is reached without a checksum to
    # match; the reader checks the layout before the checksum either way.
    crate = read("data/models/crate.mdl")
    if struct.unpack("<I", crate[4:8])[0] != 3:
        raise SystemExit("crate.mdl is no longer a model file of version 3")
    put("model_file_fuzz", "crate-v2.mdl", crate[:4] + struct.pack("<I", 2) + crate[8:-4])
    # Fonts (byte 0: the pixel size).
    font = tiny_font()
    put("ui_font_fuzz", "tiny-16.ttf", bytes([16]) + font)
    put("ui_font_fuzz", "tiny-96.ttf", bytes([96]) + font)
    put("ui_font_fuzz", "tiny-cut.ttf", bytes([12]) + font[:300])
    # Text documents' tables (byte 0: 0 the view effects, 1 the model
    # variations, from the scene's own document and a deeper one; 2 to 4
    # the view-settings presets, texture sheets and input settings below).
    put("document_tables_fuzz", "view_effects.txt", bytes([0]) + read("data/view_effects.txt"))
    variation = source_literal("core/objects/object_demo.cpp", r'kDemoVariation = "(.*?)";')
    put("document_tables_fuzz", "variations.txt", bytes([1]) + variation)
    put("document_tables_fuzz", "variations-nested.txt", bytes([1]) +
        b"groups = { crate = { exclusive = true, body = { weight = 50, inner = { weight = 2000000 } },"
        b" lid = { weight = -1 } } }\noffsets = { crate = { root = { lid = [1, 2, 3, 0, 90, 0, 1, 1, 1] } } }\n")
    # View-settings presets (byte 0: 2): one as the presets folder holds
    # them, whole files of a screen effect and of the frame settings.
    put("document_tables_fuzz", "preset-folder.txt", bytes([2]) + b'preset = { kind = "Custom04" }\n')
    put("document_tables_fuzz", "preset-effect.txt", bytes([2]) +
        b'kind = "Custom01"\neffect = { enabled = true, index = 3 }\n')
    put("document_tables_fuzz", "preset-glow.txt", bytes([2]) +
        b'kind = "Glow"\nenabled = true\nintensity = 0.5\ncolour = [1, 0.5, 0.25]\n')
    # The particles' texture sheets (byte 0: 3), as the tests write them,
    # and one with a vector, a matrix and a frame count of its own.
    sheets = source_literal("tests/effects/particle_system_test.cpp",
                            r'TEST\(TextureSheets, LoadResolveAndGrids\) \{\s*const char\* text =\s*"(.*?)";')
    put("document_tables_fuzz", "texture_sheets.txt", bytes([3]) + sheets)
    put("document_tables_fuzz", "texture_sheets-matrix.txt", bytes([3]) +
        b'decals = { mark = { texture = "mark.tex", columns = 2, rows = 2, frames = 3, vector = [0.5, 0.25],'
        b' first = 2, second = 0.5, matrix = { r0 = [1, 0, 0, 0], r1 = [0, 1, 0, 0] } } }\n')
    # The input settings (byte 0: 4): the tests' defaults, a 0 byte, their
    # overrides.
    defaults = source_literal("tests/input/input_system_test.cpp", r'g_defaultDocument = "(.*?)";')
    overrides = source_literal("tests/input/input_system_test.cpp", r'g_userDocument = "(lookScale.*?)";')
    put("document_tables_fuzz", "input-settings.txt", bytes([4]) + defaults + b"\0" + overrides)
    # The tests' texts.
    put("text_mesh_fuzz", "mesh.txt", source_literal("tests/core/text_mesh_test.cpp", r'"(0,1,3,[^"]*)"'))
    srt = (b"1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nthere\r\n\r\n"
           b"2\r\n01:02:03,456 --> 01:02:04,000\r\nLast")
    put("subtitles_fuzz", "utf8.srt", srt)
    put("subtitles_fuzz", "utf16.srt", b"\xff\xfe" + srt.decode().encode("utf-16-le"))
    put("minidump_reader_fuzz", "small.dmp", minidump())
    # A module the shader codec takes: header, a capability, the memory model.
    spirv = struct.pack("<5I", 0x07230203, 0x00010000, 0, 4, 0)
    spirv += struct.pack("<2I", 0x00020011, 1) + struct.pack("<3I", 0x0003000E, 0, 1)
    put("shaderblob_fuzz", "module.spv", spirv)
    # Stored entries (byte 0's parity picks the name the entry is unmasked
    # with: a deflated entry under "ab" keeps it even).
    for stem, document in (("objects", "data/types/objects.json"), ("view_effects", "data/view_effects.txt")):
        blob = masked_entry("ab", read(document))
        if blob[0] & 1:
            raise SystemExit("a stored entry under 'ab' leads with an odd byte")
        put("entry_blob_fuzz", stem + ".entry", blob)
    # A counter pack: one block of two columns and two rows, then its rows.
    put("tuple_pack_fuzz", "pack", bytes([1, 2]) + struct.pack("<ii", 0, 2) + struct.pack("<8i", 1, 2, 3, 4, 5, 6, 7, 8))
    # The tagged binary readers, from the run's effect streams (byte 0 picks
    # the reader where a target has more than one).
    streams = [("modules", read("run/effects/modules.bin")), ("strands", read("run/effects/strands.bin"))]
    for target in ("bundle_descriptor_fuzz", "stored_records_fuzz", "object_type_fuzz", "spring_settings_fuzz",
                   "anim_types_fuzz", "object_set_fuzz", "columnar_array_fuzz", "nav_document_fuzz",
                   "nav_build_result_fuzz", "navmesh_resource_fuzz"):
        for stem, stream in streams:
            put(target, stem + ".bin", stream)
    for selectors, target in ((11, "descriptor_records_fuzz"), (9, "input_records_fuzz")):
        for selector in range(0, selectors, 2):
            stem, stream = streams[selector % 2]
            put(target, "%s-%d.bin" % (stem, selector), bytes([selector]) + stream)
    put("gameplay_records_fuzz", "impacts.json", bytes([1]) + read("run/effects/impacts.json"))
    put("world_file_fuzz", "start-cut.wld", read("data/worlds/start.wld")[:1024])
    # The bit-stream readers, from the run's link payloads and datagrams,
    # each led by the bytes its target reads first.
    bodies = datagrams(4)
    range_bytes = struct.pack("<fff", 0.0, 100.0, 0.01)
    for i, body in enumerate(bodies):
        mode = i % 2
        put("bitstream_fuzz", "datagram-%d" % i, bytes([mode, 24]) + body)
        put("class_table_fuzz", "datagram-%d" % i, bytes([mode, i % 2]) + body)
        put("session_fuzz", "datagram-%d" % i, bytes([mode, 3]) + body)
        put("session_join_fuzz", "datagram-%d" % i, bytes([mode, i % 2]) + body)
        put("node_values_fuzz", "datagram-%d" % i, bytes([mode]) + body)
        put("codec_readers_fuzz", "datagram-%d" % i, bytes([i % 4, mode, i % 2]) + range_bytes + body)
        put("transform_receiver_fuzz", "datagram-%d" % i, bytes([mode, 0xFF if i % 2 else 0x05, 1, 0, i % 2]) + body)
        put("timeline_fuzz", "datagram-%d" % i, bytes([i]) + body)
        put("nav_link_graph_fuzz", "datagram-%d" % i, bytes([mode]) + body)
        put("voice_fuzz", "datagram-%d" % i, bytes([i % 4]) + body)
        put("playback_fuzz", "datagram-%d" % i, body)
        put("recording_fuzz", "datagram-%d" % i, body)


def tagged_string(text):
    """A text as the tagged binary stream writes one: its 32-bit length,
    then its bytes."""
    return struct.pack("<I", len(text)) + text


def reader_seeds():
    """Seeds of the readers of peer messages, service documents and asset
    and UI files, from the run's files, its link payloads and the tests'
    fixtures."""
    # Peer messages (byte 0 even) and values (odd); byte 1 the stream mode.
    for i, body in enumerate(datagrams(4)):
        put("peer_messages_fuzz", "message-%d" % i, bytes([0, i % 2]) + body)
        put("peer_messages_fuzz", "values-%d" % i, bytes([1, i % 2]) + body)
    put("peer_messages_fuzz", "id-value", bytes([1, 0]) + struct.pack("<H", 7) + b"player1")
    # A group's shared state and member reports as the session publishes
    # them (byte 0: the link's answers above bit 0, byte 1: the leader
    # steps); then the service's answers to the client's two documents.
    state = b'{"state": 2, "kind": 2, "seq": 1, "session": "s-1"}'
    reports = [b'{"state": 1, "seq": 1}', b'{"state": 3, "seq": 1}']
    put("service_documents_fuzz", "group-leader", bytes([12, 0xFF]) + b"\0".join([state] + reports))
    put("service_documents_fuzz", "group-follower", bytes([8, 0]) + b"\0".join([state] + reports))
    put("service_documents_fuzz", "group-takeover", bytes([6, 0xF0]) + b"\0".join([state] + reports))
    accepted = source_literal("tests/services/client_interface_test.cpp", r'\{"accepted", R"\((.*?)\)"')
    put("service_documents_fuzz", "answer-accepted", bytes([1, 0]) + accepted)
    put("service_documents_fuzz", "answer-list", bytes([1, 0]) + b'{"result":{"data":{"title":"t","body":"b",'
        b'"items":[1, "two", {"three": 3}]}}}')
    # Asset files (byte 0: the reader). The tagged binary descriptor from
    # the run's effect streams; a texture header with the sizes of the
    # decal atlas; the settings as the codec dictionary, and a link payload
    # to compress against it; the tests' mesh documents; the tests' asset
    # rules and the type document; a type of the type document as a class
    # definition.
    for stem in ("modules", "strands"):
        put("asset_files_fuzz", "nav-%s.bin" % stem, bytes([0]) + read("run/effects/%s.bin" % stem))
    atlas = read("data/decals/atlas.tex")
    width, height, mips = struct.unpack("<3i", atlas[8:20])
    put("asset_files_fuzz", "atlas.hdr", bytes([1]) + b"TXHD" + struct.pack("<5i", width, height, mips, 1, 0))
    put("asset_files_fuzz", "atlas-wide.hdr", bytes([1]) + b"TXHD" + struct.pack("<5i", 65536, 65536, 17, 2, 3))
    payload = datagrams(1)[0]
    put("asset_files_fuzz", "dictionary", bytes([2]) + read("run/settings.txt")[:2048].replace(b"\0", b" ") + b"\0" +
        payload)
    mesh = source_literal("tests/script/mesh_document_test.cpp", r'ParseView\(\s*R"\((\{"vertices".*?)\)"')
    put("asset_files_fuzz", "mesh.json", bytes([3]) + mesh)
    put("asset_files_fuzz", "mesh.txt", bytes([3]) + b'vertices = [[0, 0, 0], [1, 0, 0], [1, 0, 1]]\n'
        b'edges = [[0, 1], [1, 2], [2, 0]]\ntriangles = [[0, 1, 2, -1, 0, -1]]\nuvs = [[0.5, 0.25]]\n'
        b'texture = "moss"\n')
    rules = source_literal("tests/render/asset_sync_test.cpp", r'rules = Parse\(R"\((\[.*?)\)"')
    put("asset_files_fuzz", "rules.json", bytes([4]) + rules)
    put("asset_files_fuzz", "objects.json", bytes([4]) + read("data/types/objects.json"))
    put("asset_files_fuzz", "object-texts", bytes([4]) + b"".join(
        tagged_string(t) for t in (b"shared", b"t0", b"t1", b"t2")))
    types = json.loads(read("data/types/objects.json"))["types"]
    first = sorted(types)[0]
    put("asset_files_fuzz", "class-%s.json" % first, bytes([5]) + json.dumps(types[first], indent=2).encode())
    # UI files (byte 0: the reader, byte 1 a variant): definitions in both
    # forms as the tests write them, the tests' widget descriptor, a
    # template document as the template functions write a new one, and the
    # names of the run's UI and data files as a movie folder.
    put("ui_files_fuzz", "definition.def", bytes([0, 0]) +
        b'definition = { type = "UiDescriptorPairA" symbol = "Panel" }')
    put("ui_files_fuzz", "definition.json", bytes([0, 1]) +
        b'{"definition": {"type": "UiDescriptorPairB", "symbol": "Row"}}')
    popup = source_literal("tests/ui/ui_list_widgets_test.cpp", r'PopupDescriptor =\s*R"\((.*?)\)"')
    put("ui_files_fuzz", "widget.json", bytes([1, 0]) + popup)
    put("ui_files_fuzz", "template.json", bytes([2, 0]) + b'{\n  "class": "PanelTemplate"\n}')
    names = sorted(os.listdir(os.path.join(ROOT, "run", "ui")) + os.listdir(os.path.join(ROOT, "data")))
    put("ui_files_fuzz", "movies", bytes([3, 0]) + "/".join(names).encode())


if __name__ == "__main__":
    main()
