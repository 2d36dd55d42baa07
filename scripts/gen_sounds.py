#!/usr/bin/env python3
"""Writes the sample world's small sounds into data/sounds/ (checked in; run
again only to change them): a looping hum, footsteps, a noise burst and a
bell, all 16-bit mono wave files of a few kilobytes."""
import math
import os
import random
import struct
import wave

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "sounds")


def write(name, rate, samples):
    with wave.open(os.path.join(OUT, name), "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        clipped = (max(-1.0, min(1.0, s)) for s in samples)
        f.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in clipped))


def hum(rate=8000, seconds=0.25):
    # Whole cycles of 100 Hz and its harmonics: the loop has no seam.
    n = int(rate * seconds)
    return [0.35 * math.sin(2 * math.pi * 100 * i / rate) + 0.2 * math.sin(2 * math.pi * 200 * i / rate)
            + 0.1 * math.sin(2 * math.pi * 300 * i / rate) for i in range(n)]


def footsteps(rate=8000, seconds=0.5):
    # Two steps a loop: a short thump and scuff each.
    rng = random.Random(7)
    n = int(rate * seconds)
    out = [0.0] * n
    for start in (0, n // 2):
        for i in range(int(rate * 0.06)):
            t = i / rate
            env = math.exp(-t * 70.0)
            out[start + i] = env * (0.6 * math.sin(2 * math.pi * 90 * t) + 0.4 * (rng.random() * 2 - 1))
    return out


def noise_burst(rate=16000, seconds=0.15):
    rng = random.Random(11)
    n = int(rate * seconds)
    return [0.8 * math.exp(-i / n * 5.0) * (rng.random() * 2 - 1) for i in range(n)]


def bell(rate=11025, seconds=0.35):
    n = int(rate * seconds)
    out = []
    for i in range(n):
        t = i / rate
        out.append(math.exp(-t * 9.0) * (0.5 * math.sin(2 * math.pi * 880 * t)
                                         + 0.25 * math.sin(2 * math.pi * 2210 * t)
                                         + 0.15 * math.sin(2 * math.pi * 3960 * t)))
    return out


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write("hum.wav", 8000, hum())
    write("footsteps.wav", 8000, footsteps())
    write("noise_burst.wav", 16000, noise_burst())
    write("bell.wav", 11025, bell())
