#!/usr/bin/python3
"""Writes the photographs the texture codec comparison (bench_bc1_peers)
reads, as binary PPM files (8-bit RGB), into a folder: build/photos unless
one is given.

The photographs come with Debian packages: SciPy's two sample images
(python3-scipy: a raccoon's face and a grey staircase) and scikit-image's
samples (python3-skimage: an astronaut, a cat, a cup of coffee, a rocket
launch, a motorcycle). Each is cropped to whole 4x4 blocks. Nothing is
fetched from the network; a missing package only leaves its images out.
The system Python is named because it is the one with Debian's numpy.
"""
import bz2
import os
import pickle
import sys


def write_ppm(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(rgb)


def crop(rows, width, height):
    """rows: bytes of height rows of width RGB pixels; whole blocks kept."""
    w4, h4 = width - width % 4, height - height % 4
    out = bytearray()
    for y in range(h4):
        out += rows[y * width * 3:(y * width + w4) * 3]
    return w4, h4, bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/photos"
    os.makedirs(folder, exist_ok=True)
    written = []
    scipy_dir = "/usr/lib/python3/dist-packages/scipy/misc"
    face = os.path.join(scipy_dir, "face.dat")
    if os.path.exists(face):
        with open(face, "rb") as f:
            data = bz2.decompress(f.read())  # 768 rows of 1024 RGB pixels
        w, h, rgb = crop(data, 1024, 768)
        write_ppm(os.path.join(folder, "face.ppm"), w, h, rgb)
        written.append("face")
    try:
        import numpy
        ascent = os.path.join(scipy_dir, "ascent.dat")
        if os.path.exists(ascent):
            with open(ascent, "rb") as f:
                grey = numpy.asarray(pickle.load(f), dtype=numpy.uint8)
            rgb = numpy.repeat(grey[:, :, None], 3, axis=2)
            w, h, data = crop(rgb.tobytes(), rgb.shape[1], rgb.shape[0])
            write_ppm(os.path.join(folder, "ascent.ppm"), w, h, data)
            written.append("ascent")
    except ImportError:
        pass
    try:
        import numpy
        import skimage.io
        sk_dir = "/usr/lib/python3/dist-packages/skimage/data"
        for name in ["astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg",
                     "motorcycle_left.png"]:
            path = os.path.join(sk_dir, name)
            if not os.path.exists(path):
                continue
            image = numpy.asarray(skimage.io.imread(path), dtype=numpy.uint8)
            if image.ndim == 2:
                image = numpy.repeat(image[:, :, None], 3, axis=2)
            image = numpy.ascontiguousarray(image[:, :, :3])
            w, h, data = crop(image.tobytes(), image.shape[1], image.shape[0])
            stem = os.path.splitext(name)[0]
            write_ppm(os.path.join(folder, stem + ".ppm"), w, h, data)
            written.append(stem)
    except ImportError:
        pass
    print("%d photographs in %s: %s" % (len(written), folder, ", ".join(written)))


if __name__ == "__main__":
    main()
